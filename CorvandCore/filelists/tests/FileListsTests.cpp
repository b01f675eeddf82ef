/*
 * Pins down which files the list functions return and in what order: the largest files under a
 * folder, a set of rows sorted by a table column, and the descendants a filter leaves visible. The
 * tests build small trees with TreeBuilder, make a Projection where a filter or projected sizes
 * matter, and compare the result with a list written out by hand or with a second run. Ties get
 * the most attention, because equal sizes, names and times must still give one fixed order. The
 * finished tree stays in a local variable while its raw FileNode pointers are in use.
 */
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "filelists/FileLists.h"
#include "tree/testing/TreeBuilder.h"

using namespace corvand;
using namespace corvand::testing;

namespace {

constexpr double kNow = 1'700'000'000;

// With `onDisk` false the projected sizes are logical ones, which the "Size" cases further down
// depend on. The category is the only filter the tests vary.
Projection project(FileNode* root, std::string_view query = "", std::optional<FileKind> category = std::nullopt,
                   bool onDisk = false) {
    ScanControl control;
    return Projection::make(root, query, category, onDisk, ModifiedFilter::any, kNow, control, {});
}

std::vector<std::string> names(const std::vector<FileNode*>& nodes) {
    std::vector<std::string> out;
    for (const FileNode* n : nodes) out.emplace_back(n->name());
    return out;
}

// Paths tell apart the two files named p.png, which names() would show as equal.
std::vector<std::string> paths(const std::vector<FileNode*>& nodes) {
    std::vector<std::string> out;
    for (const FileNode* n : nodes) out.push_back(n->path());
    return out;
}

} // namespace

TEST(MatchingFiles, LargestFirstWithPreOrderTies) {
    TreeBuilder b("/m");
    FileNode* folder = b.folder(b.root(), "f");
    b.file(folder, "a.txt", 900);
    FileNode* sub = b.folder(folder, "b"); // ties with the files on allocated size: pre-order a.txt, b, b.txt, c.txt
    b.file(sub, "b.txt", 500);
    b.file(folder, "c.txt", 500);
    b.file(folder, "d.png", 700);
    b.file(folder, "e.png", 0);
    auto tree = b.finish();
    const Projection all = project(tree->root());
    ScanControl control;
    // b.txt lies in "b", which comes before c.txt in pre-order: it wins the tie for the last place.
    EXPECT_EQ(names(matchingFiles(folder, all, 3, control)), (std::vector<std::string>{"a.txt", "d.png", "b.txt"}));
    // A limit of 0 acts like 1: the largest file is still given.
    EXPECT_EQ(names(matchingFiles(folder, all, 0, control)), (std::vector<std::string>{"a.txt"}));
    // A limit above the number of files gives them all. The empty e.png comes last rather than
    // being dropped, and the folder "b" is passed through without being listed itself.
    EXPECT_EQ(names(matchingFiles(folder, all, 10, control)),
              (std::vector<std::string>{"a.txt", "d.png", "b.txt", "c.txt", "e.png"}));

    const Projection images = project(tree->root(), "", FileKind::image);
    EXPECT_EQ(names(matchingFiles(folder, images, 10, control)), (std::vector<std::string>{"d.png", "e.png"}));
    EXPECT_TRUE(matchingFiles(sub, images, 10, control).empty()); // every file hidden
    FileNode* dpng = folder->descendant("/m/f/d.png");
    FileNode* atxt = folder->descendant("/m/f/a.txt");
    // A file given as the starting node yields just itself, provided the filter shows it: d.png
    // passes as an image, a.txt on the next lines does not.
    EXPECT_EQ(matchingFiles(dpng, images, 10, control), (std::vector<FileNode*>{dpng}));
    EXPECT_TRUE(matchingFiles(atxt, images, 10, control).empty());

    // This tree repeats the path /m/f/a.txt, but its nodes do not belong to the tree `all` was
    // made over, so the result is empty. An equal path is not enough.
    TreeBuilder other("/m");
    FileNode* otherFolder = other.folder(other.root(), "f");
    other.file(otherFolder, "a.txt", 900);
    auto otherTree = other.finish();
    EXPECT_TRUE(matchingFiles(otherFolder, all, 10, control).empty());

    // A cancelled run gives an empty list, not the part found so far.
    ScanControl cancelled;
    cancelled.cancel();
    EXPECT_TRUE(matchingFiles(folder, all, 10, cancelled).empty());
}

