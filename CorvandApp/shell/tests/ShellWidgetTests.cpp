#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QLineEdit>
#include <QRegion>
#include <QSignalSpy>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "kit/Buttons.h"
#include "kit/Cards.h"
#include "kit/KitEnvironment.h"
#include "kit/KitText.h"
#include "shell/MainWindow.h"
#include "shell/NavigationSidebar.h"
#include "shell/ShellGeometry.h"
#include "shell/WorkspacePlaceholder.h"
#include "shell/WorkspaceShell.h"
#include "shell/WorkspaceToolbar.h"
#include "tree/testing/TreeBuilder.h"
#include "shell/tests/ManualClock.h"
#include "viewmodel/SpaceNotifier.h"
#include "viewmodel/tests/StoreFixture.h"

using namespace vellumin;
using namespace vellumin::testing;
using vellumin::testing::ManualClock;

namespace {

class ShellTest : public StoreTest {
protected:
    KitEnvironment env{std::make_shared<KitAssets>(QString())};

    void showScan(AppStore& s) {
        corvand::testing::TreeBuilder builder("/root");
        docs = builder.folder(builder.root(), "docs");
        builder.file(docs, "a.txt", 100);
        auto tree = builder.finish();
        root = builder.root();
        s.scan.set(corvand::ScanResult::make(std::move(tree), root, 0.1, {}, false, std::nullopt));
        s.focus.set(root);
    }
    corvand::FileNode* root = nullptr;
    corvand::FileNode* docs = nullptr;
};

// The banner's card (its widget less the shadow margin), in the shell's coordinates.
QRect card(const WorkspaceShell& shell) {
    const NoticeBanner* banner = shell.banner();
    const int margin = banner->shadowMargin();
    return QRect(banner->mapTo(&shell, QPoint(0, 0)), banner->size()).adjusted(margin, margin, -margin, -margin);
}

// A widget's rectangle in the shell's coordinates.
QRect inShell(const WorkspaceShell& shell, const QWidget* widget) {
    return QRect(widget->mapTo(&shell, QPoint(0, 0)), widget->size());
}

// A sheet that records its own end.
class TestSheet : public QDialog {
public:
    using QDialog::QDialog;
};

} // namespace

TEST_F(ShellTest, SidebarIsCompactBelow840OrWhenFullRowsDoNotFitAndHighlightsOnlyTheShownWorkspace) {
    AppStore& s = makeStore();
    NavigationSidebar sidebar(s, env);
    sidebar.resize(216, 839);
    sidebar.show();
    EXPECT_TRUE(sidebar.compact());
    EXPECT_EQ(sidebar.row(Workspace::overview)->height(), 46);
    // Full-size rows need more than 840: in between, the sidebar stays compact so that every row shows.
    sidebar.resize(216, 900);
    EXPECT_TRUE(sidebar.compact());
    sidebar.resize(216, 1100);
    EXPECT_FALSE(sidebar.compact());
    EXPECT_EQ(sidebar.row(Workspace::guardCheck)->height(), 54);

    // Rows in section order, each named for tools by its raw value.
    std::vector<std::string> names;
    for (const SidebarSection& section : sidebarSections())
        for (Workspace w : section.workspaces) names.push_back(sidebar.row(w)->objectName().toStdString());
    EXPECT_EQ(names, (std::vector<std::string>{"workspace-Overview", "workspace-Explore", "workspace-Clean Up",
                                               "workspace-Large Files", "workspace-Duplicates",
                                               "workspace-Similar Photos", "workspace-Applications",
                                               "workspace-Monitor", "workspace-Startup Items", "workspace-Snapshots",
                                               "workspace-Guard", "workspace-Privacy"}));
    EXPECT_EQ(sidebar.row(Workspace::applications)->text(), "Apps");

    sidebar.row(Workspace::duplicates)->click();
    EXPECT_EQ(s.workspace(), Workspace::duplicates);
    for (Workspace w : kAllWorkspaces) EXPECT_EQ(sidebar.row(w)->selected(), w == Workspace::duplicates);

    announcements.clear();
    sidebar.row(Workspace::duplicates)->click(); // the shown one: navigates again
    EXPECT_EQ(announcements[StoreField::selectedWorkspace], 1);
    sidebar.brandButton()->click();
    EXPECT_EQ(s.workspace(), Workspace::overview);
}

