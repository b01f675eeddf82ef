#pragma once
// The figures of the inspector, computed from the store for one node: pure reads, no widgets.

#include <optional>
#include <string>
#include <vector>

#include "tree/FileNode.h"

namespace vellumin {

class AppStore;

// The node the inspector details: the selection, else the focus, else none.
corvand::FileNode* inspectedNode(const AppStore& store);

// The `limit` largest remaining children of `node` by the store's current size choice (adjusted by recorded
// removals), largest first; children of equal size keep their order in the node's children list.
//
// A folder can hold hundreds of thousands of children and the inspector refreshes on every publish, so this selects
// with a partial sort of (size, position) pairs — O(n log limit) — and never sorts the whole list.
std::vector<corvand::FileNode*> largestInside(const AppStore& store, const corvand::FileNode& node, size_t limit = 8);

// "%.1f%% of scan" for the node's share of the scan root (same size choice, adjusted), formatted without the
// locale; none without a scan or when the root's size is 0 or less.
std::optional<std::string> shareOfScan(const AppStore& store, const corvand::FileNode& node);

// The two "Details" sizes: a folder's totals less the recorded removals (never below 0), a file's own sizes.
struct InspectorSizes {
    int64_t onDisk = 0;
    int64_t logical = 0;
    int64_t slack = 0; // adjusted allocated − adjusted logical, when positive; else 0
};
InspectorSizes inspectorSizes(const AppStore& store, const corvand::FileNode& node);

} // namespace vellumin
