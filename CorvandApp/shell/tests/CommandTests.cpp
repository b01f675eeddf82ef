#include <filesystem>
#include <fstream>

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <gtest/gtest.h>

#include "shell/ShellCommands.h"
#include "tree/testing/TreeBuilder.h"
#include "viewmodel/tests/StoreFixture.h"

using namespace vellumin;
using namespace vellumin::testing;

namespace {

class CommandTest : public StoreTest {
protected:
    // A shown scan of /root: folder "docs" holding "a.txt", with the root in focus.
    void showScan(AppStore& s) {
        corvand::testing::TreeBuilder builder("/root");
        docs = builder.folder(builder.root(), "docs");
        file = builder.file(docs, "a.txt", 100);
        auto tree = builder.finish();
        root = builder.root();
        s.scan.set(corvand::ScanResult::make(std::move(tree), root, 0.1, {}, false, std::nullopt));
        s.focus.set(root);
    }
    static std::set<Command> enabled(const AppStore& s, const ShellHooks& hooks) {
        std::set<Command> out;
        for (int c = 0; c <= static_cast<int>(Command::guide); ++c)
            if (commandEnabled(static_cast<Command>(c), s, hooks)) out.insert(static_cast<Command>(c));
        return out;
    }
    corvand::FileNode* root = nullptr;
    corvand::FileNode* docs = nullptr;
    corvand::FileNode* file = nullptr;
};

using C = Command;

} // namespace

TEST(ShellCommandTable, EveryCommandIsListedOnceUnderItsOwnEntry) {
    std::set<Command> seen;
    for (const MenuInfo& menu : menuTable())
        for (const auto& line : menu.lines) {
            if (line) {
                EXPECT_TRUE(seen.insert(*line).second) << commandInfo(*line).title;
            }
        }
    EXPECT_EQ(seen.size(), static_cast<size_t>(Command::guide) + 1);
    for (Command c : seen) EXPECT_EQ(commandInfo(c).command, c) << commandInfo(c).title;
    EXPECT_EQ(commandInfo(C::scanComputer).shortcut, QKeySequence(QStringLiteral("Ctrl+Shift+R")));
    EXPECT_EQ(commandInfo(C::backToParent).shortcut, QKeySequence(QStringLiteral("Ctrl+[")));
    EXPECT_EQ(std::string(commandInfo(C::showInFiles).title), "Show in Files");
}

TEST_F(CommandTest, EnableStatesFollowTheStore) {
    const ShellHooks none;
    ShellHooks all;
    bool junkBusy = false;
    all.smartScan = [](AppStore&) {};
    all.smartScanBusy = [&](const AppStore&) { return junkBusy; };
    all.stage = [](AppStore&, corvand::FileNode&, const std::string&) {};
    all.toggleHealthPanel = [](AppStore&) {};
    all.openSettings = [](AppStore&, KitEnvironment&) {};
    all.introduction = [](AppStore&, KitEnvironment&, QWidget*) -> QWidget* { return nullptr; };
    const std::set<Command> always = {C::quit, C::showMap, C::showFiles, C::showLabels, C::measureOnDisk, C::guide};
    auto with = [&](std::set<Command> extra) {
        extra.insert(always.begin(), always.end());
        return extra;
    };
    const std::set<Command> idleScans = {C::scanComputer, C::scanHome, C::scanDeveloperFiles, C::chooseFolder};

    AppStore& s = makeStore();
    // No scan: nothing to act on, an empty queue.
    EXPECT_EQ(enabled(s, none), with(idleScans));
    std::set<Command> hooked = with(idleScans);
    hooked.insert({C::smartScan, C::systemHealth, C::settings, C::welcome});
    EXPECT_EQ(enabled(s, all), hooked);

    // The scan's root in focus: the Selection items act on it; there is no parent to go back to.
    showScan(s);
    std::set<Command> rooted = with(idleScans);
    rooted.insert({C::backToScanRoot, C::showInFiles, C::quickLook, C::copyPath});
    EXPECT_EQ(enabled(s, none), rooted);

    // A folder below the root in focus.
    s.drill(docs);
    rooted.insert(C::backToParent);
    EXPECT_EQ(enabled(s, none), rooted);

    // While a scan runs: the scans are off, Stop Scan and the Selection items stay usable, staging is off.
    s.scanning.set(true);
    std::set<Command> scanning = with({C::stopScan, C::backToParent, C::backToScanRoot, C::showInFiles, C::quickLook,
                                       C::copyPath, C::smartScan, C::systemHealth, C::settings, C::welcome});
    EXPECT_EQ(enabled(s, all), scanning);
    s.scanning.set(false);
    EXPECT_TRUE(commandEnabled(C::addToCleanup, s, all));

    // A queue, then a cleanup holding the action token.
    s.queue.set({QueueItem{"/root/docs/a.txt", "a.txt", 100}});
    EXPECT_TRUE(commandEnabled(C::clearCleanupQueue, s, none));
    s.activeCleanup.set(std::string("cleanup"));
    EXPECT_FALSE(commandEnabled(C::clearCleanupQueue, s, all));
    EXPECT_FALSE(commandEnabled(C::addToCleanup, s, all));
    EXPECT_FALSE(commandEnabled(C::scanDeveloperFiles, s, all));
    EXPECT_TRUE(commandEnabled(C::scanHome, s, all));

    // The junk feature busy, the tray item off.
    junkBusy = true;
    s.showMenuBar.set(false);
    EXPECT_FALSE(commandEnabled(C::smartScan, s, all));
    EXPECT_FALSE(commandEnabled(C::systemHealth, s, all));
}

