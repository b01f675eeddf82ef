/*
 * Pins the wording and the small rules behind the Explore screen without building a widget: header
 * lines, captions, empty states, bar widths, key moves and the state of the selection bar. The
 * first tests call free functions with plain values, mostly through case tables. The ExploreTest
 * cases make a store, show a tree in it and read back what functions such as selectionBarState()
 * derive from it. Changing a filter there starts a projection that finishes later, so settle()
 * comes before the reads, except where the state in between is itself the subject.
 */
#include <gtest/gtest.h>

#include "common/Format.h"
#include "screens/explore/tests/ExploreFixture.h"

using namespace vellumin;
using namespace vellumin::testing;
using corvand::FileKind;
using corvand::ModifiedFilter;

TEST(ExploreTexts, HeaderTexts) {
    EXPECT_EQ(countsLine(1, 1), "1 file   ·   1 folder");
    EXPECT_EQ(countsLine(0, 0), "0 files   ·   0 folders");
    // The expected text goes through formatInteger() as well, so the test does not depend on how
    // digits are grouped. The singular is for exactly 1; 0 takes the plural.
    EXPECT_EQ(countsLine(12345, 2), corvand::formatInteger(12345) + " files   ·   2 folders");

    // Filtering and the size basis are independent: filtering puts "Matching · " in front and
    // leaves the rest of the label as it was.
    struct { bool filtering, onDisk; const char* expected; } labels[] = {
        {false, true, "size on disk"}, {false, false, "logical size"},
        {true, true, "Matching · size on disk"}, {true, false, "Matching · logical size"},
    };
    for (const auto& c : labels) EXPECT_EQ(sizeLabel(c.filtering, c.onDisk), c.expected);

    EXPECT_EQ(filterChips(std::nullopt, ModifiedFilter::any, ""), "");
    EXPECT_EQ(filterChips(FileKind::video, ModifiedFilter::week, "cat"), "Video · Last 7 days · Name: cat");
    // Blanks are not trimmed: a name filter of three spaces still gets its chip, with the spaces
    // kept as typed.
    EXPECT_EQ(filterChips(std::nullopt, ModifiedFilter::any, "   "), "Name:    ");

    // The limit itself is still too narrow: 980 hides the sidebar and 981 shows it. Width cannot
    // override the first argument, which keeps it hidden even at 2000.
    EXPECT_FALSE(sidebarShown(true, 980));
    EXPECT_TRUE(sidebarShown(true, 981));
    EXPECT_FALSE(sidebarShown(false, 2000));
}

TEST(ExploreTexts, ScanNotice) {
    corvand::ScanResult scan;
    EXPECT_EQ(scanNotice(nullptr), std::nullopt);
    EXPECT_EQ(scanNotice(&scan), std::nullopt);
    scan.warnings = {"/a: Permission denied"};
    EXPECT_EQ(scanNotice(&scan), "Some locations couldn\u2019t be read");
    // The warning is still in the scan here, so this shows the precedence: stopping early wins
    // over locations that could not be read.
    scan.cancelled = true;
    EXPECT_EQ(scanNotice(&scan), "Partial scan · stopped early");
}

