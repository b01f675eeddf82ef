/*
 * Reduces paths to one comparable spelling and answers containment questions on the resulting
 * text. The comparisons work on whole components and expect input already normalised, since they
 * do not clean it themselves. PathSet and reducePaths both rest on sorting: one for binary search,
 * the other so that a folder is met before anything inside it. Only resolvedRoot follows links.
 */
#include "common/Paths.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <functional>
#include <unordered_set>

#include <unistd.h>

namespace corvand {

namespace {

std::string currentDirectory() {
    std::string buf(256, '\0');
    // The buffer doubles from 256 bytes while getcwd reports ERANGE; any other failure, such as a
    // deleted working directory, falls back to the root.
    while (::getcwd(buf.data(), buf.size()) == nullptr) {
        if (errno != ERANGE) return "/";
        buf.resize(buf.size() * 2);
    }
    buf.resize(std::char_traits<char>::length(buf.c_str()));
    return buf;
}

} // namespace

std::string normalizedPath(std::string_view path) {
    std::string absolute;
    if (path.empty() || path.front() != '/') {
        absolute = currentDirectory();
        absolute += '/';
    }
    absolute.append(path);

    // The pieces are views into absolute, which must stay unchanged until they have been joined
    // again. A ".." drops the previous piece by text alone, so "/a/link/.." becomes "/a" wherever
    // the link leads.
    std::vector<std::string_view> parts;
    std::string_view rest = absolute;
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const std::string_view piece = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
        if (piece.empty() || piece == ".") continue;
        if (piece == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(piece);
    }
    if (parts.empty()) return "/";
    std::string out;
    out.reserve(absolute.size());
    for (auto piece : parts) {
        out += '/';
        out.append(piece);
    }
    return out;
}

bool coversPath(std::string_view outer, std::string_view inner) noexcept {
    if (outer == inner) return true;
    // The root needs its own case because it already ends in the separator: for "/a" the byte
    // after "/" is "a", and the test below would fail.
    if (outer == "/") return true;
    return inner.size() > outer.size() && inner.starts_with(outer) && inner[outer.size()] == '/';
}

PathSet::PathSet(std::vector<std::string> paths) : paths_(std::move(paths)) {
    std::sort(paths_.begin(), paths_.end());
    paths_.erase(std::unique(paths_.begin(), paths_.end()), paths_.end());
}

bool PathSet::contains(std::string_view path) const noexcept {
    return std::binary_search(paths_.begin(), paths_.end(), path, std::less<>());
}

// The walk goes from the path itself upwards, so the first hit is the longest cover. The returned
// view points into the caller's text or at a literal "/", not into the set, and must not outlive
// that text.
std::optional<std::string_view> PathSet::coverOf(std::string_view inner) const noexcept {
    std::optional<std::string_view> cover;
    forEachEnclosing(inner, [&](std::string_view candidate) {
        if (contains(candidate)) cover = candidate;
        return !cover;
    });
    return cover;
}

bool PathSet::anyInside(std::string_view outer) const noexcept {
    // For the root, the prefix built below would be "//", which no normalised member begins with.
    if (outer == "/") return !paths_.empty();
    auto at = std::lower_bound(paths_.begin(), paths_.end(), outer, std::less<>());
    if (at == paths_.end()) return false;
    if (*at == outer) return true;
    // Members inside `outer` begin with outer + "/"; names such as "outer-x" or "outer.x" sort between the two.
    std::string prefix(outer);
    prefix += '/';
    at = std::lower_bound(at, paths_.end(), prefix, std::less<>());
    return at != paths_.end() && std::string_view(*at).starts_with(prefix);
}

std::vector<std::string> reducePaths(const std::vector<std::string>& paths) {
    std::vector<std::string> distinct;
    {
        std::unordered_set<std::string> seen;
        for (const auto& p : paths) {
            auto n = normalizedPath(p);
            if (seen.insert(n).second) distinct.push_back(std::move(n));
        }
    }
    std::vector<std::pair<size_t, std::string>> sorted;
    sorted.reserve(distinct.size());
    // The count is taken before the text is gone: std::move is only a cast here, and the string is
    // moved when the pair is built inside emplace_back.
    for (auto& p : distinct) sorted.emplace_back(characterCount(p), std::move(p));
    // A folder has fewer characters than anything inside it, so it is handled first and is already
    // in chosen when its contents are checked. The root, with length 1, comes before every other
    // path.
    std::sort(sorted.begin(), sorted.end());

    std::vector<std::string> result;
    std::unordered_set<std::string> chosen;
    bool rootChosen = false;
    for (auto& [length, path] : sorted) {
        if (rootChosen) break;
        if (path == "/") {
            rootChosen = true;
            result.push_back(path);
            continue;
        }
        bool covered = false;
        std::string_view prefix = path;
        // Looks up each ancestor below the root, so "/a/b/c" tests "/a/b" and then "/a". Covered
        // paths need no entry in chosen, because the folder covering them also covers what they
        // hold.
        for (auto cut = prefix.rfind('/'); cut != std::string_view::npos && cut > 0; cut = prefix.rfind('/')) {
            prefix = prefix.substr(0, cut);
            if (chosen.contains(std::string(prefix))) {
                covered = true;
                break;
            }
        }
        if (covered) continue;
        chosen.insert(path);
        result.push_back(path);
    }
    if (rootChosen) return {"/"};
    return result;
}

std::string cleanupComparisonPath(std::string_view path) {
    static constexpr std::string_view kDataVolume = "/System/Volumes/Data";
    std::string standard = normalizedPath(path);
    if (standard == kDataVolume) return "/";
    // The separator check keeps a sibling such as "/System/Volumes/Database" whole, while
    // "/System/Volumes/Data/Users" becomes "/Users".
    if (standard.size() > kDataVolume.size() && standard.starts_with(kDataVolume) && standard[kDataVolume.size()] == '/')
        standard.erase(0, kDataVolume.size());
    return standard;
}

std::string_view lastPathComponent(std::string_view path) noexcept {
    if (path == "/") return path;
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view parentPath(std::string_view path) noexcept {
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos || slash == 0) return "/";
    return path.substr(0, slash);
}

std::string childPath(std::string_view folder, std::string_view name) {
    std::string out;
    out.reserve(folder.size() + 1 + name.size());
    out.append(folder);
    if (folder != "/") out += '/';
    out.append(name);
    return out;
}

size_t characterCount(std::string_view text) noexcept {
    size_t count = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++count;
    return count;
}

std::string resolvedRoot(std::string_view path) {
    const std::string whole = normalizedPath(path);
    std::string existing = whole;
    // Drops one trailing component at a time until realpath succeeds. If "/l" links to "/d" and
    // "/l/new" does not exist, "/l/new/f" is cut back to "/l", and the rest "new/f" is appended to
    // give "/d/new/f".
    while (true) {
        char buffer[PATH_MAX];
        if (::realpath(existing.c_str(), buffer)) {
            if (existing.size() == whole.size()) return buffer;
            // What did not exist yet follows the resolved part as it was given.
            const std::string_view rest = std::string_view(whole).substr(existing == "/" ? 1 : existing.size() + 1);
            return childPath(buffer, rest);
        }
        // Ends the loop when even the root cannot be resolved, since its parent is again "/".
        if (existing == "/") return whole;
        existing = std::string(parentPath(existing));
    }
}

} // namespace corvand
