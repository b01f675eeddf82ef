/*
 * Selects and orders nodes of a scanned tree, reading visibility, sizes and counts through a
 * projection. The largest files of a folder are found by filling one shortlist per parallel piece,
 * merging the lists and only then turning ordinals into nodes. Table rows are ordered either one
 * comparison at a time by RowOrder or in bulk by keys computed once per row; both resolve the
 * title through columnFor and must rank alike, so a change to one comparison has to be made in the
 * other. Visible descendants are taken from the tree's index where it covers the folder and from a
 * walk of the tree otherwise.
 */
#include "filelists/FileLists.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "projection/LocaleText.h"
#include "projection/NodeOrder.h"
#include "summary/Shortlist.h"

namespace corvand {

std::vector<FileNode*> matchingFiles(FileNode* folder, const Projection& projection, int64_t limit,
                                     const ScanControl& control, const Parallelism& parallel) {
    const int32_t self = projection.memberOrdinal(folder);
    if (self < 0) return {};
    if (!folder->isDirectory()) {
        if (projection.visibleAt(self)) return {folder};
        return {};
    }
    // Zero and negative limits become 1, so the shortlists always have room for an entry.
    limit = std::max<int64_t>(1, limit);
    const TreeIndex& index = *projection.tree;
    const int processors = parallel.effectiveProcessors();
    // One list per processor lets the pieces insert without a lock. The lists are indexed by piece
    // number, so the same processor count must be passed to inParallel below.
    std::vector<OrdinalShortlist> lists(static_cast<size_t>(processors), OrdinalShortlist(limit));
    // A folder's descendants fill the ordinals right after its own up to its end, which is
    // exclusive: a folder at 4 with end 9 covers 5 to 8.
    TreeIndex::inParallel(self + 1, index.ends[static_cast<size_t>(self)], parallel.pieceSize,
                          [&](int32_t begin, int32_t stop, int piece) {
        OrdinalShortlist& list = lists[static_cast<size_t>(piece)];
        for (int32_t k = begin; k < stop; ++k) {
            if (index.directories[static_cast<size_t>(k)]) continue;
            // Leaves only this piece, with its list incomplete; the check after the merge throws
            // such results away.
            if (control.cancelled()) return;
            if (projection.visibleAt(k)) list.insert({projection.sizeAt(k), k});
        }
    }, processors);
    // Merging loses nothing: a file among the best of the whole folder is also among the best of
    // its own piece, and each piece keeps up to the full limit.
    OrdinalShortlist merged(limit);
    for (const OrdinalShortlist& list : lists) merged.merge(list);
    const std::vector<RankedOrdinal> best = merged.finish();
    // Must follow the parallel pass, since a list cut short would otherwise look like a valid
    // answer.
    if (control.cancelled()) return {};
    std::vector<FileNode*> out;
    out.reserve(best.size());
    for (const RankedOrdinal& r : best) out.push_back(index.nodes[static_cast<size_t>(r.ordinal)]);
    return out;
}

namespace {

// Titles must match exactly, case included: "name" or an empty title sorts by size.
RowOrder::Column columnFor(std::string_view title) noexcept {
    if (title == "Name") return RowOrder::Column::name;
    if (title == "Items") return RowOrder::Column::items;
    if (title == "Kind") return RowOrder::Column::kind;
    if (title == "Modified") return RowOrder::Column::modified;
    return RowOrder::Column::size;
}

// A total order on times: NaN before every number, equal to NaN.
int compareTimes(double a, double b) noexcept {
    // Every ordinary comparison with NaN is false, so without this step NaN would seem equal to
    // all times and std::sort would lose the consistent order it requires.
    const bool nanA = std::isnan(a), nanB = std::isnan(b);
    if (nanA || nanB) return nanA == nanB ? 0 : (nanA ? -1 : 1);
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Compares with < alone instead of subtracting, which could overflow for 64-bit integers.
template <typename T>
int compareValues(const T& a, const T& b) noexcept {
    return a < b ? -1 : (b < a ? 1 : 0);
}

int64_t itemsOf(const FileNode* node, const Projection* projection) noexcept {
    return projection ? projection->files(node) : node->files();
}

int64_t sizeOf(const FileNode* node, const Projection* projection) noexcept {
    return projection ? projection->size(node) : node->allocated();
}

// Sorts rows by a key with a three-way comparison, in the given direction, then ties by path.
template <typename Key, typename KeyOf, typename Compare>
std::vector<FileNode*> sortByKey(std::span<FileNode* const> files, KeyOf keyOf, Compare compare, bool ascending) {
    std::vector<std::pair<Key, FileNode*>> rows;
    rows.reserve(files.size());
    for (FileNode* node : files) rows.emplace_back(keyOf(node), node);
    // Equal keys come out in no fixed order here, since std::sort is not stable. Descending tests
    // c > 0 rather than negating the ascending result, because a comparison that returns true for
    // equal rows is not allowed.
    std::sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) {
        const int c = compare(a.first, b.first);
        return ascending ? c < 0 : c > 0;
    });
    // Runs after the sort, when rows with equal keys stand next to each other. Descending sizes 5
    // for /b, 5 for /a and 9 for /c give /c, /a, /b.
    sortTiesByPath(rows, [&](const auto& a, const auto& b) { return compare(a.first, b.first) == 0; },
                   [](const auto& row) { return row.second; });
    std::vector<FileNode*> out;
    out.reserve(rows.size());
    for (auto& row : rows) out.push_back(row.second);
    return out;
}

} // namespace

