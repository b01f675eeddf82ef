// The main window with the real screens, driven by the keyboard: Return acts on the focused control, and a screen's
// default button takes it only when the focus is on nothing that handles Return.

#include <algorithm>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "diskmap/DiskMapView.h"
#include "explore/ExploreWidgets.h"
#include "explore/ExploreWorkspace.h"
#include "explore/FilesView.h"
#include "junk/JunkReport.h"
#include "kit/Buttons.h"
#include "kit/KitEnvironment.h"
#include "screens/onboarding/IntroductionView.h"
#include "screens/overview/OverviewScreen.h"
#include "shell/MainWindow.h"
#include "shell/NavigationSidebar.h"
#include "shell/NoticeBanner.h"
#include "shell/ShellGeometry.h"
#include "shell/ShellHooks.h"
#include "testing/FocusRings.h"
#include "viewmodel/tests/StoreFixture.h"

using namespace vellumin;
using namespace vellumin::testing;

namespace {

void settle() {
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
}

NavigationSidebar* sidebarOf(QWidget& window) {
    for (QWidget* w : window.findChildren<QWidget*>())
        if (auto* found = dynamic_cast<NavigationSidebar*>(w)) return found;
    return nullptr;
}

// The default button the shown screen has; its own action is cut off so that pressing it only counts.
QAbstractButton* shownDefault(QWidget& window) {
    for (QAbstractButton* b : window.findChildren<QAbstractButton*>())
        if (isDefaultButton(*b) && b->isVisible()) {
            QObject::disconnect(b, &QAbstractButton::clicked, nullptr, nullptr);
            return b;
        }
    return nullptr;
}

class WindowKeyboardTest : public StoreTest {};

} // namespace

TEST_F(WindowKeyboardTest, ReturnGoesToTheFocusedControlAndTheDefaultButtonOnlyTakesWhatIsLeft) {
    AppStore& s = makeStore(R"({"completedIntroduction": true})");
    MainWindow window(s, applicationHooks(), std::make_shared<KitEnvironment>(std::make_shared<KitAssets>(QString())));
    window.resize(shell::kDefaultWindowWidth, shell::kDefaultWindowHeight);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    NavigationSidebar* sidebar = sidebarOf(window);
    ASSERT_NE(sidebar, nullptr);

    // (Apps starts measuring when first shown; its hero comes back only afterwards.)
    const Workspace withDefault[] = {Workspace::overview, Workspace::explore, Workspace::clean, Workspace::largeFiles,
                                     Workspace::similar};
    for (Workspace workspace : withDefault) {
        const std::string what(rawValue(workspace));
        s.navigate(workspace);
        settle();
        QAbstractButton* hero = shownDefault(window);
        ASSERT_NE(hero, nullptr) << what;
        ASSERT_TRUE(hero->isEnabled()) << what;
        QSignalSpy pressed(hero, &QAbstractButton::clicked);

        // Focus on nothing that handles Return: the default button.
        window.setFocus(Qt::OtherFocusReason);
        QTest::keyClick(&window, Qt::Key_Return);
        EXPECT_EQ(pressed.count(), 1) << what;

        // Focus on the hero itself: pressed once, not twice.
        hero->setFocus(Qt::TabFocusReason);
        QTest::keyClick(hero, Qt::Key_Return);
        EXPECT_EQ(pressed.count(), 2) << what;

        // Focus on a sidebar row: that row's workspace opens, the screen's action does not start.
        SidebarRow* row = sidebar->row(Workspace::snapshots);
        row->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), row) << what;
        QTest::keyClick(row, Qt::Key_Enter);
        EXPECT_EQ(s.workspace(), Workspace::snapshots) << what;
        EXPECT_EQ(pressed.count(), 2) << what;
    }

    // On Overview, Return on a card of "More ways to make room" opens its workspace, and a result card's button
    // acts rather than the Smart Scan.
    s.navigate(Workspace::overview);
    settle();
    QAbstractButton* smartScan = shownDefault(window);
    ASSERT_NE(smartScan, nullptr);
    QSignalSpy pressed(smartScan, &QAbstractButton::clicked);
    QAbstractButton* duplicatesCard = nullptr;
    for (QWidget* w : window.findChildren<QWidget*>())
        if (auto* overview = dynamic_cast<OverviewScreen*>(w); overview && overview->isVisible())
            duplicatesCard = overview->taskCards().at(1); // Space map, Duplicates, Apps
    ASSERT_NE(duplicatesCard, nullptr);
    duplicatesCard->setFocus(Qt::TabFocusReason);
    QTest::keyClick(duplicatesCard, Qt::Key_Return);
    EXPECT_EQ(s.workspace(), Workspace::duplicates);
    EXPECT_EQ(pressed.count(), 0);
}

