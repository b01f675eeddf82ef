// The Explore workspace inside the real main-window shell, at the size of a small laptop screen (1280 × 800): what
// lies where once the banner, the selection bar and the cleanup bar all show.

#include <QAbstractScrollArea>
#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QTest>

#include <set>

#include <gtest/gtest.h>

#include "cleanup/CleanupBar.h"
#include "inspector/InspectorView.h"
#include "kit/Buttons.h"
#include "kit/KitEnvironment.h"
#include "scan/ScanViews.h"
#include "screens/explore/ExploreWidgets.h"
#include "screens/explore/ExploreWorkspace.h"
#include "screens/explore/FilesView.h"
#include "kit/KitText.h"
#include "screens/explore/SelectionBar.h"
#include "screens/explore/tests/ExploreFixture.h"
#include "shell/NoticeBanner.h"
#include "shell/WorkspaceShell.h"
#include "shell/tests/ManualClock.h"

using namespace vellumin;
using namespace vellumin::testing;

namespace {

class ExploreLayoutTest : public ExploreTest {
protected:
    void TearDown() override {
        shell.reset();
        ExploreTest::TearDown();
    }

    // The shell with the Explore screen as the application wires it (scan sidebar, inspector, the map left out) and
    // the real cleanup bar, sized as the window's content at 1280 × 800.
    WorkspaceShell& makeShell(QSize size = QSize(1280, 800), std::unique_ptr<BannerClock> clock = nullptr) {
        hooks.screens[static_cast<size_t>(Workspace::explore)] = [](AppStore& s, KitEnvironment& e, QWidget* parent) {
            auto* explore = new ExploreWorkspace(s, e, parent);
            explore->setSidebarFactory([&s, &e](QWidget* p) { return new ExploreScanSidebar(s, e, p); });
            explore->setInspectorFactory([&s, &e](QWidget* p) { return new InspectorView(s, e, p); });
            return static_cast<QWidget*>(explore);
        };
        hooks.cleanupBar = [](AppStore& s, KitEnvironment& e, QWidget* parent) {
            return static_cast<QWidget*>(new CleanupBar(s, e, parent));
        };
        store->navigate(Workspace::explore);
        shell = std::make_unique<WorkspaceShell>(*store, env, hooks, std::move(clock));
        shell->resize(size);
        shell->show();
        QApplication::processEvents();
        return *shell;
    }

    ExploreWorkspace* explore() const { return dynamic_cast<ExploreWorkspace*>(shell->currentScreen()); }

    // A new store with a scanned folder of 40 files in focus, shown as the Files table with the scan sidebar and the
    // inspector open; null when the scan or the drill did not end.
    AppStore* storeWithFortyRows(const std::string& tree) {
        shell.reset();
        AppStore& s = makeStore();
        s.scanRoot(makeTree(tree, 1, 40));
        if (!waitForScan()) return nullptr;
        s.drill(child(*s.focus, "dir0"));
        if (!settle()) return nullptr;
        s.mode.set(corvand::ChartMode::table);
        s.inspector.set(true);
        s.scanSidebar.set(true);
        return &s;
    }

    // A widget's rectangle in the shell's coordinates.
    QRect inShell(const QWidget* widget) const { return QRect(widget->mapTo(shell.get(), QPoint(0, 0)), widget->size()); }

    // The banner's card (its widget less the shadow margin) in the shell's coordinates.
    QRect bannerCard() const {
        const int margin = shell->banner()->shadowMargin();
        return inShell(shell->banner()).adjusted(margin, margin, -margin, -margin);
    }

    KitEnvironment env{KitAssets::forApplication()};
    ShellHooks hooks;
    std::unique_ptr<WorkspaceShell> shell;
};

} // namespace