TEST_F(CommandTest, CommandsActOnTheCurrentItem) {
    AppStore& s = makeStore();
    const ShellHooks hooks;
    showScan(s);
    s.drill(docs);
    s.pick(file, false);
    runCommand(C::copyPath, s, hooks, "");
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "/root/docs/a.txt"); // the selection, not the focus
    EXPECT_EQ(**s.banner, "Path copied");
    EXPECT_TRUE(*s.bannerTransient);

    runCommand(C::backToParent, s, hooks, "");
    EXPECT_EQ(*s.focus, root);
    runCommand(C::backToParent, s, hooks, ""); // disabled at the root: nothing happens
    EXPECT_EQ(*s.focus, root);

    s.navigate(Workspace::largeFiles);
    runCommand(C::showFiles, s, hooks, "");
    EXPECT_EQ(s.workspace(), Workspace::explore);
    EXPECT_EQ(*s.mode, corvand::ChartMode::table);
    runCommand(C::showMap, s, hooks, "");
    EXPECT_EQ(*s.mode, corvand::ChartMode::treemap);

    runCommand(C::showLabels, s, hooks, "");
    EXPECT_FALSE(*s.labels);
    EXPECT_EQ(s.preferences().boolean("labels"), false);

    s.queue.set({QueueItem{"/root/docs/a.txt", "a.txt", 100}});
    runCommand(C::clearCleanupQueue, s, hooks, "");
    EXPECT_TRUE(s.queue->empty());

    s.scanning.set(true);
    runCommand(C::stopScan, s, hooks, "");
    EXPECT_TRUE(s.scanControl->cancelled());
}

TEST_F(CommandTest, ScanMenuListsTargetsAndStaysUsableDuringAScan) {
    AppStore& s = makeStore();
    const ShellHooks hooks;
    auto titles = [](const QMenu& menu) {
        std::vector<std::string> out;
        for (QAction* a : menu.actions()) out.push_back(a->isSeparator() ? "—" : a->text().toStdString());
        return out;
    };
    QMenu menu;
    fillScanMenu(menu, s, hooks);
    EXPECT_EQ(titles(menu), (std::vector<std::string>{"Smart Scan", "—", "Home folder", "Computer", "Choose folder…",
                                                      "Other volumes"}));
    EXPECT_FALSE(menu.actions().back()->isEnabled()); // no volumes: present, empty and off

    // One item per volume of the store's list, in its order; choosing one scans its mount point.
    volumeList = {VolumeInfo{.path = "/", .name = "Computer"}, VolumeInfo{.path = (folder / "USB").string(), .name = "USB"}};
    std::filesystem::create_directories(folder / "USB");
    std::ofstream(folder / "USB" / "a.txt") << "data";
    relistVolumes();
    fillScanMenu(menu, s, hooks);
    QMenu* volumes = menu.actions().back()->menu();
    ASSERT_NE(volumes, nullptr);
    EXPECT_TRUE(menu.actions().back()->isEnabled());
    EXPECT_EQ(titles(*volumes), (std::vector<std::string>{"Computer", "USB"}));
    volumes->actions().at(1)->trigger();
    ASSERT_TRUE(waitForScan());
    EXPECT_EQ((*s.scan)->root->path(), (folder / "USB").string());
    s.recents.set({});
    s.recents.set({"/srv/data", "/home/u"});
    s.scanning.set(true);
    fillScanMenu(menu, s, hooks); // filled again when opened: the old items go
    const auto items = titles(menu);
    ASSERT_EQ(items.size(), 8u);
    EXPECT_EQ(items[6], "—");
    EXPECT_EQ(items[7], "Recent locations");
    QMenu* recents = menu.actions().back()->menu();
    ASSERT_NE(recents, nullptr);
    EXPECT_EQ(titles(*recents), (std::vector<std::string>{"/srv/data", "/home/u"}));
    for (QAction* a : menu.actions()) {
        if (a->text() == "Home folder" || a->text() == "Computer" || a->text() == "Choose folder…") {
            EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
        }
    }
}

