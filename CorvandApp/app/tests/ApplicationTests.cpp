/*
 * Exercises the application object against a real store, mostly without a desktop: links, the quit
 * rule, the health panel and the desktop's accessibility settings. Tests that look inside the
 * store keep a raw pointer before giving it to VelluminApplication, act through start, openLink, a
 * window command or a portal signal called directly, and then read the result from the store or
 * the kit. The SettingsPortal and start workspace tests need no application object and check the
 * value rules alone. One qApp serves the whole run, so tests that build a window or change the
 * environment put process-wide state back at their end.
 */
#include <QAction>
#include <QApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "app/SettingsPortal.h"
#include "app/VelluminApplication.h"
#include "kit/KitEnvironment.h"
#include "kit/Theme.h"
#include "shell/MainWindow.h"
#include "shell/WorkspaceShell.h"
#include "tray/HealthPanel.h"
#include "tray/TrayController.h"
#include "viewmodel/tests/StoreFixture.h"

using namespace vellumin;
using namespace vellumin::testing;

namespace {

class ApplicationTest : public StoreTest {
protected:
    // Moves the fixture's store out, leaving its member empty, because the application takes
    // ownership. A raw pointer taken from the result stays usable only while the application built
    // on it lives.
    std::unique_ptr<AppStore> ownStore(const std::string& json = "{}") {
        makeStore(json);
        return std::move(store);
    }
};

} // namespace

TEST_F(ApplicationTest, LinksOnTheCommandLineScanAndBadOnesExplainThemselves) {
    const std::string tree = makeTree("scanned");
    auto owned = ownStore();
    AppStore* s = owned.get();
    VelluminApplication application(*qApp, ShellHooks{}, std::move(owned));
    application.start({QStringLiteral("vellumin://scan?path=") + QString::fromStdString(tree)});
    EXPECT_TRUE(application.window().isVisible());
    // The scanning flag is false before a scan begins as well as after it ends, so the wait also
    // asks for a result.
    ASSERT_TRUE(waitUntil([&] { return !*s->scanning && s->scan->has_value(); }));
    EXPECT_EQ((*s->scan)->root->path(), tree);
    EXPECT_EQ(s->workspace(), Workspace::explore);

    // The scheme and the absolute path are fine here; the word "open" in place of "scan" is what
    // makes the link invalid.
    application.openLink(QStringLiteral("vellumin://open?path=/usr"));
    ASSERT_TRUE(s->banner->has_value());
    EXPECT_EQ(**s->banner, "Invalid scan link. Use vellumin://scan?path= followed by an absolute local path.");
    EXPECT_FALSE(*s->bannerTransient);
    EXPECT_EQ((*s->scan)->root->path(), tree); // the shown scan is untouched
}

TEST_F(ApplicationTest, ClosingTheLastWindowQuitsUnlessTheTrayKeepsTheProgramRunning) {
    auto owned = ownStore();
    AppStore* s = owned.get();
    VelluminApplication application(*qApp, ShellHooks{}, std::move(owned));
    // The test platform has no system tray: the window's close ends the program whatever showMenuBar says.
    EXPECT_FALSE(application.trayShown());
    // Checked without calling start, so the quit rule must already hold once the application
    // object is built.
    EXPECT_TRUE(qApp->quitOnLastWindowClosed());
    s->showMenuBar.set(false);
    EXPECT_TRUE(qApp->quitOnLastWindowClosed());
    qApp->setQuitOnLastWindowClosed(false); // the test program itself keeps running
}

TEST_F(ApplicationTest, TheSystemHealthCommandOpensThePanelAsAWindowWithoutATray) {
    auto owned = ownStore();
    AppStore* s = owned.get();
    VelluminApplication application(*qApp, ShellHooks{}, std::move(owned));
    application.start({});
    // The command is found by its object name, so renaming the action breaks this lookup even if
    // the menu looks the same.
    QAction* command = application.window().findChild<QAction*>(QStringLiteral("System Health"));
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+M")));
    ASSERT_TRUE(command->isEnabled());
    command->trigger();
    QWidget* panelWindow = application.tray().panelWindow();
    ASSERT_NE(panelWindow, nullptr);
    // Qt closes a popup on a click outside it, so the panel has to be an ordinary window here to
    // stay open.
    EXPECT_FALSE(panelWindow->windowFlags().testFlag(Qt::Popup));
    EXPECT_TRUE(application.tray().panel()->isVisible());
    // The store's flag follows the panel being open, not a tray icon: it is true after the first
    // trigger and false after the second.
    EXPECT_TRUE(*s->menuBarVisible);
    command->trigger(); // pressed again: closed
    EXPECT_EQ(application.tray().panelWindow(), nullptr);
    EXPECT_FALSE(*s->menuBarVisible);
    // With the setting off the command is disabled.
    s->showMenuBar.set(false);
    EXPECT_FALSE(command->isEnabled());
    qApp->setQuitOnLastWindowClosed(false);
}

