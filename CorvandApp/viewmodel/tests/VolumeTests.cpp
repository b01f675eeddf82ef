#include <filesystem>
#include <fstream>
#include <future>

#include <sys/mount.h>
#include <sys/statvfs.h>

#include <filewalk/thread.h>

#include "common/testing/ThreadsCannotStart.h"
#include "testing/DeadMount.h"
#include "viewmodel/tests/StoreFixture.h"

using namespace vellumin;
using namespace vellumin::testing;
namespace fs = std::filesystem;

namespace {

VolumeInfo volume(std::string path, int64_t total = 100, int64_t free = 40) {
    return VolumeInfo{path, path, total, free, free};
}

} // namespace

TEST(VolumeChoice, TheLongestMountPointThatHoldsTheRootWins) {
    const std::vector<VolumeInfo> volumes = {volume("/"), volume("/Volumes/Data"), volume("/Volumes/Data Backup"),
                                             volume("/System/Volumes/Data")};
    struct Case {
        std::string root;
        std::optional<std::string> expected;
    } cases[] = {
        {"/Volumes/Data Backup/Photos", "/Volumes/Data Backup"},
        {"/Volumes/Datastore", "/"},
        {"/Volumes/Data", "/Volumes/Data"},
        {"/System/Volumes/Data", "/System/Volumes/Data"},
        {"/home/user", "/"},
    };
    for (const auto& c : cases) {
        const auto v = volumeHolding(c.root, volumes);
        ASSERT_EQ(v.has_value(), c.expected.has_value()) << c.root;
        if (v) {
            EXPECT_EQ(v->path, *c.expected) << c.root;
        }
    }
    EXPECT_FALSE(volumeHolding("/a", {}).has_value());
    EXPECT_FALSE(volumeHolding("/a", {volume("/b")}).has_value());
    // Equal lengths: the first listed wins.
    const auto first = volumeHolding("/a", {VolumeInfo{"/", "one", 1, 1, 1}, VolumeInfo{"/", "two", 1, 1, 1}});
    EXPECT_EQ(first->name, "one");
}

// A volume that did not answer is never the startup volume; it still holds what lies on it, whose capacity is then
// unknown: the volume around it ("/") never stands in for it.
TEST(VolumeChoice, AVolumeThatDidNotAnswerIsNoStartupVolumeButStillTheHolder) {
    const VolumeInfo dead{.path = "/data", .name = "data", .available = false};
    const VolumeInfo deadRoot{.path = "/", .name = "Computer", .available = false};
    const auto holder = volumeHolding("/data/photos", {volume("/"), dead});
    ASSERT_TRUE(holder.has_value());
    EXPECT_EQ(holder->path, "/data");
    EXPECT_FALSE(holder->available);
    EXPECT_EQ(volumeHolding("/home", {deadRoot, dead})->path, "/");
    EXPECT_FALSE(volumeHolding("/home", {deadRoot, dead})->available);
    EXPECT_FALSE(startupVolumeOf({deadRoot, volume("/mnt/x")}).has_value());
}

TEST(VolumeChoice, StartupVolumeAndUsedShare) {
    EXPECT_EQ(startupVolumeOf({volume("/System/Volumes/Data"), volume("/")})->path, "/");
    EXPECT_EQ(startupVolumeOf({volume("/mnt/x"), volume("/System/Volumes/Data")})->path, "/System/Volumes/Data");
    EXPECT_FALSE(startupVolumeOf({volume("/mnt/x")}).has_value());

    EXPECT_DOUBLE_EQ(usedShare(volume("/", 500'000'000'000, 125'000'000'000)), 0.75);
    EXPECT_DOUBLE_EQ(usedShare(volume("/", 100, 200)), 0);
    EXPECT_DOUBLE_EQ(usedShare(volume("/", 0, 0)), 0);
    EXPECT_DOUBLE_EQ(usedShare(volume("/", 100, -50)), 1);
}

