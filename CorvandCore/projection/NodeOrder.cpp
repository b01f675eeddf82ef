/*
 * Orders nodes by their size in a projection, sorting size and node pairs first and leaving equal
 * sizes to sortTiesByPath.
 */
#include "projection/NodeOrder.h"

#include <algorithm>
#include <utility>

namespace corvand {

void sortLargestFirst(std::vector<FileNode*>& nodes, const Projection& projection) {
    // Each size is looked up once, not at every comparison. Sizes 5, 9, 5 for /b, /c, /a give /c,
    // /a, /b.
    std::vector<std::pair<int64_t, FileNode*>> ranked;
    ranked.reserve(nodes.size());
    for (FileNode* node : nodes) ranked.emplace_back(projection.size(node), node);
    std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    sortTiesByPath(ranked, [](const auto& a, const auto& b) { return a.first == b.first; },
                   [](const auto& row) { return row.second; });
    for (size_t i = 0; i < ranked.size(); ++i) nodes[i] = ranked[i].second;
}

} // namespace corvand
