/*
 * Checks when a result counts as partial, how warnings are counted when no counts are given, and
 * that the path map covers the whole tree.
 */
#include <gtest/gtest.h>

#include "tree/ScanResult.h"
#include "tree/testing/TreeBuilder.h"

using namespace corvand;
using namespace corvand::testing;

TEST(ScanResult, PartialOnlyWhenCancelledOrCounted) {
    TreeBuilder b("/r");
    b.file(b.root(), "f", 1);
    auto tree = b.finish();
    // A category that is present with 0 does not make the scan partial.
    auto complete = ScanResult::make(tree, tree->root(), 1, {}, false, std::map<std::string, int64_t>{{kWarningUnavailableMetadata, 0}});
    EXPECT_FALSE(complete.partial());
    // An empty map still counts as given, so no "Other" category is added and only the flag
    // decides.
    auto cancelled = ScanResult::make(tree, tree->root(), 1, {}, true, std::map<std::string, int64_t>{});
    EXPECT_TRUE(cancelled.partial());
    auto counted = ScanResult::make(tree, tree->root(), 1, {}, false, std::map<std::string, int64_t>{{kWarningSeparateVolumes, 2}});
    EXPECT_TRUE(counted.partial());
    EXPECT_EQ(counted.warningCount(), 2);
}

TEST(ScanResult, WithoutCountsAllWarningsAreOther) {
    // The builder is gone after this statement; the returned pointer keeps the tree and its nodes
    // alive.
    auto tree = TreeBuilder("/r").finish();
    auto r = ScanResult::make(tree, tree->root(), 0, {"a", "b", "c"}, false, std::nullopt);
    EXPECT_EQ(r.warningCounts, (std::map<std::string, int64_t>{{"Other", 3}}));
    EXPECT_TRUE(r.partial());
}

TEST(ScanResult, IndexMapsEveryPath) {
    TreeBuilder b("/r");
    FileNode* d = b.folder(b.root(), "d");
    FileNode* f = b.file(d, "f", 1);
    auto tree = b.finish();
    auto r = ScanResult::make(tree, tree->root(), 0, {}, false, std::nullopt);
    const auto index = r.index();
    // The root, the folder and the file.
    EXPECT_EQ(index.size(), 3u);
    EXPECT_EQ(index.at("/r/d/f"), f);
    EXPECT_EQ(index.at("/r"), tree->root());
}
