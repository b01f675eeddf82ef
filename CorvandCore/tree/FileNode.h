#pragma once
// One scanned file, folder or symbolic link.
//
// Nodes live in arenas owned by their FileTree: no per-node heap allocation and no reference counts. A node is valid
// for as long as its tree is held (ScanResult and every later holder keep a shared_ptr<FileTree>). The path is computed
// from the parent chain; the device number is kept as a small slot into the tree's device table, since a scan meets
// very few devices.
//
// The record is cut to what most nodes need, since a tree holds millions of them. One allocation holds, in order:
//   [folder part]  only for a directory: children, subtree totals and counts, height, dominant kind (40 bytes);
//   [wide part]    only for the rare node whose inode, size or blocks need more than 32 bits, or whose link count
//                  needs more than 16: those four values at full width (32 bytes);
//   FileNode       the head every node has (56 bytes); a FileNode* always points here;
//   name bytes     right behind the head, not terminated.
// Flags in the head tell which parts lie in front of it. A file's totals are its own sizes unless it is a shared link
// or was left out of the totals, which two flags tell; only a folder stores totals.
//
// A node is written only while its tree is being built (by the scanner's worker that read its folder, then by the
// finishing pass); from then on any number of threads read it without locks.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "common/FileKind.h"
#include "common/FileStamp.h"
#include "common/ScanControl.h"

namespace corvand {

class FileTree;

// The metadata a node is made from: what lstat/statx report for the entry, without following links.
struct NodeStat {
    uint32_t mode = 0;        // st_mode; only the type bits matter
    uint64_t device = 0;      // st_dev, whole
    uint64_t inode = 0;
    int64_t size = 0;         // st_size
    int64_t blocks = 0;       // st_blocks, 512-byte units
    int64_t modifiedSeconds = 0, modifiedNanoseconds = 0;
    int64_t changedSeconds = 0, changedNanoseconds = 0;
    int64_t birthSeconds = 0, birthNanoseconds = 0; // both 0 when the file system keeps no birth time
    uint64_t links = 0;
    bool dataless = false;    // never set on Linux; kept for records that carry it

    static NodeStat fromStat(const struct stat& s) noexcept;
};

class FileNode {
public:
    FileNode(const FileNode&) = delete;
    FileNode& operator=(const FileNode&) = delete;

    // The absolute path: the scan root as given, below it the parent's path, "/" and the name.
    std::string path() const;
    // The last path component; the node for "/" is named "/".
    std::string_view name() const noexcept { return {reinterpret_cast<const char*>(this + 1), nameLength_}; }

    bool isDirectory() const noexcept { return flags_ & kDirectory; }
    bool isSymlink() const noexcept { return flags_ & kSymlink; }
    bool isDataless() const noexcept { return flags_ & kDataless; }
    FileKind kind() const noexcept { return kind_; }
    FileStamp stamp() const noexcept;
    uint64_t device() const noexcept;
    uint64_t inode() const noexcept { return (flags_ & kWide) ? wide()->inode : inode_; }
    uint64_t links() const noexcept { return (flags_ & kWide) ? wide()->links : links_; }

    // st_size, negative taken as 0 (for a link: the link's own size).
    int64_t ownLogical() const noexcept {
        if (!(flags_ & kWide)) return size_;
        return wide()->size < 0 ? 0 : wide()->size;
    }
    // st_blocks × 512, st_blocks clamped to 0 … 2^54 − 1.
    int64_t ownAllocated() const noexcept {
        return (flags_ & kWide) ? wide()->ownAllocated : int64_t{blocks_} * 512;
    }
    // Birth time, whole seconds since 1970 (0 when unknown).
    int64_t created() const noexcept;
    // Whether the file system gave a birth time, and the time that tells this file from a later one on the same
    // device and inode, in nanoseconds since 1970: the birth time when known, else the status-change time (held at
    // the ends of the 64-bit range outside the years 1678 to 2262).
    bool birthKnown() const noexcept { return flags_ & kBirthKnown; }
    int64_t identityTime() const noexcept { return identityTime_; }
    // Modification time, seconds since 1970 with fraction.
    double modified() const noexcept { return modified_; }

