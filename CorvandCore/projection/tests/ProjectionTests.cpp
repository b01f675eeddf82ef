/*
 * Builds small trees in memory and compares what projections, removal adjustments, date filters
 * and flat lists report with written-out expectations or an independent recount. Many projection
 * tests go through project(), which fixes the clock and supplies a control that is never
 * cancelled, and then read the result back by node pointer. Those pointers and the projections
 * refer to a tree without owning it, so the tree handle returned by finish() has to stay in scope
 * until the last check.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "projection/Projection.h"
#include "projection/ScanAdjustment.h"
#include "tree/testing/TreeBuilder.h"

using namespace corvand;
using namespace corvand::testing;

namespace {

constexpr double kNow = 1'700'000'000;

// A small scanned home: names chosen for the query, kind and exclusion cases.
struct Sample {
    // Keeps the nodes alive after the local builder is gone; the raw pointers below point into
    // this tree.
    FileTreePtr tree;
    FileNode *root, *docs, *report, *notes, *reports2023, *notes2023, *emptyReport, *media, *movie, *song, *app,
        *contents, *binary, *info, *cafeUpper, *cafeAccent, *projects, *appFolder, *mainCpp, *apple;

    explicit Sample(std::string_view rootPath = "/home/u") {
        TreeBuilder b(rootPath);
        root = b.root();
        docs = b.folder(root, "docs");
        report = b.file(docs, "Q3 Report.pdf", 5000);
        notes = b.file(docs, "notes.txt", 3000);
        // The notes.txt in here can match "report" only through this folder's name, while the
        // empty folder "report" matches by name and still has no file to show.
        reports2023 = b.folder(root, "Reports 2023");
        notes2023 = b.file(reports2023, "notes.txt", 2000);
        emptyReport = b.folder(root, "report");
        media = b.folder(root, "media");
        movie = b.file(media, "movie.mov", 100000);
        song = b.file(media, "song.mp3", 20000);
        app = b.folder(root, "Safari.app");
        contents = b.folder(app, "Contents");
        binary = b.file(contents, "binary", 7000);
        info = b.file(contents, "Info.png", 1000);
        cafeUpper = b.file(root, "CAFE.txt", 100);
        cafeAccent = b.file(root, "Caf\xc3\xa9.txt", 200);
        projects = b.folder(root, "projects");
        // Named "app" without being an application folder: the query "app" reaches main.cpp
        // through it, while the application kind must leave main.cpp out.
        appFolder = b.folder(projects, "app");
        mainCpp = b.file(appFolder, "main.cpp", 400);
        apple = b.file(projects, "apple.txt", 300);
        tree = b.finish();
    }

    std::vector<FileNode*> all() const { return root->flattened(true); }
};

Projection project(FileNode* root, std::string_view query, std::optional<FileKind> category = std::nullopt,
                   ModifiedFilter modified = ModifiedFilter::any, const std::unordered_set<std::string>& excluding = {},
                   bool onDisk = false, const Parallelism& parallel = {}) {
    ScanControl control;
    return Projection::make(root, query, category, onDisk, modified, kNow, control, excluding, parallel);
}

std::set<std::string> shownFiles(const Projection& p, const Sample& s) {
    std::set<std::string> names;
    for (FileNode* node : s.all())
        if (!node->isDirectory() && p.isVisible(node)) names.insert(node->path().substr(s.root->path().size()));
    return names;
}

// The projection's invariants, checked against a direct recount over the tree.
void expectConsistent(const Projection& p, const Sample& s) {
    ASSERT_FALSE(p.whole);
    EXPECT_TRUE(p.isVisible(s.root));
    for (FileNode* node : s.all()) {
        if (!node->isDirectory()) {
            // The first sweep stores a file's bytes as soon as kind, date and path pass, before an
            // inherited name or application flag is known. The second has to zero them for files
            // that end up hidden, or size() would report bytes for a file that is not shown.
            if (!p.isVisible(node)) {
                EXPECT_EQ(p.size(node), 0) << node->path();
            }
            continue;
        }
        // Adding up direct children is enough: each child folder's own numbers are recounted in
        // the same loop, so a wrong total shows at the level where it arises. Hidden folders are
        // recounted too and must come to 0.
        int64_t bytes = 0, files = 0, folders = 0;
        for (FileNode* child : node->children()) {
            if (!p.isVisible(child)) continue;
            bytes += p.size(child);
            files += child->isDirectory() ? p.files(child) : 1;
            folders += child->isDirectory() ? p.folders(child) + 1 : 0;
        }
        EXPECT_EQ(p.size(node), bytes) << node->path();
        EXPECT_EQ(p.files(node), files) << node->path();
        EXPECT_EQ(p.folders(node), folders) << node->path();
    }
}

} // namespace

TEST(Projection, WholeAnswersFromTheNodes) {
    Sample s;
    for (bool onDisk : {false, true}) {
        ScanControl control;
        const Projection p = Projection::make(s.root, "", std::nullopt, onDisk, ModifiedFilter::any, kNow, control, {});
        EXPECT_TRUE(p.whole);
        EXPECT_TRUE(p.bytes.empty() && p.fileCounts.empty() && p.folderCounts.empty() && p.shown.empty());
        EXPECT_EQ(p.memoryBytes(), 0u);
        for (FileNode* node : s.all()) {
            EXPECT_EQ(p.size(node), onDisk ? node->allocated() : node->logical());
            EXPECT_TRUE(p.isVisible(node));
        }
        EXPECT_EQ(p.files(s.movie), 1);
        EXPECT_EQ(p.files(s.root), s.root->files());
        EXPECT_EQ(p.folders(s.root), s.root->folders());
        EXPECT_EQ(p.folders(s.movie), 0);
        // The scan's order on disk; by logical size (ties by name) otherwise.
        std::vector<FileNode*> expected(s.root->children().begin(), s.root->children().end());
        if (!onDisk)
            std::sort(expected.begin(), expected.end(), [](const FileNode* a, const FileNode* b) {
                return a->logical() != b->logical() ? a->logical() > b->logical() : a->name() < b->name();
            });
        EXPECT_EQ(p.children(s.root), expected) << onDisk;
        EXPECT_EQ(p.firstChild(s.root), expected.front()) << onDisk;
    }
}

TEST(Projection, RevisionsDiffer) {
    Sample s;
    EXPECT_NE(project(s.root, "").revision, project(s.root, "").revision);
}

TEST(Projection, ExcludedSubtrees) {
    Sample s;
    const Projection whole = project(s.root, "");
    {
        // One file: everything else shown, empty folders too; the file's ancestors lose exactly its size and one file.
        const Projection p = project(s.root, "", std::nullopt, ModifiedFilter::any, {"/home/u/docs/notes.txt"});
        expectConsistent(p, s);
        EXPECT_FALSE(p.isVisible(s.notes));
        EXPECT_EQ(p.size(s.notes), 0);
        EXPECT_TRUE(p.isVisible(s.emptyReport));
        for (FileNode* node : s.all())
            EXPECT_EQ(p.isVisible(node), node != s.notes) << node->path();
        for (FileNode* folder : {s.root, s.docs}) {
            EXPECT_EQ(p.size(folder), whole.size(folder) - 3000);
            EXPECT_EQ(p.files(folder), whole.files(folder) - 1);
        }
        EXPECT_EQ(p.size(s.media), whole.size(s.media));
    }
    {
        // Paths not in the tree: still filtered, but identical to the whole projection.
        const Projection p = project(s.root, "", std::nullopt, ModifiedFilter::any, {"/home/u/nothing", "/elsewhere/x"});
        // "/elsewhere/x" is dropped because it does not start with the root's path and a slash.
        // "/home/u/nothing" enters the trie, but no child of the root has that name, so no node is
        // flagged. The non-empty set alone makes the projection filtered.
        EXPECT_FALSE(p.whole);
        for (FileNode* node : s.all()) {
            EXPECT_TRUE(p.isVisible(node));
            EXPECT_EQ(p.size(node), whole.size(node));
            EXPECT_EQ(p.files(node), whole.files(node));
            EXPECT_EQ(p.folders(node), whole.folders(node));
        }
    }
    {
        // A folder, spelled with a trailing slash and a repeated separator: it and its subtree go.
        const Projection p = project(s.root, "", std::nullopt, ModifiedFilter::any, {"/home/u//Safari.app/"});
        expectConsistent(p, s);
        for (FileNode* node : {s.app, s.contents, s.binary, s.info}) EXPECT_FALSE(p.isVisible(node));
        EXPECT_EQ(p.files(s.root), whole.files(s.root) - 2);
        EXPECT_EQ(p.folders(s.root), whole.folders(s.root) - 2);
    }
    {
        // The root itself: only the root is shown, with nothing in it.
        const Projection p = project(s.root, "", std::nullopt, ModifiedFilter::any, {"/home/u"});
        // The exclusion flags the root along with its descendants, so nothing reaches its totals;
        // make() then sets its shown entry back to 1 regardless.
        for (FileNode* node : s.all()) EXPECT_EQ(p.isVisible(node), node == s.root);
        EXPECT_EQ(p.size(s.root), 0);
        EXPECT_EQ(p.files(s.root), 0);
        EXPECT_EQ(p.folders(s.root), 0);
    }
}

TEST(Projection, AdjustmentsAgreeWithExclusions) {
    // The store subtracts adjustments from full totals; the projection subtracts excluded subtrees. Removing a file,
    // then a folder above it, must give the same numbers both ways.
    Sample s;
    std::map<const FileNode*, ScanAdjustment> adjustments;
    // The node's own adjustment is read first and its ancestors, not the node itself, are then
    // increased. operator[] starts an ancestor without an entry at zero.
    auto remove = [&](const FileNode* node) {
        const auto own = adjustments.find(node);
        const ScanAdjustment growth = ScanAdjustment::forRemoval(*node, own == adjustments.end() ? nullptr : &own->second);
        for (const FileNode* up = node->parent(); up; up = up->parent()) adjustments[up] += growth;
    };
    // In logical bytes: binary charges 7000 and 1 file to Contents, Safari.app and the root.
    // Safari.app holds 8000 bytes, 2 files and 1 folder, of which 7000 and 1 file are already
    // gone, so it charges the root 1000, 1 file and 2 folders. After notes.txt the root is down
    // 11000 bytes, 3 files and 2 folders. The order matters: removing binary after Safari.app
    // would charge it to the root twice.
    remove(s.binary);
    remove(s.app);
    remove(s.notes);
    // The binary's path lies below Safari.app's; the trie walk stops at the upper removed entry,
    // so the overlap is subtracted once.
    const Projection p = project(s.root, "", std::nullopt, ModifiedFilter::any,
                                 {s.binary->path(), s.app->path(), s.notes->path()}, true);
    // Compared are nodes outside the removed subtrees. Safari.app would differ: its adjustment
    // records the binary alone and leaves the 1000 bytes of Info.png, whereas the projection gives
    // 0. media has no adjustment and covers the nullptr case.
    for (const FileNode* node : {s.root, s.docs, s.media}) {
        const auto found = adjustments.find(node);
        const ScanAdjustment* adjustment = found == adjustments.end() ? nullptr : &found->second;
        EXPECT_EQ(adjustedBytes(*node, true, adjustment), p.size(node)) << node->path();
        EXPECT_EQ(adjustedCounts(*node, adjustment).files, p.files(node)) << node->path();
        EXPECT_EQ(adjustedCounts(*node, adjustment).folders, p.folders(node)) << node->path();
    }
    // Floors: an adjustment larger than the total gives 0, never less.
    const ScanAdjustment huge{1'000'000'000, 1'000'000'000, 1000, 1000};
    EXPECT_EQ(adjustedBytes(*s.root, false, &huge), 0);
    EXPECT_EQ(adjustedCounts(*s.root, &huge).files, 0);
    // Bytes, files and folders all floor at 0, but the 1 for Contents itself is added after the
    // floor.
    EXPECT_EQ(ScanAdjustment::forRemoval(*s.contents, &huge), (ScanAdjustment{0, 0, 0, 1}));
}

// Exercises the trie with 1500 siblings below one entry, the case where searching the folder
// afresh for each path would cost 1500 passes over its children.
TEST(Projection, ManyExclusionsInsideOneLargeFolder) {
    TreeBuilder b("/big");
    FileNode* folder = b.folder(b.root(), "huge");
    std::vector<FileNode*> files;
    for (int i = 0; i < 3000; ++i) files.push_back(b.file(folder, "f" + std::to_string(i), 100 + i));
    FileNode* kept = b.file(b.root(), "kept", 5);
    auto tree = b.finish();
    std::unordered_set<std::string> excluding;
    int64_t excludedBytes = 0;
    for (int i = 0; i < 3000; i += 2) {
        excluding.insert(files[static_cast<size_t>(i)]->path());
        excludedBytes += files[static_cast<size_t>(i)]->logical();
    }
    ScanControl control;
    const Projection p = Projection::make(tree->root(), "", std::nullopt, false, ModifiedFilter::any, kNow, control, excluding);
    for (int i = 0; i < 3000; ++i) EXPECT_EQ(p.isVisible(files[static_cast<size_t>(i)]), i % 2 == 1);
    EXPECT_TRUE(p.isVisible(kept));
    EXPECT_EQ(p.files(folder), 1500);
    EXPECT_EQ(p.size(tree->root()), tree->root()->logical() - excludedBytes);
}

TEST(Projection, NameAndPathQueries) {
    struct Case {
        std::string query;
        std::set<std::string> files;
    };
    // "report" reaches notes.txt through "Reports 2023". "app" matches folder names and file names
    // alike, hence the contents of Safari.app, main.cpp and apple.txt. "projects/app" has a slash,
    // so it is looked for in full paths, where "projects/apple.txt" contains it as well. The
    // root's path, /home/u, contains none of these queries.
    const std::vector<Case> cases = {
        {"report", {"/docs/Q3 Report.pdf", "/Reports 2023/notes.txt"}},
        {"REPORT", {"/docs/Q3 Report.pdf", "/Reports 2023/notes.txt"}},
        {"caf\xc3\xa9", {"/CAFE.txt", "/Caf\xc3\xa9.txt"}},      // locale-aware: case and accent ignored
        {"cafe", {"/CAFE.txt", "/Caf\xc3\xa9.txt"}},             // ASCII shortcut misses é, the full search finds it
        {"projects/app", {"/projects/app/main.cpp", "/projects/apple.txt"}},
        {"app", {"/projects/app/main.cpp", "/projects/apple.txt", "/Safari.app/Contents/binary",
                 "/Safari.app/Contents/Info.png"}},
        {"zzz", {}},
    };
    Sample s;
    for (const Case& c : cases) {
        const Projection p = project(s.root, c.query);
        EXPECT_EQ(shownFiles(p, s), c.files) << c.query;
        expectConsistent(p, s);
    }
    // Folders need a shown file: the empty folder named "report" stays hidden.
    EXPECT_FALSE(project(s.root, "report").isVisible(s.emptyReport));
    // "/" is in every path: every file is shown, folders without files are not.
    const Projection slash = project(s.root, "/");
    EXPECT_EQ(slash.files(s.root), s.root->files());
    EXPECT_FALSE(slash.isVisible(s.emptyReport));
    EXPECT_TRUE(slash.isVisible(s.media));
    // The root's own path holds the query: every file below passes the name test.
    Sample reports("/srv/reports");
    EXPECT_EQ(project(reports.root, "report").files(reports.root), reports.root->files());
}

TEST(Projection, Categories) {
    Sample s;
    {
        const Projection p = project(s.root, "", FileKind::image);
        EXPECT_EQ(shownFiles(p, s), (std::set<std::string>{"/Safari.app/Contents/Info.png"}));
        EXPECT_FALSE(p.isVisible(s.media)); // only video and audio inside
        expectConsistent(p, s);
    }
    {
        // The kind test is applied to files alone, and no file here is of kind folder, so nothing
        // but the root stays shown.
        const Projection p = project(s.root, "", FileKind::folder);
        for (FileNode* node : s.all()) EXPECT_EQ(p.isVisible(node), node == s.root);
        EXPECT_EQ(p.files(s.root), 0);
        EXPECT_EQ(p.folders(s.root), 0);
    }
    {
        // Application: every file inside an application folder, whatever its kind; the bundle is shown.
        const Projection p = project(s.root, "", FileKind::app);
        // Info.png is an image and still counts: the application kind lets files of any kind
        // through and relies on the flag inherited from Safari.app.
        EXPECT_EQ(shownFiles(p, s), (std::set<std::string>{"/Safari.app/Contents/binary", "/Safari.app/Contents/Info.png"}));
        EXPECT_TRUE(p.isVisible(s.app));
        EXPECT_EQ(p.size(s.root), 8000);
        expectConsistent(p, s);
    }
    {
        // Query and category together.
        const Projection p = project(s.root, "notes", FileKind::document);
        EXPECT_EQ(shownFiles(p, s), (std::set<std::string>{"/docs/notes.txt", "/Reports 2023/notes.txt"}));
    }
}

// Pins which side of each bound is included: an age of 604,800 s (7 days) is no longer within the
// week, 2,592,000 s (30 days) no longer within the month, but 31,536,000 s (365 days) is already
// old. Ages from 30 days up to that last bound match nothing but any.
TEST(ModifiedFilter, ExactBounds) {
    struct Case {
        double age; // seconds before now; NaN for "no date"
        std::set<ModifiedFilter> matched;
    };
    using F = ModifiedFilter;
    const double now = kNow;
    const std::vector<Case> cases = {
        {0, {F::any, F::week, F::month}},
        {604'799, {F::any, F::week, F::month}},
        {604'800, {F::any, F::month}},
        {2'591'999, {F::any, F::month}},
        {2'592'000, {F::any}},
        {31'535'999, {F::any}},
        {31'536'000, {F::any, F::old}},
        {-1, {F::any, F::future}},
        {now, {F::any, F::unknown}}, // modified at 0 s: unusable
    };
    // Whole seconds of this size are exact in a double, so the subtraction lands precisely on the
    // bounds. Trying the full list of filters also checks that those missing from a row do not
    // match.
    for (const Case& c : cases)
        for (ModifiedFilter f : kAllModifiedFilters)
            EXPECT_EQ(matches(f, now - c.age, now), c.matched.contains(f)) << label(f) << " age " << c.age;
    // Infinity lies after now, yet it counts as unknown and not as future.
    EXPECT_TRUE(matches(F::unknown, std::numeric_limits<double>::infinity(), now));
    EXPECT_TRUE(matches(F::unknown, std::nan(""), now));
    EXPECT_FALSE(matches(F::future, std::numeric_limits<double>::infinity(), now));
    for (ModifiedFilter f : kAllModifiedFilters) EXPECT_EQ(modifiedFilterFromLabel(label(f)), f);
    EXPECT_EQ(label(F::old), "Over one year");
    EXPECT_FALSE(modifiedFilterFromLabel("any date"));
}

TEST(Projection, DateFilterOnFiles) {
    TreeBuilder b("/d");
    FileNode* old = b.file(b.root(), "old", 10, kNow - 31'536'000);
    FileNode* week = b.file(b.root(), "week", 20, kNow - 604'800);
    FileNode* recent = b.file(b.root(), "recent", 30, kNow - 604'799);
    FileNode* future = b.file(b.root(), "future", 40, kNow + 1);
    FileNode* epoch = b.file(b.root(), "epoch", 50, 0);
    FileNode* folder = b.folder(b.root(), "sub", kNow); // a folder's own date never counts
    // About 463 days old: sub must be hidden under week although its own date is now, and shown
    // under old because of this file.
    b.file(folder, "inner", 60, kNow - 40'000'000);
    auto tree = b.finish();
    auto visible = [&](ModifiedFilter f) {
        const Projection p = project(tree->root(), "", std::nullopt, f);
        std::set<FileNode*> out;
        for (FileNode* n : {old, week, recent, future, epoch, folder})
            if (p.isVisible(n)) out.insert(n);
        return out;
    };
    EXPECT_EQ(visible(ModifiedFilter::week), (std::set<FileNode*>{recent}));
    EXPECT_EQ(visible(ModifiedFilter::month), (std::set<FileNode*>{recent, week}));
    // The time 0 of epoch counts as unknown, so that file is missing here despite lying decades
    // before now.
    EXPECT_EQ(visible(ModifiedFilter::old), (std::set<FileNode*>{old, folder}));
    EXPECT_EQ(visible(ModifiedFilter::future), (std::set<FileNode*>{future}));
    EXPECT_EQ(visible(ModifiedFilter::unknown), (std::set<FileNode*>{epoch}));
}

TEST(Projection, ChildrenOrderAndMembership) {
    TreeBuilder b("/c");
    FileNode* zeta = b.file(b.root(), "zeta", 100);
    FileNode* alpha = b.file(b.root(), "alpha", 100);
    FileNode* big = b.file(b.root(), "big", 900);
    auto tree = b.finish();
    const Projection p = project(tree->root(), "a");
    EXPECT_EQ(p.children(tree->root()), (std::vector<FileNode*>{alpha, zeta}));
    EXPECT_EQ(p.firstChild(tree->root()), alpha);
    EXPECT_FALSE(p.isVisible(big));
    // A path that matches nothing forces a filtered projection in which all nodes are shown, so
    // the list-based accessors run over the full tree.
    const Projection all = project(tree->root(), "", std::nullopt, ModifiedFilter::any, {"/none"});
    EXPECT_EQ(all.children(tree->root()), (std::vector<FileNode*>{big, alpha, zeta}));

    // A node of another scan with the same path and ordinal is no member.
    TreeBuilder other("/c");
    other.file(other.root(), "zeta", 100);
    other.file(other.root(), "alpha", 100);
    FileNode* otherBig = other.file(other.root(), "big", 900);
    auto otherTree = other.finish();
    // Equal ordinals matter: both nodes fall on the same slot, so nothing but the comparison of
    // node pointers can tell them apart.
    ASSERT_EQ(otherBig->ordinal(), big->ordinal());
    for (const Projection* q : {&p, &all}) {
        EXPECT_EQ(q->size(otherBig), 0);
        EXPECT_EQ(q->files(otherTree->root()), 0);
        EXPECT_FALSE(q->isVisible(otherBig));
        EXPECT_TRUE(q->children(otherTree->root()).empty());
    }
    const Projection whole = project(tree->root(), "");
    EXPECT_EQ(whole.size(otherBig), 0);
    EXPECT_FALSE(whole.isVisible(otherBig));
}

TEST(Projection, CancelledGivesAllZero) {
    Sample s;
    ScanControl control;
    control.cancel();
    const Projection p = Projection::make(s.root, "report", std::nullopt, false, ModifiedFilter::any, kNow, control, {});
    EXPECT_FALSE(p.whole);
    const size_t n = s.all().size();
    // The lists have full length rather than being empty, so lookups by ordinal stay in bounds.
    // The root's shown entry is 0 as well, unlike in a finished filtered projection.
    EXPECT_EQ(p.bytes, FlatList<int64_t>(n, 0));
    EXPECT_EQ(p.fileCounts, FlatList<int32_t>(n, 0));
    EXPECT_EQ(p.folderCounts, FlatList<int32_t>(n, 0));
    EXPECT_EQ(p.shown, FlatList<uint8_t>(n, 0));
}

TEST(Projection, OnePieceEqualsManyPieces) {
    // A larger random-ish tree; every filter run with one piece and with pieces of 7 nodes on 5 threads.
    TreeBuilder b("/p");
    std::vector<FileNode*> folders{b.root()};
    // A fixed seed and unsigned arithmetic, which wraps modulo 2^64, give the same sequence of
    // numbers on each run.
    uint64_t state = 12345;
    auto next = [&] { return state = state * 6364136223846793005ull + 1442695040888963407ull; };
    static const char* kNames[] = {"Report", "photo.png", "clip.mov", "caf\xc3\xa9", "notes.txt", "App.app", "data"};
    for (int i = 0; i < 600; ++i) {
        FileNode* parent = folders[next() % folders.size()];
        const std::string name = std::string(kNames[next() % 7]) + std::to_string(i);
        // About one draw in five makes a folder, which can then become a parent itself; this gives
        // nesting and, over 600 draws, far more than the ten folders needed below.
        if (next() % 5 == 0) folders.push_back(b.folder(parent, name));
        else b.file(parent, name, static_cast<int64_t>(next() % 100000), kNow - static_cast<double>(next() % 50'000'000));
    }
    auto tree = b.finish();
    struct Filter {
        std::string query;
        std::optional<FileKind> category;
        ModifiedFilter modified;
    };
    const std::vector<Filter> filters = {
        {"report", std::nullopt, ModifiedFilter::any}, {"cafe", std::nullopt, ModifiedFilter::any},
        {"", FileKind::image, ModifiedFilter::any},    {"", FileKind::app, ModifiedFilter::old},
        {"/p/", std::nullopt, ModifiedFilter::month},  {"", std::nullopt, ModifiedFilter::any},
    };
    // Entry 0 is the root and must not be picked: excluding it would leave nothing but zeros to
    // compare.
    const std::unordered_set<std::string> excluding = {folders[3]->path(), folders[9]->path()};
    for (const Filter& f : filters) {
        const Projection one = project(tree->root(), f.query, f.category, f.modified, excluding, true, {1 << 30, 1});
        const Projection many = project(tree->root(), f.query, f.category, f.modified, excluding, true, {7, 5});
        EXPECT_EQ(one.bytes, many.bytes) << f.query;
        EXPECT_EQ(one.fileCounts, many.fileCounts) << f.query;
        EXPECT_EQ(one.folderCounts, many.folderCounts) << f.query;
        EXPECT_EQ(one.shown, many.shown) << f.query;
        // A filtered projection needs 8 + 4 + 4 + 1 = 17 bytes per node; the limit of 20 leaves
        // room for list capacity beyond the length.
        EXPECT_LE(one.memoryBytes(), 20 * static_cast<size_t>(tree->index()->count()));
    }
}

TEST(FlatList, LargeListsBehaveLikeVectors) {
    // Lists past the mapping threshold take the mapped path; growing moves between the two kinds of storage.
    FlatList<int64_t> list(100, 7);
    list.resize(1 << 20, 3); // 8 MiB: mapped
    EXPECT_EQ(list[99], 7);
    EXPECT_EQ(list[(1 << 20) - 1], 3);
    FlatList<int64_t> copy = list;
    copy[5] = 11;
    EXPECT_EQ(list[5], 7);
    // Giving up the original's storage before reading the copy again shows that the two do not
    // share it.
    list.clear();
    list.shrink_to_fit();
    EXPECT_EQ(copy.size(), size_t{1} << 20);
    EXPECT_EQ(copy[5], 11);
}