// A lasting banner of several lines with one item picked, then with that item staged (the cleanup bar shows too):
// the banner lies over none of the selection bar, the screen above it or the cleanup bar, and a click on the
// selection bar's buttons reaches them.
TEST_F(ExploreLayoutTest, TheBannerNeverCoversTheSelectionBarOrTheCleanupBar) {
    AppStore& s = makeStore();
    s.scanRoot(makeTree("real", 2, 3)); // on disk: staging checks the files
    ASSERT_TRUE(waitForScan());
    s.drill(child(*s.focus, "dir0"));
    ASSERT_TRUE(settle());
    WorkspaceShell& w = makeShell();
    ASSERT_NE(explore(), nullptr);
    s.pick(child(*s.focus, "file0.txt"), false);
    store->notify("Some items could not be read. The scan went on without them; open the report to see which "
                  "folders were skipped and why, then scan again once you have access.",
                  false);
    ASSERT_TRUE(waitUntil([&] { return w.banner()->isVisible() && !w.bannerMoving(); }));
    QApplication::processEvents();

    SelectionBar* bar = explore()->selectionBar();
    const auto check = [&](const char* when) {
        const QRect card = bannerCard();
        EXPECT_FALSE(card.intersects(inShell(bar))) << when;
        EXPECT_FALSE(card.intersects(inShell(w.currentScreen()))) << when;
        if (w.cleanupBar()) {
            EXPECT_FALSE(card.intersects(inShell(w.cleanupBar()))) << when;
        }
        // The card lies inside the window.
        EXPECT_TRUE(w.rect().contains(card)) << when;
        // What the pointer finds at the middle of each button is that button.
        for (QWidget* button : {static_cast<QWidget*>(bar->addButton()), static_cast<QWidget*>(bar->revealButton()),
                                static_cast<QWidget*>(bar->clearButton())}) {
            ASSERT_TRUE(button->isVisible()) << when;
            const QPoint middle = button->mapTo(&w, button->rect().center());
            QWidget* hit = w.childAt(middle);
            EXPECT_TRUE(hit == button || button->isAncestorOf(hit)) << when;
        }
    };
    check("picked");

    QTest::mouseClick(bar->addButton(), Qt::LeftButton);
    ASSERT_EQ(store->queue->size(), 1u);
    ASSERT_NE(w.cleanupBar(), nullptr);
    ASSERT_TRUE(w.banner()->isVisible());
    QApplication::processEvents();
    check("queued");
}


// With every part of the screen showing (scan sidebar, Files table, inspector, selection, queue and banner), each
// content scrolls in one place: no scroll area that can scroll up and down lies inside another that can.
TEST_F(ExploreLayoutTest, NoScrollAreaLiesInsideAnotherScrollingTheSameWay) {
    AppStore& s = makeStore();
    s.recents.set({"/scan", "/home/someone", "/srv/media"});
    show(sampleTree());
    s.mode.set(corvand::ChartMode::table);
    WorkspaceShell& w = makeShell();
    ASSERT_NE(explore(), nullptr);
    s.pick(child(*s.focus, "docs"), false);
    s.queue.set({QueueItem{"/scan/note.txt"}});
    s.notify("Path copied", false);
    ASSERT_TRUE(waitUntil([&] { return w.banner()->isVisible() && !w.bannerMoving(); }));
    // Every scroll area can scroll up and down (by wheel or keys, with a bar or not), but a table's column header.
    const auto scrollsUpAndDown = [](const QAbstractScrollArea* area) {
        const auto* header = qobject_cast<const QHeaderView*>(area);
        return !header || header->orientation() == Qt::Vertical;
    };
    int scrolling = 0;
    for (QAbstractScrollArea* area : w.findChildren<QAbstractScrollArea*>()) {
        if (!area->isVisible() || !scrollsUpAndDown(area)) continue;
        ++scrolling;
        for (QWidget* up = area->parentWidget(); up; up = up->parentWidget()) {
            const auto* outer = qobject_cast<QAbstractScrollArea*>(up);
            EXPECT_FALSE(outer && scrollsUpAndDown(outer))
                << area->metaObject()->className() << " inside " << outer->metaObject()->className();
        }
    }
    EXPECT_GE(scrolling, 3); // the scan sidebar, the table and the inspector were all looked at
}

