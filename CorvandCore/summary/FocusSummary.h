#pragma once
// The statistics of the folder in focus under the current projection: its visible children, its largest files and
// folders, its counts, and its bytes by kind, by age and by calendar month, plus its large files untouched for over a
// year. The store publishes immediate() at once, then make() computed off the GUI thread.

#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "common/FileKind.h"
#include "common/ScanControl.h"
#include "projection/Parallelism.h"
#include "projection/Projection.h"
#include "projection/Revision.h"
#include "summary/MonthTable.h"

namespace corvand {

struct FocusSummary {
    // Age buckets of `ages`, by days d = (now − modified) / 86,400, tested in this order: 7 unknown date (0 or not
    // finite), 6 future (d < 0), 0 d < 7, 1 d < 30, 2 d < 90, 3 d < 365, 4 d < 730, 5 older.
    static constexpr int kAgeBuckets = 8;
    // A shown file is stale when its own logical size exceeds this and it is older than 365 days.
    static constexpr int64_t kStaleBytes = 40'000'000;

    uint64_t revision = nextRevision();
    std::vector<FileNode*> children;           // the focus's visible children, in Projection::children order
    std::vector<FileNode*> files;              // the largest shown files below the focus, at most the limit
    std::vector<FileNode*> folders;            // the largest shown folders below it (not itself), at most the limit
    int64_t fileCount = 0;                     // projection.files(focus)
    int64_t folderCount = 0;                   // projection.folders(focus)
    std::map<FileKind, int64_t> kinds;         // projected bytes of shown files per kind; no entry when 0
    std::array<int64_t, kAgeBuckets> ages{};   // projected bytes of shown files per age bucket
    std::map<int, std::map<int, int64_t>> months; // year → month 1–12 → projected bytes of shown files
    std::vector<FileNode*> stale;              // largest projected size first, equal sizes by path
    bool complete = false;                     // the full statistics are in

    // Children and counts only (complete false), with a new revision.
    static FocusSummary immediate(FileNode* focus, const Projection& projection);

    // The full summary: one linear pass over the focus's descendants, in parallel pieces. `limit` caps `files` and
    // `folders` (below 1 counts as 1). A focus that is not a member of the projection gives the immediate summary
    // marked complete; a cancelled control gives the empty summary (complete false). All sums saturate.
    // `now` is seconds since 1970; `months` is the month table (the process's table unless a test passes its own).
    static FocusSummary make(FileNode* focus, const Projection& projection, double now, const ScanControl& control,
                             int64_t limit, const Parallelism& parallel = {},
                             const MonthTable& monthTable = MonthTable::current());

    // The age bucket of a modification time.
    static int ageBucket(double modified, double now) noexcept;
};

} // namespace corvand
