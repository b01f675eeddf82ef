/*
 * Turns untrusted text into a normalized absolute folder path or throws StorageError::invalid. A
 * link is parsed, checked part by part and reduced to its one path value, which is rebuilt as a
 * file URL, so links, file URLs and plain paths all end in validate(). Nothing here keeps state or
 * reads the folder itself.
 */
#include "common/ScanLocation.h"

#include <algorithm>

#include "common/Paths.h"
#include "common/StorageError.h"

namespace corvand::ScanLocation {
namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; });
    return out;
}

// Being noreturn, it lets external() dereference url and items right after their checks.
[[noreturn]] void refuseLink() { throw StorageError::invalid(kInvalidLinkMessage); }

} // namespace

bool validPath(std::string_view path) noexcept {
    if (path.empty() || path.front() != '/' || path.starts_with("//")) return false;
    if (path.find('\0') != std::string_view::npos) return false;
    if (path.size() > 4096) return false;
    std::string_view rest = path;
    // Compares whole pieces: "/a/../b" gives "", "a", then ".." and is refused, while "/a/...",
    // "/a//b" and "/a/" pass.
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const std::string_view piece = rest.substr(0, slash);
        if (piece == "." || piece == "..") return false;
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    return true;
}

std::string validate(const Url& url) {
    if (!url.isFile()) throw StorageError::invalid(kInvalidFolderMessage);
    if (!url.host.empty() && url.host != "localhost") throw StorageError::invalid(kInvalidFolderMessage);
    if (url.query || url.fragment || url.user || url.password) throw StorageError::invalid(kInvalidFolderMessage);
    const auto decoded = percentDecoded(url.rawPath);
    // Checked after decoding, so an escaped ".." or NUL is judged as the bytes it stands for.
    if (!decoded || !validPath(*decoded)) throw StorageError::invalid(kInvalidFolderMessage);
    return normalizedPath(*decoded);
}

std::string validateFolder(std::string_view path) { return validate(Url::file(path)); }

std::string external(std::string_view urlText) {
    if (urlText.size() > 16384) throw StorageError::invalid(kLinkTooLongMessage);
    const auto url = Url::parse(urlText);
    if (!url) refuseLink();
    if (url->isFile()) return validate(*url);

    const std::string scheme = lower(url->scheme);
    if (scheme != "vellumin" && scheme != "corvand") refuseLink();
    if (!url->hasAuthority || lower(url->host) != "scan") refuseLink();
    if (!url->rawPath.empty() && url->rawPath != "/") refuseLink();
    if (url->user || url->password || url->port || url->fragment) refuseLink();
    const auto items = url->queryItems();
    if (!items || items->size() != 1) refuseLink();
    const auto& [name, value] = items->front();
    if (name != "path" || !value) refuseLink();
    // Must precede Url::file, which would make a relative value absolute against the current
    // directory and so let it pass validate().
    if (!validPath(*value)) refuseLink();
    return validate(Url::file(*value));
}

} // namespace corvand::ScanLocation