    // Subtree totals. A file starts with its own sizes, a folder and a link with 0; a further hard link counts 0.
    int64_t logical() const noexcept {
        if (flags_ & kDirectory) return folder()->logical;
        return (flags_ & kNoContribution) ? 0 : ownLogical();
    }
    int64_t allocated() const noexcept {
        if (flags_ & kDirectory) return folder()->allocated;
        return (flags_ & kNoContribution) ? 0 : ownAllocated();
    }
    int64_t bytes(bool onDisk) const noexcept { return onDisk ? allocated() : logical(); }
    // 1 for a non-directory; for a folder the non-directories below it.
    int64_t files() const noexcept { return (flags_ & kDirectory) ? folder()->files : 1; }
    // 0 for a non-directory; for a folder the folders below it, itself not counted.
    int64_t folders() const noexcept { return (flags_ & kDirectory) ? folder()->folders : 0; }
    // Largest allocated first, equal sizes by name ascending.
    std::span<FileNode* const> children() const noexcept {
        if (!(flags_ & kDirectory)) return {};
        const FolderPart* f = folder();
        return {f->children, f->childCount};
    }
    // 0 for a file or an empty folder, else 1 + the largest child height.
    int height() const noexcept { return (flags_ & kDirectory) ? folder()->height : 0; }
    FileNode* parent() const noexcept { return (parentOrTree_ & 1u) ? nullptr : reinterpret_cast<FileNode*>(parentOrTree_); }
    // The folder could not be read completely.
    bool denied() const noexcept { return flags_ & kDenied; }
    // A further hard link to a file already counted in this scan: its logical and allocated are 0.
    bool sharedLink() const noexcept { return flags_ & kSharedLink; }
    // For a folder with children the dominant kind of its first (largest) child, else the node's own kind.
    FileKind dominantKind() const noexcept { return (flags_ & kDirectory) ? folder()->dominantKind : kind_; }
    // Position in the tree's index; -1 until indexed.
    int32_t ordinal() const noexcept { return ordinal_; }
    // The tree, on the top node only; nullptr on every other node.
    FileTree* tree() const noexcept { return (parentOrTree_ & 1u) ? reinterpret_cast<FileTree*>(parentOrTree_ & ~uintptr_t{1}) : nullptr; }
    // The owning tree, reached from any node by climbing to the top.
    FileTree& owner() const noexcept;

    // A directory whose lower-cased extension is "app", "bundle", "framework" or "photoslibrary".
    bool isPackage() const noexcept;

    // The node of this subtree at `path` (compared in cleanup comparison form), or nullptr.
    FileNode* descendant(std::string_view path) const;
    // From the top node down to this one.
    std::vector<FileNode*> ancestors() const;
    // The subtree in pre-order (children in stored order). A path in `excluding` drops its whole subtree (the start
    // node itself is tested only when included). A cancelled control ends the walk with what was collected.
    std::vector<FileNode*> flattened(bool includeRoot, const ScanControl* control = nullptr,
                                     const std::unordered_set<std::string>& excluding = {}) const;

    // Building (scanner and finishing pass only).
    void setDenied() noexcept { flags_ |= kDenied; }
    // A non-directory becomes a shared link of 0 bytes.
    void markSharedLink() noexcept { flags_ |= kSharedLink; }
    // Replaces this file's own contribution (an absurd size from a hostile or broken entry) by 0 bytes.
    void clampContribution() noexcept { flags_ |= kLeftOut; }

private:
    friend class FileTree;
    friend class NodeArena;
    friend class TreeIndex;
    FileNode() = default;

    enum : uint8_t {
        kDirectory = 1, kSymlink = 2, kDataless = 4, kDenied = 8, kSharedLink = 16, kBirthKnown = 32,
        kWide = 64,     // a WidePart lies in front of the head
        kLeftOut = 128, // left out of the totals
        kNoContribution = kSymlink | kSharedLink | kLeftOut,
    };

    // In front of the head of a directory (before the wide part, if any).
    struct FolderPart {
        FileNode** children = nullptr;
        int64_t logical = 0;
        int64_t allocated = 0;
        uint32_t childCount = 0;
        uint32_t files = 0;
        uint32_t folders = 0;
        uint16_t height = 0;
        FileKind dominantKind = FileKind::other;
    };
    // Right in front of the head of a node whose values do not fit the head's narrow fields.
    struct WidePart {
        uint64_t inode = 0;
        int64_t size = 0;         // st_size as reported, possibly negative
        int64_t ownAllocated = 0;
        uint64_t links = 0;       // held at 2^32 − 1
    };

    const WidePart* wide() const noexcept { return reinterpret_cast<const WidePart*>(this) - 1; }
    WidePart* wide() noexcept { return reinterpret_cast<WidePart*>(this) - 1; }
    const FolderPart* folder() const noexcept {
        return reinterpret_cast<const FolderPart*>(reinterpret_cast<const std::byte*>(this) -
                                                   ((flags_ & kWide) ? sizeof(WidePart) : 0)) - 1;
    }
    FolderPart* folder() noexcept { return const_cast<FolderPart*>(std::as_const(*this).folder()); }
    int64_t rawSize() const noexcept { return (flags_ & kWide) ? wide()->size : int64_t{size_}; }

    uintptr_t parentOrTree_ = 0; // parent pointer, or the tree pointer with bit 0 set on the top node
    double modified_ = 0;
    double changed_ = 0;
    int64_t identityTime_ = 0;
    uint32_t inode_ = 0;  // the narrow fields; unused when kWide is set
    uint32_t size_ = 0;
    uint32_t blocks_ = 0; // st_blocks, 512-byte units
    int32_t ordinal_ = -1;
    uint16_t links_ = 0;
    uint16_t nameLength_ = 0;
    uint16_t deviceSlot_ = 0;
    FileKind kind_ = FileKind::other;
    uint8_t flags_ = 0;
};

static_assert(sizeof(FileNode) == 56, "FileNode grew: every byte counts millions of times");
static_assert(sizeof(FileNode) % alignof(FileNode) == 0 && alignof(FileNode) == 8);

} // namespace corvand
