/*
 * Checks what a node reports once its tree is finished: sizes, totals, child order, paths, lookups
 * and stat values at the limits of their width. The tests build a small tree, keep the node
 * pointers that the builder returns, call finish() and then compare. Totals, heights and dominant
 * kinds are read after finish(), since the bottom-up pass sets them. The nodes belong to the tree,
 * which the builder keeps alive until the end of the test.
 */
#include <gtest/gtest.h>

#include "common/StorageError.h"
#include "tree/testing/TreeBuilder.h"

using namespace corvand;
using namespace corvand::testing;

TEST(FileNode, OwnSizesAndTotalsFollowTheTotalsRule) {
    TreeBuilder b("/r");
    // Half a second is exact in a double, so the time can be compared for equality. The 8 blocks
    // are given because the default for 5000 bytes would be 16.
    NodeStat f = fileStat(5000, 1'700'000'000.5, 8);
    FileNode* file = b.add(b.root(), "a.txt", f);
    FileNode* link = b.add(b.root(), "l", linkStat(37));
    b.finish();
    EXPECT_EQ(file->ownAllocated(), 4096);
    EXPECT_EQ(file->logical(), 5000);
    EXPECT_EQ(file->modified(), 1'700'000'000.5);
    EXPECT_EQ(file->created(), 1'700'000'000);
    // A link counts as one file but adds no bytes to the totals; its own length of 37 stays
    // readable.
    EXPECT_EQ(link->files(), 1);
    EXPECT_EQ(link->logical(), 0);
    EXPECT_EQ(link->allocated(), 0);
    EXPECT_EQ(link->ownLogical(), 37);
    EXPECT_EQ(link->kind(), FileKind::link);

    TreeBuilder alone("/r");
    // 2^60 blocks of 512 bytes would be 2^69 bytes. The count is expected to be held at 2^54 - 1,
    // the highest whose byte size, 2^63 - 512, still fits a signed 64-bit number.
    FileNode* sparse = alone.add(alone.root(), "sparse", fileStat(1, 0, int64_t{1} << 60));
    alone.finish();
    EXPECT_EQ(sparse->ownAllocated(), ((int64_t{1} << 54) - 1) * 512);
    // Equal only because a folder's own 4096 bytes stay out of its total; adding them here would
    // leave the signed range.
    EXPECT_EQ(alone.root()->allocated(), sparse->ownAllocated());
}

TEST(FileNode, FolderOrderTotalsHeightAndDominantKind) {
    TreeBuilder b("/r");
    FileNode* empty = b.folder(b.root(), "Empty.app");
    FileNode* docs = b.folder(b.root(), "docs");
    b.file(docs, "b.png", 4096);
    b.file(docs, "a.png", 4096);
    b.file(docs, "small.txt", 10);
    FileNode* top = b.file(b.root(), "video.mkv", 1);
    auto tree = b.finish();
    FileNode* root = b.root();
    ASSERT_EQ(root->children().size(), 3u);
    // By allocated size: docs has three files of one block each, 12288 bytes, the video 4096 and
    // the empty folder 0.
    EXPECT_EQ(root->children()[0], docs);
    EXPECT_EQ(docs->children()[0]->name(), "a.png"); // equal sizes by name
    // The two images take 8192 allocated bytes against 4096 for the text file.
    EXPECT_EQ(docs->dominantKind(), FileKind::image);
    EXPECT_EQ(root->dominantKind(), FileKind::image); // inherited from the largest child folder
    // A folder without children has the height of a file; the root's 2 comes from docs and the
    // files in it.
    EXPECT_EQ(empty->height(), 0);
    EXPECT_EQ(empty->dominantKind(), FileKind::app);
    EXPECT_EQ(root->height(), 2);
    EXPECT_EQ(root->files(), 4);
    EXPECT_EQ(root->folders(), 2);
    EXPECT_EQ(root->logical(), 4096 + 4096 + 10 + 1);
    // Each of the four files fills one 4 KiB block, however small it is; the folders' own blocks
    // are not added.
    EXPECT_EQ(root->allocated(), 4 * 4096);
    EXPECT_EQ(top->parent(), root);
    EXPECT_EQ(root->tree(), tree.get());
    // Only the top node answers with its tree, so other nodes have to climb to find it.
    EXPECT_EQ(docs->tree(), nullptr);
}

TEST(FileNode, PathsFromTheParentChain) {
    TreeBuilder b("/");
    FileNode* usr = b.folder(b.root(), "usr");
    FileNode* lib = b.folder(usr, "lib");
    FileNode* f = b.file(lib, "x.so", 1);
    b.finish();
    EXPECT_EQ(b.root()->path(), "/");
    EXPECT_EQ(b.root()->name(), "/");
    // A root of "/" must not lead to "//usr" when the parts are joined.
    EXPECT_EQ(usr->path(), "/usr");
    EXPECT_EQ(f->path(), "/usr/lib/x.so");

    TreeBuilder c("/home/u");
    FileNode* g = c.file(c.folder(c.root(), "d"), "g", 1);
    c.finish();
    // The root's name is the last part of the path it was made with, while paths below it start
    // with the whole path.
    EXPECT_EQ(c.root()->name(), "u");
    EXPECT_EQ(g->path(), "/home/u/d/g");
}

TEST(FileNode, DescendantLookup) {
    TreeBuilder b("/a");
    FileNode* d = b.folder(b.root(), "d");
    FileNode* f = b.file(d, "f", 1);
    b.finish();
    FileNode* root = b.root();
    EXPECT_EQ(root->descendant("/a"), root);
    EXPECT_EQ(root->descendant("/a/"), root);
    // The "/System/Volumes/Data" prefix is dropped before the path is compared with the root's.
    EXPECT_EQ(root->descendant("/System/Volumes/Data/a"), root);
    // Empty parts between slashes are skipped.
    EXPECT_EQ(root->descendant("/a/d//f"), f);
    // "/ab" begins with the text "/a" but is a different name: the match has to end at a slash.
    EXPECT_EQ(root->descendant("/ab"), nullptr);
    EXPECT_EQ(root->descendant("/a/missing/f"), nullptr);
    // The path goes on below a file, which has no children to search.
    EXPECT_EQ(root->descendant("/a/d/f/g"), nullptr);
    // The path is absolute even when the search starts further down.
    EXPECT_EQ(d->descendant("/a/d/f"), f);
}

TEST(FileNode, AncestorsAndFlattened) {
    TreeBuilder b("/r");
    FileNode* big = b.folder(b.root(), "big");
    FileNode* x = b.file(big, "x", 100000);
    FileNode* small = b.file(b.root(), "small", 1);
    b.finish();
    FileNode* root = b.root();
    // The chain runs from the root down and ends with the node itself.
    EXPECT_EQ(x->ancestors(), (std::vector<FileNode*>{root, big, x}));
    // "big" is the larger child and comes first, and its file is listed before its sibling
    // "small".
    EXPECT_EQ(root->flattened(true), (std::vector<FileNode*>{root, big, x, small}));
    EXPECT_EQ(root->flattened(false), (std::vector<FileNode*>{big, x, small}));
    // An excluded path takes everything below it out as well, so "x" is missing too.
    EXPECT_EQ(root->flattened(true, nullptr, {"/r/big"}), (std::vector<FileNode*>{root, small}));
    EXPECT_TRUE(small->flattened(false).empty());
    ScanControl cancelled;
    cancelled.cancel();
    // A walk cancelled beforehand returns nothing, not even the root.
    EXPECT_TRUE(root->flattened(true, &cancelled).empty());
}

TEST(FileNode, StampKeepsTheWholeDevice) {
    NodeStat s = fileStat(3);
    // Wider than 32 bits: cut down to the low half it would read as 1.
    s.device = 0x5'0000'0001ull;
    s.inode = 77;
    TreeBuilder b("/r");
    FileNode* f = b.add(b.root(), "f", s);
    b.finish();
    EXPECT_EQ(f->stamp().device, 0x5'0000'0001ull);
    EXPECT_EQ(f->stamp().identity(), std::to_string(0x5'0000'0001ull) + ":77");
    // The root keeps its own device, so one tree holds nodes of two devices.
    EXPECT_EQ(b.root()->stamp().device, 42u);
}

// The extension counts in either case, but there must be one: a folder called just "app" is no
// package, and neither is a file with a package extension.
TEST(FileNode, PackagesByExtension) {
    TreeBuilder b("/r");
    FileNode* app = b.folder(b.root(), "Tool.APP");
    FileNode* fw = b.folder(b.root(), "x.framework");
    FileNode* plain = b.folder(b.root(), "app");
    FileNode* file = b.file(b.root(), "f.bundle", 1);
    b.finish();
    EXPECT_TRUE(app->isPackage());
    EXPECT_TRUE(fw->isPackage());
    EXPECT_FALSE(plain->isPackage());
    EXPECT_FALSE(file->isPackage());
}

TEST(FileTree, FinishRejectsTotalsOutOfRange) {
    TreeBuilder b("/r");
    // Each size fits alone, but the two logical sizes add up to 9 + 1 over the signed maximum. The
    // 8 blocks keep the allocated total small, so the logical one makes finish() throw.
    b.add(b.root(), "a", fileStat(std::numeric_limits<int64_t>::max(), 0, 8));
    b.add(b.root(), "b", fileStat(10, 0, 8));
    EXPECT_THROW(b.finish(), StorageError);
}

// Every stat value comes back at full width, whether it fits the node's narrow fields or needs the wide part, for
// files and for folders (whose folder part then lies in front of the wide part), and a file's totals follow its flags.
TEST(FileNode, ValuesAtTheEdgesOfTheNarrowFields) {
    struct Case {
        uint32_t mode;
        uint64_t inode;
        int64_t size, blocks;
        uint64_t links;
    } cases[] = {
        {S_IFREG, 7, 100, 8, 1},
        {S_IFREG, UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT16_MAX - 1},
        {S_IFREG, uint64_t{UINT32_MAX} + 1, 5, 8, 1},
        {S_IFREG, 9, int64_t{UINT32_MAX} + 1, 8, 1},
        {S_IFREG, 9, -3, 8, 1},
        {S_IFREG, 9, 5, int64_t{UINT32_MAX} + 1, 1},
        {S_IFREG, 9, 5, 8, UINT16_MAX},
        {S_IFREG, 9, 5, 8, uint64_t{1} << 40},
        {S_IFDIR, 7, 4096, 8, 3},
        {S_IFDIR, uint64_t{1} << 63, int64_t{1} << 40, 8, 70'000},
        {S_IFLNK, uint64_t{1} << 33, 12, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.mode << " " << c.inode << " " << c.size << " " << c.blocks << " " << c.links);
        TreeBuilder b("/r");
        NodeStat s = fileStat(0);
        s.mode = c.mode | 0644;
        // No row uses inode 0, which the builder would replace with a number of its own.
        s.inode = c.inode;
        s.size = c.size;
        s.blocks = c.blocks;
        s.links = c.links;
        s.device = 0x1234'5678'9abcull;
        s.changedSeconds = 1'600'000'000;
        s.changedNanoseconds = 25;
        s.birthSeconds = 0;
        FileNode* node = b.add(b.root(), "node-name", s);
        // A folder gets one file, so that its totals can be told apart from its own size.
        FileNode* inner = c.mode == S_IFDIR ? b.file(node, "inner", 10'000) : nullptr;
        b.finish();
        const FileStamp stamp = node->stamp();
        EXPECT_EQ(node->inode(), c.inode);
        EXPECT_EQ(stamp.inode, c.inode);
        EXPECT_EQ(stamp.size, c.size);
        EXPECT_EQ(stamp.device, 0x1234'5678'9abcull);
        // Link counts stop at the 32-bit maximum: 2^40 reads back as 4294967295.
        EXPECT_EQ(node->links(), std::min<uint64_t>(c.links, UINT32_MAX));
        EXPECT_EQ(stamp.links, node->links());
        // A size of -3 reads as 0 here, while the stamp above still holds -3.
        EXPECT_EQ(node->ownLogical(), std::max<int64_t>(c.size, 0));
        EXPECT_EQ(node->ownAllocated(), c.blocks * 512);
        EXPECT_EQ(node->name(), "node-name");
        EXPECT_EQ(node->path(), "/r/node-name");
        // The changed time in nanoseconds: 1,600,000,000 seconds times 10^9, plus 25.
        EXPECT_EQ(node->identityTime(), 1'600'000'000'000'000'025);
        // A birth time of 0 seconds means that it is not known.
        EXPECT_FALSE(node->birthKnown());
        EXPECT_EQ(node->parent(), b.root());
        if (inner) {
            EXPECT_EQ(node->children().size(), 1u);
            EXPECT_EQ(inner->parent(), node);
            EXPECT_EQ(node->logical(), 10'000);
            EXPECT_EQ(node->allocated(), inner->allocated());
            EXPECT_EQ(node->files(), 1);
            EXPECT_EQ(node->height(), 1);
            EXPECT_EQ(node->dominantKind(), inner->kind());
            EXPECT_EQ(b.root()->folders(), 1);
        } else {
            const bool counts = c.mode == S_IFREG;
            EXPECT_EQ(node->logical(), counts ? node->ownLogical() : 0);
            EXPECT_EQ(node->allocated(), counts ? node->ownAllocated() : 0);
            EXPECT_TRUE(node->children().empty());
            EXPECT_EQ(node->files(), 1);
            EXPECT_EQ(node->folders(), 0);
            EXPECT_EQ(node->height(), 0);
            EXPECT_EQ(node->dominantKind(), node->kind());
            // Marking works after finish() too: the node's totals drop to 0, while its own size
            // stays.
            node->markSharedLink();
            EXPECT_EQ(node->logical(), 0);
            EXPECT_EQ(node->allocated(), 0);
            EXPECT_EQ(node->ownLogical(), std::max<int64_t>(c.size, 0));
        }
        // One in every row: the file or link itself, or the file inside the folder.
        EXPECT_EQ(b.root()->files(), 1);
    }
}