// The cleanup bar takes some height from the screen. Neither it nor a banner puts a scroll bar into Explore: a side
// panel that no longer fits shows a sign at its bottom edge instead, and that sign takes it to its last part. The
// Files table, the screen's main list, has no more rows than fit and shows no bar either.
TEST_F(ExploreLayoutTest, TheCleanupBarPutsNoScrollBarIntoExplore) {
    AppStore& s = makeStore();
    s.recents.set({"/scan", "/home/someone", "/srv/media"});
    show(sampleTree());
    s.mode.set(corvand::ChartMode::table);
    WorkspaceShell& w = makeShell();
    ASSERT_NE(explore(), nullptr);
    QApplication::processEvents();
    const auto barsShown = [&] {
        std::vector<std::string> shown;
        for (QAbstractScrollArea* area : explore()->findChildren<QAbstractScrollArea*>())
            if (area->isVisible() && area->verticalScrollBar()->isVisible())
                shown.push_back(area->metaObject()->className());
        return shown;
    };
    EXPECT_EQ(barsShown(), std::vector<std::string>());

    s.queue.set({QueueItem{"/scan/note.txt"}});
    s.notify("Path copied", false);
    ASSERT_TRUE(waitUntil([&] { return w.banner()->isVisible() && !w.bannerMoving(); }));
    QApplication::processEvents();
    ASSERT_NE(w.cleanupBar(), nullptr);
    EXPECT_EQ(barsShown(), std::vector<std::string>());

    // The inspector is too short for all it holds now: its bottom edge says so, and clicking there scrolls to its end.
    InspectorView* inspector = nullptr;
    for (QAbstractScrollArea* area : explore()->findChildren<QAbstractScrollArea*>())
        if (auto* view = dynamic_cast<InspectorView*>(area)) inspector = view;
    ASSERT_NE(inspector, nullptr);
    QScrollBar* position = inspector->verticalScrollBar();
    ASSERT_GT(position->maximum(), 0);
    auto* more = inspector->findChild<QAbstractButton*>(QStringLiteral("panel-more-below"));
    ASSERT_NE(more, nullptr);
    EXPECT_TRUE(more->isVisible());
    for (int click = 0; click < 10 && more->isVisible(); ++click) QTest::mouseClick(more, Qt::LeftButton);
    EXPECT_EQ(position->value(), position->maximum());
    EXPECT_FALSE(more->isVisible());
}

// Explore › Files at 1280 × 800 with the scan sidebar and the inspector, in "Largest Files" over 555 files: the scope
// picker keeps its whole titles, the caption "The 500 largest of 555 files" stays on one line, and with a banner and
// the cleanup bar showing the table still has room for a useful number of rows.
TEST_F(ExploreLayoutTest, TheFilesBarAndTableFitASmallLaptopScreen) {
    AppStore& s = makeStore();
    s.recents.set({"/scan", "/home/someone", "/srv/media"});
    corvand::testing::TreeBuilder b("/scan");
    for (int d = 0; d < 5; ++d) {
        auto* folder = b.folder(b.root(), "folder " + std::to_string(d));
        for (int f = 0; f < 111; ++f) b.file(folder, "file " + std::to_string(f) + ".bin", 1000 + d * 1000 + f);
    }
    show(b.finish());
    s.mode.set(corvand::ChartMode::table);
    s.inspector.set(true);
    s.scanSidebar.set(true);
    WorkspaceShell& w = makeShell();
    ASSERT_NE(explore(), nullptr);
    FilesView* files = explore()->filesView();
    ASSERT_NE(files, nullptr);
    files->scopePicker()->choose(1); // Largest Files
    ASSERT_TRUE(waitUntil([&] { return files->ready(); }));
    s.queue.set({QueueItem{"/scan/folder 0/file 0.bin"}});
    s.notify("Path copied", false);
    ASSERT_TRUE(waitUntil([&] { return w.banner()->isVisible() && !w.bannerMoving(); }));
    QApplication::processEvents();
    ASSERT_NE(w.cleanupBar(), nullptr);

    EXPECT_EQ(files->caption().toStdString(), "The 500 largest of 555 files");
    Segmented* scopes = files->scopePicker();
    EXPECT_GE(scopes->width(), scopes->sizeHint().width()) << "the scope titles are cut";
    const KitText* caption = files->captionLabel();
    EXPECT_LE(caption->naturalWidth(), caption->width() + 0.5) << "the caption wraps";
    EXPECT_TRUE(inShell(files).contains(inShell(scopes)));
    EXPECT_TRUE(inShell(files).contains(inShell(caption)));
    // Rows of the table that show whole, with everything else on the screen (rows of this scope carry a location
    // line, so they are taller than the default).
    FilesTable* table = files->table();
    int rows = 0;
    for (int row = 0; row < table->model()->rowCount(); ++row)
        if (table->rowViewportPosition(row) >= 0 &&
            table->rowViewportPosition(row) + table->rowHeight(row) <= table->viewport()->height())
            ++rows;
    EXPECT_GE(rows, 6) << "table " << table->viewport()->height() << " high, rows " << table->rowHeight(0)
                       << " high; Files " << files->height() << " at " << inShell(files).top() << ", banner card "
                       << bannerCard().height() << ", cleanup bar " << w.cleanupBar()->height() << ", selection bar "
                       << explore()->selectionBar()->height() << " shown " << explore()->selectionBar()->isVisible();
    // The header closes up only on a shorter screen: the banner and the cleanup bar come and go below the screen.
    EXPECT_FALSE(explore()->compactHeader());

    // At 1440 × 900 the titles and the caption are whole too, and the header keeps its full spacing.
    s.queue.set({});
    s.banner.set(std::nullopt);
    w.resize(1440, 900);
    ASSERT_TRUE(waitUntil([&] { return !w.cleanupBar() && !w.banner()->isVisible() && !w.bannerMoving(); }));
    QApplication::processEvents();
    EXPECT_GE(scopes->width(), scopes->sizeHint().width());
    EXPECT_LE(caption->naturalWidth(), caption->width() + 0.5);
    EXPECT_FALSE(explore()->compactHeader());
}

