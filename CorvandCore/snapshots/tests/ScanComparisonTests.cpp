/*
 * Checks how two saved scans of one root are turned into a list of changes. Most tests write the
 * scans by hand through scanOf and file, pass them to compareScans with a minimum change in bytes,
 * and look at the returned changes or uncovered locations. The test for reused inodes instead
 * builds a tree with chosen file times and lets buildSavedScan derive the identities, so it also
 * covers how they are written. The scans share one root unless a test alters it, because a
 * comparison of different roots is refused.
 */
#include <gtest/gtest.h>

#include "common/StorageError.h"
#include "snapshots/ScanComparison.h"
#include "tree/testing/TreeBuilder.h"

using namespace corvand;

namespace {

using Entry = SavedEntry;

// Both sides of a comparison get the same id and root, so a difference in the result can come only
// from the entries, the excluded locations or what a test changes afterwards.
SavedScan scanOf(std::vector<SavedEntry> entries, std::vector<std::string> excluded = {}) {
    SavedScan scan;
    scan.id = "00000000-0000-4000-8000-000000000001";
    scan.root = "/r";
    scan.entries = std::move(entries);
    scan.excluded = std::move(excluded);
    return scan;
}

// Without an identity the entry can be matched by its path alone, so such a file is never expected
// to be paired as a move.
Entry file(const char* path, int64_t bytes, std::optional<std::string> identity = std::nullopt) {
    return {path, bytes, false, std::move(identity)};
}

} // namespace

