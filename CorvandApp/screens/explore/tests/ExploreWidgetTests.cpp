/*
 * Drives the Explore widgets with clicks, keys and popovers and checks both what they show and
 * what they write back to the store. Most tests make a store, show a tree in it and build a
 * workspace or a single panel on top; input changes the store and the widgets follow it.
 * Projections, sorts and scans finish later, so tests wait with settle(), waitUntil() or
 * waitForScan() before they read rows and captions. The tests about staging and double clicks scan
 * real folders, and two tests use FileRowsModel alone. The last layout tests measure geometry at
 * several window sizes, after the pending events have run.
 */
#include <cmath>
#include <filesystem>
#include <fstream>

#include <QAccessible>
#include <QFontMetricsF>
#include <QTimer>
#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QClipboard>
#include <QMenu>

#include <QToolButton>
#include <QTest>
#include <QToolTip>
#include <gtest/gtest.h>

#include <filewalk/thread.h>

#include "common/Format.h"
#include "kit/Buttons.h"
#include "kit/Cards.h"
#include "kit/KitEnvironment.h"
#include "kit/KitText.h"
#include "screens/explore/ExploreWidgets.h"
#include "screens/explore/ExploreWorkspace.h"
#include "screens/explore/FilesView.h"
#include "screens/explore/FilterPanels.h"
#include "screens/explore/SelectionBar.h"
#include "screens/explore/tests/ExploreFixture.h"
#include "testing/DrawingRecorder.h"

using namespace vellumin;
using namespace vellumin::testing;
using corvand::ChartMode;
using corvand::FileKind;
using corvand::FileNode;
using corvand::ModifiedFilter;

namespace {

class ExploreWidgetTest : public ExploreTest {
protected:
    // The workspace was built on the store and env, so it has to go before the base class tears
    // down its part.
    void TearDown() override {
        workspace.reset();
        ExploreTest::TearDown();
    }
    // The default width lies above the 980 limit, so a plugged-in sidebar has room. The returned
    // reference is good until the next call or TearDown(), since either one destroys the
    // workspace.
    ExploreWorkspace& makeWorkspace(int width = 1200) {
        workspace = std::make_unique<ExploreWorkspace>(*store, env);
        workspace->resize(width, 800);
        workspace->show();
        return *workspace;
    }
    // Sends the press straight to the target, so neither keyboard focus nor an active window is
    // needed. sendEvent() delivers before it returns, which lets the event live on the stack and
    // the caller check the result at once.
    void key(QWidget* target, int code) {
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
    }
    // Declared before the workspace, so that it is destroyed after the widgets that were given it.
    KitEnvironment env{KitAssets::forApplication()};
    std::unique_ptr<ExploreWorkspace> workspace;
};

} // namespace

TEST_F(ExploreWidgetTest, WelcomeHeaderAndSlots) {
    makeStore();
    ExploreWorkspace& w = makeWorkspace();
    EXPECT_TRUE(w.showsWelcome());
    // The factories may arrive after the workspace is already on screen; the map and inspector
    // ones below are even set once a tree is shown and must take effect at once.
    w.setWelcomeFactory([](QWidget* parent) { return new QLabel("welcome", parent); });
    show(sampleTree());
    EXPECT_FALSE(w.showsWelcome());
    EXPECT_EQ(w.titleText(), "scan");
    EXPECT_EQ(w.pathText(), "/scan");
    EXPECT_EQ(w.countsText(), "5 files   ·   2 folders");
    EXPECT_EQ(w.sizeLabelText(), "size on disk");
    EXPECT_FALSE(w.chipsVisible());
    EXPECT_FALSE(w.noticeVisible());
    EXPECT_EQ(w.shownVisualization(), Visualization::content);

    // The map slot holds a neutral placeholder until a map is plugged in.
    EXPECT_EQ(w.findChild<QLabel*>("map"), nullptr);
    w.setMapFactory([](QWidget* parent) {
        auto* map = new QLabel("map", parent);
        map->setObjectName("map");
        return map;
    });
    auto* map = w.findChild<QLabel*>("map");
    ASSERT_NE(map, nullptr);
    EXPECT_FALSE(map->isHidden());
    w.setInspectorFactory([](QWidget* parent) {
        auto* inspector = new QLabel("inspector", parent);
        inspector->setObjectName("inspector");
        return inspector;
    });
    ASSERT_NE(w.findChild<QLabel*>("inspector"), nullptr);
    EXPECT_TRUE(w.inspectorVisible());
    // The panel follows the store's flag alone here; its widget stays plugged in.
    store->inspector.set(false);
    EXPECT_FALSE(w.inspectorVisible());
}

TEST_F(ExploreWidgetTest, SidebarAtTheWidthLimit) {
    makeStore();
    show(sampleTree());
    // Exactly at the limit: the store wants the sidebar, but the width does not allow it.
    ExploreWorkspace& w = makeWorkspace(980);
    EXPECT_TRUE(*store->scanSidebar);
    EXPECT_FALSE(w.sidebarVisible()); // no sidebar plugged in yet
    w.setSidebarFactory([](QWidget* parent) { return new QLabel("sidebar", parent); });
    w.resize(980, 800);
    EXPECT_FALSE(w.sidebarVisible());
    EXPECT_TRUE(w.filtersButtonVisible());
    w.resize(981, 800);
    EXPECT_TRUE(w.sidebarVisible());
    EXPECT_FALSE(w.filtersButtonVisible());
    store->scanSidebar.set(false);
    EXPECT_FALSE(w.sidebarVisible());
    EXPECT_TRUE(w.filtersButtonVisible());
}

TEST_F(ExploreWidgetTest, ModeTilesAndColourPicker) {
    makeStore();
    show(sampleTree());
    ExploreWorkspace& w = makeWorkspace();
    EXPECT_TRUE(w.modeTile(0)->selected());
    EXPECT_EQ(w.modeTile(1)->toolTip(), "Sortable columns, keyboard friendly");
    w.colorPicker()->choose(0);
    EXPECT_EQ(*store->colorMode, "By type");
    w.modeTile(1)->click();
    EXPECT_EQ(*store->mode, ChartMode::table);
    // The choice is written to the preferences as part of the click, under the view's title and
    // not its enum value.
    EXPECT_EQ(store->preferences().text("view"), "Table");
    EXPECT_TRUE(w.modeTile(1)->selected());
    // Tools read the selected tile as a selected element, not as a describing text.
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(w.modeTile(1))->state().selected);
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(w.modeTile(0))->state().selected);
    EXPECT_TRUE(w.modeTile(1)->accessibleDescription().isEmpty());
    // Colour modes do not apply to the table, so the picker hides while it is shown. The choice
    // itself is kept: back on the map, segment 0, "By type", is still the current one.
    EXPECT_FALSE(w.colorPickerVisible());
    ASSERT_NE(w.filesView(), nullptr);
    w.modeTile(0)->click();
    EXPECT_TRUE(w.colorPickerVisible());
    EXPECT_EQ(w.colorPicker()->current(), 0);
    EXPECT_EQ(w.filesView(), nullptr); // the table starts afresh next time
}