namespace {

// Whether the table shows `row` whole.
bool wholeInView(const FilesTable& table, int row) {
    const int top = table.rowViewportPosition(row);
    return row >= 0 && top >= 0 && top + table.rowHeight(row) <= table.viewport()->height();
}

int wholeRows(const FilesTable& table) {
    int rows = 0;
    for (int row = 0; row < table.model()->rowCount(); ++row) rows += wholeInView(table, row) ? 1 : 0;
    return rows;
}

int lastWholeRow(const FilesTable& table) {
    int last = -1;
    for (int row = 0; row < table.model()->rowCount(); ++row)
        if (wholeInView(table, row)) last = row;
    return last;
}

// The middle of a row's cell in the given column, in the viewport's coordinates.
QPoint cellMiddle(const FilesTable& table, int row, int column) {
    return table.visualRect(table.model()->index(row, column)).center();
}

} // namespace

// Explore › Files on a small laptop's screen and a larger one, with a row picked, then added to the cleanup through the
// selection bar (a notice and the cleanup bar come): the picked row stays wholly in view, at least six rows show whole,
// and the view options button shares the mode tiles' line instead of keeping a line of its own.
TEST_F(ExploreLayoutTest, ThePickedRowStaysWhollyInViewWithSixRowsAround) {
    for (const QSize size : {QSize(1280, 800), QSize(1440, 900)}) {
        const std::string when = std::to_string(size.width()) + "x" + std::to_string(size.height());
        AppStore* made = storeWithFortyRows("rows" + std::to_string(size.width()));
        ASSERT_NE(made, nullptr) << when;
        AppStore& s = *made;
        WorkspaceShell& w = makeShell(size);
        ASSERT_NE(explore(), nullptr);
        FilesView* files = explore()->filesView();
        ASSERT_NE(files, nullptr);
        ASSERT_TRUE(waitUntil([&] { return files->ready() && files->contentIndex() == 2; })) << when;
        QApplication::processEvents();
        FilesTable* table = files->table();

        // The view options button sits on the mode tiles' line.
        const QRect tile = inShell(explore()->modeTile(0));
        const QRect options = inShell(explore()->optionsButton());
        EXPECT_TRUE(options.center().y() >= tile.top() && options.center().y() <= tile.bottom())
            << when << ": options at " << options.y() << ", tiles " << tile.top() << "…" << tile.bottom();
        EXPECT_FALSE(explore()->compactHeader()) << when;

        // The lowest row shown whole is picked by a click, then added through the selection bar.
        const int picked = lastWholeRow(*table);
        ASSERT_GE(picked, 0) << when;
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cellMiddle(*table, picked, FileRowsModel::name));
        ASSERT_EQ(table->rowsModel()->rowOf(*s.selection), picked) << when;
        QTest::mouseClick(explore()->selectionBar()->addButton(), Qt::LeftButton);
        ASSERT_EQ(s.queue->size(), 1u) << when;
        ASSERT_TRUE(waitUntil([&] { return w.banner()->isVisible() && !w.bannerMoving() && w.cleanupBar(); })) << when;
        QApplication::processEvents();
        EXPECT_TRUE(wholeInView(*table, table->rowsModel()->rowOf(*s.selection)))
            << when << ": row " << picked << " at " << table->rowViewportPosition(picked) << ", "
            << table->rowHeight(picked) << " high, in a table " << table->viewport()->height() << " high";
        EXPECT_GE(wholeRows(*table), 6) << when << ": table " << table->viewport()->height() << " high, rows "
                                         << table->rowHeight(0) << " high";
        EXPECT_FALSE(explore()->compactHeader()) << when;
    }
}