// A volume that did not answer is offered disabled, with the reason; clicking it scans nothing, while the volume
// beside it is scanned by a click.
TEST_F(CommandTest, AVolumeThatDidNotAnswerIsShownUnavailable) {
    AppStore& s = makeStore();
    const ShellHooks hooks;
    std::filesystem::create_directories(folder / "USB");
    std::ofstream(folder / "USB" / "a.txt") << "data";
    std::filesystem::create_directories(folder / "Dead");
    volumeList = {VolumeInfo{.path = (folder / "Dead").string(), .name = "Dead", .available = false,
                             .note = corvand::kNotAnswering},
                  VolumeInfo{.path = (folder / "USB").string(), .name = "USB", .total = 100, .free = 40}};
    relistVolumes();
    QMenu menu;
    fillScanMenu(menu, s, hooks);
    QMenu* volumes = menu.actions().back()->menu();
    ASSERT_NE(volumes, nullptr);
    ASSERT_EQ(volumes->actions().size(), 2);
    QAction* dead = volumes->actions().at(0);
    QAction* usb = volumes->actions().at(1);
    EXPECT_EQ(dead->text().toStdString(), "Dead — Not responding");
    EXPECT_FALSE(dead->isEnabled());
    EXPECT_EQ(usb->text().toStdString(), "USB");
    EXPECT_TRUE(usb->isEnabled());

    volumes->popup(QPoint(0, 0));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(volumes));
    QTest::mouseClick(volumes, Qt::LeftButton, {}, volumes->actionGeometry(dead).center());
    QCoreApplication::processEvents();
    EXPECT_FALSE(*s.scanning);
    EXPECT_FALSE(s.scan->has_value());
    if (!volumes->isVisible()) volumes->popup(QPoint(0, 0));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(volumes));
    QTest::mouseClick(volumes, Qt::LeftButton, {}, volumes->actionGeometry(usb).center());
    ASSERT_TRUE(waitForScan());
    EXPECT_EQ((*s.scan)->root->path(), (folder / "USB").string());
}

// Recent locations show names as every screen does: "&" doubled so it is drawn as itself (no letter marked as a
// shortcut), a line break escaped onto one line.
TEST_F(CommandTest, RecentLocationsShowNamesAsTheyAre) {
    AppStore& s = makeStore();
    const ShellHooks hooks;
    const std::string amp = (folder / "sp ace&amp%41").string();
    const std::string newline = (folder / "two\nlines").string();
    std::filesystem::create_directories(amp);
    std::filesystem::create_directories(newline);
    s.recents.set({amp, newline});
    QMenu menu;
    fillScanMenu(menu, s, hooks);
    QMenu* recents = menu.actions().back()->menu();
    ASSERT_NE(recents, nullptr);
    ASSERT_EQ(recents->actions().size(), 2);
    EXPECT_EQ(recents->actions()[0]->text().toStdString(), (folder / "sp ace&&amp%41").string());
    EXPECT_EQ(recents->actions()[0]->iconText().toStdString(), amp); // as drawn
    EXPECT_EQ(recents->actions()[1]->text().toStdString(), (folder / "two\\nlines").string());
    // Choosing one scans the folder by its bytes.
    recents->actions()[1]->trigger();
    ASSERT_TRUE(waitForScan());
    EXPECT_EQ((*s.scan)->root->path(), newline);
}