// The colour modes are one stop of the Tab chain after the mode tiles, wear the focus ring there, and the arrow keys
// choose among "By type", "By folder" and "By age" as a click would.
TEST_F(ExploreWidgetTest, TheColourModesAreReachedByTabAndChosenWithArrowKeys) {
    makeStore();
    show(sampleTree());
    store->colorMode.set("By folder");
    ExploreWorkspace& w = makeWorkspace();
    // Qt hands keyboard focus only to widgets of the active window, so the Tab steps below would
    // go nowhere without this.
    QApplication::setActiveWindow(&w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    Segmented* colours = w.colorPicker();
    ASSERT_TRUE(colours->isVisible());
    // Gives the Tab walk a known start, and makes sure the picture taken next shows the picker
    // without focus, to compare with the one taken once it has it.
    w.modeTile(0)->setFocus(Qt::TabFocusReason);
    const QImage plain = colours->grab().toImage();
    // The bound ends the walk if the picker is missing from the Tab chain; the assertion after it
    // then fails instead of the test looping for ever.
    for (int tab = 0; tab < 12 && QApplication::focusWidget() != colours; ++tab)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), colours);
    EXPECT_NE(colours->grab().toImage(), plain); // the ring shows
    // Each press starts from the result of the one before, with "By folder" as the start. The
    // second Right and the third Left stay where they are, which shows that the choice stops at
    // the ends and does not wrap. Down moves forward like Right: from "By type" to "By folder".
    const struct {
        Qt::Key key;
        const char* mode;
    } presses[] = {{Qt::Key_Right, "By age"}, {Qt::Key_Right, "By age"}, {Qt::Key_Left, "By folder"},
                   {Qt::Key_Left, "By type"},  {Qt::Key_Left, "By type"},  {Qt::Key_End, "By age"},
                   {Qt::Key_Home, "By type"},  {Qt::Key_Down, "By folder"}};
    for (const auto& p : presses) {
        QTest::keyClick(colours, p.key);
        EXPECT_EQ(*store->colorMode, p.mode) << int(p.key);
        EXPECT_EQ(colours->titles().at(colours->current()).toStdString(), p.mode);
        EXPECT_EQ(QApplication::focusWidget(), colours); // the keys never move the focus on
    }
}

TEST_F(ExploreWidgetTest, FiltersChipsNoMatchesAndClearing) {
    makeStore();
    show(sampleTree());
    ExploreWorkspace& w = makeWorkspace();
    store->onDisk.set(false);
    store->category.set(FileKind::video);
    // Three blanks are a real name filter. The sample tree does hold a video, movie.mp4, but its
    // name has no such run of blanks, so the two filters together match nothing.
    store->search.set("   ");
    ASSERT_TRUE(settle());
    EXPECT_TRUE(w.chipsVisible());
    EXPECT_EQ(w.chipsText(), "Video · Name:    ");
    EXPECT_EQ(w.sizeLabelText(), "Matching · logical size");
    EXPECT_EQ(w.filtersButton()->symbol(), "line.3.horizontal.decrease.circle.fill");
    EXPECT_EQ(w.shownVisualization(), Visualization::noMatches);

    static_cast<QAbstractButton*>(w.noMatchesClearButton())->click();
    EXPECT_EQ(*store->search, "");
    EXPECT_EQ(*store->category, std::nullopt);
    EXPECT_EQ(*store->modifiedFilter, ModifiedFilter::any);
    // The chips go as soon as the filters are cleared, while the content needs the new projection,
    // hence the wait before the next check.
    EXPECT_FALSE(w.chipsVisible());
    ASSERT_TRUE(settle());
    EXPECT_EQ(w.shownVisualization(), Visualization::content);

    store->modifiedFilter.set(ModifiedFilter::future);
    ASSERT_TRUE(settle());
    // The chips row has its own clear button, separate from the one in the "no matches" state used
    // above.
    w.chipsClearButton()->click();
    EXPECT_EQ(*store->modifiedFilter, ModifiedFilter::any);
}

TEST_F(ExploreWidgetTest, ScanNoticeOpensTheReport) {
    makeStore();
    // The tree comes with both a warning and the cancelled flag; the notice below shows that the
    // early stop takes precedence.
    show(sampleTree(), {"/scan/x: Permission denied"}, true);
    ExploreWorkspace& w = makeWorkspace();
    EXPECT_TRUE(w.noticeVisible());
    EXPECT_EQ(w.noticeText(), "Partial scan · stopped early");
    w.viewReportButton()->click();
    EXPECT_TRUE(*store->scanReportPresented);
}

TEST_F(ExploreWidgetTest, FilterPanelAndViewOptions) {
    makeStore();
    show(sampleTree());
    ScanFilters filters(*store, env, 300, true);
    EXPECT_FALSE(filters.clearButton()->isEnabled());
    QStringList kinds;
    for (int i = 0; i < filters.kindPicker()->count(); ++i) kinds << filters.kindPicker()->itemText(i);
    EXPECT_EQ(kinds.front(), "All types");
    // The filter chooses among files, so folders are not offered as a kind. The 12 entries are
    // "All types" and eleven kinds.
    EXPECT_FALSE(kinds.contains("Folder"));
    EXPECT_EQ(kinds.size(), 12);
    // Three kinds with bytes, in declaration order whatever their sizes.
    const QStringList legend = filters.legendLines();
    ASSERT_EQ(legend.size(), 3);
    EXPECT_TRUE(legend[0].startsWith("Video|"));
    EXPECT_TRUE(legend[1].startsWith("Image|"));
    EXPECT_TRUE(legend[2].startsWith("Document|"));

    // Setting the index from code does not emit activated(), which Qt keeps for a choice by the
    // user, so the test emits it by hand. The same holds for setText() and textEdited() on the
    // name field below.
    filters.datePicker()->setCurrentIndex(4);
    emit filters.datePicker()->activated(4);
    EXPECT_EQ(*store->modifiedFilter, ModifiedFilter::future);
    EXPECT_TRUE(filters.clearButton()->isEnabled());
    filters.nameField()->setText("mov");
    emit filters.nameField()->textEdited("mov");
    EXPECT_EQ(*store->search, "mov");
    filters.clearButton()->click();
    EXPECT_EQ(*store->modifiedFilter, ModifiedFilter::any);
    EXPECT_EQ(*store->search, "");
    // The panel's own controls must follow the store back, not just the store's values; otherwise
    // a cleared filter would still be displayed.
    EXPECT_EQ(filters.datePicker()->currentText(), "Any date");
    EXPECT_FALSE(filters.clearButton()->isEnabled());
    // Row 0 is "All types", which has to become "no category" in the store and not the first kind.
    emit filters.kindPicker()->activated(0);
    EXPECT_EQ(*store->category, std::nullopt);

    ChartOptions options(*store, env);
    EXPECT_FALSE(options.labelsSwitch()->isHidden());
    options.labelsSwitch()->click();
    EXPECT_FALSE(*store->labels);
    EXPECT_EQ(store->preferences().boolean("labels"), false);
    // The labels belong to the map, so their switch leaves the options as soon as the mode
    // changes, while the panel is open.
    store->mode.set(ChartMode::table);
    EXPECT_TRUE(options.labelsSwitch()->isHidden());
    options.sizePicker()->choose(1);
    EXPECT_FALSE(*store->onDisk);
    EXPECT_EQ(store->preferences().boolean("allocated"), false);
    // Changing the size basis starts a new projection even with no filter set, because sizes and
    // their order depend on it.
    EXPECT_TRUE(*store->projecting);
}