// The title is resolved once and not kept, but the projection is held by pointer and read during
// comparisons, so it must outlive this object.
RowOrder::RowOrder(std::string_view column, bool ascending, const Projection* projection)
    : column_(columnFor(column)), ascending_(ascending), projection_(projection) {}

bool RowOrder::operator()(const FileNode* a, const FileNode* b) const {
    int c = 0;
    switch (column_) {
    case Column::name: c = compareNames(a->name(), b->name()); break;
    case Column::items: c = compareValues(itemsOf(a, projection_), itemsOf(b, projection_)); break;
    case Column::kind: c = compareValues(label(a->kind()), label(b->kind())); break;
    case Column::modified: c = compareTimes(a->modified(), b->modified()); break;
    case Column::size: c = compareValues(sizeOf(a, projection_), sizeOf(b, projection_)); break;
    }
    // The direction applies to the key alone, so a descending list is not the reverse of the
    // ascending one where keys tie.
    if (c != 0) return ascending_ ? c < 0 : c > 0;
    return a->path() < b->path();
}

RowOrder rowOrder(std::string_view column, bool ascending, const Projection* projection) {
    return RowOrder(column, ascending, projection);
}

std::vector<FileNode*> sortedFiles(std::span<FileNode* const> files, std::string_view column, bool ascending,
                                   const Projection* projection) {
    // Each key is computed once per row (the name's collation key in place of a collation per comparison); the keys
    // order exactly as RowOrder compares.
    switch (columnFor(column)) {
    case RowOrder::Column::name:
        return sortByKey<std::string>(files, [](const FileNode* n) { return nameSortKey(n->name()); },
                                      [](const std::string& a, const std::string& b) { return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1); },
                                      ascending);
    case RowOrder::Column::items:
        return sortByKey<int64_t>(files, [&](const FileNode* n) { return itemsOf(n, projection); },
                                  compareValues<int64_t>, ascending);
    case RowOrder::Column::kind:
        // The keys are views that are read throughout the sort, so the label text must outlast the
        // call that returns it.
        return sortByKey<std::string_view>(files, [](const FileNode* n) { return label(n->kind()); },
                                           compareValues<std::string_view>, ascending);
    case RowOrder::Column::modified:
        return sortByKey<double>(files, [](const FileNode* n) { return n->modified(); }, compareTimes, ascending);
    case RowOrder::Column::size:
        break;
    }
    return sortByKey<int64_t>(files, [&](const FileNode* n) { return sizeOf(n, projection); },
                              compareValues<int64_t>, ascending);
}

std::vector<FileNode*> visibleDescendants(FileNode* folder, const Projection& projection, const ScanControl& control) {
    std::vector<FileNode*> kept;
    const TreeIndex* index = TreeIndex::of(folder);
    const int32_t self = folder->ordinal();
    // The bounds are tested before the lookup, and the node found there must be this very folder;
    // an ordinal that does not fit the index leads to the walk below.
    if (index && self >= 0 && self < index->count() && index->nodes[static_cast<size_t>(self)] == folder) {
        // The descendants in pre-order are the ordinal range after the folder: the same list flattened() walks.
        const int32_t stop = index->ends[static_cast<size_t>(self)];
        for (int32_t k = self + 1; k < stop; ++k) {
            // Breaks instead of returning, so the nodes gathered so far still reach the sort;
            // matchingFiles returns nothing in that case.
            if (control.cancelled()) break;
            FileNode* node = index->nodes[static_cast<size_t>(k)];
            if (projection.isVisible(node)) kept.push_back(node);
        }
    } else {
        for (FileNode* node : folder->flattened(false, &control))
            if (projection.isVisible(node)) kept.push_back(node);
    }
    sortLargestFirst(kept, projection);
    return kept;
}

} // namespace corvand
