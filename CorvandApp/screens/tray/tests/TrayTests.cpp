// The System Health panel and the tray controller: the panel's texts and geometry as tables, the panel's states over
// a store with fixture /proc readings, and the controller in both of its forms (a popup by the tray icon, a small
// window where the desktop has no tray; the test platform has none, so availability is injected).

#include <filesystem>
#include <fstream>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QTextDocumentFragment>

#include "kit/KitAssets.h"
#include "kit/KitEnvironment.h"
#include "kit/KitText.h"
#include "tray/HealthPanel.h"
#include "tray/PanelTexts.h"
#include "tray/PanelWidgets.h"
#include "tray/TrayController.h"
#include "viewmodel/tests/StoreFixture.h"

using namespace vellumin;
using namespace vellumin::tray;
using namespace vellumin::testing;
using namespace std::chrono_literals;

namespace {

std::vector<std::string> texts(QWidget* root) {
    std::vector<std::string> out;
    for (auto* w : root->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(root))
            continue;
        if (auto* t = dynamic_cast<KitText*>(w))
            out.push_back(t->text().toStdString());
        if (auto* l = dynamic_cast<QLabel*>(w))
            out.push_back(QTextDocumentFragment::fromHtml(l->text()).toPlainText().toStdString());
    }
    return out;
}

bool shows(QWidget* root, const std::string& text) {
    const auto all = texts(root);
    return std::find(all.begin(), all.end(), text) != all.end();
}

QAbstractButton* button(QWidget* root, const QString& name) {
    for (auto* b : root->findChildren<QAbstractButton*>())
        if (b->accessibleName() == name && b->isVisibleTo(root))
            return b;
    return nullptr;
}

corvand::MonitorSample reading(double cpu) {
    corvand::MonitorSample m;
    m.cpuAvailable = m.memoryAvailable = m.networkAvailable = true;
    m.cpu = cpu;
    m.memory = 3LL << 30, m.totalMemory = 8LL << 30;
    m.download = 1500.9, m.upload = -5;
    return m;
}

class TrayTest : public StoreTest {
protected:
    AppStore& makeTrayStore() {
        std::filesystem::create_directories(folder / "proc");
        std::filesystem::create_directories(folder / "no-rules");
        signatureRoots = std::vector<std::string>{(folder / "no-rules").string()};
        configure = [this](AppStore::Options& o) {
            corvand::SamplerSource source; // an empty /proc: readings without figures, quickly
            source.roots = {(folder / "proc").string(), (folder / "sys").string()};
            source.listVolumes = false;
            o.samplerSource = source;
            o.monitorPeriod = 5ms;
            o.mountTable = (folder / "no-mountinfo").string();
            o.ejector = [this](const std::string& path, std::function<void(std::optional<std::string>)> done) {
                ejects.push_back(path);
                pendingEject = std::move(done);
            };
            o.ejectableDrives = [](std::function<void(std::set<std::string>)> done) {
                done({"/media/ann/USB", "/mnt/backup"});
            };
        };
        return makeStore();
    }

    KitEnvironment env{std::make_shared<KitAssets>("")};
    std::vector<std::string> ejects;
    std::function<void(std::optional<std::string>)> pendingEject;
    std::vector<Workspace> opened;
};

} // namespace

TEST(PanelTexts, Height) {
    struct Case {
        std::optional<int> screen;
        bool drives;
        int height;
    };
    const Case cases[] = {
        {std::nullopt, false, 620}, {std::nullopt, true, 700}, {500, false, 470},  {500, true, 470},
        {300, false, 400},          {300, true, 400},          {1000, false, 620}, {1000, true, 700},
    };
    for (const Case& c : cases)
        EXPECT_EQ(panelHeight(c.screen, c.drives), c.height) << c.screen.value_or(-1) << " " << c.drives;
}