TEST(MatchingFiles, OnePieceEqualsManyPieces) {
    TreeBuilder b("/m");
    std::vector<FileNode*> folders{b.root()};
    // A fixed seed makes the pseudo-random tree the same on every run, so a failure can be
    // repeated. The arithmetic is unsigned and wraps around by definition.
    uint64_t state = 5;
    auto next = [&] { return state = state * 6364136223846793005ull + 1442695040888963407ull; };
    for (int i = 0; i < 900; ++i) {
        FileNode* parent = folders[next() % folders.size()];
        // About one node in seven becomes a folder that later nodes may land in, so the tree grows
        // deep as well as wide. File sizes run from 0 to 49 over some hundreds of files, which
        // forces many ties, also at the place where a limit cuts the list.
        if (next() % 7 == 0) folders.push_back(b.folder(parent, "d" + std::to_string(i)));
        else b.file(parent, "f" + std::to_string(i) + (i % 3 ? ".png" : ".txt"), static_cast<int64_t>(next() % 50));
    }
    auto tree = b.finish();
    ScanControl control;
    // The last argument differs between the two calls and must not show in the result. Node
    // pointers are compared, so even files of equal size have to come out in the same order.
    for (const Projection& p : {project(tree->root()), project(tree->root(), "", FileKind::image)})
        for (int64_t limit : {1, 5, 40})
            EXPECT_EQ(matchingFiles(tree->root(), p, limit, control, {1 << 30, 1}),
                      matchingFiles(tree->root(), p, limit, control, {11, 7}));
}