TEST_F(ExploreWidgetTest, SelectionBarFollowsThePicks) {
    makeStore();
    show(sampleTree());
    // The bar is built once and then has to keep up with the store: each pick below is made in the
    // store and read back from the same widgets.
    SelectionBar bar(*store, env, *store->focus);
    EXPECT_FALSE(bar.hint()->isHidden());
    EXPECT_FALSE(bar.scanDetailsButton()->isHidden());
    EXPECT_TRUE(bar.addButton()->isHidden());
    store->pick(child(*store->focus, "movie.mp4"), false);
    EXPECT_TRUE(bar.hint()->isHidden());
    EXPECT_EQ(bar.title()->text(), "movie.mp4");
    EXPECT_FALSE(bar.quickLookButton()->isHidden());
    EXPECT_TRUE(bar.goInsideButton()->isHidden());
    EXPECT_EQ(bar.addButton()->text(), "Add to Cleanup");
    store->pick(child(*store->focus, "docs"), false);
    EXPECT_FALSE(bar.goInsideButton()->isHidden());
    // Going inside moves the focus to the picked folder and empties the picks, so the bar falls
    // back to its idle hint.
    bar.goInsideButton()->click();
    EXPECT_EQ((*store->focus)->name(), "docs");
    EXPECT_TRUE(store->picks->empty());
    EXPECT_FALSE(bar.hint()->isHidden());
}

TEST_F(ExploreWidgetTest, FilesTableLoadsSortsAndMoves) {
    makeStore();
    show(sampleTree());
    // Set before the workspace is built, so that it opens with the table in place and filesView()
    // is not null.
    store->mode.set(ChartMode::table);
    ExploreWorkspace& w = makeWorkspace();
    FilesView* files = w.filesView();
    ASSERT_NE(files, nullptr);
    ASSERT_TRUE(waitUntil([&] { return files->ready(); }));
    EXPECT_EQ(files->caption(), "3 items");
    // Page 2 holds the rows; page 1, met further down, holds the empty state.
    EXPECT_EQ(files->contentIndex(), 2);
    FileRowsModel* model = files->table()->rowsModel();
    auto names = [&] {
        std::vector<std::string> out;
        for (FileNode* node : model->rows()) out.emplace_back(node->name());
        return out;
    };
    EXPECT_EQ(names(), (std::vector<std::string>{"docs", "movie.mp4", "note.txt"}));
    // A file has no item count and shows a dash, so that it does not read as an empty folder with
    // 0 items.
    EXPECT_EQ(model->index(2, FileRowsModel::items).data().toString(), "\u2014");
    EXPECT_EQ(model->index(0, FileRowsModel::items).data().toString(), "3");

    // Header: Name sorts A to Z, Size again largest first, Size again smallest first.
    emit files->table()->horizontalHeader()->sectionClicked(FileRowsModel::name);
    EXPECT_EQ(*store->tableSort, "Name");
    EXPECT_TRUE(*store->tableAscending);
    // A header click takes ready back at once. Without that, the wait on the next line would pass
    // on the old rows.
    EXPECT_FALSE(files->ready());
    ASSERT_TRUE(waitUntil([&] { return files->ready(); }));
    // By chance of the sample data, names from A to Z give the same rows as sizes from large to
    // small. The change therefore shows in the store's sort fields and in ready(), not in this
    // list.
    EXPECT_EQ(names(), (std::vector<std::string>{"docs", "movie.mp4", "note.txt"}));
    emit files->table()->horizontalHeader()->sectionClicked(FileRowsModel::size);
    // The second click comes before the first sort has been waited for: Name to Size starts with
    // the largest, the next click turns it round, and the rows must end up in the last order asked
    // for.
    emit files->table()->horizontalHeader()->sectionClicked(FileRowsModel::size);
    EXPECT_EQ(*store->tableSort, "Size");
    EXPECT_TRUE(*store->tableAscending);
    ASSERT_TRUE(waitUntil([&] { return files->ready(); }));
    EXPECT_EQ(names(), (std::vector<std::string>{"note.txt", "movie.mp4", "docs"}));

    // Arrows: down without a selection takes the first row, up the last; left at the scan root does nothing.
    key(files->table(), Qt::Key_Down);
    EXPECT_EQ((*store->selection)->name(), "note.txt");
    store->selection.set(nullptr);
    key(files->table(), Qt::Key_Up);
    EXPECT_EQ((*store->selection)->name(), "docs");
    key(files->table(), Qt::Key_Down);
    EXPECT_EQ((*store->selection)->name(), "docs");
    key(files->table(), Qt::Key_Up);
    EXPECT_EQ((*store->selection)->name(), "movie.mp4");
    key(files->table(), Qt::Key_Right); // a file stays selected
    EXPECT_EQ((*store->selection)->name(), "movie.mp4");
    EXPECT_EQ((*store->focus)->name(), "scan");
    // The focus is the scan's root, and going up must not leave the scanned tree.
    key(files->table(), Qt::Key_Left);
    EXPECT_EQ((*store->focus)->name(), "scan");

    // Scopes: the largest files, relative locations, and the old-and-large scope's empty state.
    files->scopePicker()->choose(1);
    ASSERT_TRUE(waitUntil([&] { return files->ready(); }));
    EXPECT_EQ(files->caption(), "5 files");
    // Finds the row by its name, so the test does not depend on where the sort puts the file; -1
    // means it is missing and is caught below.
    const int pdf = [&] {
        for (int r = 0; r < model->rowCount(); ++r)
            if (model->index(r, 0).data().toString() == "b.pdf") return r;
        return -1;
    }();
    ASSERT_GE(pdf, 0);
    // The location is relative to the focus folder: "docs", not "/scan/docs".
    EXPECT_EQ(model->index(pdf, 0).data(FileRowsModel::LocationRole).toString(), "docs");
    files->scopePicker()->choose(3);
    ASSERT_TRUE(waitUntil([&] { return files->ready(); }));
    EXPECT_EQ(files->contentIndex(), 1);
    EXPECT_EQ(files->emptyState()->titleText()->text(), "Nothing old and large here");
    // With no rows there is nothing to add, so the button goes. Export stays enabled, even though
    // this list is empty.
    EXPECT_TRUE(files->addAllButton()->isHidden());
    EXPECT_TRUE(files->exportButton()->isEnabled());
}