TEST_F(ShellTest, ToolbarControlsFollowTheStoreAndTheWidth) {
    AppStore& s = makeStore();
    const ShellHooks hooks;
    WorkspaceToolbar toolbar(s, env, hooks);
    toolbar.resize(1000, 56);
    toolbar.show();
    auto shown = [&](QWidget* w) { return w->isVisibleTo(&toolbar); };

    // Not exploring: the scan menu and Review Cleanup only.
    EXPECT_FALSE(shown(toolbar.backButton()));
    EXPECT_FALSE(shown(toolbar.nameFilter()));
    EXPECT_TRUE(shown(toolbar.scanMenuButton()));
    EXPECT_FALSE(shown(toolbar.stopScanButton()));
    EXPECT_FALSE(shown(toolbar.scanSidebarToggle()));
    EXPECT_TRUE(shown(toolbar.reviewCleanupButton()));
    EXPECT_EQ(toolbar.reviewCleanupButton()->accessibleName(), "Review Cleanup");

    showScan(s);
    s.navigate(Workspace::explore);
    EXPECT_TRUE(shown(toolbar.backButton()));
    EXPECT_FALSE(toolbar.backButton()->isEnabled()); // the root has no parent
    EXPECT_EQ(toolbar.folderName()->text(), "root");
    QCoreApplication::processEvents();
    EXPECT_GE(toolbar.folderName()->width(), toolbar.folderName()->naturalWidth());
    EXPECT_TRUE(toolbar.folderName()->isVisible());
    EXPECT_TRUE(shown(toolbar.nameFilter()));
    EXPECT_TRUE(shown(toolbar.inspectorToggle()));
    EXPECT_TRUE(toolbar.inspectorToggle()->highlighted());

    s.drill(docs);
    EXPECT_TRUE(toolbar.backButton()->isEnabled());
    toolbar.backButton()->click();
    EXPECT_EQ(*s.focus, root);

    // The filter hides at 760 and keeps the text.
    toolbar.filterField()->setText("abc");
    emit toolbar.filterField()->textEdited("abc");
    EXPECT_EQ(*s.search, "abc");
    EXPECT_TRUE(shown(toolbar.clearFilterButton()));
    toolbar.resize(760, 56);
    EXPECT_FALSE(shown(toolbar.nameFilter()));
    toolbar.resize(761, 56);
    EXPECT_TRUE(shown(toolbar.nameFilter()));
    EXPECT_EQ(*s.search, "abc");
    toolbar.clearFilterButton()->click();
    EXPECT_EQ(*s.search, "");
    EXPECT_FALSE(shown(toolbar.clearFilterButton()));

    toolbar.inspectorToggle()->click();
    EXPECT_FALSE(*s.inspector);
    EXPECT_EQ(s.preferences().boolean("inspectorVisible"), false);

    s.scanning.set(true);
    EXPECT_TRUE(shown(toolbar.stopScanButton()));
    EXPECT_FALSE(shown(toolbar.scanMenuButton()));
    toolbar.stopScanButton()->click();
    EXPECT_TRUE(s.scanControl->cancelled());
    EXPECT_TRUE(shown(toolbar.stopScanButton())); // until the store says the scan ended

    s.queue.set({QueueItem{"/a"}});
    EXPECT_EQ(toolbar.reviewCleanupButton()->accessibleName(), "Review Cleanup, 1 item");
}

