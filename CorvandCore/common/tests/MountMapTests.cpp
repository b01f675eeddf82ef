// The map of mounts and the table of places beside a share that never answers: a real FUSE mount whose daemon never
// replies, in a mount namespace of the test's own (common/testing/DeadMount.h).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "common/MountMap.h"
#include "common/Paths.h"
#include "common/PlaceTable.h"
#include "common/testing/DeadMount.h"
#include "common/testing/SlowShare.h"
#include "common/testing/TempFolder.h"

using namespace corvand;
using namespace corvand::testing;
namespace fs = std::filesystem;

// The share is probed once: a place on it is named with the share and the path as far as it was followed (through
// a link too), a second question is answered without a probe, and local places resolve as the system resolves them.
TEST(MountMap, APlaceOnAShareThatDoesNotAnswerIsNamedWithItsShare) {
    if (!insideOwnNamespace()) return runInOwnMountNamespace();
    TempFolder tmp("mountmap");
    DeadMounts dead;
    const fs::path share = fs::path(tmp.root()) / "nas";
    dead.add(share, "fuse.sshfs");
    fs::create_directories(fs::path(tmp.root()) / "home/real");
    fs::create_directory_symlink(share / "Music", fs::path(tmp.root()) / "home/Music");
    fs::create_directory_symlink(fs::path(tmp.root()) / "home/real", fs::path(tmp.root()) / "home/Local");

    const MountMap map = MountMap::current();
    const MountInfo* holder = map.holderOf((share / "Music").string());
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->mountPoint, share.string());
    EXPECT_EQ(holder->fileSystem, "fuse.sshfs");
    EXPECT_FALSE(map.answers(*holder));
    EXPECT_FALSE(MountMap::current().answers(*holder)) << "remembered, not probed again";
    EXPECT_EQ(MountMap::nameOf(*holder), "nas");
    EXPECT_EQ(MountMap::passedOverText("Trash folders", *holder),
              "Trash folders on \u201cnas\u201d weren\u2019t checked: it isn\u2019t responding.");

    struct Case {
        fs::path path;
        std::string reached;
        bool silent;
    };
    const Case cases[] = {
        {share / "Music/Albums", (share / "Music/Albums").string(), true},
        {fs::path(tmp.root()) / "home/Music/Albums", (share / "Music/Albums").string(), true},
        {fs::path(tmp.root()) / "home/Local/x", resolvedRoot(tmp.root() + "/home/real/x"), false},
        {fs::path(tmp.root()) / "home/missing/y", resolvedRoot(tmp.root() + "/home/missing/y"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        const MountMap::Resolved resolved = map.resolve(c.path.string());
        EXPECT_EQ(resolved.path, c.reached);
        EXPECT_EQ(resolved.silent != nullptr, c.silent);
        if (resolved.silent) {
            EXPECT_EQ(resolved.silent->mountPoint, share.string());
        }
    }
}

// A share that answered and then stopped (a laptop leaving the network): an answer is never trusted for the next
// call. The first bounded call that goes silent marks the share silent, so every later question is answered at once
// with the share's name, a way through a link onto it included; when the share answers again a background probe
// learns it back.
TEST(MountMap, AShareThatStopsAnsweringIsLearntSilentAndLearntBack) {
    if (!insideOwnNamespace()) return runInOwnMountNamespace();
    TempFolder tmp("mountmap-stops");
    const fs::path backing = fs::path(tmp.root()) / "backing";
    fs::create_directories(backing / "Music");
    std::ofstream(backing / "Music/song.flac") << std::string(1234, 's');
    const fs::path point = fs::path(tmp.root()) / "nas";
    SlowShare share(backing, point, std::chrono::microseconds(0), "fuse.sshfs");
    if (!share.mounted()) GTEST_SKIP() << "the share could not be mounted";
    fs::create_directories(fs::path(tmp.root()) / "home");
    fs::create_directory_symlink(point / "Music", fs::path(tmp.root()) / "home/Music");
    const std::string song = (point / "Music/song.flac").string();
    const std::string linked = tmp.root() + "/home/Music/song.flac";

    const MountMap map(std::make_shared<const MountTable>(MountMap::current().table()), std::chrono::milliseconds(300));
    const MountInfo* holder = map.holderOf(song);
    ASSERT_NE(holder, nullptr);
    ASSERT_EQ(holder->mountPoint, point.string());
    const auto sizeOf = [song] { return static_cast<int64_t>(fs::file_size(song)); };
    ASSERT_TRUE(map.answers(*holder));
    EXPECT_EQ(map.within(*holder, sizeOf), std::optional<int64_t>(1234));
    EXPECT_EQ(map.resolve(linked).path, song);

    share.stopAnswering();
    // Each question returns: the way through the link onto the share ends there, named with it.
    const MountMap::Resolved resolved = map.resolve(linked);
    ASSERT_NE(resolved.silent, nullptr);
    EXPECT_EQ(resolved.silent->mountPoint, point.string());
    EXPECT_TRUE(MountMap::knownSilent(*holder));
    EXPECT_FALSE(map.within(*holder, sizeOf));
    EXPECT_FALSE(MountMap::current().answers(*holder));
    EXPECT_EQ(MountMap::current().silentHolderOf(song)->mountPoint, point.string());

    share.answerAgain();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!map.answers(*holder) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(map.answers(*holder)) << "learnt back once the share answers";
    EXPECT_FALSE(MountMap::knownSilent(*holder));
    EXPECT_EQ(map.within(*holder, sizeOf), std::optional<int64_t>(1234));
    EXPECT_EQ(map.resolve(linked).path, song);
}

// A Music folder on a share that does not answer: the table of places is made, with that folder among the user's
// own by its path, and nothing waits for the share.
TEST(PlaceTable, AUserFolderOnAShareThatDoesNotAnswerIsKeptByItsPath) {
    if (!insideOwnNamespace()) return runInOwnMountNamespace();
    TempFolder tmp("places");
    DeadMounts dead;
    const fs::path share = fs::path(tmp.root()) / "nas";
    dead.add(share, "fuse.sshfs");
    const fs::path home = fs::path(tmp.root()) / "home";
    fs::create_directories(home / ".config");
    std::ofstream(home / ".config/user-dirs.dirs") << "XDG_MUSIC_DIR=\"" << (share / "Music").string() << "\"\n"
                                                   << "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n";
    fs::create_directory_symlink(share / "Videos", home / "Videos");

    const PlaceTable places = PlaceTable::forHome(home.string());
    const auto has = [&](const std::string& folder) {
        return std::find(places.userFolders.begin(), places.userFolders.end(), folder) != places.userFolders.end();
    };
    EXPECT_TRUE(has((share / "Music").string()));
    EXPECT_TRUE(has((share / "Videos").string())) << "an account folder linked onto the share, as far as followed";
    EXPECT_TRUE(has(resolvedRoot((home / "Papers").string())));
    EXPECT_TRUE(places.holdsUserFolder((share / "Music").string()));
}

// The base folders on a share that does not answer: a state home and a cache home the variables name there, a data
// home, and folders of XDG_DATA_DIRS and XDG_CONFIG_DIRS there. The table is made without waiting for the share, each
// folder kept by its path; the local ones resolve as before.
TEST(PlaceTable, BaseFoldersOnAShareThatDoesNotAnswerAreKeptByTheirPaths) {
    if (!insideOwnNamespace()) return runInOwnMountNamespace();
    TempFolder tmp("places-bases");
    DeadMounts dead;
    const fs::path share = fs::path(tmp.root()) / "nas";
    dead.add(share, "fuse.sshfs");
    const fs::path home = fs::path(tmp.root()) / "home";
    fs::create_directories(home / ".config");
    fs::create_directories(fs::path(tmp.root()) / "local-data");
    // A linked data home leading onto the share: followed as far as the share, and no further.
    fs::create_directory_symlink(share / "data", fs::path(tmp.root()) / "linked-data");
    const std::map<std::string, std::string> variables = {
        {"XDG_STATE_HOME", (share / "state").string()},
        {"XDG_CACHE_HOME", (share / "cache").string()},
        {"XDG_DATA_HOME", (fs::path(tmp.root()) / "linked-data").string()},
        {"XDG_DATA_DIRS", (share / "share").string() + ":" + (fs::path(tmp.root()) / "local-data").string()},
        {"XDG_CONFIG_DIRS", (share / "xdg").string()},
    };
    const PlaceTable places = PlaceTable::forHome(home.string(), [&](const char* name) -> std::optional<std::string> {
        const auto found = variables.find(name);
        if (found == variables.end()) return std::nullopt;
        return found->second;
    });
    EXPECT_EQ(places.stateHome, (share / "state").string());
    EXPECT_EQ(places.cacheHome, (share / "cache").string());
    EXPECT_EQ(places.dataHome, (share / "data").string());
    EXPECT_EQ(places.trash, (share / "data/Trash").string());
    const std::vector<std::string> dataDirs = {(share / "share").string(),
                                               resolvedRoot(tmp.root() + "/local-data")};
    EXPECT_EQ(places.dataDirs, dataDirs);
    EXPECT_EQ(places.configDirs, std::vector<std::string>{(share / "xdg").string()});
    EXPECT_EQ(places.configHome, resolvedRoot((home / ".config").string()));
    const auto based = [&](const fs::path& folder) {
        for (const PlaceTable::BaseFolder& base : places.baseFolders)
            if (base.path == folder.string()) return true;
        return false;
    };
    EXPECT_TRUE(based(share / "state"));
    EXPECT_TRUE(based(share / "share"));
    EXPECT_TRUE(places.isOrHoldsBaseFolder((share / "xdg").string())) << "judged by its path";
}

// A test run again in its own mount namespace that skips there is reported skipped by its parent, never passed.
TEST(OwnMountNamespace, AChildThatSkipsIsReportedSkipped) {
    if (insideOwnNamespace()) GTEST_SKIP() << "nothing to mount here";
    if (geteuid() != 0) GTEST_SKIP() << "a mount namespace of the test's own needs root";
    const OwnNamespaceRun run = runChildInOwnMountNamespace();
    EXPECT_EQ(run.outcome, OwnNamespaceRun::Outcome::skipped);
    EXPECT_EQ(run.skipped, "nothing to mount here");
}
