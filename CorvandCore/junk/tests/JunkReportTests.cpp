// The junk report's derived totals, its table order and its two updates.

#include <limits>

#include <gtest/gtest.h>

#include "junk/JunkReport.h"

using namespace corvand;

namespace {

// Checks how junk items become a report and how the report changes afterwards. Reports are built
// by merging items into an empty one, which sorts them into category groups; updating then drops
// removed paths and takes in refreshed items. Both return a new report and leave the old one
// usable, so tests compare the two. The helpers here make items and flatten a report to ids or
// paths, so that order can be compared as well as content.
JunkItem item(std::string path, int64_t bytes, std::string category = "user-caches") {
    JunkItem out;
    out.path = std::move(path);
    // Reads out.path, since the parameter has been moved from. Without a slash, rfind gives npos,
    // and adding 1 wraps to 0, so the whole path becomes the name.
    out.name = out.path.substr(out.path.rfind('/') + 1);
    out.bytes = bytes;
    out.category = std::move(category);
    return out;
}

std::vector<std::string> groupIds(const JunkReport& report) {
    std::vector<std::string> ids;
    for (const auto& group : report.groups)
        ids.push_back(group.id());
    return ids;
}

std::vector<std::string> paths(const JunkReport& report) {
    std::vector<std::string> out;
    for (const auto& one : report.items())
        out.push_back(one.path);
    return out;
}

TEST(JunkReport, EmptyReportAndProgress) {
    const JunkReport empty;
    EXPECT_TRUE(empty.groups.empty());
    EXPECT_TRUE(empty.items().empty());
    EXPECT_EQ(empty.bytes(), 0);
    // A total of zero must give 0 and not a division by zero.
    EXPECT_EQ(JunkProgress{}.fraction(), 0.0);
    EXPECT_DOUBLE_EQ((JunkProgress{1, 4, 0, ""}).fraction(), 0.25);
}

TEST(JunkReport, SumsSaturate) {
    // Just 807 below the int64_t maximum, so one item fits and a second overflows. The first group
    // saturates, and the report's total must stay at the maximum when the other groups are added.
    constexpr int64_t big = 9'223'372'036'854'775'000;
    const JunkReport report = JunkReport{}.merging(
        {item("/h/a", big), item("/h/b", big), item("/h/c", big, "trash"), item("/h/d", 5, "user-logs")});
    EXPECT_EQ(report.groups[0].bytes(), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(report.bytes(), std::numeric_limits<int64_t>::max());
}

TEST(JunkReport, MergingKeepsTableOrderDropsUnknownAndKeepsTies) {
    const JunkReport base = JunkReport{}.merging({item("/h/c1", 10), item("/h/t", 3, "trash")});
    // Added smallest first to show that a group sorts by size, largest first. The system logs land
    // between the two existing groups, and the unknown category is dropped without making a group.
    const JunkReport merged = base.merging({item("/s/1", 1, "system-logs"), item("/s/2", 2, "system-logs"),
                                            item("/s/3", 3, "system-logs"), item("/x", 9, "no-such")});
    EXPECT_EQ(groupIds(merged), (std::vector<std::string>{"user-caches", "system-logs", "trash"}));
    EXPECT_EQ(paths(merged), (std::vector<std::string>{"/h/c1", "/s/3", "/s/2", "/s/1", "/h/t"}));
    EXPECT_EQ(groupIds(base.merging({item("/x", 9, "no-such")})), groupIds(base));
    // Equal sizes keep their order: the report's own items before the added ones.
    const JunkReport tied = JunkReport{}.merging({item("/a", 5), item("/b", 5)}).merging({item("/c", 5)});
    EXPECT_EQ(paths(tied), (std::vector<std::string>{"/a", "/b", "/c"}));
    EXPECT_EQ(paths(tied.updating(RemovedPaths({"/b"}), {})), (std::vector<std::string>{"/a", "/c"}));
}

TEST(JunkReport, UpdatingDropsCoveredKeepsSiblingsAndPrefersRefreshed) {
    JunkReport report = JunkReport{}.merging({item("/home/a/.cache/x", 4), item("/home/a/.cache/y/z", 3),
                                              item("/home/a/.cacheOld", 2), item("/home/a/.local/state/n/log", 1,
                                                                                 "user-logs")});
    report.date = 12;
    report.skipped = {"Couldn’t read ~/Downloads"};
    // Coverage goes by whole components: .cache covers .cache/x and .cache/y/z but not its sibling
    // .cacheOld. Date and skipped notes carry over.
    const JunkReport updated = report.updating(RemovedPaths({"/home/a/.cache", "/home/a/.local/state/n/log"}), {});
    EXPECT_EQ(paths(updated), (std::vector<std::string>{"/home/a/.cacheOld"}));
    EXPECT_EQ(groupIds(updated), (std::vector<std::string>{"user-caches"})); // the logs group became empty
    EXPECT_EQ(updated.date, 12);
    EXPECT_EQ(updated.skipped, report.skipped);

    // A refreshed item survives although its folder is among the removed paths, and its new size
    // of 100 replaces 4. The refreshed path the report never held isn't added, and y/z, which
    // wasn't refreshed, is dropped.
    JunkItem grown = item("/home/a/.cache/x", 100);
    const JunkReport refreshed =
        report.updating(RemovedPaths({"/home/a/.cache"}), {grown, item("/home/a/not-in-report", 7)});
    EXPECT_EQ(paths(refreshed), (std::vector<std::string>{"/home/a/.cache/x", "/home/a/.cacheOld",
                                                          "/home/a/.local/state/n/log"}));
    EXPECT_EQ(refreshed.groups[0].items[0].bytes, 100);
    // Normalised comparison: a path below /System/Volumes/Data is covered by its plain form.
    const JunkReport data = JunkReport{}.merging({item("/System/Volumes/Data/home/a/log/x", 1, "user-logs")});
    EXPECT_TRUE(data.updating(RemovedPaths({"/home/a/log"}), {}).groups.empty());
}

TEST(JunkReport, CategoryLookupIsExact) {
    // Must be an ASSERT, because the next line dereferences the pointer. Lookup is case-sensitive
    // and gives null for an unknown id.
    ASSERT_NE(JunkScanner::category("trash"), nullptr);
    EXPECT_EQ(JunkScanner::category("trash")->title, "Trash");
    EXPECT_EQ(JunkScanner::category("Trash"), nullptr);
    EXPECT_EQ(JunkScanner::category("broken-preferences"), nullptr); // no counterpart here
    EXPECT_EQ(JunkScanner::categories().front().id, "user-caches");
    EXPECT_EQ(JunkScanner::categories().back().id, "trash");
}

// Changed items come before those in use. The size is asserted first so that indexing can't run
// past the end.
TEST(JunkPreflight, HeldIsChangedThenInUse) {
    JunkPreflight preflight;
    preflight.changed = {item("/c", 1)};
    preflight.inUse = {item("/u", 1)};
    ASSERT_EQ(preflight.held().size(), 2u);
    EXPECT_EQ(preflight.held()[0].path, "/c");
    EXPECT_EQ(preflight.held()[1].path, "/u");
}

} // namespace
