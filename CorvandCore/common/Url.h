#pragma once
// A small URL parser for the links and file URLs the application is asked to open. It splits a URL into its parts the
// way RFC 3986 does and refuses text that is not a URL (spaces, non-ASCII, bad percent escapes).

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvand {

struct Url {
    std::string scheme;        // as written
    bool hasAuthority = false; // "//" follows the scheme
    std::optional<std::string> user, password, port;
    std::string host;          // as written (percent escapes kept)
    std::string rawPath;       // as written
    std::optional<std::string> query;    // without the "?"
    std::optional<std::string> fragment; // without the "#"
    std::string text;          // the whole URL as given

    // Parses absolute or relative URL text; nothing when it is not URL text.
    static std::optional<Url> parse(std::string_view text);

    // A file URL for a local path; a relative path is taken against the current directory.
    static Url file(std::string_view path);

    bool isFile() const;

    // The percent-decoded path.
    std::string path() const;

    // The query split at "&", each item split at its first "=", names and values percent-decoded. An item without
    // "=" has no value. Nothing when the URL has no query.
    std::optional<std::vector<std::pair<std::string, std::optional<std::string>>>> queryItems() const;
};

// Percent-decodes text; nothing when an escape is malformed.
std::optional<std::string> percentDecoded(std::string_view text);

// Percent-encodes a path for a file URL (unreserved characters and "/" stay as they are).
std::string percentEncodedPath(std::string_view path);

} // namespace corvand
