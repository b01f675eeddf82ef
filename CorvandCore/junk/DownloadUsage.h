#pragma once
// When a downloaded file was last used and where it came from.
//
// The last use is the later of the file's modification time and, in this order of preference, the time the
// desktop's recently-used list (~/.local/share/recently-used.xbel) gives for it, else its access time when its mount
// records access times, else nothing more. The source is the host of the address browsers store in the
// "user.xdg.origin.url" attribute.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace corvand {

struct DownloadUsage {
    double lastUsed = 0;               // seconds since 1970
    std::optional<std::string> source; // "From <host>", a leading "www." dropped
};

// The recently-used list: absolute path → latest of its "added", "modified" and "visited" times (seconds since 1970).
using RecentUses = std::unordered_map<std::string, double>;

// Parses the text of a recently-used.xbel file (outside input): each <bookmark> element's file:// "href" and times
// ("YYYY-MM-DDTHH:MM:SS[.frac]Z"). Other addresses, malformed elements and bad times are left out.
RecentUses parseRecentUses(std::string_view text);
// Reads recently-used.xbel in `dataHome` (the table of places' data home), at most 16 MiB; empty when missing.
RecentUses readRecentUses(const std::string& dataHome);
// Seconds since 1970 of an xbel time, or nothing.
std::optional<double> parseXbelTime(std::string_view text);
// "From <host>" for an address with a host, without a leading "www."; nothing otherwise.
std::optional<std::string> sourceOfAddress(std::string_view address);

// The usage of the file at `path`; nothing when it cannot be stamped.
std::optional<DownloadUsage> downloadUsage(const std::string& path, const RecentUses& recent);

} // namespace corvand
