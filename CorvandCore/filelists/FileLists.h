#pragma once
// Lists of nodes for the screens and actions that show or act on many files at once: the largest matching files of a
// folder, the row order of the file table, and every visible node below a folder. All of them only read the tree and
// the projection.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "common/ScanControl.h"
#include "projection/Parallelism.h"
#include "projection/Projection.h"

namespace corvand {

// At most max(1, limit) visible files below `folder`, largest projected bytes first, equal bytes in pre-order. A
// folder outside the projection gives an empty list; a visible file given as `folder` gives itself, a hidden one
// nothing. A control cancelled before the result is assembled gives an empty list. Each parallel piece keeps at most
// 4 × limit (bytes, ordinal) pairs; nodes are looked up only for the result.
std::vector<FileNode*> matchingFiles(FileNode* folder, const Projection& projection, int64_t limit,
                                     const ScanControl& control, const Parallelism& parallel = {});

// The comparison behind the file table's row order, by column title:
//   "Name"      natural, locale-aware order of names (compareNames: digit runs by value, case ignored, accents
//               deciding only when nothing else differs); names that differ only in case are equal keys
//   "Items"     projection.files(node), or the node's own `files` without a projection
//   "Kind"      the kind's label in plain byte order
//   "Modified"  the modification time (an unusable NaN time sorts before every date)
//   any other   projection.size(node), or the node's allocated total (never logical) without a projection
// Ascending puts smaller keys first, descending larger. Equal keys fall back to the path in ascending byte order,
// whatever the direction, so the order is total.
class RowOrder {
public:
    enum class Column { name, items, kind, modified, size };

    RowOrder(std::string_view column, bool ascending, const Projection* projection);

    // True when `a` belongs before `b`.
    bool operator()(const FileNode* a, const FileNode* b) const;

    Column column() const noexcept { return column_; }
    bool ascending() const noexcept { return ascending_; }

private:
    Column column_;
    bool ascending_;
    const Projection* projection_;
};

RowOrder rowOrder(std::string_view column, bool ascending, const Projection* projection);

// A sorted copy of `files` in rowOrder's order (the input is not changed). The projection may be null.
std::vector<FileNode*> sortedFiles(std::span<FileNode* const> files, std::string_view column, bool ascending,
                                   const Projection* projection);

// The visible descendants of `folder` (files and folders, not `folder` itself), largest projected bytes first, equal
// sizes by path. A cancelled control ends the listing early; what was listed by then is still filtered and sorted.
std::vector<FileNode*> visibleDescendants(FileNode* folder, const Projection& projection, const ScanControl& control);

} // namespace corvand
