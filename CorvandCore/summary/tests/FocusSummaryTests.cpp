/*
 * Checks the month table and the focus summary with the clock and time zone held fixed, so that
 * age and month edges fall on known seconds. Each summary test builds a tree, takes a projection
 * of it and runs the summary, mostly through two helpers that fill in the usual arguments. The
 * last test compares runs over one generated tree, cut into different numbers of pieces, which
 * must agree.
 */
#include <cstdlib>
#include <ctime>
#include <limits>
#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "summary/FocusSummary.h"
#include "tree/testing/TreeBuilder.h"

using namespace corvand;
using namespace corvand::testing;

namespace {

constexpr double kNow = 1'700'000'000; // 2023-11-14 22:13:20 UTC
constexpr double kDay = 86'400;

// The local calendar of these tests: Central European time with its summer rule, pinned before any table is built.
const MonthTable& centralEurope() {
    // The static runs this once, and tzset follows setenv so that the C library takes up the new
    // zone. The setting stays for the whole process, so localYearMonth reads the same calendar as
    // the table.
    static const MonthTable table = [] {
        setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        tzset();
        return MonthTable();
    }();
    return table;
}

Projection whole(FileNode* root, bool onDisk = true) {
    ScanControl control;
    return Projection::make(root, "", std::nullopt, onDisk, ModifiedFilter::any, kNow, control, {});
}

// The pinned table is passed in place of MonthTable::current(), whose months would depend on the
// zone in force at its first use.
FocusSummary summarize(FileNode* focus, const Projection& p, int64_t limit = 500, const Parallelism& parallel = {}) {
    ScanControl control;
    return FocusSummary::make(focus, p, kNow, control, limit, parallel, centralEurope());
}

// The revision is left out because each summary draws a new one; with it, even two equal results
// would differ.
bool sameStatistics(const FocusSummary& a, const FocusSummary& b) {
    return a.children == b.children && a.files == b.files && a.folders == b.folders && a.fileCount == b.fileCount &&
           a.folderCount == b.folderCount && a.kinds == b.kinds && a.ages == b.ages && a.months == b.months &&
           a.stale == b.stale && a.complete == b.complete;
}

} // namespace