// With no thread to sort on, the table does not wait at "Sorting…" for ever: it says why the list is not sorted, and
// sorts when it is shown again.
TEST_F(ExploreWidgetTest, ASortThatCouldNotRunSaysWhyAndRunsAgainWhenTheTableIsShown) {
    makeStore();
    show(sampleTree());
    store->mode.set(ChartMode::table);
    FilesView* files = nullptr;
    // Must come before the workspace is built, because the table starts its first sort by itself.
    // The large number covers every attempt until the refusal is lifted.
    corvand_thread_refuse_next(1'000'000); // every thread the program starts is refused, as when memory runs out
    files = makeWorkspace().filesView();
    ASSERT_NE(files, nullptr);
    // The outcome is kept and asserted only after the refusal is lifted. Asserting here would, on
    // failure, leave the test with threads still refused for whatever runs next in this process.
    const bool failed = waitUntil([&] { return files->sortFailure().has_value(); });
    corvand_thread_refuse_next(0);
    ASSERT_TRUE(failed);
    EXPECT_FALSE(files->ready());
    EXPECT_EQ(files->caption().toStdString(), corvand_thread_refused_text);
    EXPECT_EQ(files->contentIndex(), 1); // no spinner turning for ever
    EXPECT_EQ(files->emptyState()->titleText()->text(), "This list could not be sorted");
    EXPECT_EQ(files->emptyState()->detailText()->text().toStdString(), corvand_thread_refused_text);

    // Hiding and showing is the retry: the table sorts again, and success has to clear the stored
    // failure along with its text.
    workspace->hide();
    workspace->show();
    ASSERT_TRUE(waitUntil([&] { return files->ready(); }));
    EXPECT_FALSE(files->sortFailure().has_value());
    EXPECT_EQ(files->caption(), "3 items");
    EXPECT_EQ(files->contentIndex(), 2);
}

TEST_F(ExploreWidgetTest, FilesTablePicksEveryRowItShowsAsSelected) {
    makeStore();
    show(sampleTree());
    store->mode.set(ChartMode::table);
    FilesView* files = makeWorkspace().filesView();
    ASSERT_TRUE(waitUntil([&] { return files->ready(); }));
    FilesTable* table = files->table();
    const std::vector<FileNode*> rows = table->rowsModel()->rows();
    ASSERT_EQ(rows.size(), 3u);
    // Aims at the modified column, because the name cell has the chevron and the add cell the "+",
    // both of which act by themselves when clicked.
    const auto at = [&](int row) {
        return table->visualRect(table->rowsModel()->index(row, FileRowsModel::modified)).center();
    };

    // Shift-click picks the rows from the selected one to the clicked one.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, at(0));
    EXPECT_EQ(*store->picks, (std::vector<FileNode*>{rows[0]}));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::ShiftModifier, at(2));
    EXPECT_EQ(*store->picks, rows);
    // The clicked row becomes the selected one, while the picks hold the whole range in row order.
    EXPECT_EQ(*store->selection, rows[2]);

    // A plain click starts over; Ctrl+A picks every row and keeps the selected one.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, at(1));
    EXPECT_EQ(*store->picks, (std::vector<FileNode*>{rows[1]}));
    QTest::keyClick(table, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(*store->picks, rows);
    EXPECT_EQ(*store->selection, rows[1]);
}