// The match is exact and case-sensitive: "Guard" gives guardCheck, while "guard" gives nothing.
TEST(StartWorkspace, NamedByItsRawValue) {
    const std::pair<const char*, std::optional<Workspace>> cases[] = {
        {"Large Files", Workspace::largeFiles}, {"Guard", Workspace::guardCheck}, {"guard", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, workspace] : cases) {
        qputenv("VELLUMIN_START_WORKSPACE", text);
        EXPECT_EQ(startWorkspaceFromEnvironment(), workspace) << text;
    }
    // The variable belongs to the whole process; left set, it could choose the workspace of
    // applications built in later tests.
    qunsetenv("VELLUMIN_START_WORKSPACE");
}

TEST(SettingsPortal, OnlyTheValueOneMeansHighContrast) {
    // Wraps a value in a D-Bus variant held by a QVariant. Applied twice it gives a variant within
    // a variant, so the check has to unwrap down to the plain value before comparing.
    const auto nested = [](const QVariant& v) { return QVariant::fromValue(QDBusVariant(v)); };
    EXPECT_TRUE(SettingsPortal::isHighContrast(QVariant(1u)));
    EXPECT_TRUE(SettingsPortal::isHighContrast(nested(nested(QVariant(1u))))); // as Read answers it
    EXPECT_FALSE(SettingsPortal::isHighContrast(nested(nested(QVariant(0u)))));
    EXPECT_FALSE(SettingsPortal::isHighContrast(QVariant(2u)));
    EXPECT_FALSE(SettingsPortal::isHighContrast(QVariant(QStringLiteral("high"))));
    EXPECT_FALSE(SettingsPortal::isHighContrast(QVariant()));
}

TEST(SettingsPortal, OnlyAnimationsTurnedOffMeanReduceMotion) {
    const auto nested = [](const QVariant& v) { return QVariant::fromValue(QDBusVariant(v)); };
    struct {
        QVariant value;
        bool reduce;
    } cases[] = {
        {QVariant(false), true},
        {nested(nested(QVariant(false))), true}, // as Read answers it
        {nested(QVariant(false)), true},         // as ReadOne and SettingChanged answer it
        {nested(nested(QVariant(true))), false},
        {QVariant(0u), false},                   // not a boolean: the key's type is "b"
        {QVariant(QStringLiteral("false")), false},
        {QVariant(), false},
    };
    // The type name in the failure message tells the wrapped cases from the plain ones.
    for (const auto& c : cases) EXPECT_EQ(SettingsPortal::isReduceMotion(c.value), c.reduce) << c.value.typeName();
}

TEST_F(ApplicationTest, TheDesktopsReduceMotionReachesTheKit) {
    auto owned = ownStore();
    VelluminApplication application(*qApp, ShellHooks{}, std::move(owned));
    KitEnvironment& env = application.window().environment();
    QSignalSpy changes(&env, &KitEnvironment::reduceMotionChanged);
    SettingsPortal& portal = application.portal();
    const QString group = QStringLiteral("org.gnome.desktop.interface");
    // Calling the handler directly stands in for the desktop's signal, so no settings service has
    // to run.
    portal.settingChanged(group, QStringLiteral("enable-animations"), QDBusVariant(QVariant(false)));
    EXPECT_TRUE(portal.reduceMotion());
    EXPECT_TRUE(env.reduceMotion());
    // While motion is reduced a duration of 200 becomes 0; once animations are back the same call
    // gives 200 again.
    EXPECT_EQ(env.motion(200), 0);
    // Both calls carry true, which would switch reduced motion off if the key or the group were
    // not compared.
    portal.settingChanged(group, QStringLiteral("cursor-blink"), QDBusVariant(QVariant(true))); // another key
    portal.settingChanged(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("enable-animations"),
                          QDBusVariant(QVariant(true))); // another group
    EXPECT_TRUE(env.reduceMotion());
    portal.settingChanged(group, QStringLiteral("enable-animations"), QDBusVariant(QVariant(true)));
    EXPECT_FALSE(env.reduceMotion());
    EXPECT_EQ(env.motion(200), 200);
    // One change for false and one for the last true; the two ignored calls must not add to the
    // count.
    EXPECT_EQ(changes.count(), 2);
    qApp->setQuitOnLastWindowClosed(false);
}

TEST_F(ApplicationTest, TheDesktopContrastReachesTheStoreTheKitAndThePalette) {
    auto owned = ownStore();
    AppStore* s = owned.get();
    VelluminApplication application(*qApp, ShellHooks{}, std::move(owned));
    KitEnvironment& env = application.window().environment();
    // Turning contrast on first makes the first pass a real change, and ending with off keeps the
    // application-wide palette from staying in high contrast for later tests.
    for (bool on : {true, false}) {
        application.window().shell().setSystemContrast(on);
        EXPECT_EQ(*s->highContrast, on);
        EXPECT_EQ(env.highContrast(), on);
        EXPECT_EQ(qApp->palette().color(QPalette::PlaceholderText), Theme::standard(on).muted);
    }
    qApp->setQuitOnLastWindowClosed(false);
}