TEST_F(ShellTest, ShellBuildsEachWorkspaceAnewAndPlacesTheBanner) {
    AppStore& s = makeStore();
    ShellHooks hooks;
    int built = 0;
    hooks.screens[static_cast<size_t>(Workspace::largeFiles)] = [&](AppStore&, KitEnvironment&, QWidget* parent) {
        ++built;
        return new QWidget(parent);
    };
    hooks.cleanupBar = [](AppStore&, KitEnvironment&, QWidget* parent) {
        auto* bar = new QWidget(parent);
        bar->setFixedHeight(64);
        return bar;
    };
    WorkspaceShell shell(s, env, hooks);
    shell.resize(1240, 800);
    shell.show();

    auto* placeholder = dynamic_cast<WorkspacePlaceholder*>(shell.currentScreen());
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(placeholder->workspace(), Workspace::overview);
    s.navigate(Workspace::largeFiles);
    EXPECT_EQ(built, 1);
    EXPECT_EQ(dynamic_cast<WorkspacePlaceholder*>(shell.currentScreen()), nullptr);
    s.navigate(Workspace::guardCheck);
    EXPECT_EQ(dynamic_cast<WorkspacePlaceholder*>(shell.currentScreen())->emptyState()->titleText()->text(), "Guard");
    s.navigate(Workspace::largeFiles);
    EXPECT_EQ(built, 2);

    // The Explore placeholder follows a running scan's progress.
    s.navigate(Workspace::explore);
    s.scanning.set(true);
    s.scanProgress.set("12 files · 4 KB\n/root/docs");
    auto* explore = dynamic_cast<WorkspacePlaceholder*>(shell.currentScreen());
    EXPECT_EQ(explore->emptyState()->detailText()->text(), QStringLiteral("12 files · 4 KB\u2028/root/docs"));

    // The banner: it fades in, in place, in the status strip below the screen, which is there with or without a
    // banner or a queue, so the screen's height never changes; the cleanup bar takes the strip's right end. Hidden
    // while the cleanup review is up.
    QApplication::processEvents();
    const QRect screen = inShell(shell, shell.currentScreen());
    const QRect strip = inShell(shell, shell.statusStrip());
    EXPECT_EQ(strip.height(), shell::kStatusStripHeight);
    EXPECT_EQ(strip.bottom(), shell.height() - 1);
    EXPECT_EQ(screen.bottom() + 1, strip.top());
    s.notify("Hello", false);
    NoticeBanner* banner = shell.banner();
    ASSERT_TRUE(banner->isVisible());
    const QRect resting = card(shell);
    EXPECT_TRUE(shell.bannerMoving()); // fading in
    EXPECT_TRUE(waitUntil([&] { return !shell.bannerMoving(); }));
    EXPECT_EQ(card(shell), resting);
    EXPECT_TRUE(strip.contains(resting));
    EXPECT_EQ(resting.top() - strip.top(), 7);
    EXPECT_EQ(strip.bottom() - resting.bottom(), 7);
    EXPECT_EQ(resting.width(), 650);
    EXPECT_EQ(resting.left() - strip.left(), 16);
    EXPECT_EQ(inShell(shell, shell.currentScreen()), screen);
    s.queue.set({QueueItem{"/a"}});
    ASSERT_NE(shell.cleanupBar(), nullptr);
    QApplication::processEvents();
    const QRect bar = inShell(shell, shell.cleanupBar());
    EXPECT_TRUE(strip.contains(bar));
    EXPECT_EQ(bar.right(), strip.right());
    EXPECT_FALSE(bar.intersects(card(shell)));
    EXPECT_EQ(inShell(shell, shell.currentScreen()), screen);
    s.setQueueExpanded(true);
    EXPECT_FALSE(banner->isVisible());
    s.setQueueExpanded(false);
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->message(), "Hello");
    banner->dismissButton()->setFocus();
    static_cast<QAbstractButton*>(banner->dismissButton())->click();
    EXPECT_FALSE(s.banner->has_value());
    EXPECT_FALSE(banner->isVisible()); // dismissed: at once
}

