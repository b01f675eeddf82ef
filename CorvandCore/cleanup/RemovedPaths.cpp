/*
 * Tells whether a path went with a removal by looking up it and then its parents in a hash set, so
 * cost follows depth, not the number of removed paths.
 */
#include "cleanup/RemovedPaths.h"

#include "common/Paths.h"

namespace corvand {

RemovedPaths::RemovedPaths(const std::vector<std::string>& paths) {
    for (const auto& path : paths)
        paths_.insert(cleanupComparisonPath(path));
}

bool RemovedPaths::covers(std::string_view path) const {
    if (paths_.empty())
        return false;
    const std::string form = cleanupComparisonPath(path);
    // With "/a/b" stored, "/a/b/c" misses, then matches as "/a/b"; "/a/bc" shortens to "/a" and
    // fails.
    std::string_view candidate = form;
    while (true) {
        if (paths_.contains(std::string(candidate)))
            return true;
        const size_t slash = candidate.rfind('/');
        if (slash == 0 || slash == std::string_view::npos)
            return false;
        candidate = candidate.substr(0, slash);
    }
}

std::vector<std::string> RemovedPaths::roots() const {
    return reducePaths(std::vector<std::string>(paths_.begin(), paths_.end()));
}

} // namespace corvand