// Every Tab stop of the window on Explore, toolbar and sidebar included, shows that it holds the focus: the window
// looks different around the widget while it has the focus than once the focus is gone. A click ends the ring.
TEST_F(WindowKeyboardTest, EveryTabStopShowsTheFocusAndAClickEndsIt) {
    AppStore& s = makeStore(R"({"completedIntroduction": true})");
    s.scanRoot(makeTree("scanned", 4, 3));
    ASSERT_TRUE(waitForScan());
    MainWindow window(s, applicationHooks(), std::make_shared<KitEnvironment>(std::make_shared<KitAssets>(QString())));
    window.resize(shell::kDefaultWindowWidth, shell::kDefaultWindowHeight);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    s.navigate(Workspace::explore);
    settle();

    const auto around = [&window](QWidget* w) {
        return window.grab(QRect(w->mapTo(&window, QPoint(0, 0)) - QPoint(4, 4), w->size() + QSize(8, 8))).toImage();
    };
    std::vector<QWidget*> seen;
    int unmarked = 0;
    QTest::keyClick(&window, Qt::Key_Tab);
    for (int stop = 0; stop < 120; ++stop) {
        settle();
        QWidget* w = QApplication::focusWidget();
        ASSERT_NE(w, nullptr);
        if (std::find(seen.begin(), seen.end(), w) != seen.end()) break; // round the whole window
        seen.push_back(w);
        const QImage focused = around(w);
        w->clearFocus();
        settle();
        const QImage unfocused = around(w);
        if (focused == unfocused) {
            ++unmarked;
            ADD_FAILURE() << "no focus shown on " << w->metaObject()->className() << " \""
                          << w->accessibleName().toStdString() << "\"";
        }
        w->setFocus(Qt::TabFocusReason);
        QTest::keyClick(w, Qt::Key_Tab);
    }
    EXPECT_GT(seen.size(), 10u);
    EXPECT_EQ(unmarked, 0);

    // A sidebar row reached with the keyboard, then a click elsewhere: the row looks as it does without the focus.
    NavigationSidebar* sidebar = sidebarOf(window);
    ASSERT_NE(sidebar, nullptr);
    SidebarRow* row = sidebar->row(Workspace::snapshots);
    row->setFocus(Qt::OtherFocusReason);
    settle();
    const QImage plain = row->grab().toImage();
    QTest::keyClick(row, Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    ASSERT_EQ(QApplication::focusWidget(), row);
    settle();
    EXPECT_NE(row->grab().toImage(), plain);
    QTest::mouseClick(window.centralWidget(), Qt::LeftButton, {}, QPoint(window.centralWidget()->width() - 2, 2));
    settle();
    // Whether or not the click took the focus away, the ring is gone.
    EXPECT_EQ(row->grab().toImage(), plain);
}

// A control used from the keyboard keeps the focus, though the screen builds its content again after the change it
// made: Space on Clean Up's "Developer caches" box and on onboarding's tray box toggles the box, and a second Space
// toggles it back (rather than opening Overview from the top of the sidebar). Return on an Overview card opens its
// workspace and leaves the focus on that workspace's own sidebar row.
TEST_F(WindowKeyboardTest, AControlUsedFromTheKeyboardKeepsTheFocus) {
    AppStore& s = makeStore(R"({"completedIntroduction": true})");
    corvand::JunkReport report;
    report.date = 1'800'000'000;
    for (const char* id : {"user-caches", "developer"}) {
        corvand::JunkGroup group;
        group.category = *corvand::JunkScanner::category(id);
        corvand::JunkItem item;
        item.path = folder.string() + "/" + id;
        item.name = id;
        item.bytes = item.allocated = 300'000;
        item.category = id;
        group.items = {item};
        report.groups.push_back(group);
    }
    s.junk.set(report);
    MainWindow window(s, applicationHooks(), std::make_shared<KitEnvironment>(std::make_shared<KitAssets>(QString())));
    window.resize(shell::kDefaultWindowWidth, shell::kDefaultWindowHeight);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    NavigationSidebar* sidebar = sidebarOf(window);
    ASSERT_NE(sidebar, nullptr);

    s.navigate(Workspace::clean);
    settle();
    const auto developerBox = [&]() -> QAbstractButton* {
        for (QAbstractButton* b : window.findChildren<QAbstractButton*>())
            if (b->isVisible() && b->accessibleName() == "Select Developer caches") return b;
        return nullptr;
    };
    QAbstractButton* box = developerBox();
    ASSERT_NE(box, nullptr);
    const QString before = box->accessibleDescription();
    box->setFocus(Qt::TabFocusReason);
    for (int press = 1; press <= 2; ++press) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        settle();
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr) << press;
        EXPECT_EQ(focus->accessibleName().toStdString(), "Select Developer caches") << press;
        EXPECT_EQ(focus, developerBox()) << press;
        EXPECT_EQ(focus->accessibleDescription() == before, press == 2) << press;
        EXPECT_EQ(s.workspace(), Workspace::clean) << press;
    }

    // Overview's task card "Apps", pressed with Return: Apps opens, and its sidebar row holds the focus.
    s.navigate(Workspace::overview);
    settle();
    QAbstractButton* apps = nullptr;
    for (QWidget* w : window.findChildren<QWidget*>())
        if (auto* overview = dynamic_cast<OverviewScreen*>(w); overview && overview->isVisible())
            apps = overview->taskCards().at(2);
    ASSERT_NE(apps, nullptr);
    apps->setFocus(Qt::TabFocusReason);
    QTest::keyClick(apps, Qt::Key_Return);
    settle();
    EXPECT_EQ(s.workspace(), Workspace::applications);
    EXPECT_EQ(QApplication::focusWidget(), sidebar->row(Workspace::applications));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    settle();
    EXPECT_EQ(s.workspace(), Workspace::applications);
}