TEST_F(ShellTest, ATransientBannerLeavesWithItsTransitionWhenItsTimeIsUp) {
    AppStore& s = makeStore();
    const ShellHooks hooks;
    auto clock = std::make_shared<ManualClock::State>();
    WorkspaceShell shell(s, env, hooks, std::make_unique<ManualClock>(clock));
    shell.resize(1240, 800);
    shell.show();
    s.notify("Path copied", true);
    ASSERT_TRUE(waitUntil([&] { return !shell.bannerMoving(); })); // in place
    const QRect resting = card(shell);
    ManualClock::advance(*clock, std::chrono::milliseconds(4000));
    EXPECT_FALSE(s.banner->has_value());
    EXPECT_TRUE(shell.banner()->isVisible()); // leaving, not gone yet
    EXPECT_TRUE(shell.bannerMoving());
    EXPECT_EQ(card(shell), resting); // it fades where it is
    // Ease-out over 0.2 s: the banner fades more in the first quarter of the time than in the last.
    const QVariantAnimation& motion = shell.bannerMotion();
    EXPECT_EQ(motion.duration(), 200);
    ASSERT_EQ(motion.direction(), QAbstractAnimation::Backward); // from in place (1) to gone (0)
    auto inPlace = [&](double elapsed) { return motion.easingCurve().valueForProgress(1 - elapsed); };
    EXPECT_GT(1 - inPlace(0.25), inPlace(0.75));
    EXPECT_TRUE(waitUntil([&] { return !shell.banner()->isVisible(); }));
}

TEST_F(ShellTest, WithReducedMotionTheBannerComesAndGoesAtOnce) {
    AppStore& s = makeStore();
    const ShellHooks hooks;
    auto clock = std::make_shared<ManualClock::State>();
    env.setReduceMotion(true);
    WorkspaceShell shell(s, env, hooks, std::make_unique<ManualClock>(clock));
    shell.resize(1240, 800);
    shell.show();
    s.notify("Path copied", true);
    QCoreApplication::processEvents();
    EXPECT_FALSE(shell.bannerMoving());
    EXPECT_TRUE(shell.banner()->isVisible());
    EXPECT_TRUE(inShell(shell, shell.statusStrip()).contains(card(shell)));
    ManualClock::advance(*clock, std::chrono::milliseconds(4000));
    QCoreApplication::processEvents();
    EXPECT_FALSE(shell.bannerMoving());
    EXPECT_FALSE(shell.banner()->isVisible());
    env.setReduceMotion(false);
}

TEST_F(ShellTest, ContrastAndVisibilityStepsWriteOnlyChanges) {
    AppStore& s = makeStore();
    const ShellHooks hooks;
    WorkspaceShell shell(s, env, hooks);
    announcements.clear();
    shell.setSystemContrast(false);
    EXPECT_EQ(announcements[StoreField::highContrast], 0);
    shell.setSystemContrast(true);
    EXPECT_TRUE(*s.highContrast);
    EXPECT_TRUE(env.highContrast()); // the kit's flag follows the store
    shell.setSystemContrast(false);
    EXPECT_FALSE(env.highContrast());

    shell.contentAppeared(); // already visible: nothing written
    EXPECT_EQ(announcements[StoreField::mainWindowVisible], 0);
    shell.contentDisappeared();
    EXPECT_FALSE(*s.mainWindowVisible);
    shell.mainWindowClosed(); // written even when already false
    EXPECT_EQ(announcements[StoreField::mainWindowVisible], 2);
    shell.contentAppeared();
    EXPECT_TRUE(*s.mainWindowVisible);
}

TEST_F(ShellTest, IntroductionReplacesTheLayoutOnlyWhenItExists) {
    AppStore& s = makeStore();
    ASSERT_TRUE(*s.showIntroduction);
    {
        const ShellHooks none;
        WorkspaceShell shell(s, env, none);
        EXPECT_EQ(shell.introduction(), nullptr);
        EXPECT_FALSE(shell.workspaceLayout()->isHidden());
    }
    ShellHooks hooks;
    hooks.introduction = [](AppStore&, KitEnvironment&, QWidget* parent) { return new QWidget(parent); };
    WorkspaceShell shell(s, env, hooks);
    ASSERT_NE(shell.introduction(), nullptr);
    EXPECT_TRUE(shell.workspaceLayout()->isHidden());
    s.notify("over the introduction", false);
    shell.resize(1040, 700);
    shell.show();
    EXPECT_TRUE(shell.banner()->isVisible());
    s.showIntroduction.set(false);
    EXPECT_EQ(shell.introduction(), nullptr);
    EXPECT_FALSE(shell.workspaceLayout()->isHidden());
}

