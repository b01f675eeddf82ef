#include "developer/CleanupRule.h"

#include <limits>

namespace corvand {

int64_t PresetHit::bytes() const noexcept {
    int64_t sum = 0;
    for (const FileNode* node : nodes)
        if (__builtin_add_overflow(sum, node->allocated(), &sum))
            return std::numeric_limits<int64_t>::max();
    return sum;
}

std::optional<PresetHit> PresetHit::removing(const RemovedPaths& removed) const {
    if (removed.isEmpty())
        return *this;
    PresetHit kept{rule, {}, tree};
    for (const FileNode* node : nodes)
        if (!removed.covers(node->path()))
            kept.nodes.push_back(node);
    if (kept.nodes.empty())
        return std::nullopt;
    return kept;
}

} // namespace corvand