TEST_F(WindowKeyboardTest, SpaceOnOnboardingsTrayBoxKeepsTheFocusOnIt) {
    AppStore& s = makeStore(R"({"completedIntroduction": false, "introductionStep": 2})");
    ASSERT_TRUE(*s.showIntroduction);
    MainWindow window(s, applicationHooks(), std::make_shared<KitEnvironment>(std::make_shared<KitAssets>(QString())));
    window.resize(shell::kDefaultWindowWidth, shell::kDefaultWindowHeight);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    settle();
    const auto trayBox = [&]() -> QCheckBox* {
        for (QCheckBox* b : window.findChildren<QCheckBox*>())
            if (b->isVisible()) return b;
        return nullptr;
    };
    ASSERT_NE(trayBox(), nullptr);
    const bool before = trayBox()->isChecked();
    trayBox()->setFocus(Qt::TabFocusReason);
    for (int press = 1; press <= 2; ++press) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        settle();
        ASSERT_NE(trayBox(), nullptr) << press;
        EXPECT_EQ(QApplication::focusWidget(), trayBox()) << press;
        EXPECT_EQ(trayBox()->isChecked(), press == 1 ? !before : before) << press;
        EXPECT_EQ(*s.showMenuBar, trayBox()->isChecked()) << press;
        EXPECT_TRUE(*s.showIntroduction) << press;
    }
}

// Every Tab stop of the window, on every screen with panels of its own (the map and the Files table of Explore with
// the scan sidebar and the inspector, Overview with its cards, Apps, Clean Up), shows its focus ring on all four sides:
// none is cut away by what holds it, and no stop shows nothing.
TEST_F(WindowKeyboardTest, EveryTabStopShowsItsRingOnEverySide) {
    AppStore& s = makeStore(R"({"completedIntroduction": true})");
    s.scanRoot(makeTree("scanned", 4, 3));
    ASSERT_TRUE(waitForScan());
    s.inspector.set(true);
    s.scanSidebar.set(true);
    MainWindow window(s, applicationHooks(), std::make_shared<KitEnvironment>(std::make_shared<KitAssets>(QString())));
    window.resize(shell::kDefaultWindowWidth, shell::kDefaultWindowHeight);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    const struct {
        Workspace workspace;
        std::optional<corvand::ChartMode> mode;
    } screens[] = {{Workspace::explore, corvand::ChartMode::treemap}, {Workspace::explore, corvand::ChartMode::table},
                   {Workspace::overview, std::nullopt}, {Workspace::applications, std::nullopt},
                   {Workspace::clean, std::nullopt}};
    for (const auto& screen : screens) {
        if (screen.mode) s.mode.set(*screen.mode);
        s.navigate(screen.workspace);
        settle();
        const std::string where = std::string(rawValue(screen.workspace)) + (screen.mode == corvand::ChartMode::table ? " table" : "");
        sidebarOf(window)->row(screen.workspace)->setFocus(Qt::TabFocusReason);
        const auto stops = walkTabStops(window, settle, [&](QWidget& w) {
            const auto missing = sidesWithoutFocusMark(window, w, settle);
            std::string sides;
            for (const auto& side : missing) sides += side + " ";
            EXPECT_TRUE(missing.empty()) << where << ": no ring on the " << sides << "of " << describeWidget(w);
        });
        EXPECT_GT(stops.size(), 10u) << where;
    }
}

