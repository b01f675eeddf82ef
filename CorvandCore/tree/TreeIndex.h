#pragma once
// The pre-order index of a scanned tree: every later pass reaches nodes by a 32-bit ordinal. The subtree of ordinal k
// is the range [k, ends[k]). The index refers to the nodes without owning them; it lives in, and dies with, its tree.

#include <cstdint>
#include <functional>
#include <vector>

namespace corvand {

class FileNode;

class TreeIndex {
public:
    // Indexes the subtree of `root` and sets the ordinal of every node in it.
    explicit TreeIndex(FileNode* root);

    std::vector<FileNode*> nodes;    // the node at each ordinal, in pre-order
    std::vector<int32_t> ends;       // one past the ordinal of the node's last descendant
    std::vector<int32_t> parents;    // the parent's ordinal; -1 for the root
    std::vector<uint8_t> directories; // 1 when the node is a directory

    int32_t count() const noexcept { return static_cast<int32_t>(nodes.size()); }

    // The index of the node's tree, found by climbing to the top node; nullptr when that tree has no index. It never
    // builds or rewrites an index, so it is safe on trees other threads are reading.
    static const TreeIndex* of(const FileNode* node) noexcept;

    // Runs `body(begin, end, piece)` over pieces of [begin, end): pieces = min(length / pieceSize, processors); with two
    // or more pieces each runs on its own thread (chunks of ceil(length / pieces)) and the call returns when all have
    // finished; otherwise the body runs once on the calling thread with the whole range and piece 0.
    static void inParallel(int32_t begin, int32_t end, int32_t pieceSize,
                           const std::function<void(int32_t, int32_t, int)>& body, int processors = 0);

    static constexpr int32_t kPieceSize = 60'000;
};

// Processors this process may run on (sched_getaffinity), at least 1.
int activeProcessorCount() noexcept;

} // namespace corvand
