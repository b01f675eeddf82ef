// The main window with the real screens, driven by the keyboard: Return acts on the focused control, and a screen's
// default button takes it only when the focus is on nothing that handles Return.

#include <algorithm>

#include <QAbstractButton>
#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "kit/Buttons.h"
#include "kit/KitEnvironment.h"
#include "screens/overview/OverviewScreen.h"
#include "shell/MainWindow.h"
#include "shell/NavigationSidebar.h"
#include "shell/NoticeBanner.h"
#include "shell/ShellGeometry.h"
#include "shell/ShellHooks.h"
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
    if (QApplication::focusWidget() == row) {
        EXPECT_EQ(row->grab().toImage(), plain);
    }
}