// Three clicks on "+" of three rows in turn, each where its row was before anything was added: each notice and the
// cleanup bar that the first one brings come below the screen, so every click lands on the row it was aimed at, and
// the rows stay where they are when the notice goes. At the two usual sizes and at the heights between, where the
// room a notice and the cleanup bar take could cross the height below which the header closes up.
TEST_F(ExploreLayoutTest, TheRowUnderThePointerStaysWhenANoticeComesAndGoes) {
    std::vector<QSize> sizes{QSize(1280, 800), QSize(1440, 900)};
    for (int height = 760; height <= 900; height += 20) sizes.push_back(QSize(1280, height));
    for (const QSize size : sizes) {
        const std::string when = std::to_string(size.width()) + "x" + std::to_string(size.height());
        AppStore* made =
            storeWithFortyRows("plus" + std::to_string(size.width()) + "x" + std::to_string(size.height()));
        ASSERT_NE(made, nullptr) << when;
        AppStore& s = *made;
        WorkspaceShell& w = makeShell(size);
        ASSERT_NE(explore(), nullptr);
        FilesView* files = explore()->filesView();
        ASSERT_NE(files, nullptr);
        ASSERT_TRUE(waitUntil([&] { return files->ready() && files->contentIndex() == 2; })) << when;
        QApplication::processEvents();
        FilesTable* table = files->table();
        const auto nodeAt = [&](QPoint point) {
            const QModelIndex index = table->indexAt(point);
            auto* node = static_cast<corvand::FileNode*>(index.data(FileRowsModel::NodeRole).value<void*>());
            return node ? node->path() : std::string("(none)");
        };
        // Rows from the middle of the table down, where a notice below the screen could move them.
        const int first = wholeRows(*table) / 2;
        std::vector<QPoint> aims;
        std::vector<std::string> aimed;
        for (int k = 0; k < 3; ++k) {
            aims.push_back(cellMiddle(*table, first + k, FileRowsModel::add));
            aimed.push_back(nodeAt(aims.back()));
        }
        for (int k = 0; k < 3; ++k) {
            QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, aims[static_cast<size_t>(k)]);
            ASSERT_TRUE(waitUntil([&] { return w.banner()->isVisible() && !w.bannerMoving() && w.cleanupBar(); }))
                << when;
            QApplication::processEvents();
            ASSERT_EQ(s.queue->size(), static_cast<size_t>(k + 1)) << when;
            EXPECT_EQ(s.queue->back().path, aimed[static_cast<size_t>(k)]) << when << ", click " << k;
            for (size_t a = 0; a < aims.size(); ++a)
                EXPECT_EQ(nodeAt(aims[a]), aimed[a]) << when << ", after click " << k << ", aim " << a;
        }
        // The notice goes; the rows stay.
        s.banner.set(std::nullopt);
        ASSERT_TRUE(waitUntil([&] { return !w.banner()->isVisible() && !w.bannerMoving(); })) << when;
        QApplication::processEvents();
        for (size_t a = 0; a < aims.size(); ++a) EXPECT_EQ(nodeAt(aims[a]), aimed[a]) << when << ", notice gone";
        // And when a notice comes back.
        s.notify("Path copied", true);
        ASSERT_TRUE(waitUntil([&] { return w.banner()->isVisible() && !w.bannerMoving(); })) << when;
        QApplication::processEvents();
        for (size_t a = 0; a < aims.size(); ++a) EXPECT_EQ(nodeAt(aims[a]), aimed[a]) << when << ", notice back";
    }
}