TEST(VolumeChoice, UsedAndAvailableAsDfCountsThem) {
    // Blocks reserved for the superuser are free: df counts them neither as used nor as available.
    struct Case {
        unsigned long frsize, bsize;
        fsblkcnt_t blocks, bfree, bavail;
        int64_t total, free, reserved, used;
        double share;
    };
    const std::vector<Case> cases = {
        // 1,000 blocks of 4 KiB, 300 free of which 250 for users: 700 used, 70 ÷ 95 of the writable space.
        {4096, 4096, 1000, 300, 250, 4'096'000, 1'024'000, 204'800, 2'867'200, 700.0 / 950.0},
        {4096, 4096, 1000, 300, 300, 4'096'000, 1'228'800, 0, 2'867'200, 0.7}, // nothing reserved
        {0, 512, 100, 100, 95, 51'200, 48'640, 2'560, 0, 0.0},                // empty; frsize 0 falls back to bsize
        {4096, 4096, 1000, 50, 0, 4'096'000, 0, 204'800, 3'891'200, 1.0},     // full for users
        {4096, 4096, 0, 0, 0, 0, 0, 0, 0, 0.0},                               // no blocks
    };
    for (const Case& c : cases) {
        struct statvfs figures{};
        figures.f_frsize = c.frsize;
        figures.f_bsize = c.bsize;
        figures.f_blocks = c.blocks;
        figures.f_bfree = c.bfree;
        figures.f_bavail = c.bavail;
        const VolumeInfo v = volumeFromFigures("/media/disk", figures);
        EXPECT_EQ(v.name, "disk");
        EXPECT_EQ(v.total, c.total) << c.blocks << " " << c.bfree;
        EXPECT_EQ(v.free, c.free) << c.blocks << " " << c.bfree;
        EXPECT_EQ(v.physicalFree, c.free + c.reserved) << c.blocks << " " << c.bfree; // all free blocks, as df
        EXPECT_EQ(v.reserved, c.reserved) << c.blocks << " " << c.bfree;
        EXPECT_EQ(usedBytes(v), c.used) << c.blocks << " " << c.bfree;
        EXPECT_DOUBLE_EQ(usedShare(v), c.share) << c.blocks << " " << c.bfree;
    }
    struct statvfs root{};
    root.f_frsize = 4096;
    EXPECT_EQ(volumeFromFigures("/", root).name, "Computer");
}

TEST(VolumeChoice, TheNativeListingHoldsTheRootFileSystem) {
    const auto volumes = listVolumes();
    for (const auto& v : volumes) {
        EXPECT_GE(v.total, v.free) << v.path;
        EXPECT_EQ(v.free + v.reserved, v.physicalFree) << v.path; // every free block, root's reserve included
    }
}

TEST_F(StoreTest, TheScanVolumeFollowsTheScanAndTheRefreshedList) {
    volumeList = {volume("/")};
    AppStore& s = makeStore();
    EXPECT_EQ(s.volumes->size(), 1u);
    EXPECT_EQ(s.startupVolume()->path, "/");
    EXPECT_FALSE(s.scanVolume().has_value()); // no scan yet

    const std::string root = makeTree("tree");
    volumeList = {volume("/"), volume(folder.string())};
    s.scanRoot(root);
    ASSERT_TRUE(waitForScan());
    // The list was read again when the scan ended; the scan's folder lies on the second volume.
    ASSERT_TRUE(volumesSettled());
    ASSERT_EQ(s.volumes->size(), 2u);
    EXPECT_EQ(s.scanVolume()->path, folder.string());
}

// With no thread to be had, listing the volumes and checking a chosen folder end in the program's own message, not
// in an exception through the event loop; the next listing measures "/" again.
TEST_F(StoreTest, AThreadThatCannotStartEndsInAMessageAndTheNextListingMeasuresAgain) {
    configure = [](AppStore::Options& options) { options.volumeSource = listVolumes; };
    AppStore& s = makeStore();
    ASSERT_TRUE(s.startupVolume().has_value());
    const std::string root = makeTree("tree");
    {
        corvand::testing::ThreadsCannotStart noThreads; // the system refuses every new thread
        ASSERT_NO_THROW(relistVolumes());
        EXPECT_FALSE(s.startupVolume().has_value());
        EXPECT_EQ(*s.banner, std::optional<std::string>(corvand_thread_refused_text));
        s.banner.set(std::nullopt);
        // A recent location chosen now: the check that it is a folder cannot start either.
        ASSERT_NO_THROW(s.scanRoot(root));
        EXPECT_FALSE(*s.scanning);
        EXPECT_EQ(*s.banner, std::optional<std::string>(corvand_thread_refused_text));
    }
    relistVolumes();
    ASSERT_TRUE(s.startupVolume().has_value());
    EXPECT_GT(s.startupVolume()->total, 0);
    s.scanRoot(root);
    EXPECT_TRUE(waitForScan());
}

// A mount whose statvfs never returns is listed as not answering, and choosing it starts no scan: the one scan worker
// stays free, and a scan chosen next runs.
TEST_F(StoreTest, AMountThatDidNotAnswerIsNotScanned) {
    const std::string dead = makeTree("dead"); // the mount point of a drive that stopped answering
    const std::string live = makeTree("live");
    std::ofstream(folder / "mountinfo") << "22 1 8:2 / / rw - ext4 /dev/sda2 rw\n"
                                        << "40 22 8:17 / " << dead << " rw - ext4 /dev/sdb1 rw\n";
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    corvand::VolumeSource source;
    source.mountinfo = (folder / "mountinfo").string();
    source.statfs = [released, dead](const char* path, struct statvfs* out) {
        if (path == dead) released.wait(); // blocks until the test ends
        *out = {};
        out->f_frsize = 4096;
        out->f_blocks = out->f_bfree = out->f_bavail = 1000;
        return 0;
    };
    configure = [source](AppStore::Options& options) {
        options.volumeSource = [source] { return corvand::mountedVolumes(source); };
    };
    AppStore& s = makeStore();
    ASSERT_EQ(s.volumes->size(), 2u);
    EXPECT_FALSE(s.volumes->at(1).available);
    EXPECT_EQ(s.volumes->at(1).note, corvand::kNotAnswering);

    s.scanRoot(dead);
    EXPECT_FALSE(*s.scanning);
    // The list is read again first (the mount may answer now), on its worker.
    ASSERT_TRUE(waitUntil([&] { return s.banner->has_value(); }));
    EXPECT_FALSE(*s.scanning);
    EXPECT_EQ(**s.banner, "“dead” isn’t responding, so it can’t be scanned. Check the drive or reconnect it, then try "
                          "again.");
    s.scanRoot(live);
    EXPECT_TRUE(waitForScan());
    EXPECT_EQ((*s.scan)->root->path(), live);
    release.set_value();
}

// A scan of a share (here a memory file system mounted in the test's own namespace; like a network or FUSE share it is
// never among the listed volumes) is held by that mount, with its own figures, never by the computer's disk around
// it; a share that does not answer is its holder still, with its capacity unknown.
TEST_F(StoreTest, TheHolderOfAScanOfAShareIsTheShareWithItsOwnFigures) {
    if (!insideOwnMountNamespace())
        return runTestInOwnMountNamespace("the store stayed blocked on a share that does not answer");
    const fs::path share = folder / "mnt" / "photos";
    fs::create_directories(share);
    ASSERT_EQ(mount("share", share.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=8m"), 0) << errno;
    volumeList = {volume("/")};
    AppStore& s = makeStore();
    const std::string root = (share / "2024").string();
    fs::create_directories(root);
    std::ofstream(root + "/a.jpg") << std::string(3000, 'x');
    s.scanRoot(root);
    ASSERT_TRUE(waitForScan());
    ASSERT_TRUE(*s.scan);
    const std::optional<VolumeInfo> holder = s.scanVolume();
    ASSERT_TRUE(holder);
    EXPECT_EQ(holder->path, share.string());
    EXPECT_EQ(holder->name, "photos");
    EXPECT_TRUE(holder->available);
    EXPECT_EQ(holder->total, 8 << 20);

    const fs::path dead = folder / "mnt" / "nas";
    int device = -1;
    mountDeadFuse(dead, "fuse.sshfs", device);
    ASSERT_GE(device, 0);
    const std::optional<VolumeInfo> silent = mountHolding((dead / "src").string());
    ASSERT_TRUE(silent);
    EXPECT_EQ(silent->path, dead.string());
    EXPECT_EQ(silent->name, "nas");
    EXPECT_FALSE(silent->available);
    EXPECT_EQ(silent->note, corvand::kNotAnswering);
    close(device);
    umount2(dead.c_str(), MNT_DETACH);
    umount2(share.c_str(), MNT_DETACH);
}