TEST(MonthTable, LocalMonthStarts) {
    const MonthTable& table = centralEurope();
    const int january2021 = (2021 - 1970) * 12;
    EXPECT_EQ(table.start(0), -3600);                         // 1970-01-01 00:00 CET
    EXPECT_EQ(table.start(january2021), 1'609'455'600);       // 2021-01-01 00:00 CET
    // Index 612 + 6 is July, when summer time puts midnight two hours ahead of UTC, so this fails
    // if the table applies the January offset all year.
    EXPECT_EQ(table.start(january2021 + 6), 1'625'090'400);   // 2021-07-01 00:00 CEST
    EXPECT_EQ(table.index(1'609'455'600), january2021);
    EXPECT_EQ(table.index(1'609'455'599), january2021 - 1);   // one second earlier is still December
    EXPECT_FALSE(table.index(-3601));
    EXPECT_FALSE(table.index(table.start(MonthTable::kCount - 1))); // December 2100 is left to the calendar
}

TEST(FocusSummary, EmptyFocusAndNonMembers) {
    TreeBuilder b("/s");
    FileNode* file = b.file(b.root(), "a.txt", 10);
    FileNode* empty = b.folder(b.root(), "empty");
    auto tree = b.finish();
    const Projection p = whole(tree->root());
    for (FileNode* focus : {file, empty}) {
        const FocusSummary s = summarize(focus, p);
        EXPECT_TRUE(s.complete);
        EXPECT_TRUE(s.files.empty() && s.folders.empty() && s.kinds.empty() && s.months.empty() && s.stale.empty());
        EXPECT_EQ(s.ages, (std::array<int64_t, 8>{}));
    }
    // A focus from another scan: the immediate summary (a whole projection lists any folder's children), complete.
    TreeBuilder other("/s");
    // Both trees hold /s/a.txt, so equal paths must not make this root a member of p.
    other.file(other.root(), "a.txt", 10);
    auto otherTree = other.finish();
    const FocusSummary s = summarize(otherTree->root(), p);
    EXPECT_TRUE(s.complete);
    EXPECT_EQ(s.fileCount, 0);
    EXPECT_TRUE(s.files.empty() && s.folders.empty() && s.kinds.empty());
    EXPECT_EQ(s.children.size(), 1u);

    const FocusSummary quick = FocusSummary::immediate(tree->root(), p);
    EXPECT_FALSE(quick.complete);
    EXPECT_EQ(quick.fileCount, 1);
    EXPECT_EQ(quick.folderCount, 1);
    EXPECT_EQ(quick.children, p.children(tree->root()));
    EXPECT_NE(FocusSummary().revision, FocusSummary().revision);
}

TEST(FocusSummary, AgesStaleKindsAndMonths) {
    TreeBuilder b("/s");
    FileNode* sub = b.folder(b.root(), "sub");
    struct File {
        const char* name;
        int64_t size;
        double modified;
        int bucket;
        bool stale;
    };
    // Several rows sit on the edges of strict comparisons. At exactly 365 days, d < 365 is false
    // and d < 730 is true, which gives bucket 4, while staleness needs more than 365 days.
    const File files[] = {
        {"today.txt", 4096, kNow - 10, 0, false},
        {"week.mov", 8192, kNow - 7 * kDay, 1, false},           // exactly 7 days: bucket 1
        {"future.png", 4096, kNow + 1, 6, false},
        {"zero.png", 4096, 0, 7, false},
        {"big-old.mov", 50'000'000, kNow - 400 * kDay, 4, true},
        {"big-year.mov", 50'000'000, kNow - 365 * kDay, 4, false},  // exactly 365 days: not stale
        {"limit.mov", 40'000'000, kNow - 900 * kDay, 5, false},    // exactly 40,000,000 bytes: never stale
        {"sixties.txt", 4096, -10 * kDay, 5, false},               // 1969: month from the calendar
    };
    std::array<int64_t, 8> ages{};
    for (const File& f : files) {
        FileNode* node = b.file(sub, f.name, f.size, f.modified);
        (void)node;
    }
    auto tree = b.finish();
    const Projection p = whole(tree->root());
    for (const File& f : files) {
        FileNode* node = tree->root()->descendant(std::string("/s/sub/") + f.name);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(FocusSummary::ageBucket(f.modified, kNow), f.bucket) << f.name;
        ages[static_cast<size_t>(f.bucket)] += node->allocated();
    }
    const FocusSummary s = summarize(tree->root(), p);
    EXPECT_TRUE(s.complete);
    EXPECT_EQ(s.ages, ages);
    ASSERT_EQ(s.stale.size(), 1u);
    EXPECT_EQ(s.stale[0]->name(), "big-old.mov");
    EXPECT_EQ(s.folders, (std::vector<FileNode*>{sub}));
    EXPECT_EQ(s.files.size(), std::size(files));
    EXPECT_EQ(s.kinds.count(FileKind::audio), 0u); // no entry for a kind without bytes
    // These files are whole multiples of 4096 bytes, so their allocated bytes can be written out.
    // The image total includes zero.png: a missing date keeps a file out of the months but not out
    // of its kind.
    EXPECT_EQ(s.kinds.at(FileKind::document), 2 * 4096);
    EXPECT_EQ(s.kinds.at(FileKind::image), 2 * 4096);
    // The time -864,000 lies before the table's first start, -3600, so index() gives nothing and
    // localYearMonth supplies the month when the pieces are merged.
    EXPECT_EQ(s.months.at(1969).at(12), 4096);      // through the calendar
    EXPECT_EQ(s.months.at(2023).at(11), 4096 + 8192 + 4096); // today, a week ago (Nov 7), the future second
    EXPECT_EQ(s.months.count(1970), 0u);            // the time 0 has no month
    int64_t monthTotal = 0;
    for (const auto& [year, months] : s.months)
        for (const auto& [month, bytes] : months) monthTotal += bytes;
    EXPECT_EQ(monthTotal, tree->root()->allocated() - 4096); // everything but the file without a date
}

TEST(FocusSummary, LimitsTiesAndFilters) {
    TreeBuilder b("/s");
    FileNode* first = b.file(b.root(), "first", 5000);
    FileNode* second = b.file(b.root(), "second", 5000);
    FileNode* big = b.file(b.root(), "big.png", 9000);
    FileNode* d = b.folder(b.root(), "d");
    FileNode* inner = b.file(d, "inner.png", 100);
    auto tree = b.finish();
    ASSERT_LT(first->ordinal(), second->ordinal());
    const Projection p = whole(tree->root(), false);
    // Two files of equal size compete for the last place: the earlier in pre-order stays.
    EXPECT_EQ(summarize(tree->root(), p, 2).files, (std::vector<FileNode*>{big, first}));
    EXPECT_EQ(summarize(tree->root(), p, 0).files, (std::vector<FileNode*>{big}));
    EXPECT_EQ(summarize(tree->root(), p, -5).folders, (std::vector<FileNode*>{d}));

    // Under a filter only shown files count, and the counts are the projection's.
    ScanControl control;
    const Projection images = Projection::make(tree->root(), "", FileKind::image, true, ModifiedFilter::any, kNow, control, {});
    const FocusSummary s = summarize(tree->root(), images);
    // The kind filter hides first and second, so the walk skips them before they reach a shortlist
    // or a counter.
    EXPECT_EQ(s.files, (std::vector<FileNode*>{big, inner}));
    EXPECT_EQ(s.fileCount, images.files(tree->root()));
    EXPECT_EQ(s.fileCount, 2);
    EXPECT_EQ(s.kinds.size(), 1u);
    EXPECT_EQ(s.kinds.at(FileKind::image), big->allocated() + inner->allocated());
    EXPECT_FALSE(images.isVisible(second));
}

TEST(FocusSummary, CancelledGivesTheEmptySummary) {
    TreeBuilder b("/s");
    b.file(b.root(), "a", 10);
    auto tree = b.finish();
    const Projection p = whole(tree->root());
    ScanControl control;
    control.cancel();
    // make() fills in children and counts before the walk and drops them on cancellation, so the
    // root's one child must not show up here.
    const FocusSummary s = FocusSummary::make(tree->root(), p, kNow, control, 10, {}, centralEurope());
    EXPECT_TRUE(sameStatistics(s, FocusSummary()));
}

TEST(FocusSummary, OnePieceEqualsManyPieces) {
    TreeBuilder b("/s");
    std::vector<FileNode*> folders{b.root()};
    // A fixed seed and wrapping 64-bit arithmetic give the same tree on every run, so a failure
    // can be repeated.
    uint64_t state = 99;
    auto next = [&] { return state = state * 6364136223846793005ull + 1442695040888963407ull; };
    static const char* kExtensions[] = {".png", ".mov", ".txt", ".zip", ""};
    for (int i = 0; i < 800; ++i) {
        FileNode* parent = folders[next() % folders.size()];
        if (next() % 6 == 0) {
            folders.push_back(b.folder(parent, "f" + std::to_string(i)));
        } else {
            // The large sizes all exceed kStaleBytes, so old files among them enter the stale
            // list; the others stay below 5000.
            const auto size = static_cast<int64_t>(next() % 8 == 0 ? 45'000'000 + next() % 1000 : next() % 5000);
            // Dates range from 100,000,000 seconds after kNow back to about 1900, which spans
            // future ages, the month table and the earlier times left to the calendar; 0 stands
            // for no date.
            const double modified = next() % 20 == 0 ? 0 : kNow - static_cast<double>(next() % 4'000'000'000ull) + 1e8;
            b.file(parent, "n" + std::to_string(i) + kExtensions[next() % 5], size, modified);
        }
    }
    auto tree = b.finish();
    ScanControl control;
    const Projection filtered = Projection::make(tree->root(), "n1", std::nullopt, false, ModifiedFilter::any, kNow, control, {});
    for (const Projection* p : {&filtered}) {
        // A piece size of 1 << 30 exceeds the node count, so one accumulator takes everything,
        // while the second run spreads the nodes out. Cut-offs formed separately in each piece
        // must still lead to the same seven files.
        const FocusSummary one = summarize(tree->root(), *p, 7, {1 << 30, 1});
        const FocusSummary many = summarize(tree->root(), *p, 7, {9, 6});
        EXPECT_TRUE(sameStatistics(one, many));
        EXPECT_EQ(one.files.size(), 7u);
        // Without this, two empty stale lists would pass as equal and leave the merging and
        // sorting of that list unchecked.
        EXPECT_FALSE(one.stale.empty());
    }
    const Projection all = whole(tree->root());
    EXPECT_TRUE(sameStatistics(summarize(tree->root(), all, 7, {1 << 30, 1}), summarize(tree->root(), all, 7, {5, 8})));
}