TEST_F(ExploreWidgetTest, FilesScopesKeepTheirLookAtANarrowWidth) {
    makeStore();
    show(sampleTree());
    store->mode.set(ChartMode::table);
    ExploreWorkspace& w = makeWorkspace(640);
    FilesView* files = w.filesView();
    ASSERT_NE(files, nullptr);
    ASSERT_TRUE(waitUntil([&] { return files->ready(); }));
    // The scope picker keeps its ideal size; the caption gives way.
    EXPECT_GE(files->scopePicker()->width(), files->scopePicker()->sizeHint().width());

    // "Go inside" help shows over the folder's chevron only.
    FilesTable* table = files->table();
    FileRowsModel* model = table->rowsModel();
    const int docs = model->rowOf(child((*store->focus), "docs"));
    ASSERT_GE(docs, 0);
    const QRect cell = table->visualRect(model->index(docs, FileRowsModel::name));
    auto helpAt = [&](QPoint at) {
        // Takes away a tip left from an earlier call, so that it cannot be mistaken for the
        // answer. Sending the help event directly avoids waiting for the hover delay.
        QToolTip::hideText();
        QHelpEvent help(QEvent::ToolTip, at, table->viewport()->mapToGlobal(at));
        QApplication::sendEvent(table->viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    // 40 in from the left lies over the name, 8 in from the right over the chevron; the same row
    // must answer differently at the two places.
    EXPECT_EQ(helpAt(QPoint(cell.left() + 40, cell.center().y())), "");
    EXPECT_EQ(helpAt(QPoint(cell.right() - 8, cell.center().y())), "Go inside docs");
    QToolTip::hideText();

    // Outside the folder's own list, a row with a location line is taller than one without.
    files->scopePicker()->choose(1);
    ASSERT_TRUE(waitUntil([&] { return files->ready(); }));
    // b.pdf lies in docs, below the focus folder, and so gets a location line; movie.mp4 lies
    // directly in the focus folder and gets none.
    const int pdf = model->rowOf(child(child((*store->focus), "docs"), "b.pdf"));
    const int movie = model->rowOf(child((*store->focus), "movie.mp4"));
    ASSERT_GE(pdf, 0);
    ASSERT_GE(movie, 0);
    EXPECT_GT(table->rowHeight(pdf), table->rowHeight(movie));

    // The old-and-large scope's empty state shows a clock; the others a tray.
    EXPECT_EQ(files->emptyState()->symbol(), "tray");
    files->scopePicker()->choose(3);
    ASSERT_TRUE(waitUntil([&] { return files->ready(); }));
    EXPECT_EQ(files->contentIndex(), 1);
    EXPECT_EQ(files->emptyState()->symbol(), "clock");
    files->scopePicker()->choose(0);
    // Checked without a wait: the symbol has to follow the scope at once, not when the next sort
    // finishes.
    EXPECT_EQ(files->emptyState()->symbol(), "tray");
}

TEST_F(ExploreWidgetTest, AnUnreadableFolderSaysSoInsteadOfBlamingFilters) {
    makeStore();
    corvand::testing::TreeBuilder b("/scan");
    FileNode* locked = b.folder(b.root(), "locked");
    locked->setDenied();
    b.folder(b.root(), "empty");
    b.file(b.root(), "note.txt", 10);
    show(b.finish());
    store->mode.set(ChartMode::table);
    ExploreWorkspace& w = makeWorkspace();
    FilesView* files = w.filesView();
    ASSERT_NE(files, nullptr);
    // Both folders are empty as far as the tree knows; the denied mark on one of them is all that
    // can change the title.
    for (const auto& [name, title] : std::vector<std::pair<std::string, QString>>{
             {"locked", "This folder could not be read"}, {"empty", "Nothing here"}}) {
        // Looks the folder up from the scan's root, because the focus has already moved into the
        // other folder on the second round.
        store->focus.set(child((*store->scan)->root, name));
        ASSERT_TRUE(settle());
        ASSERT_TRUE(waitUntil([&] { return files->ready(); })) << name;
        EXPECT_EQ(files->contentIndex(), 1) << name;
        EXPECT_EQ(files->emptyState()->titleText()->text(), title) << name;
    }
    EXPECT_EQ(files->emptyState()->detailText()->text(), "This folder has nothing to show with the current filters.");
}

TEST(FileRowsModelTest, SortsInPlaceAndComputesShares) {
    corvand::testing::TreeBuilder b("/r");
    b.file(b.root(), "file10", 10);
    b.file(b.root(), "file9", 5000);
    b.file(b.root(), "File1", 0);
    auto tree = b.finish();
    FileRowsModel model;
    const auto children = tree->root()->children();
    model.setRows(std::vector<FileNode*>(children.begin(), children.end()));
    // Shares are taken of the allocated size, not the logical one: the 5000-byte file counts as
    // 8192, two blocks of 4096.
    EXPECT_EQ(model.largest(), 8192);
    model.sortBy("Name", true, nullptr);
    EXPECT_EQ(model.index(0, 0).data().toString(), "File1");
    // Compared as plain text, "file10" would come before "file9", since '1' sorts before '9'.
    EXPECT_EQ(model.index(1, 0).data().toString(), "file9"); // digits by value
    EXPECT_EQ(model.index(2, 0).data().toString(), "file10");
    // The largest file fills its bar, 8192 / 8192 = 1, and the empty one gets 0.
    EXPECT_DOUBLE_EQ(model.index(1, 0).data(FileRowsModel::ShareRole).toDouble(), 1.0);
    EXPECT_DOUBLE_EQ(model.index(0, 0).data(FileRowsModel::ShareRole).toDouble(), 0.0);
    model.setRows({});
    // An empty list reports 1 and not 0, so the value can still be used as a divisor.
    EXPECT_EQ(model.largest(), 1);
}

TEST_F(ExploreWidgetTest, Popovers) {
    makeStore();
    show(sampleTree());
    ExploreWorkspace& w = makeWorkspace();
    w.toggleFilters();
    EXPECT_TRUE(w.filtersOpen());
    auto* panel = QApplication::activePopupWidget();
    ASSERT_NE(panel, nullptr);
    // The name field tells the filters popover from the options one.
    EXPECT_NE(panel->findChild<QLineEdit*>(), nullptr);
    panel->close(); // as an outside click does
    EXPECT_FALSE(w.filtersOpen());
    w.filtersButton()->click(); // the same click reaching the button leaves it closed
    EXPECT_FALSE(w.filtersOpen());
    w.toggleOptions();
    EXPECT_TRUE(w.optionsOpen());
    // A second toggle closes the popover again; opening the options must not have brought the
    // filters back either.
    w.toggleOptions();
    EXPECT_FALSE(w.optionsOpen());
    EXPECT_FALSE(w.filtersOpen());
}

TEST_F(ExploreWidgetTest, FilterPanelStates) {
    makeStore();
    show(sampleTree());
    ScanFilters embedded(*store, env, 242, false);
    EXPECT_EQ(embedded.width(), 242);
    // Each case sets the three filters in the store only, and the panel has to show them. No
    // settle() is needed, because the controls mirror the filter values and not the projection. A
    // name of blanks counts as a filter, so it enables the clear button.
    struct Case {
        const char* search;
        std::optional<FileKind> kind;
        ModifiedFilter date;
        bool clearEnabled;
        const char* kindShown;
        const char* dateShown;
    } cases[] = {
        {"", std::nullopt, ModifiedFilter::any, false, "All types", "Any date"},
        {"   ", std::nullopt, ModifiedFilter::any, true, "All types", "Any date"},
        {"", FileKind::link, ModifiedFilter::any, true, "Link", "Any date"},
        {"", std::nullopt, ModifiedFilter::unknown, true, "All types", "Unknown date"},
        {"a", FileKind::diskImage, ModifiedFilter::old, true, "Disk Image", "Over one year"},
    };
    for (const Case& c : cases) {
        store->search.set(c.search);
        store->category.set(c.kind);
        store->modifiedFilter.set(c.date);
        EXPECT_EQ(embedded.clearButton()->isEnabled(), c.clearEnabled) << c.kindShown << " " << c.dateShown;
        EXPECT_EQ(embedded.nameField()->text(), c.search);
        EXPECT_EQ(embedded.kindPicker()->currentText(), c.kindShown);
        EXPECT_EQ(embedded.datePicker()->currentText(), c.dateShown);
    }
    // Clearing sets the kind, then the date, then the name, each through its setter.
    std::vector<StoreField> order;
    // Clearing may announce other fields too, so only the three filter fields are recorded and
    // their order can be compared exactly. The panel is the connection's context, which ends the
    // connection when the panel is destroyed.
    QObject::connect(store.get(), &StoreAnnouncer::changed, &embedded, [&](StoreField f) {
        if (f == StoreField::search || f == StoreField::category || f == StoreField::modifiedFilter) order.push_back(f);
    });
    embedded.clearButton()->click();
    EXPECT_EQ(order, (std::vector<StoreField>{StoreField::category, StoreField::modifiedFilter, StoreField::search}));
    EXPECT_FALSE(store->filtering());
}

TEST_F(ExploreWidgetTest, DiscardingTheScanReturnsToWelcomeAndDropsTheTable) {
    makeStore();
    show(sampleTree());
    store->mode.set(ChartMode::table);
    ExploreWorkspace& w = makeWorkspace();
    ASSERT_NE(w.filesView(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return w.filesView()->ready(); }));
    // A pick in the table is held while the scan is discarded, so that widgets still keeping a
    // pointer to the old nodes would be found out.
    store->pick(child(*store->focus, "docs"), false);
    store->discardScan();
    EXPECT_TRUE(w.showsWelcome());
    EXPECT_EQ(w.filesView(), nullptr);
    // Lets events and timers that were pending at the discard run first; repaint() then draws at
    // once and does not wait for the event loop.
    spin(std::chrono::milliseconds(50));
    w.repaint(); // nothing left points into the discarded tree
}

TEST(FileRowsModelTest, ControlCharactersInNamesStayOnOneLine) {
    corvand::testing::TreeBuilder b("/r");
    b.folder(b.root(), "two\nlines");
    b.file(b.root(), "tab\there\r", 10);
    auto tree = b.finish();
    FileRowsModel model;
    const auto children = tree->root()->children();
    model.setRows(std::vector<FileNode*>(children.begin(), children.end()));
    model.sortBy("Name", true, nullptr);
    ASSERT_EQ(model.rowCount(), 2);
    for (int row = 0; row < 2; ++row) {
        // The text is built separately for display and tool tip and for the name and add columns,
        // so each combination is checked.
        for (int role : {int(Qt::DisplayRole), int(Qt::ToolTipRole)}) {
            for (int column : {int(FileRowsModel::name), int(FileRowsModel::add)}) {
                const QString text = model.index(row, column).data(role).toString();
                EXPECT_FALSE(text.contains('\n') || text.contains('\r') || text.contains('\t')) << text.toStdString();
            }
        }
    }
    // Control characters appear as a backslash and a letter, so the name stays readable on one
    // line. "tab" sorts before "two", which puts the file in row 0 ahead of the folder.
    EXPECT_EQ(model.index(0, FileRowsModel::name).data().toString(), "tab\\there\\r");
    EXPECT_EQ(model.index(1, FileRowsModel::name).data().toString(), "two\\nlines");
    EXPECT_EQ(model.index(0, FileRowsModel::add).data(Qt::ToolTipRole).toString(), "Add tab\\there\\r to cleanup");
}

TEST_F(ExploreWidgetTest, BackspaceAndEscapeGoUpInTheFilesList) {
    makeStore();
    show(sampleTree());
    store->mode.set(ChartMode::table);
    ExploreWorkspace& w = makeWorkspace();
    FilesView* files = w.filesView();
    ASSERT_NE(files, nullptr);
    FileNode* root = *store->focus;
    FileNode* docs = child(root, "docs");
    FileNode* deep = child(docs, "deep");

    store->drill(deep);
    // Waits after each change of folder, so that the next key meets a table that has caught up
    // with the new focus.
    ASSERT_TRUE(settle());
    key(files->table(), Qt::Key_Backspace);
    EXPECT_EQ(*store->focus, docs);
    ASSERT_TRUE(settle());

    // Escape first drops the selection, then goes up; at the scan root it does nothing more.
    store->selection.set(child(docs, "a.png"));
    // The first Escape uses itself up on the selection: the focus is still docs afterwards, and it
    // takes the second press to go up.
    key(files->table(), Qt::Key_Escape);
    EXPECT_EQ(*store->selection, nullptr);
    EXPECT_EQ(*store->focus, docs);
    key(files->table(), Qt::Key_Escape);
    EXPECT_EQ(*store->focus, root);
    ASSERT_TRUE(settle());
    // Both keys are tried at the scan's root, with no selection left for Escape to drop.
    key(files->table(), Qt::Key_Escape);
    key(files->table(), Qt::Key_Backspace);
    EXPECT_EQ(*store->focus, root);
}

TEST_F(ExploreWidgetTest, TheSelectionBarStagesPicksAndMatchingFilesOfARealScan) {
    AppStore& s = makeStore();
    const std::string root = makeTree("real", 2, 3);
    s.scanRoot(root);
    ASSERT_TRUE(waitForScan());
    SelectionBar bar(s, env, *s.focus);
    s.pick(child(*s.focus, "dir0"), false);
    ASSERT_TRUE(bar.addButton()->isEnabled());
    bar.addButton()->click();
    ASSERT_EQ(s.queue->size(), 1u);
    EXPECT_EQ((*s.queue)[0].path, root + "/dir0");
    EXPECT_EQ((*s.queue)[0].reason, "Selected in Explore");
    EXPECT_TRUE((*s.queue)[0].directoryReview.has_value());

    // With a filter, the idle bar adds the matching files of the focus folder (those outside dir0 are new).
    s.selection.set(nullptr);
    s.category.set(FileKind::document);
    ASSERT_TRUE(waitForScan());
    ASSERT_FALSE(bar.addMatchingButton()->isHidden());
    bar.addMatchingButton()->click();
    // dir0 is already in the queue and covers what lies inside it, so its documents are not added
    // again. Only the 3 outside it are new: 1 + 3 = 4.
    ASSERT_TRUE(waitUntil([&] { return s.queue->size() == 4; }));
    EXPECT_EQ((*s.queue)[1].reason, "Matches Document in real");
    // rfind() with position 0 tests for a prefix; the rest of the notice contains a size and is
    // left open here.
    EXPECT_EQ(s.banner->value().rfind("3 items added to Cleanup", 0), 0u) << **s.banner;
}

// "Add 7 matching files" where five may not be staged: the notice tells what was added and how many were refused and
// why, instead of hiding the refusals behind the added count.
TEST_F(ExploreWidgetTest, AddingMatchingFilesSaysHowManyWereRefusedAndWhy) {
    const std::filesystem::path root = folder / "mixed";
    // The program's own support folder lies inside the scan: its files are never candidates.
    configure = [root](AppStore::Options& options) { options.supportPath = (root / "support").string(); };
    std::filesystem::create_directories(root / "notes");
    std::filesystem::create_directories(root / "support");
    for (const char* name : {"a.txt", "b.txt"}) std::ofstream(root / "notes" / name) << std::string(300, 'n');
    for (int i = 0; i < 5; ++i) std::ofstream(root / "support" / ("kept" + std::to_string(i) + ".txt")) << "own";
    AppStore& s = makeStore();
    s.scanRoot(root.string());
    ASSERT_TRUE(waitForScan());
    s.category.set(FileKind::document);
    ASSERT_TRUE(waitForScan());
    SelectionBar bar(s, env, *s.focus);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    ASSERT_FALSE(bar.addMatchingButton()->isHidden());
    // The button counts the matches of the filter, 2 notes and 5 support files, before it is known
    // which may be staged. The refusals come to light only when the items are added.
    EXPECT_EQ(bar.addMatchingButton()->text(), "Add 7 matching files to Cleanup");
    QTest::mouseClick(bar.addMatchingButton(), Qt::LeftButton);
    // Waits for the 2 accepted files, not the 7 offered; waiting for 7 would run into the time
    // limit.
    ASSERT_TRUE(waitUntil([&] { return s.queue->size() == 2; }));
    ASSERT_TRUE(s.banner->has_value());
    EXPECT_EQ(**s.banner, "2 items added to Cleanup \u00B7 " + corvand::formatBytes(s.queueBytes()) +
                              " ready to review. 5 items can\u2019t be added. This is a system, account or Vellumin "
                              "location.");
    EXPECT_FALSE(*s.bannerTransient); // a refusal stays until read
}

// "Add 5 to Cleanup" on a selection: one notice says how many were added, how many were refused and why, and what
// was no longer there, instead of the last item's notice replacing all the others.
TEST_F(ExploreWidgetTest, AddingSeveralPicksSaysWhatWasAddedAndEveryRefusal) {
    const std::filesystem::path root = folder / "picks";
    configure = [root](AppStore::Options& options) { options.supportPath = (root / "support").string(); };
    for (const char* name : {"bin", "lib", "support"}) std::filesystem::create_directories(root / name);
    std::ofstream(root / "bin" / "tool") << std::string(300, 'b');
    std::ofstream(root / "lib" / "code") << std::string(300, 'l');
    std::ofstream(root / "gone.txt") << "soon removed";
    for (const char* name : {"own1", "own2"}) std::ofstream(root / "support" / name) << "own";
    AppStore& s = makeStore();
    s.scanRoot(root.string());
    ASSERT_TRUE(waitForScan());
    FileNode* support = child(*s.focus, "support");
    ASSERT_NE(support, nullptr);
    // Five picks with three outcomes: bin and lib can be staged, own1 and own2 lie in the support
    // folder and are refused, and gone.txt will have vanished. The first pick replaces, the others
    // add.
    s.pick(child(*s.focus, "bin"), false);
    s.pick(child(*s.focus, "lib"), true);
    s.pick(child(support, "own1"), true);
    s.pick(child(support, "own2"), true);
    s.pick(child(*s.focus, "gone.txt"), true);
    // Removed after the scan and the pick, so the tree still has a node for a file that is no
    // longer on disk.
    std::filesystem::remove(root / "gone.txt");
    SelectionBar bar(s, env, *s.focus);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    ASSERT_EQ(bar.addButton()->text(), "Add 5 to Cleanup");
    QTest::mouseClick(bar.addButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return s.queue->size() == 2; }));
    ASSERT_TRUE(s.banner->has_value());
    // The missing file is named by itself and counted neither among the 2 added nor among the 2
    // refused.
    EXPECT_EQ(**s.banner, "2 items added to Cleanup \u00B7 " + corvand::formatBytes(s.queueBytes()) +
                              " ready to review. 2 items can\u2019t be added. This is a system, account or Vellumin "
                              "location. gone.txt is no longer there, so it was taken off the list.");
    EXPECT_FALSE(*s.bannerTransient);
    for (const QueueItem& item : *s.queue) EXPECT_TRUE(item.directoryReview.has_value()) << item.path;
}

