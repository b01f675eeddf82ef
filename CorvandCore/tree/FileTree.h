#pragma once
// The owner of one scanned tree: its node arenas, device table, root and index.
//
// Building: each building thread takes its own NodeArena (arena()) and makes nodes there; a folder's children are set
// once with setChildren(). finish() then runs the bottom-up pass (totals with checked sums, child order, heights,
// dominant kinds) and buildIndex() the pre-order index. After that the tree is read-only and may be shared freely.

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "tree/FileNode.h"
#include "tree/TreeIndex.h"

namespace corvand {

// A bump allocator for nodes, names and child lists; one per building thread. Its memory belongs to the tree.
class NodeArena {
public:
    explicit NodeArena(FileTree& tree) : tree_(tree) {}
    NodeArena(const NodeArena&) = delete;
    NodeArena& operator=(const NodeArena&) = delete;

    // A new node named `name` below `parent` (nullptr only for the root, which FileTree::makeRoot makes).
    FileNode* makeNode(FileNode* parent, std::string_view name, const NodeStat& s);

    // Copies `children` into arena memory and makes them the folder's children (each child's parent must be it).
    void setChildren(FileNode* folder, std::span<FileNode* const> children);

    size_t bytesReserved() const noexcept { return chunks_.size() * kChunkSize; }

private:
    static constexpr size_t kChunkSize = 256 * 1024;
    void* allocate(size_t bytes);

    FileTree& tree_;
    std::vector<std::unique_ptr<std::byte[]>> chunks_;
    std::byte* cursor_ = nullptr;
    size_t left_ = 0;
    uint64_t lastDevice_ = ~uint64_t{0};
    uint16_t lastSlot_ = 0;
};

class FileTree {
public:
    FileTree() = default;
    FileTree(const FileTree&) = delete;
    FileTree& operator=(const FileTree&) = delete;

    // Makes the top node for `path` (kept as given) from its metadata. Called once.
    FileNode* makeRoot(std::string_view path, const NodeStat& s);

    // A new arena for one building thread; thread-safe.
    NodeArena& arena();

    // Where the arenas take their chunks of memory from: `bytes` of it, or std::bad_alloc. Set before the first
    // arena is made (tests: an allocation that fails part way); default: operator new.
    using ChunkSource = std::function<std::unique_ptr<std::byte[]>(size_t bytes)>;
    void setChunkSource(ChunkSource source) { chunkSource_ = std::move(source); }

    FileNode* root() const noexcept { return root_; }
    const std::string& rootPath() const noexcept { return rootPath_; }

    // The bottom-up finishing pass over the whole tree: children sorted (largest allocated first, then by name),
    // dominant kinds, subtree totals added with checkedStorageSum (throws StorageError::invalid when a total leaves the
    // signed 64-bit range), file and folder counts, heights. Linear, with an explicit stack.
    void finish();

    // Builds the pre-order index, sets every node's ordinal, and stores the index in the tree.
    const TreeIndex& buildIndex();

    // The index, or nullptr before buildIndex().
    const TreeIndex* index() const noexcept { return index_.get(); }

    // Device number for a slot, and the slot for a device (thread-safe).
    uint64_t deviceForSlot(uint16_t slot) const noexcept;
    uint16_t slotForDevice(uint64_t device);

    // Bytes held by the arenas (nodes, names, child lists) and the index.
    size_t memoryBytes() const;

    // The folders where another volume is mounted that the scan did not enter: they stay in the tree unread, and are
    // no empty folders. Marked while the tree is built (thread-safe; may throw std::bad_alloc), read afterwards.
    void markSeparateVolume(const FileNode* folder);
    bool separateVolume(const FileNode* node) const noexcept { return separateVolumes_.contains(node); }

private:
    std::string rootPath_;
    FileNode* root_ = nullptr;
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<NodeArena>> arenas_;
    std::vector<uint64_t> devices_;
    std::unique_ptr<TreeIndex> index_;
    ChunkSource chunkSource_;
    std::unordered_set<const FileNode*> separateVolumes_;

    friend class NodeArena;
};

using FileTreePtr = std::shared_ptr<FileTree>;

} // namespace corvand
