#pragma once
// Path comparison forms and subtree arithmetic. Paths are byte strings; nothing here touches the file system except
// that a relative path is taken against the current directory, and resolvedRoot.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvand {

// The standardised form: relative paths taken against the current directory, "." and ".." components and repeated
// separators removed ("/.." stays "/"), a trailing "/" dropped except for "/" itself. Never fails.
std::string normalizedPath(std::string_view path);

// True when `inner` is `outer` or lies inside it. Compared exactly as passed: callers pass normalised paths, so
// "/a" covers "/a/b" but not "/ab", and "/" covers everything.
bool coversPath(std::string_view outer, std::string_view inner) noexcept;

// Calls `visit` with `path` and then with each folder above it up to "/" ("/a/b", "/a", "/"), while it returns
// true: the paths that can cover `path` (coversPath). A path without "/" is visited alone.
template <class Visit> void forEachEnclosing(std::string_view path, Visit&& visit) {
    while (visit(path)) {
        const size_t slash = path.rfind('/');
        if (slash == std::string_view::npos || path == "/") return;
        path = slash == 0 ? std::string_view("/") : path.substr(0, slash);
    }
}

// A fixed set of paths, compared exactly as passed (like coversPath), that answers "does one of them cover this
// path" and "does one of them lie inside this path" in logarithmic time, so checking n paths against m costs
// n log m instead of n × m.
class PathSet {
public:
    PathSet() = default;
    explicit PathSet(std::vector<std::string> paths);

    bool empty() const noexcept { return paths_.empty(); }
    bool contains(std::string_view path) const noexcept;
    // Some member p with coversPath(p, inner): `inner` itself, a folder above it, or "/".
    bool coversAny(std::string_view inner) const noexcept { return coverOf(inner).has_value(); }
    // The longest such member.
    std::optional<std::string_view> coverOf(std::string_view inner) const noexcept;
    // Some member p with coversPath(outer, p): `outer` itself or a path inside it.
    bool anyInside(std::string_view outer) const noexcept;

private:
    std::vector<std::string> paths_; // sorted, distinct
};

// The smallest list of standardised paths that names every given subtree once, shorter paths first (equal lengths in
// ascending text order). Any list holding "/" reduces to just "/".
std::vector<std::string> reducePaths(const std::vector<std::string>& paths);

// The form used wherever removal targets and protected paths are compared: the standardised path with the
// "/System/Volumes/Data" prefix removed ("/System/Volumes/Data" itself becomes "/").
std::string cleanupComparisonPath(std::string_view path);

// The text after the last "/" ("/" for the root itself).
std::string_view lastPathComponent(std::string_view path) noexcept;

// The path without its last component ("/" for a child of the root and for "/" itself).
std::string_view parentPath(std::string_view path) noexcept;

// `folder` + "/" + `name`, without doubling the separator when `folder` is "/".
std::string childPath(std::string_view folder, std::string_view name);

// A root the user picked, or the home folder, as the system reaches it: the standardised path with its deepest
// existing ancestor resolved by realpath and the rest appended unchanged (so a file about to be written resolves by
// its folder). Taken once where such a path enters; below it links are never followed. Never fails: a path that
// cannot be resolved comes back standardised.
std::string resolvedRoot(std::string_view path);

// Number of Unicode scalar values in UTF-8 text (invalid bytes count one each).
size_t characterCount(std::string_view text) noexcept;

// The system takes paths of fewer than kSystemPathBytes bytes (PATH_MAX counts the closing NUL). The scanner reaches
// deeper items relative to their open parents, but nothing that acts on an item by its full path can: opening,
// showing, previewing and cleaning such an item are refused with kPathTooLongText.
inline constexpr size_t kSystemPathBytes = 4'096;
inline constexpr bool isPathTooLongForSystem(std::string_view path) noexcept { return path.size() >= kSystemPathBytes; }
inline constexpr const char* kPathTooLongText = "This item\u2019s path is too long for the system to act on.";

} // namespace corvand
