/*
 * Builds the scanned tree in memory and then completes it. Each arena hands out node records and
 * child arrays from large chunks, while the tree owns the arenas, the device table and the
 * finished index. The order matters: makeRoot creates the top node, makeNode and setChildren add
 * what lies below, and finish() then sorts children and sums totals from the bottom up. The mutex
 * guards the tree's shared tables, not the nodes or an arena's cursor.
 */
#include "tree/FileTree.h"

#include <algorithm>
#include <cstring>

#include "common/Paths.h"
#include "common/StorageSum.h"

namespace corvand {
namespace {

// With this cap, blocks × 512 is at most 2^63 − 512 and still fits a signed 64-bit integer.
constexpr int64_t kMaximumBlocks = (int64_t{1} << 54) - 1;

// Seconds and nanoseconds as one count of nanoseconds, held at the ends of the range when it does not fit.
int64_t nanosecondsSince1970(int64_t seconds, int64_t nanoseconds) noexcept {
    int64_t whole = 0, sum = 0;
    // 9,223,372,036 seconds still fit, while one second more overflows and is held at INT64_MAX.
    // The sign of the seconds picks the end.
    if (__builtin_mul_overflow(seconds, int64_t{1'000'000'000}, &whole) ||
        __builtin_add_overflow(whole, nanoseconds, &sum))
        return seconds < 0 ? INT64_MIN : INT64_MAX;
    return sum;
}

} // namespace

// Rounds up to a multiple of 8 (61 becomes 64), so each block starts where a FileNode or a pointer
// may stand. When a request doesn't fit, a new chunk is started and the rest of the old one stays
// unused; a request above kChunkSize gets a chunk of its own size. No lock is taken, so an arena
// must serve one thread at a time.
void* NodeArena::allocate(size_t bytes) {
    bytes = (bytes + 7) & ~size_t{7};
    if (bytes > left_) {
        const size_t size = std::max(kChunkSize, bytes);
        chunks_.push_back(tree_.chunkSource_ ? tree_.chunkSource_(size)
                                             : std::make_unique_for_overwrite<std::byte[]>(size));
        cursor_ = chunks_.back().get();
        left_ = size;
    }
    void* p = cursor_;
    cursor_ += bytes;
    left_ -= bytes;
    return p;
}

FileNode* NodeArena::makeNode(FileNode* parent, std::string_view name, const NodeStat& s) {
    const uint32_t type = s.mode & S_IFMT;
    const bool directory = type == S_IFDIR;
    const bool symlink = type == S_IFLNK;
    const int64_t blocks = std::clamp<int64_t>(s.blocks, 0, kMaximumBlocks);
    const uint64_t links = std::min<uint64_t>(s.links, UINT32_MAX);
    // One value that is too large moves all four to the wide part. A 5 GiB file does so, since
    // 5,368,709,120 exceeds 4,294,967,295.
    const bool wide = s.inode > UINT32_MAX || s.size < 0 || s.size > int64_t{UINT32_MAX} ||
                      blocks > int64_t{UINT32_MAX} || links > UINT16_MAX;

    // nameLength_ has 16 bits, so longer names are cut at 65,535 bytes.
    const size_t nameBytes = std::min<size_t>(name.size(), UINT16_MAX);
    // A wide directory with a 5-byte name takes 40 + 32 + 56 + 5 = 133 bytes, rounded to 136, and
    // its head starts at offset 72. Both parts are multiples of 8, which keeps the head aligned.
    const size_t front = (directory ? sizeof(FileNode::FolderPart) : 0) + (wide ? sizeof(FileNode::WidePart) : 0);
    auto* memory = static_cast<std::byte*>(allocate(front + sizeof(FileNode) + nameBytes));
    auto* node = new (memory + front) FileNode();
    std::memcpy(reinterpret_cast<char*>(node + 1), name.data(), nameBytes);
    node->nameLength_ = static_cast<uint16_t>(nameBytes);
    node->parentOrTree_ = reinterpret_cast<uintptr_t>(parent);

    uint8_t flags = 0;
    if (directory) flags |= FileNode::kDirectory;
    if (symlink) flags |= FileNode::kSymlink;
    if (s.dataless) flags |= FileNode::kDataless;
    if (wide) flags |= FileNode::kWide;
    node->kind_ = classify(node->name(), directory, symlink);

    // Remembering the last device spares the tree's mutex and table search for runs of entries on
    // one device.
    if (s.device != lastDevice_) {
        lastSlot_ = tree_.slotForDevice(s.device);
        lastDevice_ = s.device;
    }
    node->deviceSlot_ = lastSlot_;
    if (wide) {
        // Ends exactly where the head begins, because wide() finds it by stepping back one
        // WidePart from the node.
        new (memory + front - sizeof(FileNode::WidePart))
            FileNode::WidePart{s.inode, s.size, blocks * 512, links};
    } else {
        node->inode_ = static_cast<uint32_t>(s.inode);
        node->size_ = static_cast<uint32_t>(s.size);
        node->blocks_ = static_cast<uint32_t>(blocks);
        node->links_ = static_cast<uint16_t>(links);
    }
    if (directory) {
        auto* part = new (memory) FileNode::FolderPart();
        // Stands until finish() replaces it with the first child's kind; an empty folder keeps its
        // own.
        part->dominantKind = node->kind_;
    }
    node->modified_ = stampTime(s.modifiedSeconds, s.modifiedNanoseconds);
    node->changed_ = stampTime(s.changedSeconds, s.changedNanoseconds);
    if (s.birthSeconds != 0 || s.birthNanoseconds != 0) {
        flags |= FileNode::kBirthKnown;
        node->identityTime_ = nanosecondsSince1970(s.birthSeconds, s.birthNanoseconds);
    } else {
        node->identityTime_ = nanosecondsSince1970(s.changedSeconds, s.changedNanoseconds);
    }
    // wide() and folder() locate their parts from these flags or presume them, so they must not be
    // used on the node before this point.
    node->flags_ = flags;
    return node;
}

// The folder must be a directory, since only those have a FolderPart. The pointers are copied into
// the arena, so the caller's span may go away afterwards. Parent pointers are not set here; each
// child got its own in makeNode.
void NodeArena::setChildren(FileNode* folder, std::span<FileNode* const> children) {
    FileNode::FolderPart* part = folder->folder();
    if (children.empty()) {
        part->children = nullptr;
        part->childCount = 0;
        return;
    }
    auto** list = static_cast<FileNode**>(allocate(children.size() * sizeof(FileNode*)));
    std::copy(children.begin(), children.end(), list);
    part->children = list;
    part->childCount = static_cast<uint32_t>(children.size());
}

FileNode* FileTree::makeRoot(std::string_view path, const NodeStat& s) {
    rootPath_ = std::string(path);
    NodeArena& a = arena();
    root_ = a.makeNode(nullptr, lastPathComponent(path), s);
    // Pointers to aligned objects have bit 0 clear, which frees it to mark a tree pointer. The
    // node now holds this tree's address, so the tree must not move.
    root_->parentOrTree_ = reinterpret_cast<uintptr_t>(this) | 1u;
    return root_;
}

NodeArena& FileTree::arena() {
    std::lock_guard lock(mutex_);
    // Held by unique_ptr so that references already given out stay valid when the vector grows.
    arenas_.push_back(std::make_unique<NodeArena>(*this));
    return *arenas_.back();
}

uint64_t FileTree::deviceForSlot(uint16_t slot) const noexcept {
    std::lock_guard lock(mutex_);
    return slot < devices_.size() ? devices_[slot] : 0;
}

uint16_t FileTree::slotForDevice(uint64_t device) {
    std::lock_guard lock(mutex_);
    for (size_t i = 0; i < devices_.size(); ++i)
        if (devices_[i] == device) return static_cast<uint16_t>(i);
    // Slot 65,535 is never assigned to a device, so deviceForSlot answers 0 for everything that
    // ends up here.
    if (devices_.size() >= UINT16_MAX) return UINT16_MAX; // more devices than any scan meets; identities then blur
    devices_.push_back(device);
    return static_cast<uint16_t>(devices_.size() - 1);
}

void FileTree::finish() {
    // A lone file or link needs no pass, as its totals come from its own sizes and flags.
    if (!root_ || !root_->isDirectory()) return;
    // Post-order with an explicit stack: a folder is finished after all its children.
    struct Frame {
        FileNode* node;
        uint32_t next;
    };
    struct SortKey {
        int64_t allocated;
        FileNode* node;
    };
    std::vector<SortKey> keys;
    std::vector<Frame> stack;
    stack.push_back({root_, 0});
    while (!stack.empty()) {
        Frame& top = stack.back();
        FileNode::FolderPart* part = top.node->folder();
        if (top.next < part->childCount) {
            FileNode* child = part->children[top.next++];
            if (child->isDirectory()) stack.push_back({child, 0});
            continue;
        }
        stack.pop_back();
        FileNode** begin = part->children;
        FileNode** end = begin + part->childCount;
        // Each child's allocated size is read once, not at every comparison.
        if (part->childCount > 1) {
            keys.clear();
            for (FileNode** it = begin; it != end; ++it) keys.push_back({(*it)->allocated(), *it});
            std::sort(keys.begin(), keys.end(), [](const SortKey& a, const SortKey& b) {
                // Siblings of equal size fall back to name order, because std::sort alone leaves
                // ties in no defined order.
                if (a.allocated != b.allocated) return a.allocated > b.allocated;
                return a.node->name() < b.node->name();
            });
            for (size_t i = 0; i < keys.size(); ++i) begin[i] = keys[i].node;
        }
        // Must follow the sort, since begin[0] has to be the largest child. That child is already
        // finished, so a kind can rise through several levels.
        part->dominantKind = part->childCount ? begin[0]->dominantKind() : top.node->kind_;
        int64_t logical = 0, allocated = 0;
        uint64_t files = 0, folders = 0;
        int height = 0;
        for (FileNode** it = begin; it != end; ++it) {
            const FileNode* child = *it;
            logical = checkedStorageSum(logical, child->logical());
            allocated = checkedStorageSum(allocated, child->allocated());
            if (child->isDirectory()) {
                const FileNode::FolderPart* c = child->folder();
                files += c->files;
                // The extra 1 is the child folder itself. A folder with one file and a subfolder
                // of two files ends with 3 files, 1 folder and height 2.
                folders += c->folders + 1;
                height = std::max(height, c->height + 1);
            } else {
                files += 1;
                height = std::max(height, 1);
            }
        }
        part->logical = logical;
        part->allocated = allocated;
        // Counted in 64 bits and held at the narrower field's maximum, so a huge tree saturates
        // instead of wrapping to a small number.
        part->files = static_cast<uint32_t>(std::min<uint64_t>(files, UINT32_MAX));
        part->folders = static_cast<uint32_t>(std::min<uint64_t>(folders, UINT32_MAX));
        part->height = static_cast<uint16_t>(std::min(height, int{UINT16_MAX}));
    }
}

const TreeIndex& FileTree::buildIndex() {
    // A second call destroys the earlier index, and with it any reference returned before.
    index_ = std::make_unique<TreeIndex>(root_);
    return *index_;
}

void FileTree::markSeparateVolume(const FileNode* folder) {
    std::lock_guard lock(mutex_);
    separateVolumes_.insert(folder);
}

size_t FileTree::memoryBytes() const {
    std::lock_guard lock(mutex_);
    size_t total = 0;
    for (const auto& a : arenas_) total += a->bytesReserved();
    if (index_) {
        // Capacity rather than size, because the vectors hold that memory either way. The device
        // table, the separate volumes and the root path are not counted.
        total += index_->nodes.capacity() * sizeof(FileNode*) + index_->ends.capacity() * sizeof(int32_t) +
                 index_->parents.capacity() * sizeof(int32_t) + index_->directories.capacity();
    }
    return total;
}

} // namespace corvand
