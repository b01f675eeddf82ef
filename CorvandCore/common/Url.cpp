/*
 * Splits URL text into parts and builds file URLs from local paths, working on bytes and ASCII
 * classes without the locale. Url::parse first checks the whole text, then cuts pieces off one
 * shrinking view: scheme, fragment, query, authority, and what is left is the path. The parts stay
 * percent-encoded; path() and queryItems() decode them on demand, after the splitting, so an
 * encoded delimiter never acts as one.
 */
#include "common/Url.h"

#include <algorithm>

#include "common/Paths.h"

namespace corvand {
namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Needs a character isHex accepts. Setting bit 0x20 folds "A" to "a", so "F" and "f" both give 5 +
// 10 = 15.
int hexValue(char c) { return isDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }

// Characters a URL may hold literally: unreserved, reserved and "%".
bool isUrlCharacter(unsigned char c) {
    // Drops control characters, the space and non-ASCII bytes; DEL (0x7F) passes this line but is
    // not in the list below.
    if (c >= 0x80 || c <= 0x20) return false;
    static constexpr std::string_view kAllowed = "-._~:/?#[]@!$&'()*+,;=%";
    return isAlpha(static_cast<char>(c)) || isDigit(static_cast<char>(c)) || kAllowed.find(static_cast<char>(c)) != std::string_view::npos;
}

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; });
    return out;
}

} // namespace

std::optional<std::string> percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must lie inside the text: in "%4" i + 2 is 2, equal to the size, so it is
        // refused, while "%41" passes and gives 4 * 16 + 1 = 65, "A".
        if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return std::nullopt;
        out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
        i += 2;
    }
    return out;
}

std::string percentEncodedPath(std::string_view path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // The byte must be unsigned so that c >> 4 stays within 0 to 15: 0xC3 becomes "%C3". A "%" in
    // the path is encoded too, as "%25", so decoding gives back the same bytes.
    for (unsigned char c : path) {
        if (isAlpha(static_cast<char>(c)) || isDigit(static_cast<char>(c)) || c == '/' || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::optional<Url> Url::parse(std::string_view text) {
    if (text.empty()) return std::nullopt;
    // Checking characters and escapes before any cutting lets the later steps assume well-formed
    // escapes in each part.
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (!isUrlCharacter(c)) return std::nullopt;
        if (c == '%' && (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2]))) return std::nullopt;
    }
    Url url;
    url.text = std::string(text);
    std::string_view rest = text;

    // scheme ":" — only when the text before the first ":" is a valid scheme and no "/", "?" or "#" comes first.
    const auto colon = rest.find(':');
    const auto firstDelimiter = rest.find_first_of("/?#");
    // In "a/b:c" the slash comes first, so the text stays a relative path; a leading ":" does not
    // start a scheme either. "1a:b" does reach the check below and is refused, as a scheme must
    // begin with a letter.
    if (colon != std::string_view::npos && colon > 0 && (firstDelimiter == std::string_view::npos || colon < firstDelimiter)) {
        const std::string_view scheme = rest.substr(0, colon);
        const bool valid = isAlpha(scheme[0]) && std::all_of(scheme.begin(), scheme.end(), [](char c) {
                               return isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.';
                           });
        if (!valid) return std::nullopt;
        url.scheme = std::string(scheme);
        rest.remove_prefix(colon + 1);
    }

    // fragment, then query
    if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
        // The fragment goes first because it may itself hold a "?": "p?a#b?c" has the query "a"
        // and the fragment "b?c".
        url.fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    if (const auto question = rest.find('?'); question != std::string_view::npos) {
        url.query = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }

    if (rest.starts_with("//")) {
        url.hasAuthority = true;
        rest.remove_prefix(2);
        const auto slash = rest.find('/');
        // Query and fragment are already gone, so only "/" or the end of the text closes the
        // authority; with no slash, substr takes everything and the path is empty.
        std::string_view authority = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
        // The last "@" ends the user information, and the first ":" within it starts the password:
        // "u:p:q@h" gives user "u", password "p:q" and host "h". "u:@h" has an empty password,
        // "u@h" has none.
        if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
            const std::string_view info = authority.substr(0, at);
            authority.remove_prefix(at + 1);
            const auto sep = info.find(':');
            url.user = std::string(info.substr(0, sep));
            if (sep != std::string_view::npos) url.password = std::string(info.substr(sep + 1));
        }
        // A port is what follows the last ":" outside an IPv6 literal.
        const auto bracket = authority.rfind(']');
        const auto portColon = authority.rfind(':');
        // In "[::1]" the last ":" lies before the "]" and belongs to the address; in "[::1]:80" it
        // lies after it and starts the port.
        if (portColon != std::string_view::npos && (bracket == std::string_view::npos || portColon > bracket)) {
            const std::string_view port = authority.substr(portColon + 1);
            // An empty port, as in "h:", passes and is stored as an empty string, distinct from no
            // port. Only digits are checked, not the range.
            if (!std::all_of(port.begin(), port.end(), isDigit)) return std::nullopt;
            url.port = std::string(port);
            authority = authority.substr(0, portColon);
        }
        url.host = std::string(authority);
    }
    url.rawPath = std::string(rest);
    return url;
}

Url Url::file(std::string_view path) {
    Url url;
    url.scheme = "file";
    url.hasAuthority = true;
    std::string absolute;
    // An empty path counts as relative and yields the current directory with a trailing slash. The
    // test for "/" below keeps the root from giving a double slash.
    if (path.empty() || path.front() != '/') {
        absolute = normalizedPath(".");
        if (absolute != "/") absolute += '/';
    }
    absolute.append(path);
    url.rawPath = percentEncodedPath(absolute);
    url.text = "file://" + url.rawPath;
    return url;
}

// The scheme is kept as written, so "FILE:" has to be folded before comparing.
bool Url::isFile() const { return lower(scheme) == "file"; }

// The raw path stands in when an escape is malformed, which parse rules out; it matters for a Url
// filled in by hand.
std::string Url::path() const { return percentDecoded(rawPath).value_or(rawPath); }

std::optional<std::vector<std::pair<std::string, std::optional<std::string>>>> Url::queryItems() const {
    if (!query) return std::nullopt;
    std::vector<std::pair<std::string, std::optional<std::string>>> items;
    // "p?" has a query without items, so it gives an empty list rather than nothing.
    if (query->empty()) return items;
    std::string_view rest = *query;
    while (true) {
        const auto amp = rest.find('&');
        const std::string_view item = rest.substr(0, amp);
        const auto eq = item.find('=');
        // Decoding after the split keeps "%26" and "%3D" as data inside a name or value. A "+"
        // stays a plus sign. One malformed escape discards the whole list.
        auto name = percentDecoded(item.substr(0, eq));
        if (!name) return std::nullopt;
        std::optional<std::string> value;
        if (eq != std::string_view::npos) {
            value = percentDecoded(item.substr(eq + 1));
            if (!value) return std::nullopt;
        }
        items.emplace_back(std::move(*name), std::move(value));
        // Leaving only after the item is added means "a&" ends with an item whose name is empty.
        if (amp == std::string_view::npos) break;
        rest.remove_prefix(amp + 1);
    }
    return items;
}

} // namespace corvand