TEST_F(ShellTest, SheetsOpenOneAtATimeAndWriteTheirFlagsBack) {
    AppStore& s = makeStore();
    ShellHooks hooks;
    std::vector<std::string> opened;
    hooks.scanAccess = [&](AppStore&, KitEnvironment&, const PendingScan& pending, QWidget* parent) -> QDialog* {
        opened.push_back("access " + pending.path);
        return new TestSheet(parent);
    };
    hooks.scanReport = [&](AppStore&, KitEnvironment&, QWidget* parent) -> QDialog* {
        opened.push_back("report");
        return new TestSheet(parent);
    };
    QWidget window;
    WorkspaceShell shell(s, env, hooks, nullptr, &window);
    window.show();

    s.pendingScan.set(PendingScan{"id-1", "/srv"});
    s.scanReportPresented.set(true);
    ASSERT_EQ(shell.presentedSheet(), WorkspaceShell::Sheet::scanAccess);
    EXPECT_EQ(shell.sheet()->windowModality(), Qt::WindowModal);
    shell.sheet()->reject(); // dismissed by the user: the parked scan is dropped, the report follows
    EXPECT_FALSE(s.pendingScan->has_value());
    ASSERT_TRUE(waitUntil([&] { return shell.presentedSheet() == WorkspaceShell::Sheet::scanReport; }));
    s.scanReportPresented.set(false); // withdrawn by the store: the sheet closes
    EXPECT_TRUE(waitUntil([&] { return shell.presentedSheet() == WorkspaceShell::Sheet::none; }));
    EXPECT_EQ(opened, (std::vector<std::string>{"access /srv", "report"}));

    // Without a review sheet the flag would never be cleared: Review Cleanup is off.
    EXPECT_FALSE(shell.toolbar()->reviewCleanupButton()->isEnabled());
}

TEST_F(ShellTest, MainWindowIsRecognisedByIdentityAndKeepsItsMinimumSize) {
    AppStore& s = makeStore();
    MainWindow window(s, ShellHooks{}, std::make_shared<KitEnvironment>(std::make_shared<KitAssets>(QString())));
    EXPECT_EQ(window.windowTitle(), "Vellumin");
    EXPECT_EQ(window.objectName(), "main");
    EXPECT_GE(window.minimumWidth(), 1040);
    EXPECT_GE(window.centralWidget()->minimumHeight(), 700);
    window.show();
    EXPECT_EQ(s.nativeDialogParent(), &window);
    window.close();
    EXPECT_FALSE(*s.mainWindowVisible);
    EXPECT_NE(s.nativeDialogParent(), &window); // closed, it carries no sheet
}