namespace {

// Gives Explore a plain scan sidebar of 250 and inspector of 300 points, so that only its middle column is under test.
void usePlainSidePanels(ExploreWorkspace& w) {
    w.setSidebarFactory([](QWidget* parent) {
        auto* sidebar = new QWidget(parent);
        sidebar->setFixedWidth(250);
        return sidebar;
    });
    w.setInspectorFactory([](QWidget* parent) {
        auto* inspector = new QWidget(parent);
        inspector->setFixedWidth(300);
        return inspector;
    });
}

} // namespace

// With a name filter the idle bar holds the hint, "Add N matching files to Cleanup", "Scan details" and "Show in
// Files" in one row. In the Explore screen of a 1440 × 900 window (the bar between a 250-wide scan sidebar and the
// 300-wide inspector), of the smallest 1040 × 700 window (no scan sidebar) and of a workspace 1024 wide, none of them
// runs under another: no two meet, each lies inside the bar, the buttons keep their whole width, and the hint's text
// stays inside its own rectangle.
TEST_F(ExploreWidgetTest, TheSelectionBarHintNeverRunsUnderItsButtons) {
    makeStore();
    corvand::testing::TreeBuilder b("/scan");
    // A four-digit match count makes the button's text long, which is what crowds the row.
    // other.bin does not match, so the filter has something to leave out.
    for (int i = 0; i < 1234; ++i) b.file(b.root(), "matching-" + std::to_string(i) + ".txt", 100 + i);
    b.file(b.root(), "other.bin", 5000);
    show(b.finish());
    store->search.set("matching");
    ASSERT_TRUE(settle());

    // The subtractions turn window sizes into the room left for the workspace: 1224, 824 and 1024
    // wide. The last is the tightest for the bar: 1024 still shows the sidebar, so with both side
    // panels open 1024 - 250 - 300 = 474 remain, less than at 824, where the sidebar is gone.
    for (const QSize size : {QSize(1440 - 216, 900 - 56), QSize(1040 - 216, 700 - 56), QSize(1024, 700 - 56)}) {
        workspace = std::make_unique<ExploreWorkspace>(*store, env);
        ExploreWorkspace& w = *workspace;
        usePlainSidePanels(w);
        w.setMapFactory([](QWidget* parent) { return new QWidget(parent); });
        w.resize(size);
        w.show();
        // Runs the pending layout and show events, so that the geometry read below is final.
        QApplication::processEvents();
        // The bar never forces the workspace wider than the window gives it.
        EXPECT_EQ(w.width(), size.width());
        EXPECT_EQ(w.sidebarVisible(), size.width() > 980);
        SelectionBar* bar = w.selectionBar();
        ASSERT_FALSE(bar->addMatchingButton()->isHidden());
        const std::string at = std::to_string(size.width()) + " wide, bar " + std::to_string(bar->width());
        const QWidget* parts[] = {bar->hint(), bar->addMatchingButton(), bar->scanDetailsButton(),
                                  bar->revealFocusButton()};
        // The button is always there; in the large window so is everything else.
        EXPECT_TRUE(parts[1]->isVisible()) << at;
        const bool large = size.width() > 1200;
        // The bar lies wholly inside the workspace.
        EXPECT_LE(bar->mapTo(&w, QPoint(bar->width(), 0)).x(), w.width()) << at;
        for (size_t i = 0; i < std::size(parts); ++i) {
            // Only at 1224 must everything be shown. At the two smaller sizes the hint and the
            // last two buttons may be hidden, and a hidden part is skipped because its geometry
            // says nothing.
            EXPECT_TRUE(parts[i]->isVisible() || !large) << at << ", part " << i;
            if (!parts[i]->isVisible()) continue;
            EXPECT_TRUE(bar->rect().contains(parts[i]->geometry())) << at << ", part " << i;
            // Part 0 is the hint, which may wrap and become narrower than its ideal width. The
            // buttons may not, or their text would be cut.
            if (i > 0) {
                EXPECT_GE(parts[i]->width(), parts[i]->sizeHint().width()) << at << ", part " << i;
            }
            for (size_t j = i + 1; j < std::size(parts); ++j)
                EXPECT_FALSE(parts[j]->isVisible() && parts[i]->geometry().intersects(parts[j]->geometry()))
                    << at << ", parts " << i << ", " << j;
        }
        // The hint's text fits its rectangle: one line no wider than it, or lines wrapped at its width no higher.
        const KitText* hint = bar->hint();
        if (!hint->isVisible()) continue;
        // A wrapped text is measured by height at its given width, an unwrapped one by its natural
        // width; either measure alone would miss a cut in the other form.
        if (hint->style().wrap) {
            EXPECT_LE(hint->heightForWidth(hint->width()), hint->height()) << at;
        } else {
            EXPECT_LE(hint->naturalWidth(), hint->width()) << at;
        }
    }
}

