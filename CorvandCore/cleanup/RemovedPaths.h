#pragma once
// The paths just removed, in comparison form: every report uses them to drop what is gone.

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace corvand {

class RemovedPaths {
public:
    RemovedPaths() = default;
    // Keeps the cleanup comparison form of every path; duplicates collapse.
    explicit RemovedPaths(const std::vector<std::string>& paths);

    // True when the comparison form of `path`, or one of its ancestors, is in the set. "/" is tested only for "/"
    // itself, so a set holding "/" does not cover "/home". False for an empty set.
    bool covers(std::string_view path) const;
    // The outermost paths of the set (reducePaths: shorter first, equal lengths in text order).
    std::vector<std::string> roots() const;
    bool isEmpty() const noexcept { return paths_.empty(); }
    const std::unordered_set<std::string>& paths() const noexcept { return paths_; }

private:
    std::unordered_set<std::string> paths_;
};

} // namespace corvand
