#pragma once
// The filtered view of one scanned tree: for a text query, an optional kind, a modification-date filter and a set of
// removed paths, which nodes are shown and how many bytes, files and folders each holds under that filter.
//
// A projection is made once per filter change and then read by many threads without locks (the disk map, the focus
// summary, the file lists, the store's displays). Its per-node values sit in flat lists indexed by the node's ordinal
// in the tree's pre-order index, offset by `base`; nothing is written into the nodes. When nothing filters, the
// projection is "whole": it carries no lists and answers from the nodes' own totals.
//
// Ownership: a projection refers to the tree (its root node and index) without owning it. Whoever holds a projection
// also holds the tree's FileTreePtr (the ScanResult) for at least as long; the tree never changes after its scan.
//
// Membership: a node belongs to a projection when its ordinal lies in [base, end) and the index's node at that ordinal
// is that very node. Every accessor checks it, so nodes of another tree or of an older scan answer 0, false or are
// left out, never a wrong value.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "common/FileKind.h"
#include "common/ScanControl.h"
#include "projection/FlatList.h"
#include "projection/ModifiedFilter.h"
#include "projection/Parallelism.h"
#include "tree/FileNode.h"
#include "tree/TreeIndex.h"

namespace corvand {

class Projection {
public:
    // Makes the projection of `root`'s subtree. Never fails.
    //   query     the search text, used exactly as given. Without "/" it is matched (case- and diacritic-insensitively)
    //             against names: a file matches when its own name, the name of a folder between the root and it, or
    //             the root's path contains it. With "/" it is matched against each file's full path instead.
    //   category  only files of this kind; FileKind::app instead selects every file inside an application folder.
    //   onDisk    sizes are allocated bytes when true, logical bytes when false.
    //   modified  the date filter, tested on every file's modification time against `now` (seconds since 1970).
    //   excluding paths of removed subtrees (any spelling that normalises to a node's path); paths not in the tree are
    //             ignored, but a non-empty set always gives a filtered projection.
    // Folders are shown when they hold a shown file; with exclusions alone (no query, kind or date filter) every folder
    // that is not excluded stays shown, empty ones included. The root is always shown. A control cancelled while the
    // first pass runs yields a filtered projection whose every value is 0 or false; the caller discards it.
    static Projection make(FileNode* root, std::string_view query, std::optional<FileKind> category, bool onDisk,
                           ModifiedFilter modified, double now, const ScanControl& control,
                           const std::unordered_set<std::string>& excluding, const Parallelism& parallel = {});

    // Projected bytes: 0 for a non-member; whole: the node's allocated or logical total; otherwise its projected sum,
    // saturated at the largest signed 64-bit value.
    int64_t size(const FileNode* node) const noexcept;
    // Shown files: 0 for a non-member; a folder's count of shown files below it; a file 1 when shown, else 0.
    int64_t files(const FileNode* node) const noexcept;
    // Shown folders below a folder (the folder itself not counted); 0 for a non-member or a non-folder.
    int64_t folders(const FileNode* node) const noexcept;
    // Shown: false for a non-member, true for every member of a whole projection.
    bool isVisible(const FileNode* node) const noexcept;
    // Its shown member children, largest projected size first, equal sizes by path in ascending byte order. A whole
    // projection of allocated sizes answers with the scan's own order (the same order) without a membership check.
    std::vector<FileNode*> children(const FileNode* node) const;
    // The first of children(node), found without sorting; nullptr when there is none.
    FileNode* firstChild(const FileNode* node) const noexcept;

    // The node's ordinal when it is a member, else -1.
    int32_t memberOrdinal(const FileNode* node) const noexcept;
    bool isMember(const FileNode* node) const noexcept { return memberOrdinal(node) >= 0; }
    // Projected bytes and visibility of a member by ordinal (no membership check).
    int64_t sizeAt(int32_t ordinal) const noexcept;
    bool visibleAt(int32_t ordinal) const noexcept { return whole || shown[static_cast<size_t>(ordinal - base)] != 0; }

    // Bytes held by the four lists.
    size_t memoryBytes() const noexcept;

    FileNode* root = nullptr;
    bool onDisk = true;
    bool whole = true;
    uint64_t revision = 0;              // new for every projection made
    const TreeIndex* tree = nullptr;    // the index of the whole tree holding root
    int32_t base = 0;                   // root's ordinal
    int32_t end = 0;                    // one past root's last descendant
    FlatList<int64_t> bytes;            // per offset (ordinal − base), empty when whole
    FlatList<int32_t> fileCounts;       // shown files below each folder
    FlatList<int32_t> folderCounts;     // shown folders below each folder
    FlatList<uint8_t> shown;            // 1 when the node is shown
};

} // namespace corvand