// After each page change of the walk-through, the focus is on the new page's main button, and every Tab stop of the
// page, the first one after the change included, shows its ring on all four sides.
TEST_F(WindowKeyboardTest, OnboardingKeepsTheFocusAndItsRingAcrossPageChanges) {
    AppStore& s = makeStore(R"({"completedIntroduction": false})");
    ASSERT_TRUE(*s.showIntroduction);
    MainWindow window(s, applicationHooks(), std::make_shared<KitEnvironment>(std::make_shared<KitAssets>(QString())));
    window.resize(shell::kDefaultWindowWidth, shell::kDefaultWindowHeight);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    settle();
    const auto introduction = [&]() -> IntroductionView* {
        for (QWidget* w : window.findChildren<QWidget*>())
            if (auto* view = dynamic_cast<IntroductionView*>(w); view && view->isVisible()) return view;
        return nullptr;
    };
    ASSERT_NE(introduction(), nullptr);
    const auto checkEveryStop = [&](const std::string& page) {
        const auto stops = walkTabStops(window, settle, [&](QWidget& w) {
            const auto missing = sidesWithoutFocusMark(window, w, settle);
            std::string sides;
            for (const auto& side : missing) sides += side + " ";
            EXPECT_TRUE(missing.empty()) << page << ": no ring on the " << sides << "of " << describeWidget(w);
        });
        EXPECT_GE(stops.size(), 1u) << page;
    };
    introduction()->primaryButton()->setFocus(Qt::TabFocusReason);
    checkEveryStop("Welcome");
    // Forward with the main button, then back with Back, all from the keyboard.
    for (int page = 1; page <= 2; ++page) {
        QAbstractButton* next = introduction()->primaryButton();
        next->setFocus(Qt::TabFocusReason);
        QTest::keyClick(next, Qt::Key_Return);
        settle();
        ASSERT_EQ(introduction()->step(), page);
        EXPECT_EQ(QApplication::focusWidget(), introduction()->primaryButton()) << page;
        checkEveryStop("page " + std::to_string(page));
    }
    QAbstractButton* back = introduction()->backButton();
    back->setFocus(Qt::TabFocusReason);
    QTest::keyClick(back, Qt::Key_Space);
    settle();
    ASSERT_EQ(introduction()->step(), 1);
    EXPECT_EQ(QApplication::focusWidget(), introduction()->backButton()); // the same control on the new page
    checkEveryStop("back on page 1");
}

// A click on a segment of a picker chooses it and leaves the keyboard focus where it was: after a click on a colour
// mode, Up goes to the map rather than choosing another mode; after a click on "Largest Files", Down goes to the table
// rather than switching the scope. Both pickers stay Tab stops.
TEST_F(WindowKeyboardTest, AClickOnAPickerLeavesTheKeysWhereTheyWere) {
    AppStore& s = makeStore(R"({"completedIntroduction": true})");
    s.scanRoot(makeTree("scanned", 4, 3));
    ASSERT_TRUE(waitForScan());
    MainWindow window(s, applicationHooks(), std::make_shared<KitEnvironment>(std::make_shared<KitAssets>(QString())));
    window.resize(shell::kDefaultWindowWidth, shell::kDefaultWindowHeight);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    s.mode.set(corvand::ChartMode::treemap);
    s.navigate(Workspace::explore);
    settle();
    ExploreWorkspace* explore = nullptr;
    diskmap::DiskMapView* map = nullptr;
    for (QWidget* w : window.findChildren<QWidget*>()) {
        if (auto* found = dynamic_cast<ExploreWorkspace*>(w); found && found->isVisible()) explore = found;
        if (auto* found = dynamic_cast<diskmap::DiskMapView*>(w); found && found->isVisible()) map = found;
    }
    ASSERT_NE(explore, nullptr);
    ASSERT_NE(map, nullptr);

    Segmented* colours = explore->colorPicker();
    EXPECT_TRUE(colours->focusPolicy() & Qt::TabFocus);
    map->setFocus(Qt::TabFocusReason);
    settle();
    QWidget* before = QApplication::focusWidget();
    ASSERT_NE(before, nullptr);
    QTest::mouseClick(colours, Qt::LeftButton, {}, colours->segmentRect(2).center().toPoint());
    settle();
    ASSERT_EQ(*s.colorMode, "By age");
    EXPECT_EQ(QApplication::focusWidget(), before);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    settle();
    EXPECT_EQ(*s.colorMode, "By age");

    s.mode.set(corvand::ChartMode::table);
    settle();
    FilesView* files = explore->filesView();
    ASSERT_NE(files, nullptr);
    ASSERT_TRUE(files->isVisible());
    Segmented* scopes = files->scopePicker();
    EXPECT_TRUE(scopes->focusPolicy() & Qt::TabFocus);
    files->table()->setFocus(Qt::TabFocusReason);
    settle();
    QTest::mouseClick(scopes, Qt::LeftButton, {}, scopes->segmentRect(1).center().toPoint());
    settle();
    ASSERT_EQ(scopes->current(), 1); // "Largest Files"
    EXPECT_EQ(QApplication::focusWidget(), files->table());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    settle();
    EXPECT_EQ(scopes->current(), 1);
}