TEST_F(ShellTest, FocusPassedOnByAClickedButtonThatHidesItselfWearsNoRing) {
    AppStore& s = makeStore();
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* start = new MacButton(env, QStringLiteral("Scan for Junk"), true, false, &window);
    QObject::connect(start, &QAbstractButton::clicked, start, &QWidget::hide);
    auto* sidebar = new NavigationSidebar(s, env, &window);
    layout->addWidget(start);
    layout->addWidget(sidebar);
    window.resize(240, 960);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QAbstractButton* brand = sidebar->brandButton();
    const QImage unfocused = brand->grab().toImage();

    // The click hides the button; Qt hands focus on to the next widget, calling it a Tab.
    QTest::mouseClick(start, Qt::LeftButton);
    ASSERT_FALSE(start->isVisible());
    ASSERT_EQ(QApplication::focusWidget(), brand);
    EXPECT_EQ(brand->grab().toImage(), unfocused);

    // A real Tab away and back does show the ring.
    QTest::keyClick(brand, Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    ASSERT_EQ(QApplication::focusWidget(), brand);
    EXPECT_NE(brand->grab().toImage(), unfocused);
}

TEST_F(ShellTest, KeyboardFocusInTheSidebarIsShownAndOpensTheWorkspace) {
    AppStore& s = makeStore();
    NavigationSidebar sidebar(s, env);
    sidebar.resize(216, 900);
    sidebar.show();
    sidebar.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sidebar));
    sidebar.brandButton()->setFocus(Qt::TabFocusReason);
    const auto focused = [] { return QApplication::focusWidget(); };
    QTest::keyClick(focused(), Qt::Key_Tab);
    QTest::keyClick(focused(), Qt::Key_Tab);
    SidebarRow* explore = sidebar.row(Workspace::explore);
    ASSERT_EQ(focused(), explore);

    // The focused row wears a ring in the accent colour; the same row without focus does not.
    const QImage withFocus = explore->grab().toImage();
    const QPoint edge(1, explore->height() / 2);
    const auto ringAt = [&](const QImage& image) {
        const QColor seen = image.pixelColor(edge), accent = env.theme().accent;
        return std::abs(seen.red() - accent.red()) + std::abs(seen.green() - accent.green()) +
                   std::abs(seen.blue() - accent.blue()) < 24;
    };
    EXPECT_TRUE(ringAt(withFocus));
    QTest::keyClick(explore, Qt::Key_Tab);
    ASSERT_NE(focused(), explore);
    const QImage withoutFocus = explore->grab().toImage();
    EXPECT_FALSE(ringAt(withoutFocus));
    QTest::keyClick(focused(), Qt::Key_Backtab);
    ASSERT_EQ(focused(), explore);

    // Return, Enter and Space each open the focused row's workspace.
    const std::pair<Qt::Key, Workspace> keys[] = {
        {Qt::Key_Return, Workspace::explore}, {Qt::Key_Enter, Workspace::clean}, {Qt::Key_Space, Workspace::largeFiles}};
    for (const auto& [key, workspace] : keys) {
        ASSERT_EQ(focused(), sidebar.row(workspace));
        QTest::keyClick(focused(), key);
        EXPECT_EQ(s.workspace(), workspace) << "key " << key;
        QTest::keyClick(focused(), Qt::Key_Tab);
    }
}

TEST_F(ShellTest, ASidebarTooShortForItsRowsShowsThatItScrollsAndReachesTheLastRow) {
    AppStore& s = makeStore();
    const ShellHooks hooks;
    WorkspaceShell shell(s, env, hooks);
    shell.resize(1280, 800);
    shell.show();
    QCoreApplication::processEvents();
    NavigationSidebar* sidebar = shell.sidebar();
    auto* below = sidebar->findChild<QAbstractButton*>(QStringLiteral("sidebar-more-below"));
    auto* above = sidebar->findChild<QAbstractButton*>(QStringLiteral("sidebar-more-above"));
    ASSERT_NE(below, nullptr);
    ASSERT_NE(above, nullptr);
    SidebarRow* last = sidebar->row(Workspace::privacy);
    // Whether the whole row lies within the sidebar's visible part, and not under a sign.
    const auto inView = [&](QWidget* row) {
        const QWidget* viewport = row->parentWidget()->parentWidget();
        QRegion visible(QRect(viewport->mapTo(sidebar, QPoint(0, 0)), viewport->size()));
        for (QWidget* sign : {static_cast<QWidget*>(above), static_cast<QWidget*>(below)})
            if (sign->isVisible()) visible -= QRegion(sign->geometry());
        return QRegion(QRect(row->mapTo(sidebar, QPoint(0, 0)), row->size())).subtracted(visible).isEmpty();
    };

    // The last rows lie past the bottom edge: the sign there says so, and clicking it brings them into view.
    ASSERT_FALSE(inView(last));
    EXPECT_TRUE(below->isVisible());
    EXPECT_FALSE(above->isVisible());
    for (int click = 0; click < 5 && below->isVisible(); ++click) QTest::mouseClick(below, Qt::LeftButton);
    EXPECT_TRUE(inView(last));
    EXPECT_FALSE(below->isVisible());
    EXPECT_TRUE(above->isVisible()); // now the first rows lie past the top edge
    QTest::mouseClick(last, Qt::LeftButton);
    EXPECT_EQ(s.workspace(), Workspace::privacy);
    for (int click = 0; click < 5 && above->isVisible(); ++click) QTest::mouseClick(above, Qt::LeftButton);
    EXPECT_TRUE(inView(sidebar->row(Workspace::overview)));
    EXPECT_FALSE(above->isVisible());

    // Tall enough for every row: no sign.
    shell.resize(1280, 1100);
    QCoreApplication::processEvents();
    EXPECT_TRUE(inView(last));
    EXPECT_FALSE(below->isVisible());
    EXPECT_FALSE(above->isVisible());
}