TEST(ScanComparison, Table) {
    struct Case {
        const char* name;
        std::vector<Entry> before, after;
        int64_t minimum;
        std::vector<ScanChange> expected;
    };
    // An expected change reads path, bytes before, bytes after, earlier path, classification. Rows
    // come in order of the size of the change, largest first, then by the bytes of the path. In
    // the case of another size, /r/b changes by 10 and stands before /r/a with 5; with two
    // candidates all three change by 5, so a, b, c follow by path. The minimum is inclusive: 5 to
    // 9 is a change of 4 and is dropped at 5, while 5 to 10 is kept.
    const std::vector<Case> cases = {
        {"identical", {file("/r/a", 5, "1:1:5.0")}, {file("/r/a", 5, "1:1:5.0")}, 0, {}},
        {"a move", {file("/r/a", 5, "1:1:5.0")}, {file("/r/b", 5, "1:1:5.0")}, 0,
         {{"/r/b", 5, 5, "/r/a", "Moved"}}},
        {"a move below the minimum", {file("/r/a", 5, "1:1:5.0")}, {file("/r/b", 5, "1:1:5.0")}, 1, {}},
        {"a move that grew", {file("/r/a", 5, "1:1:5.000000000")}, {file("/r/b", 10, "1:1:5.000000000")}, 0,
         {{"/r/b", 5, 10, "/r/a", "Moved"}}},
        // A birth time in whole seconds is shared by a file created on the reused inode within that second: only
        // the same size makes the pair a move.
        {"an older identity in whole seconds, another size", {file("/r/a", 5, "1:1:5.0")}, {file("/r/b", 10, "1:1:5.0")},
         0, {{"/r/b", 0, 10, std::nullopt, "Added"}, {"/r/a", 5, 0, std::nullopt, "Removed"}}},
        {"a move with two candidates",
         {file("/r/a", 5, "1:1:5.0"), file("/r/c", 5, "1:1:5.0")},
         {file("/r/b", 5, "1:1:5.0")},
         0,
         {{"/r/a", 5, 0, std::nullopt, "Removed"}, {"/r/b", 0, 5, std::nullopt, "Added"},
          {"/r/c", 5, 0, std::nullopt, "Removed"}}},
        {"an older identity without a birth time, no move", {file("/r/a", 5, "1:1:0.0")}, {file("/r/b", 5, "1:1:0.0")}, 0,
         {{"/r/a", 5, 0, std::nullopt, "Removed"}, {"/r/b", 0, 5, std::nullopt, "Added"}}},
        {"no identity, no move", {file("/r/a", 5)}, {file("/r/b", 5)}, 0,
         {{"/r/a", 5, 0, std::nullopt, "Removed"}, {"/r/b", 0, 5, std::nullopt, "Added"}}},
        {"replaced in place", {file("/r/a", 5, "1:1:5.0")}, {file("/r/a", 5, "1:2:5.0")}, 0, {}},
        {"growth below the minimum", {file("/r/a", 5)}, {file("/r/a", 9)}, 5, {}},
        {"growth at the minimum", {file("/r/a", 5)}, {file("/r/a", 10)}, 5, {{"/r/a", 5, 10, std::nullopt, std::nullopt}}},
        {"equal deltas by path", {file("/r/b", 10), file("/r/a", 3)}, {file("/r/b", 3), file("/r/a", 10)}, 0,
         {{"/r/a", 3, 10, std::nullopt, std::nullopt}, {"/r/b", 10, 3, std::nullopt, std::nullopt}}},
        {"zero-byte files added", {}, {file("/r/z", 0)}, 0, {{"/r/z", 0, 0, std::nullopt, "Added"}}},
        {"bytes order, not normalised", {file("/r/caf\xc3\xa9", 1)}, {file("/r/cafe\xcc\x81", 1)}, 0,
         {{"/r/cafe\xcc\x81", 0, 1, std::nullopt, "Added"}, {"/r/caf\xc3\xa9", 1, 0, std::nullopt, "Removed"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(compareScans(scanOf(c.before), scanOf(c.after), c.minimum).changes, c.expected);
    }
}

// A file gone from the older scan and one new in the newer scan on the same device and inode: a move only when what
// tells files apart agrees to the nanosecond: the birth time, or without one the modification time and the size (a
// rename changes the status-change time, which therefore says nothing).
TEST(ScanComparison, AReusedInodeIsAMoveOnlyForTheSameFile) {
    // The size comes last and has a default, so that only the cases about size need to give it.
    struct Times {
        int64_t birth, birthNanoseconds, changed, changedNanoseconds, modified, modifiedNanoseconds;
        int64_t size = 5000;
    };
    struct Case {
        const char* name;
        Times gone, appeared;
        bool moved;
    };
    // A base second the cases offset from: T + 9 is nine seconds later, and a birth of 0, 0 stands
    // for no birth time.
    constexpr int64_t T = 1'700'000'000;
    const std::vector<Case> cases = {
        {"born in the same second", {T, 100, T, 100, T, 100}, {T, 900, T, 900, T, 900}, false},
        {"the same birth", {T, 100, T, 100, T, 100}, {T, 100, T + 50, 7, T + 50, 7}, true},
        {"no birth time, renamed: the change time moved on", {0, 0, T, 100, T - 9, 5'000'000},
         {0, 0, T + 9, 100, T - 9, 5'000'000}, true},
        {"no birth time, a new file on the inode", {0, 0, T, 100, T, 100}, {0, 0, T + 9, 3, T + 9, 3}, false},
        {"no birth time, the same times but another size", {0, 0, T, 100, T, 100, 5000},
         {0, 0, T, 100, T, 100, 70000}, false},
        {"no birth time, written again", {0, 0, T, 100, T, 100}, {0, 0, T, 100, T + 1, 100}, false},
    };
    // Both scans use inode 7 and differ in name, so the path never matches and only the times and
    // the size can decide whether the pair is one file.
    const auto scanWith = [](const char* name, const Times& t) {
        corvand::testing::TreeBuilder builder("/r");
        NodeStat stat = corvand::testing::fileStat(t.size);
        stat.inode = 7;
        stat.birthSeconds = t.birth;
        stat.birthNanoseconds = t.birthNanoseconds;
        stat.changedSeconds = t.changed;
        stat.changedNanoseconds = t.changedNanoseconds;
        stat.modifiedSeconds = t.modified;
        stat.modifiedNanoseconds = t.modifiedNanoseconds;
        builder.add(builder.root(), name, stat);
        auto tree = builder.finish();
        SavedScan scan = buildSavedScan(ScanResult::make(tree, tree->root(), 0, {}, false, std::nullopt), true);
        scan.id = "00000000-0000-4000-8000-000000000001";
        return scan;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto changes = compareScans(scanWith("a", c.gone), scanWith("b", c.appeared), 0).changes;
        // The next check takes the first change, which must not be done on an empty list, so the
        // test stops here if there is none.
        ASSERT_FALSE(changes.empty());
        EXPECT_EQ(changes.front().classification == std::optional<std::string>("Moved"), c.moved);
        // A move folds both paths into one change; otherwise the old path is removed and the new
        // one added, which makes two.
        EXPECT_EQ(changes.size(), c.moved ? 1u : 2u);
    }
}

// Without a classification the status follows from the two sizes: 0 to 10 is added, 10 to 0
// removed, and otherwise the direction decides. A given classification comes first, as 4 to 4 has
// no direction of its own.
TEST(ScanComparison, Statuses) {
    EXPECT_EQ((ScanChange{"/r/a", 0, 10}.status()), "Added");
    EXPECT_EQ((ScanChange{"/r/a", 10, 0}.status()), "Removed");
    EXPECT_EQ((ScanChange{"/r/a", 10, 4}.status()), "Shrank");
    EXPECT_EQ((ScanChange{"/r/a", 4, 10}.status()), "Grew");
    EXPECT_EQ((ScanChange{"/r/a", 4, 4, "/r/b", "Moved"}.status()), "Moved");
}

TEST(ScanComparison, RefusesOtherRootsAndModes) {
    // Each of the two scans differs from the default in one property only, the root or the on-disk
    // mode, so each refusal is tested alone.
    SavedScan other = scanOf({});
    other.root = "/s";
    SavedScan logical = scanOf({});
    logical.onDisk = false;
    for (const SavedScan& newer : {other, logical}) {
        try {
            compareScans(scanOf({}), newer, 0);
            // Reached only when compareScans returns without throwing, which would otherwise pass
            // unnoticed.
            ADD_FAILURE() << "compared";
        } catch (const StorageError& error) {
            EXPECT_EQ(error.message(), kCompareDifferentRoots);
        }
    }
}

TEST(ScanComparison, NamesTheLocationsOneScanLeftOut) {
    // The newer scan left out /r/d, so /r/d/x is still reported as removed, but the location is
    // named as uncovered to tell the reader why it may be missing. When both scans leave out the
    // same location, neither covers more than the other and nothing is named.
    const auto result = compareScans(scanOf({file("/r/d/x", 4), file("/r/y", 1)}), scanOf({file("/r/y", 1)}, {"/r/d"}), 0);
    ASSERT_EQ(result.changes.size(), 1u);
    EXPECT_EQ(result.changes[0].status(), "Removed");
    EXPECT_EQ(result.uncovered, std::vector<std::string>{"/r/d"});
    EXPECT_TRUE(compareScans(scanOf({}, {"/r/d"}), scanOf({}, {"/r/d"}), 0).uncovered.empty());
}