namespace {

// The path of the row at `point` of the table's viewport, or "(none)".
std::string pathAt(const FilesTable& table, QPoint point) {
    const QModelIndex index = table.indexAt(point);
    auto* node = static_cast<corvand::FileNode*>(index.data(FileRowsModel::NodeRole).value<void*>());
    return node ? node->path() : std::string("(none)");
}

// A click where the pointer is, given in `widget`'s coordinates: it goes to whatever the window shows there, as a
// real click would, not to `widget` itself.
void clickWhere(QWidget* widget, QPoint point) {
    QWidget* window = widget->window();
    const QPoint inWindow = widget->mapTo(window, point);
    QWidget* target = window->childAt(inWindow);
    if (!target) target = window;
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(window, inWindow));
}

} // namespace

// "+" on the lowest whole row, and at once "+" on the row above it, where the pointer finds it before anything was
// added: the notice and the cleanup bar the first click brings take no height from the table, so the second click
// stages the second row, and neither of them covers any part of the table. At a small laptop's size and the default
// one; at the small one also with a filter showing its chips, where the rows left with a notice and the bar are
// counted.
TEST_F(ExploreLayoutTest, ANoticeAndTheCleanupBarLeaveEveryRowOfTheTableWhereItWas) {
    struct Case {
        QSize size;
        bool filtered;
    };
    for (const Case c : {Case{QSize(1440, 900), false}, Case{QSize(1280, 800), false}, Case{QSize(1280, 800), true}}) {
        const std::string when = std::to_string(c.size.width()) + "x" + std::to_string(c.size.height()) +
                                 (c.filtered ? " filtered" : "");
        AppStore* made = storeWithFortyRows("above" + std::to_string(c.size.width()) + (c.filtered ? "f" : ""));
        ASSERT_NE(made, nullptr) << when;
        AppStore& s = *made;
        if (c.filtered) {
            s.search.set("file");
            ASSERT_TRUE(settle());
        }
        WorkspaceShell& w = makeShell(c.size);
        ASSERT_NE(explore(), nullptr);
        FilesView* files = explore()->filesView();
        ASSERT_NE(files, nullptr);
        ASSERT_TRUE(waitUntil([&] { return files->ready() && files->contentIndex() == 2; })) << when;
        QApplication::processEvents();
        FilesTable* table = files->table();
        ASSERT_GE(wholeRows(*table), 2) << when;
        const QRect tableBefore = inShell(table->viewport());

        const int lowest = lastWholeRow(*table);
        const QPoint first = cellMiddle(*table, lowest, FileRowsModel::add);
        const QPoint above = cellMiddle(*table, lowest - 1, FileRowsModel::add);
        const std::string firstPath = pathAt(*table, first), abovePath = pathAt(*table, above);
        clickWhere(table->viewport(), first);
        ASSERT_EQ(s.queue->size(), 1u) << when;
        ASSERT_TRUE(waitUntil([&] { return w.banner()->isVisible() && !w.bannerMoving() && w.cleanupBar(); })) << when;
        QApplication::processEvents();
        // What lies under the pointer's second aim is still the row above, and the click stages it.
        EXPECT_EQ(w.childAt(table->viewport()->mapTo(&w, above)), table->viewport()) << when;
        clickWhere(table->viewport(), above);
        ASSERT_EQ(s.queue->size(), 2u) << when << ": the second click staged nothing";
        std::set<std::string> queued;
        for (const QueueItem& item : *s.queue) queued.insert(item.path);
        EXPECT_EQ(queued, (std::set<std::string>{firstPath, abovePath})) << when;

        // The table kept its place and size, and neither the notice nor the bar lies over any of it.
        EXPECT_EQ(inShell(table->viewport()), tableBefore) << when;
        EXPECT_FALSE(bannerCard().intersects(tableBefore)) << when;
        EXPECT_FALSE(inShell(w.cleanupBar()).intersects(tableBefore)) << when;
        EXPECT_FALSE(bannerCard().intersects(inShell(w.currentScreen()))) << when;
        EXPECT_FALSE(inShell(w.cleanupBar()).intersects(inShell(w.currentScreen()))) << when;
        if (c.size == QSize(1280, 800)) {
            EXPECT_GE(wholeRows(*table), 7) << when << ": table " << table->viewport()->height() << " high, rows "
                                             << table->rowHeight(0) << " high";
        }
    }
}