// The row of the shown workspace never sits under a sign of the sidebar's edges: opened from elsewhere (an Overview
// card, a menu) while the sidebar is scrolled the other way, it comes into view clear of both signs.
TEST_F(ShellTest, TheCurrentRowOfTheSidebarIsNeverUnderASign) {
    AppStore& s = makeStore();
    const ShellHooks hooks;
    WorkspaceShell shell(s, env, hooks);
    shell.resize(1280, 800);
    shell.show();
    QCoreApplication::processEvents();
    NavigationSidebar* sidebar = shell.sidebar();
    auto* below = sidebar->findChild<QAbstractButton*>(QStringLiteral("sidebar-more-below"));
    auto* above = sidebar->findChild<QAbstractButton*>(QStringLiteral("sidebar-more-above"));
    ASSERT_NE(below, nullptr);
    ASSERT_NE(above, nullptr);
    const auto clearOfSigns = [&](Workspace workspace) {
        QWidget* row = sidebar->row(workspace);
        const QWidget* viewport = row->parentWidget()->parentWidget();
        QRegion visible(QRect(viewport->mapTo(sidebar, QPoint(0, 0)), viewport->size()));
        for (QWidget* sign : {static_cast<QWidget*>(above), static_cast<QWidget*>(below)})
            if (sign->isVisible()) visible -= QRegion(sign->geometry());
        return QRegion(QRect(row->mapTo(sidebar, QPoint(0, 0)), row->size())).subtracted(visible).isEmpty();
    };
    ASSERT_TRUE(below->isVisible()); // too short for every row
    const struct {
        Workspace workspace;
        bool scrollDownFirst;
    } cases[] = {{Workspace::explore, true}, {Workspace::privacy, false}, {Workspace::clean, true},
                 {Workspace::guardCheck, false}, {Workspace::overview, true}};
    for (const auto& c : cases) {
        QScrollBar* bar = sidebar->rowsArea()->verticalScrollBar();
        bar->setValue(c.scrollDownFirst ? bar->maximum() : bar->minimum());
        QCoreApplication::processEvents();
        s.navigate(c.workspace);
        QCoreApplication::processEvents();
        EXPECT_TRUE(clearOfSigns(c.workspace)) << rawValue(c.workspace);
    }
}

namespace {

// A notification service that grants, accepts every alert and lets the test click one.
class ClickableNotifier : public SpaceNotifier {
public:
    void requestPermission(std::function<void(bool)> done) override { done(true); }
    void post(const std::string&, const corvand::SpaceAlert&, std::function<void(bool)> done) override { done(true); }
};

} // namespace

// A click on one of the program's notifications brings the window back as the window itself does: restored when it
// was minimised, shown when it was closed to the tray, on the Clean screen.
TEST_F(ShellTest, ANotificationClickBringsBackAMinimisedOrClosedWindow) {
    auto notifier = std::make_shared<ClickableNotifier>();
    configure = [notifier](AppStore::Options& options) { options.notifier = notifier; };
    AppStore& s = makeStore();
    MainWindow window(s, ShellHooks{}, std::make_shared<KitEnvironment>(std::make_shared<KitAssets>(QString())));
    s.setSpaceAlerts(true); // the alerts are on, so their notifications can be clicked
    ASSERT_TRUE(*s.spaceAlerts);
    ASSERT_TRUE(notifier->activated);
    for (const bool minimised : {true, false}) {
        SCOPED_TRACE(minimised ? "minimised" : "closed");
        s.navigate(Workspace::overview);
        window.show();
        if (minimised) window.showMinimized();
        else window.close();
        ASSERT_EQ(window.isMinimized(), minimised);
        notifier->activated("low-space");
        EXPECT_TRUE(window.isVisible());
        EXPECT_FALSE(window.isMinimized());
        EXPECT_FALSE(window.windowState().testFlag(Qt::WindowMinimized));
        EXPECT_EQ(s.workspace(), Workspace::clean);
    }
}
