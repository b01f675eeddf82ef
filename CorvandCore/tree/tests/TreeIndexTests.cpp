/*
 * Checks the pre-order index against small trees with known shapes, and the splitting of a range
 * into pieces. The trees get files of different sizes, because child order, and with it each
 * ordinal, follows allocated size.
 */
#include <atomic>
#include <mutex>
#include <set>

#include <gtest/gtest.h>

#include "tree/testing/TreeBuilder.h"

using namespace corvand;
using namespace corvand::testing;

TEST(TreeIndex, SingleNodeAndTwoFiles) {
    TreeBuilder one("/r");
    auto t1 = one.finish();
    EXPECT_EQ(t1->index()->count(), 1);
    EXPECT_EQ(t1->index()->ends, std::vector<int32_t>{1});
    EXPECT_EQ(t1->index()->parents, std::vector<int32_t>{-1});

    TreeBuilder two("/r");
    FileNode* a = two.file(two.root(), "a", 9000);
    FileNode* b = two.file(two.root(), "b", 10);
    auto t2 = two.finish();
    const TreeIndex& index = *t2->index();
    // "a" is larger and gets ordinal 1. The root's range is [0, 3), and each file's range holds
    // just itself.
    EXPECT_EQ(index.ends, (std::vector<int32_t>{3, 2, 3}));
    EXPECT_EQ(a->ordinal(), 1);
    EXPECT_EQ(b->ordinal(), 2);
    EXPECT_EQ(TreeIndex::of(b), &index);
}

TEST(TreeIndex, SubtreeRangesAndParents) {
    TreeBuilder bld("/r");
    FileNode* d = bld.folder(bld.root(), "d");
    FileNode* e = bld.folder(d, "e");
    bld.file(e, "x", 100000);
    bld.file(d, "y", 50000);
    FileNode* z = bld.file(bld.root(), "z", 1);
    auto tree = bld.finish();
    const TreeIndex& index = *tree->index();
    ASSERT_EQ(index.count(), 6);
    // The order is r, d, e, x, y, z, so the range of d, [1, 5), ends where its sibling z begins.
    EXPECT_EQ(index.ends[d->ordinal()], z->ordinal());
    EXPECT_EQ(index.parents[e->ordinal()], d->ordinal());
    for (int32_t k = 0; k < index.count(); ++k) {
        EXPECT_EQ(index.nodes[k]->ordinal(), k);
        EXPECT_EQ(index.directories[k] != 0, index.nodes[k]->isDirectory());
        // A file already counts itself in files(); a folder is not in its own counts and needs the
        // extra 1.
        EXPECT_EQ(index.ends[k] - k, index.nodes[k]->files() + index.nodes[k]->folders() + (index.nodes[k]->isDirectory() ? 1 : 0));
    }
}

TEST(TreeIndex, OfANodeWithoutIndexBuildsNothing) {
    auto tree = std::make_shared<FileTree>();
    FileNode* root = tree->makeRoot("/r", folderStat());
    tree->finish();
    EXPECT_EQ(TreeIndex::of(root), nullptr);
    // Still -1, so the lookup has not numbered any nodes on the side.
    EXPECT_EQ(root->ordinal(), -1);
}

TEST(TreeIndex, InParallelCoversTheRangeOnceInPieces) {
    struct Case {
        int32_t begin, end, pieceSize;
        // 100 / 60 gives one piece, 1000 / 100 is held to 4 processors, and 7 / 2 gives three
        // pieces of 3, 3 and 1. An empty range still calls the body once.
        int processors;
        int expectedPieces;
    } cases[] = {
        {0, 100, 60, 8, 1},    {0, 120, 60, 8, 2}, {5, 1005, 100, 4, 4}, {0, 1000, 100, 1, 1},
        {0, 0, 60, 8, 1},      {0, 7, 2, 8, 3},
    };
    for (const auto& c : cases) {
        // The body may run on several threads at once, and the sets are shared.
        std::mutex m;
        // A multiset, so that a number visited twice shows up in the count.
        std::multiset<int32_t> seen;
        std::set<int> pieces;
        TreeIndex::inParallel(c.begin, c.end, c.pieceSize, [&](int32_t lo, int32_t hi, int piece) {
            std::lock_guard lock(m);
            pieces.insert(piece);
            for (int32_t k = lo; k < hi; ++k) seen.insert(k);
        }, c.processors);
        EXPECT_EQ(static_cast<int>(pieces.size()), c.expectedPieces) << c.begin << ".." << c.end;
        EXPECT_EQ(static_cast<int32_t>(seen.size()), c.end - c.begin);
        for (int32_t k = c.begin; k < c.end; ++k) EXPECT_EQ(seen.count(k), 1u);
    }
}