// A transient notice (the inspector's Copy Path) while the pointer rests on the inspector's "Add to Cleanup": when the
// notice leaves by itself, the button is where it was and still under the pointer, so a click meant for it is not
// taken by anything else, and a click meant for the notice's dismiss button never lands on it.
TEST_F(ExploreLayoutTest, TheInspectorsButtonsStayPutWhenATransientNoticeLeaves) {
    for (const QSize size : {QSize(1280, 800), QSize(1440, 900)}) {
        const std::string when = std::to_string(size.width()) + "x" + std::to_string(size.height());
        shell.reset();
        AppStore& s = makeStore();
        show(sampleTree());
        s.mode.set(corvand::ChartMode::table);
        s.inspector.set(true);
        s.pick(child(*s.focus, "docs"), false);
        auto clock = std::make_shared<ManualClock::State>();
        WorkspaceShell& w = makeShell(size, std::make_unique<ManualClock>(clock));
        ASSERT_NE(explore(), nullptr);
        QApplication::processEvents();
        const auto button = [&](const QString& text) -> QAbstractButton* {
            for (QAbstractButton* b : w.findChildren<QAbstractButton*>())
                if (b->text() == text && b->isVisible() && dynamic_cast<InspectorView*>(b->parentWidget()->parentWidget()))
                    return b;
            return nullptr;
        };
        QAbstractButton* copy = button("Copy Path");
        QAbstractButton* add = button("Add to Cleanup");
        ASSERT_NE(copy, nullptr) << when;
        ASSERT_NE(add, nullptr) << when;
        QTest::mouseClick(copy, Qt::LeftButton);
        ASSERT_TRUE(s.banner->has_value()) << when;
        ASSERT_TRUE(*s.bannerTransient) << when;
        ASSERT_TRUE(waitUntil([&] { return w.banner()->isVisible() && !w.bannerMoving(); })) << when;
        QApplication::processEvents();

        const QPoint rest = add->mapToGlobal(add->rect().center());
        const QPoint dismiss = w.banner()->dismissButton()->mapToGlobal(w.banner()->dismissButton()->rect().center());
        QTest::mouseMove(add, add->rect().center());
        ManualClock::advance(*clock, std::chrono::milliseconds(4000));
        ASSERT_FALSE(s.banner->has_value()) << when;
        ASSERT_TRUE(waitUntil([&] { return !w.banner()->isVisible() && !w.bannerMoving(); })) << when;
        QApplication::processEvents();
        EXPECT_EQ(add->mapToGlobal(add->rect().center()), rest) << when;
        QWidget* found = w.childAt(w.mapFromGlobal(rest));
        EXPECT_TRUE(found == add || add->isAncestorOf(found)) << when;
        // Where the notice's dismiss button was, there is nothing of the inspector now.
        QWidget* underDismiss = w.childAt(w.mapFromGlobal(dismiss));
        EXPECT_FALSE(underDismiss == add || add->isAncestorOf(underDismiss)) << when;
        const int queued = static_cast<int>(s.queue->size());
        clickWhere(&w, w.mapFromGlobal(dismiss));
        EXPECT_EQ(static_cast<int>(s.queue->size()), queued) << when << ": a click at the notice's place staged something";
    }
}
