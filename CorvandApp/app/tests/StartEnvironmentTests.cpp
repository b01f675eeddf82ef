// The program's start with the toolkit's places on a share that never answers (a FUSE mount whose daemon never
// replies, in a mount namespace of the test's own). This program has no application object of its own: the test makes
// it, as main() does, after ToolkitPlaces::applyToProcess, so the toolkit's first look-ups (fontconfig's cache and
// fonts, icons, file types) are the ones measured.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include <QApplication>
#include <QFontDatabase>
#include <QIcon>
#include <QMimeDatabase>

#include <gtest/gtest.h>

#include "app/VelluminApplication.h"
#include "common/ToolkitPlaces.h"
#include "common/testing/TempFolder.h"
#include "preferences/DefaultsDomain.h"
#include "shell/MainWindow.h"
#include "testing/DeadMount.h"
#include "testing/EventLoop.h"

using namespace vellumin;
using namespace vellumin::testing;
namespace fs = std::filesystem;

// The cache home and a data folder of all users on the share: the application object is made, the fonts, an icon
// and a file type are looked up, and the window comes up saying which places were left out. Without the change of
// the toolkit's environment fontconfig waits for ever reading <cache home>/fontconfig, and the guard ends the test.
TEST(StartEnvironment, TheWindowComesUpWithTheCacheHomeAndADataFolderOnAShareThatDoesNotAnswer) {
    if (!insideOwnMountNamespace())
        return runTestInOwnMountNamespace("the toolkit's start waited for the share that does not answer",
                                          std::chrono::seconds(150));
    corvand::testing::TempFolder tmp("start-environment");
    corvand::testing::DeadMounts dead;
    const fs::path nas = fs::path(tmp.root()) / "nas";
    dead.add(nas, "fuse.sshfs");
    const fs::path home = fs::path(tmp.root()) / "home";
    fs::create_directories(home / ".config");
    const std::string cache = (nas / "cache").string();
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    setenv("XDG_DATA_DIRS", ((nas / "share").string() + ":/usr/local/share:/usr/share").c_str(), 1);
    for (const char* unset : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CONFIG_DIRS", "XDG_STATE_HOME"})
        unsetenv(unset);

    const corvand::ToolkitPlaces places = corvand::ToolkitPlaces::applyToProcess();
    ASSERT_FALSE(places.notice.empty());
    EXPECT_EQ(qEnvironmentVariable("XDG_CACHE_HOME").toStdString(), (home / ".cache").string());
    EXPECT_EQ(qEnvironmentVariable("XDG_DATA_DIRS").toStdString(), "/usr/local/share:/usr/share");

    // As main() makes it, after the environment is set. Ended with the test, so what the toolkit's font look-up holds
    // is let go of before the leak check at exit.
    static int argc = 1;
    static char name[] = "start_environment_tests";
    static char* argv[] = {name, nullptr};
    auto application = std::make_unique<QApplication>(argc, argv);
    (void)QFontDatabase::families();
    (void)QIcon::fromTheme(QStringLiteral("folder"));
    EXPECT_EQ(QMimeDatabase().mimeTypeForFile(QStringLiteral("notes.txt"), QMimeDatabase::MatchExtension).name(),
              QStringLiteral("text/plain"));

    AppStore::Options options;
    options.startNotice = places.notice;
    options.supportPath = (fs::path(tmp.root()) / "support").string();
    fs::create_directories(fs::path(tmp.root()) / "config");
    const std::string domain = (fs::path(tmp.root()) / "config/domain.json").string();
    std::ofstream(domain) << "{}";
    options.preferences = std::make_unique<AppPreferences>(std::make_shared<DefaultsDomain>(domain), std::nullopt);
    options.fullDiskAccessCheck = [] { return FullDiskAccessStatus::available; };
    options.volumeSource = [] { return std::vector<VolumeInfo>{}; };
    options.startup.userManager = QStringLiteral("no-manager");
    options.startup.systemRoot = (fs::path(tmp.root()) / "root").string();
    options.startup.packageLists = (fs::path(tmp.root()) / "dpkg").string();
    options.startup.applicationFolders = std::vector<std::string>{};
    options.samplerSource.emplace();
    options.samplerSource->listVolumes = false;
    options.mountTable = (fs::path(tmp.root()) / "no-mountinfo").string();
    {
        VelluminApplication vellumin(*application, ShellHooks{}, std::make_unique<AppStore>(std::move(options)));
        vellumin.start({});
        EXPECT_TRUE(vellumin.window().isVisible());
        const AppStore& store = vellumin.store();
        ASSERT_TRUE(store.banner->has_value());
        EXPECT_NE((**store.banner).find(places.notice), std::string::npos) << **store.banner;
        EXPECT_EQ(store.places().cacheHome, cache) << "the program judges the login's places";
        EXPECT_TRUE(waitUntil([&] { return store.volumeListings() > 0 && !store.listingVolumes(); }));
    }
    application->setQuitOnLastWindowClosed(false);
    application.reset();
}