// A double click on a row's chevron goes in one level, even when the rows below the pointer changed after the first
// click; one on its "+" stages the row and goes nowhere.
TEST_F(ExploreWidgetTest, ADoubleClickOnARowButtonActsOnceAndNeverDrills) {
    struct Case {
        const char* what;
        int column;
        const char* focus;  // the focus folder's name afterwards
        size_t staged;      // items in the cleanup queue afterwards
    } cases[] = {
        {"chevron", FileRowsModel::name, "outer", 0},
        {"plus", FileRowsModel::add, "chain", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store.reset();
        workspace.reset();
        const auto root = folder / "chain";
        std::filesystem::remove_all(root);
        // Each folder holds a single folder, so after going in, another folder's row lies under
        // the same point. A second click that also acted would end in "inner" instead of "outer".
        std::filesystem::create_directories(root / "outer" / "inner" / "deepest");
        std::ofstream(root / "outer" / "inner" / "deepest" / "f.txt") << "content";
        AppStore& s = makeStore();
        s.scanRoot(root.string());
        ASSERT_TRUE(waitForScan());
        s.mode.set(ChartMode::table);
        FilesView* files = makeWorkspace().filesView();
        // Also waits for the one expected row, since the click position is worked out from row 0.
        ASSERT_TRUE(waitUntil([&] { return files->ready() && files->table()->rowsModel()->rowCount() == 1; }));
        FilesTable* table = files->table();
        const QRect cell = table->visualRect(table->rowsModel()->index(0, c.column));
        // The chevron sits near the right edge of the name cell, while the "+" is hit at the
        // centre of its own.
        const QPoint at = c.column == FileRowsModel::name ? QPoint(cell.right() - 8, cell.center().y()) : cell.center();

        // The first click acts; the table shows what it led to before the second click comes, as it does for a
        // person's double click.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        ASSERT_TRUE(waitUntil([&] { return files->ready(); }));
        QTest::mouseDClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseRelease(table->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        ASSERT_TRUE(waitUntil([&] { return files->ready(); }));
        // One level for the chevron and none for the "+", which in turn stages exactly one item
        // and not one for each click.
        EXPECT_EQ((*s.focus)->name(), c.focus);
        EXPECT_EQ(s.queue->size(), c.staged);
    }
}

TEST_F(ExploreWidgetTest, TheFilesCaptionShowsWholeBesideItsButtons) {
    makeStore();
    corvand::testing::TreeBuilder b("/scan");
    // Large and untouched since 2023: the old-and-large scope lists them and offers to add them all.
    for (int i = 0; i < 3; ++i) b.file(b.root(), "old-" + std::to_string(i) + ".iso", 50'000'000 + i);
    b.file(b.root(), "note.txt", 10);
    show(b.finish());
    store->mode.set(ChartMode::table);

    // Workspace widths of 1224, 1064 and 1024. All are over 980, so the sidebar stays and the
    // table gets only what the 250 and 300 wide panels leave, down to 474.
    for (const QSize size : {QSize(1440 - 216, 900 - 56), QSize(1280 - 216, 800 - 56), QSize(1024, 700 - 56)}) {
        workspace = std::make_unique<ExploreWorkspace>(*store, env);
        ExploreWorkspace& w = *workspace;
        usePlainSidePanels(w);
        w.resize(size);
        w.show();
        FilesView* files = w.filesView();
        ASSERT_NE(files, nullptr);
        const std::string at = std::to_string(size.width()) + " wide";
        // Scope 1 lists the largest files and scope 3 the old and large ones. Only the latter has
        // the "add all" button, so the caption is tried both with that neighbour and without it.
        for (int scope : {1, 3}) {
            files->scopePicker()->choose(scope);
            ASSERT_TRUE(waitUntil([&] { return files->ready(); })) << at;
            // ready() tells that the rows are there; the layout for the new caption and buttons
            // still needs its events to run.
            QApplication::processEvents();
            const KitText* caption = files->captionLabel();
            const std::string where = at + ", scope " + std::to_string(scope) + ": " + caption->text().toStdString();
            ASSERT_FALSE(caption->text().isEmpty()) << where;
            EXPECT_EQ(files->addAllButton()->isVisible(), scope == 3) << where;
            // Shown, at least its longest word wide, and not under the buttons beside it.
            ASSERT_TRUE(caption->isVisible()) << where;
            // Wrapping breaks between words, so a caption narrower than its longest word would cut
            // it. The width is rounded down because widget widths are whole numbers and text
            // widths are not.
            const QFontMetricsF metrics(caption->style().font());
            double longestWord = 0;
            for (const QString& word : caption->text().split(' ', Qt::SkipEmptyParts))
                longestWord = std::max(longestWord, metrics.horizontalAdvance(word));
            EXPECT_GE(caption->width(), std::floor(longestWord)) << where;
            // The two buttons are cast to one pointer type so that a single list can hold them. A
            // hidden button may keep an old geometry, so it does not count as an overlap.
            for (const QWidget* other : {static_cast<const QWidget*>(files->addAllButton()),
                                         static_cast<const QWidget*>(files->exportButton())})
                EXPECT_FALSE(other->isVisible() && caption->geometry().intersects(other->geometry())) << where;
            // The whole text: on one line no wider than the caption, or wrapped at its width and no higher than it.
            if (caption->style().wrap) {
                EXPECT_LE(caption->heightForWidth(caption->width()), caption->height()) << where;
                // A line limit could let the height fit by cutting text off, so the height check
                // above means something only without one.
                EXPECT_EQ(caption->style().maxLines, 0) << where;
            } else {
                EXPECT_LE(caption->naturalWidth(), caption->width()) << where;
            }
        }
    }
}

TEST_F(ExploreWidgetTest, ExportCsvOpensItsMenuAndDrawsNoMenuArrow) {
    makeStore();
    show(sampleTree());
    store->mode.set(ChartMode::table);
    FilesView* files = makeWorkspace().filesView();
    ASSERT_NE(files, nullptr);
    ASSERT_TRUE(waitUntil([&] { return files->ready(); }));
    QToolButton* button = files->exportButton();
    ASSERT_TRUE(button->isVisible());
    ASSERT_TRUE(button->isEnabled());

    // Records what the button asks to have drawn. drewButton guards the two checks after it, which
    // would also pass if nothing had been drawn at all.
    const DrawnButton drawn = drawnButton(*button);
    EXPECT_TRUE(drawn.drewButton);
    EXPECT_FALSE(drawn.menuFeature);
    EXPECT_FALSE(drawn.arrow);

    // A click opens the menu of the two exports.
    EXPECT_EQ(menuOpenedBy(*button), (QStringList{"These Rows", "Everything Below This Folder"}));
}
