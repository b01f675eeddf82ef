/*
 * Flattens a tree into pre-order arrays and spreads work on ranges of ordinals over threads. The
 * constructor numbers nodes as it takes them off an explicit stack, so a deep tree does not use up
 * the call stack, and then works out the subtree ends from the parent ordinals. A lookup from a
 * node climbs to the top node and reads what its tree already stores.
 */
#include "tree/TreeIndex.h"

#include <algorithm>
#include <thread>
#include <utility>

#include <sched.h>
#include <unistd.h>

#include <filewalk/thread.h>

#include "tree/FileNode.h"
#include "tree/FileTree.h"

namespace corvand {

TreeIndex::TreeIndex(FileNode* root) {
    const size_t expected = static_cast<size_t>(root->files()) + static_cast<size_t>(root->folders()) + 1;
    nodes.reserve(expected);
    parents.reserve(expected);
    directories.reserve(expected);
    std::vector<std::pair<FileNode*, int32_t>> stack;
    stack.emplace_back(root, -1);
    while (!stack.empty()) {
        auto [node, parent] = stack.back();
        stack.pop_back();
        const auto ordinal = static_cast<int32_t>(nodes.size());
        node->ordinal_ = ordinal;
        nodes.push_back(node);
        parents.push_back(parent);
        directories.push_back(node->isDirectory() ? 1 : 0);
        const auto kids = node->children();
        // Pushed last to first, so the first child comes off the stack next and ordinals follow
        // child order.
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.emplace_back(*it, ordinal);
    }
    const auto n = static_cast<int32_t>(nodes.size());
    ends.resize(nodes.size());
    for (int32_t k = 0; k < n; ++k) ends[k] = k + 1;
    // A parent's ordinal is below its children's, so going backwards each end is final before it
    // is passed up. A root with two files starts as {1, 2, 3}; k = 2 raises the root's end to 3,
    // giving {3, 2, 3}.
    for (int32_t k = n - 1; k >= 1; --k) {
        const int32_t p = parents[k];
        if (ends[p] < ends[k]) ends[p] = ends[k];
    }
}

const TreeIndex* TreeIndex::of(const FileNode* node) noexcept {
    if (!node) return nullptr;
    while (const FileNode* up = node->parent()) node = up;
    const FileTree* tree = node->tree();
    return tree ? tree->index() : nullptr;
}

void TreeIndex::inParallel(int32_t begin, int32_t end, int32_t pieceSize,
                           const std::function<void(int32_t, int32_t, int)>& body, int processors) {
    const int64_t length = std::max<int64_t>(0, int64_t{end} - begin);
    if (processors <= 0) processors = activeProcessorCount();
    const int64_t pieces = pieceSize > 0 ? std::min<int64_t>(length / pieceSize, processors) : 1;
    if (pieces < 2) {
        body(begin, end, 0);
        return;
    }
    const int64_t chunk = (length + pieces - 1) / pieces;
    const auto piece = [&body, begin, chunk, end](int64_t i) {
        const int64_t start = begin + i * chunk;
        const int64_t stop = std::min<int64_t>(start + chunk, end);
        // Rounding the chunk up can use up the range early: length 5 in 4 pieces gives chunks of
        // 2, and piece 3 would start at 6.
        if (start < stop) body(static_cast<int32_t>(start), static_cast<int32_t>(stop), static_cast<int>(i));
    };
    std::vector<Thread> threads;
    threads.reserve(static_cast<size_t>(pieces - 1));
    // The pieces whose thread could not start run here, after the first: the same pieces, fewer at once.
    int64_t started = 1;
    try {
        // `started` is copied because the loop goes on changing it; `piece` is shared and,
        // declared before `threads`, outlives them.
        for (; started < pieces; ++started) threads.emplace_back(startThread([&piece, started] { piece(started); }));
    } catch (const ThreadRefused&) {
    }
    piece(0);
    for (int64_t i = started; i < pieces; ++i) piece(i);
}

int activeProcessorCount() noexcept {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int>(n) : 1;
}

} // namespace corvand