// A recent location 200 characters long is shortened in the middle, as the welcome card shortens it: the submenu stays
// far narrower than a small laptop's screen, the title keeps the path's start and its last folder, and the whole path
// is the item's tip. Short paths are left whole.
TEST_F(CommandTest, ALongRecentLocationIsShortenedInTheMiddle) {
    AppStore& s = makeStore();
    const ShellHooks hooks;
    std::string deep = "/srv";
    while (deep.size() < 190) deep += "/folder" + std::to_string(deep.size());
    deep += "/last-folder";
    ASSERT_GE(deep.size(), 200u);
    s.recents.set({deep, "/srv/data"});
    QMenu menu;
    fillScanMenu(menu, s, hooks);
    QMenu* recents = menu.actions().back()->menu();
    ASSERT_NE(recents, nullptr);
    ASSERT_EQ(recents->actions().size(), 2);
    const QString title = recents->actions()[0]->text();
    EXPECT_TRUE(title.startsWith("/srv/folder")) << title.toStdString();
    EXPECT_TRUE(title.endsWith("/last-folder")) << title.toStdString();
    EXPECT_TRUE(title.contains(QChar(0x2026))) << title.toStdString();
    EXPECT_LT(title.size(), 150) << title.toStdString();
    EXPECT_EQ(recents->actions()[0]->toolTip().toStdString(), deep);
    EXPECT_EQ(recents->actions()[1]->text(), "/srv/data");
    // The menu's width follows its widest title: well inside a small laptop's screen (1280 wide).
    const int whole = QFontMetrics(recents->font()).horizontalAdvance(QString::fromStdString(deep));
    EXPECT_LT(recents->sizeHint().width(), std::min(800, whole));
}

// Folders whose names differ only in bytes that are not UTF-8 (a Latin-1 "café" and "cafè", stray bytes) are two
// different rows of the menu, each byte written as an escape, never two alike with a replacement sign each.
TEST_F(CommandTest, NamesThatDifferOnlyInBytesThatAreNotUtf8ShowApart) {
    const struct {
        std::string a, b, shownA, shownB;
    } cases[] = {
        {"caf\xe9", "caf\xe8", "caf\\xe9", "caf\\xe8"},
        {"\xff", "\xfe", "\\xff", "\\xfe"},
        {"r\xc3\xa9sum\xc3", "r\xc3\xa9sum\xc2", "r\xc3\xa9sum\\xc3", "r\xc3\xa9sum\\xc2"},
    };
    AppStore& s = makeStore();
    const ShellHooks hooks;
    for (const auto& c : cases) {
        s.recents.set({"/srv/" + c.a, "/srv/" + c.b});
        QMenu menu;
        fillScanMenu(menu, s, hooks);
        QMenu* recents = menu.actions().back()->menu();
        ASSERT_NE(recents, nullptr);
        ASSERT_EQ(recents->actions().size(), 2);
        EXPECT_EQ(recents->actions()[0]->text().toStdString(), "/srv/" + c.shownA);
        EXPECT_EQ(recents->actions()[1]->text().toStdString(), "/srv/" + c.shownB);
        EXPECT_EQ(recents->actions()[0]->toolTip().toStdString(), "/srv/" + c.shownA);
        EXPECT_FALSE(recents->actions()[0]->text().contains(QChar(0xfffd)));
    }
}

TEST_F(CommandTest, MenuBarFollowsTheStore) {
    AppStore& s = makeStore();
    const ShellHooks hooks;
    QMenuBar bar;
    installMenus(bar, s, hooks, "");
    std::vector<std::string> menus;
    for (QAction* a : bar.actions()) menus.push_back(a->text().toStdString());
    EXPECT_EQ(menus, (std::vector<std::string>{"File", "Explore", "Selection", "Window", "Help"}));
    auto* stop = bar.findChild<QAction*>(QStringLiteral("Stop Scan"));
    auto* labels = bar.findChild<QAction*>(QStringLiteral("Show Labels"));
    ASSERT_TRUE(stop && labels);
    EXPECT_FALSE(stop->isEnabled());
    EXPECT_TRUE(labels->isChecked());
    s.scanning.set(true);
    s.labels.set(false);
    EXPECT_TRUE(stop->isEnabled());
    EXPECT_FALSE(labels->isChecked());
}

TEST(Guide, FoundBesideTheProgramInTheBuildOrInstalledTree) {
    const auto base = std::filesystem::temp_directory_path() / ("guide-" + std::to_string(getpid()));
    std::filesystem::create_directories(base / "bin");
    EXPECT_EQ(locateGuide(QString::fromStdString((base / "bin").string())), "");
    std::filesystem::create_directories(base / "share/vellumin/help");
    std::ofstream(base / "share/vellumin/help/Guide.html") << "<html></html>";
    EXPECT_EQ(locateGuide(QString::fromStdString((base / "bin").string())), (base / "share/vellumin/help/Guide.html").string());
    std::filesystem::remove_all(base);
}