TEST(PanelTexts, PositionByTheIcon) {
    const QRect screen(0, 0, 1920, 1080);
    const QSize panel(360, 620);
    struct Case {
        const char* name;
        QRect icon;
        QPoint at;
    };
    const Case cases[] = {
        {"top bar: under the icon, centred", QRect(1000, 0, 24, 24), QPoint(1012 - 180, 24 + 6)},
        {"bottom panel: above the icon", QRect(1000, 1056, 24, 24), QPoint(1012 - 180, 1056 - 6 - 620)},
        {"at the right edge: kept on screen", QRect(1900, 0, 20, 20), QPoint(1920 - 360, 26)},
        {"at the left edge: kept on screen", QRect(0, 0, 20, 20), QPoint(0, 26)},
        {"no icon position: top-right corner", QRect(), QPoint(1920 - 360 - 6, 6)},
        {"an icon on another screen: top-right corner", QRect(3000, 0, 20, 20), QPoint(1920 - 360 - 6, 6)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(panelPosition(c.icon, screen, panel), c.at) << c.name;
    // A screen lower than the panel: the top edge wins.
    EXPECT_EQ(panelPosition(QRect(100, 0, 20, 20), QRect(0, 0, 800, 500), panel).y(), 0);
}

TEST(PanelTexts, Cards) {
    const corvand::MonitorSample none;
    EXPECT_EQ(cpuCard(none, 8).figure, "Reading…");
    EXPECT_EQ(cpuCard(none, 8).detail, "8 cores");
    EXPECT_FALSE(cpuCard(none, 8).fraction);
    EXPECT_EQ(cpuCard(reading(37.5), 8).figure, "38% load");
    EXPECT_EQ(cpuCard(reading(0), 8).figure, "0% load");
    EXPECT_DOUBLE_EQ(*cpuCard(reading(37.5), 8).fraction, 0.375);
    EXPECT_EQ(networkRate(none, 100), "Reading…");
    EXPECT_EQ(networkRate(reading(1), -5), "0 B/s");
    EXPECT_EQ(networkRate(reading(1), 1500.9), "1.5 KB/s");
    EXPECT_EQ(networkRate(reading(1), std::nan("")), "0 B/s");

    EXPECT_EQ(memoryCard(none, corvand::MemoryPressure::unknown).figure, "Reading…");
    EXPECT_EQ(memoryCard(none, corvand::MemoryPressure::unknown).detail, "Pressure: Unavailable");
    const CardTexts memory = memoryCard(reading(1), corvand::MemoryPressure::critical);
    EXPECT_EQ(memory.figure, "3.0\u00a0GB of 8.0\u00a0GB"); // a narrow card breaks at "of", never before a unit
    EXPECT_EQ(memory.detail, "Pressure: High");
    EXPECT_DOUBLE_EQ(*memory.fraction, 0.375);

    EXPECT_EQ(storageCard(std::nullopt).figure, "Unavailable");
    EXPECT_EQ(storageCard(std::nullopt).detail, "Waiting for disk readings");
    EXPECT_FALSE(storageCard(std::nullopt).fraction);
    const CardTexts disk = storageCard(VolumeInfo{"/", "Computer", 2'000'000'000, 500'000'000, 400'000'000});
    EXPECT_EQ(disk.figure, "500 MB available");
    EXPECT_EQ(disk.detail, "of 2 GB");
    EXPECT_DOUBLE_EQ(*disk.fraction, 0.75);
    EXPECT_EQ(*storageCard(VolumeInfo{"/", "C", 100, 100, 100}).fraction, 0);
    EXPECT_EQ(*storageCard(VolumeInfo{"/", "C", 100, 0, 0}).fraction, 1);
    EXPECT_EQ(*storageCard(VolumeInfo{"/", "C", 0, 0, 0}).fraction, 0);
    // Root's reserve is neither used nor available: 52 used, 44 available, as df shows it.
    EXPECT_NEAR(*storageCard(VolumeInfo{"/", "C", 270, 44, 218, 174}).fraction, 52.0 / 96, 1e-12);
}

TEST(PanelTexts, MeterFill) {
    struct Case {
        std::optional<double> fraction;
        double fill;
    };
    const Case cases[] = {{std::nullopt, 0}, {1.7, 100}, {-0.2, 0}, {std::nan(""), 0}, {0.25, 25}};
    for (const Case& c : cases)
        EXPECT_EQ(meterFill(c.fraction, 100), c.fill) << c.fraction.value_or(-1);
}

TEST_F(TrayTest, PanelStates) {
    volumeList = {VolumeInfo{"/", "Computer", 1'000'000'000, 500'000'000, 500'000'000}};
    AppStore& s = makeTrayStore();
    s.monitor.set(reading(20));
    s.memoryPressure.set(corvand::MemoryPressure::normal);
    s.lastCleanup.set(std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count());
    corvand::GuardReport report;
    report.date = s.lastCleanup->value();
    report.checked = 3;
    s.guardReport.set(report);
    HealthPanel panel(s, env, [this](Workspace w) { opened.push_back(w); }, {});
    panel.flush();

    // Healthy.
    EXPECT_TRUE(shows(&panel, "System health: Good"));
    EXPECT_TRUE(shows(&panel, "Your computer has room to breathe."));
    EXPECT_TRUE(shows(&panel, "500 MB available"));
    EXPECT_TRUE(shows(&panel, "20% load"));
    EXPECT_TRUE(shows(&panel, "Remember how it looks today."));
    EXPECT_FALSE(shows(&panel, "Connected drives"));
    EXPECT_EQ(panel.height(),
              std::min(620, std::max(400, QGuiApplication::primaryScreen()->availableGeometry().height() - 30)));

    // Low space: a reading of the volumes updates the figures in place.
    QWidget* built = panel.content();
    s.volumes.set({VolumeInfo{"/", "Computer", 1'000'000'000, 50'000'000, 50'000'000}});
    waitUntil([&] { return shows(&panel, "System health: Needs attention"); });
    EXPECT_EQ(panel.content(), built);
    EXPECT_TRUE(shows(&panel, "Your startup disk is running low on space."));
    EXPECT_TRUE(shows(&panel, "Make a little room."));
    EXPECT_TRUE(shows(&panel, "50 MB available"));

    // High memory pressure.
    s.volumes.set({VolumeInfo{"/", "Computer", 1'000'000'000, 500'000'000, 500'000'000}});
    s.memoryPressure.set(corvand::MemoryPressure::critical);
    panel.refresh();
    EXPECT_TRUE(shows(&panel, "Memory pressure is high right now."));
    EXPECT_TRUE(shows(&panel, "Pressure: High"));
    EXPECT_TRUE(shows(&panel, "See what’s keeping your computer busy."));
    button(&panel, "See processes")->click();
    EXPECT_EQ(opened, std::vector<Workspace>{Workspace::monitor});
}

TEST_F(TrayTest, WaitingForTheStartupDisk) {
    AppStore& s = makeTrayStore(); // no volumes yet
    HealthPanel panel(s, env, [](Workspace) {}, {});
    panel.flush();
    EXPECT_TRUE(shows(&panel, "Startup disk"));
    EXPECT_TRUE(shows(&panel, "Unavailable"));
    EXPECT_TRUE(shows(&panel, "Waiting for disk readings"));
    EXPECT_TRUE(shows(&panel, "Reading…"));
    s.volumes.set({VolumeInfo{"/", "Computer", 100, 50, 50}});
    ASSERT_TRUE(waitUntil([&] { return shows(&panel, "Computer"); }));
    EXPECT_TRUE(shows(&panel, "50 B available"));
    EXPECT_FALSE(shows(&panel, "Startup disk"));
}

TEST_F(TrayTest, DrivesWithEject) {
    volumeList = {VolumeInfo{"/", "Computer", 100, 50, 50}};
    AppStore& s = makeTrayStore();
    HealthPanel panel(s, env, [](Workspace) {}, {});
    panel.flush();
    EXPECT_FALSE(shows(&panel, "Connected drives"));

    s.volumes.set({VolumeInfo{"/", "Computer", 100, 50, 50}, VolumeInfo{"/media/ann/USB", "USB", 4000, 2500, 2500}});
    ASSERT_TRUE(waitUntil([&] { return shows(&panel, "Connected drives"); }));
    EXPECT_TRUE(shows(&panel, "2.5 KB free"));
    // The height limit grows from 620 to 700 with a drive.
    EXPECT_EQ(panel.height(),
              std::min(700, std::max(400, QGuiApplication::primaryScreen()->availableGeometry().height() - 30)));

    // A write to the drive changes its free space in place.
    QWidget* built = panel.content();
    s.volumes.set({VolumeInfo{"/", "Computer", 100, 50, 50}, VolumeInfo{"/media/ann/USB", "USB", 4000, 2000, 2000}});
    ASSERT_TRUE(waitUntil([&] { return shows(&panel, "2 KB free"); }));
    EXPECT_EQ(panel.content(), built);
    // A drive that stops answering is still listed, as unavailable, and can still be ejected.
    s.volumes.set({VolumeInfo{"/", "Computer", 100, 50, 50},
                   VolumeInfo{.path = "/media/ann/USB", .name = "USB", .available = false}});
    ASSERT_TRUE(waitUntil([&] { return shows(&panel, "Unavailable"); }));
    EXPECT_FALSE(shows(&panel, "0 B free"));
    s.volumes.set({VolumeInfo{"/", "Computer", 100, 50, 50}, VolumeInfo{"/media/ann/USB", "USB", 4000, 2000, 2000}});
    ASSERT_TRUE(waitUntil([&] { return shows(&panel, "2 KB free"); }));

    auto* eject = dynamic_cast<TileButton*>(button(&panel, "Eject USB"));
    ASSERT_NE(eject, nullptr);
    EXPECT_TRUE(eject->isEnabled());
    eject->click();
    EXPECT_EQ(ejects, std::vector<std::string>{"/media/ann/USB"});
    panel.flush();
    eject = dynamic_cast<TileButton*>(button(&panel, "Eject USB"));
    EXPECT_TRUE(eject->busy());
    EXPECT_FALSE(eject->isEnabled());

    s.volumes.set({VolumeInfo{"/", "Computer", 100, 50, 50}});
    volumeList = *s.volumes;
    pendingEject(std::nullopt);
    panel.flush();
    EXPECT_FALSE(shows(&panel, "Connected drives"));
    EXPECT_TRUE(shows(&panel, "USB was ejected."));
    button(&panel, "Dismiss drive message")->click();
    panel.flush();
    EXPECT_FALSE(s.menuMessage->has_value());
    EXPECT_FALSE(shows(&panel, "USB was ejected."));

    // During a cleanup every eject button is disabled.
    s.volumes.set({VolumeInfo{"/", "Computer", 100, 50, 50}, VolumeInfo{"/mnt/backup", "backup", 10, 1, 1}});
    s.activeCleanup.set(std::string("token"));
    panel.flush();
    waitUntil([&] { return button(&panel, "Eject backup") != nullptr; });
    ASSERT_NE(button(&panel, "Eject backup"), nullptr);
    EXPECT_FALSE(button(&panel, "Eject backup")->isEnabled());
    s.activeCleanup.set(std::nullopt);

    // A mount of a drive the disk service does not report as ejectable (the internal disk, a FUSE mount) gets no
    // eject button.
    s.volumes.set({VolumeInfo{"/", "Computer", 100, 50, 50}, VolumeInfo{"/mnt/backup", "backup", 10, 1, 1},
                   VolumeInfo{"/mnt/data", "data", 10, 1, 1}});
    ASSERT_TRUE(waitUntil([&] { return button(&panel, "Eject backup") != nullptr; }));
    panel.flush();
    EXPECT_EQ(button(&panel, "Eject data"), nullptr);
}

TEST_F(TrayTest, TheSuggestedCheckOpensGuardAndStartsIt) {
    AppStore& s = makeTrayStore();
    HealthPanel panel(s, env, [this](Workspace w) { opened.push_back(w); }, {});
    panel.flush();
    ASSERT_TRUE(shows(&panel, "Time for a signature check."));
    button(&panel, "Check now")->click();
    EXPECT_EQ(opened, std::vector<Workspace>{Workspace::guardCheck});
    EXPECT_TRUE(*s.guardBusy);
    ASSERT_TRUE(waitUntil([&] { return !*s.guardBusy; }));

    // Any other suggestion only opens its workspace.
    s.monitor.set(reading(99));
    s.memoryPressure.set(corvand::MemoryPressure::normal);
    panel.refresh();
    button(&panel, "See processes")->click();
    EXPECT_EQ(opened.back(), Workspace::monitor);
    EXPECT_FALSE(*s.guardBusy);
}

TEST_F(TrayTest, WithoutATrayTheCommandOpensASmallWindow) {
    AppStore& s = makeTrayStore();
    s.mainWindowVisible.set(false);
    int shownMain = 0;
    TrayController tray(s, env,
                        {.trayAvailable = [] { return false; }, .showMainWindow = [&] { ++shownMain; }, .quit = {}});
    EXPECT_FALSE(tray.trayMode());
    EXPECT_FALSE(tray.trayShown());

    tray.toggle();
    ASSERT_NE(tray.panelWindow(), nullptr);
    EXPECT_TRUE(tray.panelWindow()->isWindow());
    EXPECT_FALSE(tray.panelWindow()->windowFlags().testFlag(Qt::Popup));
    EXPECT_EQ(tray.panelWindow()->windowTitle(), "Vellumin · System health");
    EXPECT_TRUE(tray.panel()->isVisible());
    EXPECT_TRUE(*s.menuBarVisible);
    EXPECT_TRUE(s.monitorRunning()); // looking at the panel runs the live monitor

    // The user closes the window: the store learns the panel is gone and the panel is deleted.
    QPointer<HealthPanel> panel = tray.panel();
    tray.panelWindow()->close();
    EXPECT_FALSE(*s.menuBarVisible);
    EXPECT_FALSE(s.monitorRunning());
    waitUntil([&] { return panel.isNull(); });
    EXPECT_TRUE(panel.isNull());
    EXPECT_EQ(tray.panelWindow(), nullptr);

    // Pressed twice: open, then closed.
    tray.toggle();
    tray.toggle();
    EXPECT_EQ(tray.panelWindow(), nullptr);
    EXPECT_FALSE(*s.menuBarVisible);

    // A workspace chosen in the panel closes it, leaves the introduction and shows the main window.
    tray.toggle();
    button(tray.panel(), "Open computer overview")->click();
    EXPECT_EQ(tray.panelWindow(), nullptr);
    EXPECT_FALSE(*s.showIntroduction);
    EXPECT_EQ(s.workspace(), Workspace::overview);
    EXPECT_TRUE(*s.mainWindowVisible);
    EXPECT_EQ(shownMain, 1);

    // The controller goes while its panel is open (the program ends): the panel goes with it and the store learns.
    {
        TrayController second(s, env, {.trayAvailable = [] { return false; }, .showMainWindow = {}, .quit = {}});
        second.toggle();
        panel = second.panel();
        ASSERT_FALSE(panel.isNull());
        EXPECT_TRUE(*s.menuBarVisible);
    }
    EXPECT_TRUE(panel.isNull());
    EXPECT_FALSE(*s.menuBarVisible);

    // With the setting off the command does nothing.
    s.showMenuBar.set(false);
    tray.toggle();
    EXPECT_EQ(tray.panelWindow(), nullptr);
}

TEST_F(TrayTest, WithATrayThePanelPopsUpByTheIcon) {
    AppStore& s = makeTrayStore();
    TrayController tray(s, env, {.trayAvailable = [] { return true; }, .showMainWindow = {}, .quit = {}});
    EXPECT_TRUE(tray.trayShown());
    tray.toggle();
    ASSERT_NE(tray.panelWindow(), nullptr);
    EXPECT_TRUE(tray.panelWindow()->windowFlags().testFlag(Qt::Popup));
    EXPECT_TRUE(*s.menuBarVisible);
    // With the Monitor workspace showing too, one loop runs; closing the panel leaves it running for the window.
    s.navigate(Workspace::monitor);
    EXPECT_TRUE(s.monitorRunning());
    tray.toggle();
    EXPECT_EQ(tray.panelWindow(), nullptr);
    EXPECT_TRUE(s.monitorRunning());
    s.navigate(Workspace::overview);
    EXPECT_FALSE(s.monitorRunning());

    // The popup holds the keyboard: Escape and the "System Health" shortcut close it.
    for (const auto& [key, modifiers] : {std::pair{Qt::Key_Escape, Qt::KeyboardModifiers()},
                                         std::pair{Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier}}) {
        tray.toggle();
        ASSERT_NE(tray.panelWindow(), nullptr);
        QKeyEvent press(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(tray.panelWindow(), &press);
        EXPECT_EQ(tray.panelWindow(), nullptr) << key;
        EXPECT_FALSE(*s.menuBarVisible);
    }
    // A plain M is not the shortcut.
    tray.toggle();
    QKeyEvent plain(QEvent::KeyPress, Qt::Key_M, Qt::NoModifier);
    QApplication::sendEvent(tray.panelWindow(), &plain);
    EXPECT_NE(tray.panelWindow(), nullptr);
    tray.close();

    // Turning the setting off while the panel is open closes it before the icon goes; on again brings a new icon.
    tray.toggle();
    s.showMenuBar.set(false);
    EXPECT_FALSE(tray.trayShown());
    EXPECT_EQ(tray.panelWindow(), nullptr);
    EXPECT_FALSE(*s.menuBarVisible);
    tray.toggle(); // no icon: nothing
    EXPECT_EQ(tray.panelWindow(), nullptr);
    s.showMenuBar.set(true);
    EXPECT_TRUE(tray.trayShown());
}

TEST_F(TrayTest, TheIconAppearsWhenTheTrayStartsAfterTheProgram) {
    // The desktop's tray (its panel or status-notifier host) may start after Vellumin, or restart.
    AppStore& s = makeTrayStore();
    bool available = false;
    TrayController tray(s, env, {.trayAvailable = [&] { return available; }, .showMainWindow = {}, .quit = {}});
    EXPECT_FALSE(tray.trayShown());
    available = true;
    EXPECT_TRUE(waitUntil([&] { return tray.trayShown(); }, 120s));
    tray.toggle();
    ASSERT_NE(tray.panelWindow(), nullptr);
    EXPECT_TRUE(tray.panelWindow()->windowFlags().testFlag(Qt::Popup));
    tray.close();
}