TEST(FilesTableRules, Captions) {
    const std::string n500 = corvand::formatInteger(500), f12345 = corvand::formatInteger(12345);
    // Until ready, the row count is ignored: the first case has 3 rows and still says "Sorting…".
    // Afterwards rows is compared with the scope's total: 2 rows of 3 folders give "The 2 largest
    // of 3 folders", while 3 of 3 drop that part and keep only the note on overlapping totals.
    struct { FilesScope scope; bool ready; int64_t rows, files, folders; std::string expected; } cases[] = {
        {FilesScope::here, false, 3, 0, 0, "Sorting\u2026"},
        {FilesScope::old, false, 0, 0, 0, "Looking through everything below\u2026"},
        {FilesScope::here, true, 0, 0, 0, "0 items"},
        {FilesScope::here, true, 1, 0, 0, "1 item"},
        {FilesScope::files, true, 500, 12345, 0, "The " + n500 + " largest of " + f12345 + " files"},
        {FilesScope::files, true, 1, 1, 0, "1 file"},
        {FilesScope::folders, true, 2, 0, 3, "The 2 largest of 3 folders · totals include what is inside, so they overlap"},
        {FilesScope::folders, true, 3, 0, 3, "Totals include what is inside, so they overlap"},
        {FilesScope::old, true, 0, 0, 0, "Nothing over 40 MB that has sat untouched for a year"},
        {FilesScope::old, true, 1, 0, 0, "1 file over 40 MB, not modified in a year"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(filesCaption(c.scope, c.ready, c.rows, c.files, c.folders), c.expected) << scopeTitle(c.scope);
    // Titles and scopes must convert both ways without loss. A title that matches no scope gives
    // nullopt, not a default scope.
    for (FilesScope scope : kFilesScopes) EXPECT_EQ(scopeFromTitle(scopeTitle(scope)), scope);
    EXPECT_EQ(scopeFromTitle("in this folder"), std::nullopt);
}

TEST(FilesTableRules, EmptyTextsSayWhenAFolderCouldNotBeReadOrIsAnotherVolume) {
    corvand::testing::TreeBuilder b("/scan");
    // Both folders are marked denied; what separates them is the one file listed in "partly". Only
    // a denied folder with nothing in it is reported as unreadable.
    corvand::FileNode* unread = b.folder(b.root(), "unread");
    unread->setDenied();
    corvand::FileNode* partly = b.folder(b.root(), "partly"); // read in part: some of it is listed
    partly->setDenied();
    b.file(partly, "kept", 10);
    corvand::FileNode* empty = b.folder(b.root(), "empty");
    corvand::FileNode* file = b.file(b.root(), "file", 10);
    corvand::FileNode* usb = b.folder(b.root(), "usb"); // another volume mounted here, left unread by the scan
    // Without this mark, usb would look just like "empty": a folder with no children that was not
    // denied.
    b.root()->owner().markSeparateVolume(usb);
    auto tree = b.finish();
    const FilesEmptyTexts volume{"externaldrive", "Another volume, not scanned",
                                 "Another volume is mounted here, and the scan did not go into it. Scan it on its own "
                                 "to see what it holds."};
    const FilesEmptyTexts unreadable{"tray", "This folder could not be read",
                                     "Vellumin was not able to read this folder during the scan, so its contents are unknown."};
    const FilesEmptyTexts filtered{"tray", "Nothing here", "This folder has nothing to show with the current filters."};
    const FilesEmptyTexts old{"clock", "Nothing old and large here", "No file in this folder is both over 40 MB and untouched for a year."};
    // The folder's condition is looked at before the scope: an unread folder or another volume
    // gives the same text under "here" and "old". Otherwise "old" has its own text and the other
    // scopes blame the filters, which is also where a file or a null focus ends up.
    struct {
        const corvand::FileNode* focus;
        FilesScope scope;
        FilesEmptyTexts expected;
    } cases[] = {
        {unread, FilesScope::here, unreadable}, {unread, FilesScope::files, unreadable},
        {unread, FilesScope::old, unreadable},  {partly, FilesScope::here, filtered},
        {partly, FilesScope::old, old},         {empty, FilesScope::here, filtered},
        {empty, FilesScope::folders, filtered}, {file, FilesScope::here, filtered},
        {nullptr, FilesScope::here, filtered},  {nullptr, FilesScope::old, old},
        {usb, FilesScope::here, volume},        {usb, FilesScope::old, volume},
    };
    for (const auto& c : cases)
        EXPECT_EQ(filesEmptyTexts(c.scope, c.focus), c.expected) << (c.focus ? c.focus->name() : "none") << " "
                                                                 << scopeTitle(c.scope);
}

TEST(FilesTableRules, BarsHeaderAndArrows) {
    // With a largest value of 0 there is nothing to divide by and the bar is 0 wide. Once the
    // largest is positive, even an item of size 0 keeps a sliver of 2; 50 of 100 over a width of
    // 500 gives 250.
    EXPECT_EQ(shareBarWidth(0, 500, 0), 0);
    EXPECT_EQ(shareBarWidth(100, 500, 100), 500);
    EXPECT_EQ(shareBarWidth(0, 500, 100), 2);
    EXPECT_DOUBLE_EQ(shareBarWidth(50, 500, 100), 250);

    // Pressing another column starts it in its own direction, ascending for Name and descending
    // for Size; pressing the current column flips it. Each step feeds the previous result back in.
    auto [sort, ascending] = headerPress("Size", false, "Name");
    EXPECT_EQ(sort, "Name");
    EXPECT_TRUE(ascending);
    std::tie(sort, ascending) = headerPress(sort, ascending, "Size");
    EXPECT_EQ(sort, "Size");
    EXPECT_FALSE(ascending);
    std::tie(sort, ascending) = headerPress(sort, ascending, "Size");
    EXPECT_TRUE(ascending);

    // A selection of -1 means none: down then takes row 0 and up the last row, 4 of 5. At either
    // end the selection stays put rather than wrapping, and an empty list keeps -1.
    struct { ArrowKey key; int selected, count, expected; } moves[] = {
        {ArrowKey::down, -1, 5, 0}, {ArrowKey::up, -1, 5, 4}, {ArrowKey::up, 0, 5, 0},
        {ArrowKey::down, 4, 5, 4}, {ArrowKey::down, 2, 5, 3}, {ArrowKey::up, 2, 5, 1}, {ArrowKey::down, -1, 0, -1},
    };
    for (const auto& m : moves) EXPECT_EQ(arrowTarget(m.key, m.selected, m.count), m.expected);
}

TEST_F(ExploreTest, VisualizationAndCountsFollowTheStore) {
    AppStore& s = makeStore();
    EXPECT_EQ(visualization(s), Visualization::welcome);
    show(sampleTree());
    EXPECT_EQ(visualization(s), Visualization::content);
    // The pair is files, then folders, counted below the focus folder; the focus folder itself is
    // not included.
    EXPECT_EQ(focusCounts(s), std::make_pair(int64_t{5}, int64_t{2}));

    // A filter with no projection yet: counts 0 and the preparing state.
    s.projection.set(nullptr);
    s.category.set(FileKind::video); // starts a projection at once
    // Cleared again after the filter is set, so that the reads below meet an active filter without
    // a projection, whatever setting the category put there.
    s.projection.set(nullptr);
    EXPECT_EQ(focusCounts(s), std::make_pair(int64_t{0}, int64_t{0}));
    EXPECT_EQ(visualization(s), Visualization::preparing);
    ASSERT_TRUE(settle());
    EXPECT_EQ(focusCounts(s), std::make_pair(int64_t{1}, int64_t{0}));

    s.search.set("no such name");
    EXPECT_EQ(visualization(s), Visualization::content); // a projection is on its way: never "no matches"
    ASSERT_TRUE(settle());
    EXPECT_EQ(visualization(s), Visualization::noMatches);
}

TEST_F(ExploreTest, SelectionBarStates) {
    AppStore& s = makeStore();
    show(sampleTree());
    corvand::FileNode* root = *s.focus;
    corvand::FileNode* docs = child(root, "docs");
    corvand::FileNode* movie = child(root, "movie.mp4");

    SelectionBarState idle = selectionBarState(s, root);
    EXPECT_FALSE(idle.picked);
    EXPECT_EQ(idle.hint, "Click to select · double-click to go inside · Ctrl-click to select several");
    EXPECT_FALSE(idle.addMatching.shown);

    // With false the pick replaces the earlier ones; with true, further down, it joins them.
    s.pick(movie, false);
    SelectionBarState file = selectionBarState(s, root);
    EXPECT_TRUE(file.picked);
    EXPECT_EQ(file.symbol, "film.fill");
    EXPECT_EQ(file.title, "movie.mp4");
    EXPECT_EQ(file.size, corvand::formatBytes(movie->allocated()));
    EXPECT_TRUE(file.singleActions);
    EXPECT_FALSE(file.goInside.shown);
    EXPECT_FALSE(file.addMatches.shown);
    EXPECT_EQ(file.addToCleanup.title, "Add to Cleanup");
    EXPECT_TRUE(file.addToCleanup.enabled);
    EXPECT_EQ(file.addToCleanup.help, "Adds to the cleanup list for review. Nothing is removed yet.");

    s.pick(root, false);
    EXPECT_FALSE(selectionBarState(s, root).goInside.shown); // the focus folder itself
    s.pick(docs, false);
    EXPECT_TRUE(selectionBarState(s, root).goInside.shown);

    // Two picks: plain count, total of full sizes, no single-pick actions.
    s.pick(movie, true);
    SelectionBarState two = selectionBarState(s, root);
    EXPECT_EQ(two.title, "2 items selected");
    EXPECT_EQ(two.symbol, "square.stack.3d.up.fill");
    // The total adds the allocated sizes of both picks, the folder's whole content included.
    EXPECT_EQ(two.size, corvand::formatBytes(docs->allocated() + movie->allocated()));
    EXPECT_FALSE(two.singleActions);
    EXPECT_FALSE(two.goInside.shown);
    EXPECT_EQ(two.addToCleanup.title, "Add 2 to Cleanup");

    // Filtering: a folder without matches is added whole; with matches the matches can be added alone.
    s.category.set(FileKind::video);
    ASSERT_TRUE(settle());
    // Picked anew after each filter change, so the result does not depend on what the change did
    // to the earlier pick.
    s.pick(docs, false);
    SelectionBarState none = selectionBarState(s, root);
    EXPECT_EQ(none.addToCleanup.title, "Add Whole Folder");
    EXPECT_FALSE(none.addMatches.shown);
    s.category.set(FileKind::document);
    ASSERT_TRUE(settle());
    s.pick(docs, false);
    SelectionBarState some = selectionBarState(s, root);
    EXPECT_TRUE(some.addMatches.shown);
    EXPECT_EQ(some.addMatches.title, "Add 1 match only");
    EXPECT_EQ(some.addMatches.help, "Adds only the files inside that match Document");
    EXPECT_TRUE(some.addMatches.enabled);
    s.category.set(FileKind::image);
    ASSERT_TRUE(settle());
    s.pick(docs, false);
    // The count covers matches inside the picked folder: docs holds 1 document and 2 images, which
    // also shows the singular and the plural.
    EXPECT_EQ(selectionBarState(s, root).addMatches.title, "Add 2 matches only");

    // Clearing the selection is enough to bring back the idle state. Its button counts the matches
    // below the focus folder instead of those below a pick.
    s.selection.set(nullptr);
    SelectionBarState idleFiltered = selectionBarState(s, root);
    EXPECT_TRUE(idleFiltered.addMatching.shown);
    EXPECT_EQ(idleFiltered.addMatching.title, "Add 2 matching files to Cleanup");
    EXPECT_EQ(idleFiltered.addMatching.help, "Adds only the files that match Image, for you to review");
}

TEST_F(ExploreTest, SelectionBarCountsAndRemovals) {
    AppStore& s = makeStore();
    corvand::testing::TreeBuilder b("/many");
    auto* a = b.folder(b.root(), "a");
    b.file(a, "x.bin", 10'000);
    for (int i = 0; i < 1500; ++i) b.file(b.root(), "f" + std::to_string(i), 1);
    show(b.finish());
    std::vector<corvand::FileNode*> picks;
    // Leaves out folder "a", so exactly the 1500 files are picked. The bar shows the number
    // without digit grouping.
    for (corvand::FileNode* c : (*s.focus)->children())
        if (!c->isDirectory()) picks.push_back(c);
    s.picks.set(picks);
    SelectionBarState many = selectionBarState(s, *s.focus);
    EXPECT_EQ(many.title, "1500 items selected");
    EXPECT_EQ(many.addToCleanup.title, "Add 1500 to Cleanup");

    // Removals recorded below a pick reduce its size, never below 0.
    corvand::FileNode* folder = child(*s.focus, "a");
    // The size shown is the allocated one, so the second value, 4'096, is what gets deducted and
    // not the 4'000 before it.
    s.scanAdjustments[folder->path()] = corvand::ScanAdjustment{4'000, 4'096, 1, 0};
    s.picks.set({folder});
    EXPECT_EQ(selectionBarState(s, *s.focus).size, corvand::formatBytes(folder->allocated() - 4'096));
    // More is recorded as removed than the 10'000-byte file could hold; the difference would be
    // negative and is held at 0.
    s.scanAdjustments[folder->path()] = corvand::ScanAdjustment{1'000'000, 1'000'000, 1, 0};
    s.picks.set({folder});
    EXPECT_EQ(selectionBarState(s, *s.focus).size, corvand::formatBytes(0));
}
