#pragma once
// The signature rules a check runs: the installed rule text with its version, date and path.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvand {

inline constexpr const char* kSignaturesUnavailable = "The signature rules are not available on this computer.";
inline constexpr const char* kSignaturesTooLarge = "The signature rules file is too large to load.";
inline constexpr const char* kSignaturesEncoding = "Invalid installed signature encoding.";

struct SignatureSource {
    std::string source;              // the whole rule text, valid UTF-8
    std::string version;             // from "signatures.meta.json", else "Installed"
    std::optional<double> modified;  // the rule file's modification time, seconds since 1970
    std::string path;                // the rule file that was read

    // The rule folders tried in order: "/var/lib/Vellumin/Signatures" (rules an administrator installs or updates),
    // then "/usr/share/vellumin/signatures" (the packaged set).
    static std::vector<std::string> standardRoots();

    // Loads "signatures.yara" from the first of `roots` in which that name exists (any kind of item; the bounded read
    // then refuses links and non-regular files). Blocking: call it off the GUI thread. Throws StorageError:
    // unavailable(kSignaturesUnavailable) when no root holds the file; unavailable(kSignaturesTooLarge) when its size
    // is over 8,000,000 bytes (before it is opened); invalid(kSignaturesEncoding) for bytes that are not UTF-8; and
    // BoundedFile's errors for a file that cannot be opened safely, grows past 8 MiB or changes while read.
    // std::system_error when its status cannot be read.
    static SignatureSource installed(const std::vector<std::string>& roots = standardRoots());
};

// The version named by the bytes of a "signatures.meta.json": the decimal text of its top-level "Version" number
// ({"Version": 5290} gives "5290"), or "Installed" for anything else (not JSON, not an object, no "Version", a value
// that is not a number). Outside input: never throws.
std::string signatureVersion(std::string_view metaBytes);

} // namespace corvand
