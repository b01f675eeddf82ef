/*
 * Computes the inspector's figures from the store for one node. Sizes go through
 * store.fullBytes(), so recorded removals are already taken off, and the onDisk choice selects
 * between allocated and logical bytes. A file's two detail sizes are the exception: they are the
 * node's own.
 */
#include "inspector/InspectorModel.h"

#include <algorithm>
#include <charconv>

#include "viewmodel/AppStore.h"

namespace vellumin {

using corvand::FileNode;

FileNode* inspectedNode(const AppStore& store) {
    if (*store.selection) return *store.selection;
    return *store.focus;
}

std::vector<FileNode*> largestInside(const AppStore& store, const FileNode& node, size_t limit) {
    const std::vector<FileNode*> children = store.remainingChildren(node);
    struct Entry {
        int64_t bytes;
        size_t position;
    };
    std::vector<Entry> entries;
    entries.reserve(children.size());
    const bool onDisk = *store.onDisk;
    // Each size is fetched once and kept beside its position, so the comparisons below do not ask
    // the store again.
    for (size_t i = 0; i < children.size(); ++i) entries.push_back({store.fullBytes(*children[i], onDisk), i});
    // Keeps the middle iterator of the partial sort within the list when there are fewer children
    // than the limit, down to none.
    const size_t kept = std::min(limit, entries.size());
    // Position breaks ties, which makes the order total and the result that of a stable sort.
    std::partial_sort(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(kept), entries.end(),
                      [](const Entry& a, const Entry& b) {
                          // With sizes 5, 9, 5 and a limit of 2 the result is the 9 at position 1,
                          // then the 5 at position 0.
                          return a.bytes != b.bytes ? a.bytes > b.bytes : a.position < b.position;
                      });
    std::vector<FileNode*> result;
    result.reserve(kept);
    for (size_t i = 0; i < kept; ++i) result.push_back(children[entries[i].position]);
    return result;
}

std::optional<std::string> shareOfScan(const AppStore& store, const FileNode& node) {
    if (!*store.scan) return std::nullopt;
    const bool onDisk = *store.onDisk;
    const int64_t total = store.fullBytes(*(*store.scan)->root, onDisk);
    // Also keeps the division below from dividing by zero.
    if (total <= 0) return std::nullopt;
    const double share = 100.0 * static_cast<double>(store.fullBytes(node, onDisk)) / static_cast<double>(total);
    char buffer[64];
    // to_chars writes no terminating null, so the string is built up to the returned end. A node
    // with 1 of 3 bytes gives "33.3% of scan".
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, share, std::chars_format::fixed, 1).ptr;
    return std::string(buffer, end) + "% of scan";
}

InspectorSizes inspectorSizes(const AppStore& store, const FileNode& node) {
    // fullBytes applies the recorded adjustment of the node's path, never below 0.
    const int64_t allocated = store.fullBytes(node, true);
    const int64_t logical = store.fullBytes(node, false);
    InspectorSizes sizes;
    sizes.onDisk = node.isDirectory() ? allocated : node.ownAllocated();
    sizes.logical = node.isDirectory() ? logical : node.ownLogical();
    // 4096 allocated and 1000 logical bytes give 3096. A sparse file can have more logical than
    // allocated bytes, and then the result is 0 and not negative.
    sizes.slack = logical < allocated ? allocated - logical : 0;
    return sizes;
}

} // namespace vellumin
