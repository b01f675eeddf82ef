// The System Health panel on a desktop of two screens of different heights (the offscreen platform configured by
// two-screens.json): the panel's height follows the screen its window is on, not the primary one.

#include <filesystem>

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include "kit/KitAssets.h"
#include "kit/KitEnvironment.h"
#include "tray/HealthPanel.h"
#include "viewmodel/tests/StoreFixture.h"

using namespace vellumin;
using namespace vellumin::testing;

TEST_F(StoreTest, ThePanelTakesTheHeightOfTheScreenItIsOn) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    ASSERT_EQ(screens.size(), 2) << "the test platform was not given its two screens";
    QScreen* primary = QGuiApplication::primaryScreen();
    QScreen* other = screens[0] == primary ? screens[1] : screens[0];
    // 900 − 30 is above the limit of 620; 500 − 30 is above the floor of 400 and below the limit.
    const auto expected = [](const QScreen* screen) { return screen->availableGeometry().height() == 900 ? 620 : 470; };
    ASSERT_NE(expected(primary), expected(other));
    std::filesystem::create_directories(folder / "proc");
    configure = [this](AppStore::Options& o) {
        corvand::SamplerSource source; // an empty /proc: readings without figures, quickly
        source.roots = {(folder / "proc").string(), (folder / "sys").string()};
        source.listVolumes = false;
        o.samplerSource = source;
        o.mountTable = (folder / "no-mountinfo").string();
    };
    AppStore& s = makeStore();
    KitEnvironment env(std::make_shared<KitAssets>(""));

    // Built for a window on the screen that is not the primary one.
    QWidget host;
    host.setScreen(other);
    host.move(other->geometry().topLeft());
    auto* panel = new HealthPanel(s, env, [](Workspace) {}, {}, &host);
    EXPECT_EQ(panel->height(), expected(other));

    // The window moved to the primary screen: its height follows.
    host.show();
    ASSERT_TRUE(host.windowHandle());
    host.windowHandle()->setScreen(primary);
    EXPECT_TRUE(waitUntil([&] { return panel->height() == expected(primary); }));
}