TEST(SortedFiles, ColumnsDirectionsAndTieBreaks) {
    TreeBuilder b("/t");
    FileNode* x = b.folder(b.root(), "x");
    FileNode* y = b.folder(b.root(), "y");
    // 800 blocks of 512 bytes make the 409,600 allocated bytes. Allocated, file10 is larger than
    // file9; logically, 100 against 200,000, it is far smaller, so the two kinds of size give
    // opposite orders.
    FileNode* file10 = b.add(x, "file10", fileStat(100, kNow, 800));  // logical 100, allocated 409,600
    FileNode* file9 = b.file(x, "file9", 200'000);
    FileNode* movie = b.file(y, "movie.mov", 50);
    FileNode* app = b.folder(y, "Tool.app");
    FileNode* readme = b.file(y, "README", 50, kNow - 100);
    FileNode* imageY = b.file(y, "p.png", 10);
    FileNode* imageX = b.file(x, "p.png", 10);
    b.file(app, "bin", 10);
    b.file(app, "lib", 10);
    auto tree = b.finish();
    const std::vector<FileNode*> rows = {movie, file10, readme, file9, app, imageY, imageX};

    struct Case {
        const char* column;
        bool ascending;
        std::vector<FileNode*> expected;
        bool withProjection;
    };
    // Ties go by path in byte order, ascending even when the column descends: there file10 comes
    // before file9 and README before movie.mov, unlike under "Name". In the allocated "Size" case
    // the 50-byte and 10-byte files tie, while Tool.app adds up two files and ranks above them. In
    // the logical case it counts 10 + 10 = 20, between 50 and 10. An unknown column such as
    // "Bogus" sorts by size. Under "Modified" only README differs, being 100 seconds older.
    const std::vector<Case> cases = {
        // Natural order: file9 before file10; equal names ("p.png" twice) by path, in both directions.
        {"Name", true, {file9, file10, movie, imageX, imageY, readme, app}, false},
        {"Name", false, {app, readme, imageX, imageY, movie, file10, file9}, false},
        // Kind labels in byte order: Video > Other > Image > Application; the two images by path either way.
        {"Kind", false, {movie, file10, file9, readme, imageX, imageY, app}, false},
        {"Kind", true, {app, imageX, imageY, file10, file9, readme, movie}, false},
        // Without a projection "Size" is the allocated total, even where the logical sizes say otherwise.
        {"Size", false, {file10, file9, app, imageX, readme, movie, imageY}, false},
        // With a logical projection: projected (logical) sizes.
        {"Size", false, {file9, file10, readme, movie, app, imageX, imageY}, true},
        {"Bogus", true, {imageX, imageY, app, readme, movie, file10, file9}, true},
        {"Modified", true, {readme, file10, file9, imageX, app, movie, imageY}, false},
        // Items: every file counts 1, the folder its file count; equal counts by path ascending in both directions.
        {"Items", false, {app, file10, file9, imageX, readme, movie, imageY}, true},
    };
    const Projection logical = project(tree->root());
    for (const Case& c : cases) {
        const Projection* p = c.withProjection ? &logical : nullptr;
        const auto sorted = sortedFiles(rows, c.column, c.ascending, p);
        // Comparing paths rather than pointers makes a failure readable.
        EXPECT_EQ(paths(sorted), paths(c.expected)) << c.column << (c.ascending ? " ascending" : " descending");
        // rowOrder must rank any two rows by itself: std::sort is not stable, so a tie left open
        // could come out differently from sortedFiles.
        std::vector<FileNode*> viaComparison = rows;
        std::sort(viaComparison.begin(), viaComparison.end(), rowOrder(c.column, c.ascending, p));
        EXPECT_EQ(viaComparison, sorted) << c.column;
    }
}

// "data" and "DATA" count as the same name, so the copy in /t/x comes first whichever way the
// column runs. Only the groups change places: apple, data, notes ascending and notes, data, apple
// descending.
TEST(SortedFiles, NamesThatDifferOnlyInCaseTieByPathInBothDirections) {
    TreeBuilder b("/t");
    FileNode* x = b.folder(b.root(), "x");
    FileNode* y = b.folder(b.root(), "y");
    FileNode* xNotes = b.file(x, "Notes", 10);
    FileNode* yNotes = b.file(y, "notes", 20);
    FileNode* xData = b.file(x, "data", 30);
    FileNode* yData = b.file(y, "DATA", 40);
    FileNode* apple = b.file(y, "apple", 50);
    auto tree = b.finish();
    // In each pair the path order runs against the case order in one of the two directions.
    const std::vector<FileNode*> rows = {yNotes, xData, apple, xNotes, yData};
    struct Case {
        bool ascending;
        std::vector<FileNode*> expected;
    };
    const Case cases[] = {
        {true, {apple, xData, yData, xNotes, yNotes}},
        {false, {xNotes, yNotes, xData, yData, apple}},
    };
    for (const Case& c : cases) {
        const auto sorted = sortedFiles(rows, "Name", c.ascending, nullptr);
        EXPECT_EQ(paths(sorted), paths(c.expected)) << (c.ascending ? "ascending" : "descending");
        std::vector<FileNode*> viaComparison = rows;
        std::sort(viaComparison.begin(), viaComparison.end(), rowOrder("Name", c.ascending, nullptr));
        EXPECT_EQ(paths(viaComparison), paths(c.expected)) << (c.ascending ? "ascending" : "descending");
    }
}

TEST(VisibleDescendants, FilteredAndSortedBySize) {
    TreeBuilder b("/v");
    FileNode* top = b.folder(b.root(), "top");
    FileNode* pics = b.folder(top, "pics");
    FileNode* small = b.file(pics, "small.png", 100);
    FileNode* large = b.file(pics, "large.png", 9000);
    FileNode* docs = b.folder(top, "docs");
    b.file(docs, "huge.txt", 90000);
    FileNode* loose = b.file(top, "loose.png", 9000);
    auto tree = b.finish();
    ScanControl control;
    // Folders are listed along with files and carry the size of what the filter shows below them:
    // pics counts 9,000 + 100 = 9,100 and so comes before both 9,000-byte images.
    const Projection images = project(tree->root(), "", FileKind::image);
    // docs and huge.txt are hidden; large.png and loose.png tie on size and go by path (/v/top/loose.png first).
    EXPECT_EQ(visibleDescendants(top, images, control), (std::vector<FileNode*>{pics, loose, large, small}));
    const Projection all = project(tree->root());
    // The six are pics, docs and the four files; `top` itself is not counted.
    EXPECT_EQ(visibleDescendants(top, all, control).size(), 6u);
    // docs holds nothing but huge.txt and so ties with it on size. The shorter path sorts first,
    // which puts the folder before its file.
    EXPECT_EQ(visibleDescendants(top, all, control).front()->name(), "docs");
    ScanControl cancelled;
    cancelled.cancel();
    EXPECT_TRUE(visibleDescendants(top, all, cancelled).empty());
}
