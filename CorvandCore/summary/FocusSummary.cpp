// The full focus summary is one pass over the focus's descendants, a contiguous range of the pre-order index. The
// range is cut into pieces; each piece fills its own accumulator (counters in flat arrays by kind, bucket and month;
// two shortlists of (bytes, ordinal) pairs), so the pieces share nothing but read-only data. The accumulators are then
// merged in piece order. Every result is independent of how the range was cut: sums are sums (saturating at the
// top, which is order-independent for non-negative values), the shortlists keep the best N by a total order, and the
// stale list is sorted by a total order at the end.

#include "summary/FocusSummary.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "common/StorageSum.h"
#include "projection/NodeOrder.h"
#include "summary/Shortlist.h"

namespace corvand {
namespace {

struct Part {
    explicit Part(int64_t limit) : files(limit), folders(limit) {}
    std::array<int64_t, kAllFileKinds.size()> kinds{};
    std::array<int64_t, FocusSummary::kAgeBuckets> ages{};
    std::vector<int64_t> months = std::vector<int64_t>(MonthTable::kCount, 0);
    std::vector<std::pair<double, int64_t>> early; // usable dates outside the table, with their bytes
    std::vector<int32_t> stale;
    OrdinalShortlist files;
    OrdinalShortlist folders;
};

void add(int64_t& total, int64_t value) noexcept { total = saturatingAdd(total, value); }

} // namespace

int FocusSummary::ageBucket(double modified, double now) noexcept {
    if (!usableDate(modified)) return 7;
    const double days = (now - modified) / 86'400;
    if (days < 0) return 6;
    if (days < 7) return 0;
    if (days < 30) return 1;
    if (days < 90) return 2;
    if (days < 365) return 3;
    if (days < 730) return 4;
    return 5;
}

FocusSummary FocusSummary::immediate(FileNode* focus, const Projection& projection) {
    FocusSummary s;
    s.children = projection.children(focus);
    s.fileCount = projection.files(focus);
    s.folderCount = projection.folders(focus);
    return s;
}

FocusSummary FocusSummary::make(FileNode* focus, const Projection& projection, double now, const ScanControl& control,
                                int64_t limit, const Parallelism& parallel, const MonthTable& monthTable) {
    FocusSummary s = immediate(focus, projection);
    const int32_t self = projection.memberOrdinal(focus);
    if (self < 0) {
        s.complete = true;
        return s;
    }
    limit = std::max<int64_t>(1, limit);
    const TreeIndex& index = *projection.tree;
    const int32_t from = self + 1;
    const int32_t to = index.ends[static_cast<size_t>(self)];
    const int processors = parallel.effectiveProcessors();
    std::vector<Part> parts;
    parts.reserve(static_cast<size_t>(processors));
    for (int i = 0; i < processors; ++i) parts.emplace_back(limit);

    TreeIndex::inParallel(from, to, parallel.pieceSize, [&](int32_t begin, int32_t stop, int piece) {
        Part& part = parts[static_cast<size_t>(piece)];
        for (int32_t k = begin; k < stop; ++k) {
            if (control.cancelled()) return;
            // Nodes sit in scan order, not pre-order: fetch a few ahead so the walk is not one cache miss per node.
            if (k + 8 < stop) __builtin_prefetch(index.nodes[static_cast<size_t>(k + 8)]);
            if (!projection.visibleAt(k)) continue;
            const int64_t b = projection.sizeAt(k);
            if (index.directories[static_cast<size_t>(k)]) {
                part.folders.insert({b, k});
                continue;
            }
            const FileNode* node = index.nodes[static_cast<size_t>(k)];
            part.files.insert({b, k});
            add(part.kinds[static_cast<size_t>(node->kind())], b);
            const double t = node->modified();
            add(part.ages[static_cast<size_t>(ageBucket(t, now))], b);
            if (!usableDate(t)) continue;
            if (const auto month = monthTable.index(t)) add(part.months[static_cast<size_t>(*month)], b);
            else if (std::fabs(t) < 9.223372036854775808e18) part.early.emplace_back(t, b);
            if (node->ownLogical() > kStaleBytes && (now - t) / 86'400 > 365) part.stale.push_back(k);
        }
    }, processors);

    if (control.cancelled()) return FocusSummary{};

    OrdinalShortlist files(limit), folders(limit);
    for (const Part& part : parts) {
        files.merge(part.files);
        folders.merge(part.folders);
        for (size_t kind = 0; kind < part.kinds.size(); ++kind)
            if (part.kinds[kind] != 0) add(s.kinds[kAllFileKinds[kind]], part.kinds[kind]);
        for (size_t bucket = 0; bucket < part.ages.size(); ++bucket) add(s.ages[bucket], part.ages[bucket]);
        for (int month = 0; month < MonthTable::kCount; ++month)
            if (part.months[static_cast<size_t>(month)] != 0)
                add(s.months[MonthTable::yearOf(month)][MonthTable::monthOf(month)], part.months[static_cast<size_t>(month)]);
        for (const auto& [date, b] : part.early)
            if (const auto yearMonth = localYearMonth(date)) add(s.months[yearMonth->first][yearMonth->second], b);
        for (int32_t k : part.stale) s.stale.push_back(index.nodes[static_cast<size_t>(k)]);
    }
    for (const RankedOrdinal& r : files.finish()) s.files.push_back(index.nodes[static_cast<size_t>(r.ordinal)]);
    for (const RankedOrdinal& r : folders.finish()) s.folders.push_back(index.nodes[static_cast<size_t>(r.ordinal)]);
    sortLargestFirst(s.stale, projection);
    s.complete = true;
    return s;
}

} // namespace corvand
