/*
 * Checks which mounts mountedVolumes lists, in what order and with what figures, when disks
 * answer, fail, hang or cannot be given a thread. Each test writes its own mount table into a
 * temporary folder and puts a lambda in place of statfs, so the figures come from the test and not
 * from the machine. The lambda runs on threads other than the test's, so what it records needs a
 * lock or an atomic. Tests with a hanging disk block the lambda on a shared future and release it
 * through a promise once the listing has been checked.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <map>
#include <thread>

#include <sys/statvfs.h>

#include <filewalk/thread.h>

#include "common/testing/TempFolder.h"
#include "common/testing/ThreadsCannotStart.h"
#include "monitor/MountedVolumes.h"

using namespace corvand;
using corvand::testing::TempFolder;
using namespace std::chrono_literals;

namespace {

// Sizes are counts of blocks, not bytes; figures() sets the block size.
struct Figures {
    fsblkcnt_t blocks, free, available;
    unsigned long flags = 0;
};

struct statvfs figures(const Figures& f) {
    struct statvfs s{};
    // Blocks of 1000 bytes keep the expected sizes readable: 250 blocks are 250,000 bytes. Fields
    // not set below stay 0.
    s.f_frsize = 1000;
    s.f_blocks = f.blocks;
    s.f_bfree = f.free;
    s.f_bavail = f.available;
    s.f_flag = f.flags;
    return s;
}

} // namespace

TEST(MountedVolumes, ShowsDisksAndUserDrivesWithTheirFigures) {
    TempFolder folder("volumes");
    std::ofstream(folder.path("mountinfo"))
        << "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
           "23 22 0:5 / /proc rw - proc proc rw\n"
           "24 22 0:30 / /run rw - tmpfs tmpfs rw\n"
           "25 22 8:17 / /media/ann/My\\040Disk rw - exfat /dev/sdb1 rw\n"
           "26 22 8:18 / /media/ann/Photos ro - vfat /dev/sdb2 ro\n"
           "27 22 0:40 / /mnt/share rw - nfs4 server:/share rw\n"
           "28 22 8:5 / /home rw - ext4 /dev/sda5 rw\n"
           "29 22 8:5 / /home rw - ext4 /dev/sda5 rw\n"
           "30 22 8:3 / /empty rw - xfs /dev/sda3 rw\n"
           "31 22 8:4 / /broken rw - btrfs /dev/sda4 rw\n"
           "garbage line\n";
    // "/broken" is left out on purpose, so its call fails, and "/empty" answers with no blocks.
    // Neither may appear in the list.
    std::map<std::string, Figures> known = {
        {"/", {1000, 300, 250}},
        {"/media/ann/My Disk", {2000, 2000, 2000}},
        {"/media/ann/Photos", {500, 100, 100, ST_RDONLY}},
        {"/home", {1000, 300, 250}},
        {"/empty", {0, 0, 0}},
    };
    std::vector<std::string> asked;
    // Several mounts may be asked at the same time, each call adding to `asked`.
    std::mutex askedLock;
    VolumeSource source;
    source.mountinfo = folder.path("mountinfo");
    source.limit = 30s; // every call answers at once; the limit only guards a loaded machine's scheduling
    source.statfs = [&](const char* path, struct statvfs* out) {
        std::lock_guard guard(askedLock);
        asked.emplace_back(path);
        const auto found = known.find(path);
        if (found == known.end()) return -1;
        *out = figures(found->second);
        return 0;
    };
    const auto volumes = mountedVolumes(source);
    // Stops the test here on a wrong count, since the checks below index the list.
    ASSERT_EQ(volumes.size(), 4u);
    // From 1000, 300 and 250 blocks: 1,000,000 bytes in all, 250,000 available and 300,000 free.
    // The 50,000 is the difference between free and available.
    EXPECT_EQ(volumes[0], (VolumeInfo{"/", "Computer", 1'000'000, 250'000, 300'000, 50'000, false}));
    EXPECT_EQ(volumes[1].path, "/media/ann/My Disk"); // the escape decoded
    EXPECT_EQ(volumes[1].name, "My Disk");
    EXPECT_EQ(volumes[2].name, "Photos");
    EXPECT_TRUE(volumes[2].readOnly);
    EXPECT_EQ(volumes[3].path, "/home"); // listed twice, shown once
    // Pseudo and network mounts are never asked, so a dead server cannot hold the list up.
    for (const auto& path : asked) {
        EXPECT_NE(path, "/proc");
        EXPECT_NE(path, "/run");
        EXPECT_NE(path, "/mnt/share");
    }
    // A table that cannot be opened gives an empty list, not an exception.
    source.mountinfo = folder.path("missing");
    EXPECT_TRUE(mountedVolumes(source).empty());
}

// The six rows carry three device numbers, 0:45, 0:33 and 8:17, so three volumes are expected, in
// the order in which the devices first appear. /srv stands for 0:45 because its row comes before
// /var/log.
TEST(MountedVolumes, OneFileSystemMountedAtSeveralPlacesIsOneVolume) {
    TempFolder folder("volumes");
    // btrfs subvolumes share their file system's device; so does a folder of the root bind-mounted elsewhere.
    std::ofstream(folder.path("mountinfo")) << "30 1 0:45 /@srv /srv rw - btrfs /dev/sdc1 rw\n"
                                               "31 1 0:33 /@ / rw - btrfs /dev/sda2 rw\n"
                                               "32 31 0:33 /@home /home rw - btrfs /dev/sda2 rw\n"
                                               "33 31 0:45 /@log /var/log rw - btrfs /dev/sdc1 rw\n"
                                               "34 31 0:33 /@/opt /opt/bound rw - btrfs /dev/sda2 rw\n"
                                               "35 31 8:17 / /media/ann/usb rw - exfat /dev/sdb1 rw\n";
    VolumeSource source;
    source.mountinfo = folder.path("mountinfo");
    source.limit = 30s;
    // Every path gets the same figures, so a listing that merged mounts by equal sizes instead of
    // by device would fail here.
    source.statfs = [](const char*, struct statvfs* out) {
        *out = figures({100, 50, 50});
        return 0;
    };
    std::vector<std::string> paths;
    for (const VolumeInfo& v : mountedVolumes(source)) paths.push_back(v.path);
    // The root file system's first mount is /home in the table, but it is the startup volume and shown as "/".
    EXPECT_EQ(paths, (std::vector<std::string>{"/srv", "/", "/media/ann/usb"}));
}

TEST(MountedVolumes, AMountThatDoesNotAnswerIsUnavailableInTime) {
    TempFolder folder("volumes");
    std::ofstream(folder.path("mountinfo")) << "22 1 8:2 / / rw - ext4 /dev/sda2 rw\n"
                                               "23 22 8:3 / /data rw - ext4 /dev/sda3 rw\n";
    std::promise<void> release;
    // The lambda holds its own copy of the shared future, so a call still waiting does not depend
    // on this variable.
    std::shared_future<void> released = release.get_future().share();
    VolumeSource source;
    source.mountinfo = folder.path("mountinfo");
    source.limit = 2s; // long enough for the healthy disk's thread to run on a loaded machine
    source.statfs = [released](const char* path, struct statvfs* out) {
        if (std::string_view(path) == "/data") released.wait(); // a disk that stopped answering
        *out = figures({100, 50, 50});
        return 0;
    };
    // Runs the listing on another thread so that the test can give up on it. A direct call that
    // waited for /data would hang the test for good.
    auto listing = std::async(std::launch::async, [&] { return mountedVolumes(source); });
    const bool answered = listing.wait_for(30s) == std::future_status::ready;
    // Has to come before the assertion: a failed ASSERT leaves the function, and the destructor of
    // a future from std::async waits for its task, which would still be stuck on /data.
    if (!answered) release.set_value();
    ASSERT_TRUE(answered) << "the listing waited on the dead disk";
    const auto volumes = listing.get();
    ASSERT_EQ(volumes.size(), 2u);
    EXPECT_TRUE(volumes[0].available);
    // Members not named here keep their defaults, so the comparison also shows that no figures
    // were filled in for the silent disk.
    EXPECT_EQ(volumes[1], (VolumeInfo{.path = "/data", .name = "data", .available = false, .note = kNotAnswering}));
    // Lets the call that is still blocked on /data finish.
    release.set_value();
}

TEST(MountedVolumes, ADriveThatDoesNotAnswerIsSkippedInTime) {
    TempFolder folder("volumes");
    // The fuse mount is listed and asked, unlike the nfs4 share in the first test, so it relies on
    // the time limit alone.
    std::ofstream(folder.path("mountinfo")) << "22 1 8:2 / / rw - ext4 /dev/sda2 rw\n"
                                               "40 22 0:50 / /media/ann/remote rw - fuse.rclone remote: rw\n"
                                               "41 22 8:17 / /media/ann/usb rw - exfat /dev/sdb1 rw\n";
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> remoteCalls{0};
    VolumeSource source;
    source.mountinfo = folder.path("mountinfo");
    source.limit = 100ms;
    source.statfs = [released, &remoteCalls](const char* path, struct statvfs* out) {
        if (std::string_view(path) == "/media/ann/remote") {
            ++remoteCalls;
            released.wait(); // a server that is gone
        }
        *out = figures({100, 50, 50});
        return 0;
    };
    // The second round starts while the call from the first is still blocked, which is the case
    // the call count below is about.
    for (int round = 0; round < 2; ++round) {
        const auto start = std::chrono::steady_clock::now();
        const auto volumes = mountedVolumes(source);
        // The limit is 100 ms; 2 s leaves room for a slow machine and still shows that the listing
        // did not wait for the server.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
        ASSERT_EQ(volumes.size(), 3u) << "round " << round;
        EXPECT_EQ(volumes[0].path, "/");
        EXPECT_EQ(volumes[1].path, "/media/ann/remote");
        EXPECT_FALSE(volumes[1].available);
        EXPECT_EQ(volumes[2].path, "/media/ann/usb");
    }
    // Must be read before the release, because the listings after it may ask the drive again.
    EXPECT_EQ(remoteCalls.load(), 1); // the stuck call is not asked again while it hangs
    release.set_value();
    // Once it answers, the drive has its figures again.
    auto remoteAvailable = [&] { return mountedVolumes(source).at(1).available; };
    // The blocked call wakes on its own thread at some later moment, so the test polls, pausing
    // for up to 500 times 20 ms, or 10 s. Each poll is a full listing.
    for (int attempt = 0; attempt < 500 && !remoteAvailable(); ++attempt)
        std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(remoteAvailable());
}

TEST(MountedVolumes, AThreadThatCannotStartLeavesTheMountUnavailableUntilTheNextListing) {
    TempFolder folder("volumes");
    std::ofstream(folder.path("mountinfo")) << "22 1 8:2 / / rw - ext4 /dev/sda2 rw\n"
                                               "23 22 8:3 / /data rw - ext4 /dev/sda3 rw\n";
    VolumeSource source;
    source.mountinfo = folder.path("mountinfo");
    source.limit = 30s; // every call answers at once; the limit only guards a loaded machine's scheduling
    source.statfs = [](const char*, struct statvfs* out) {
        *out = figures({100, 50, 50});
        return 0;
    };
    // Declared outside the block so that the result can be checked after threads are allowed
    // again.
    std::vector<VolumeInfo> refused;
    {
        // The system refuses every new thread, as it does when memory runs out.
        corvand::testing::ThreadsCannotStart noThreads;
        // A refused thread must show up as a note on the volume, not as an exception that loses
        // the whole list.
        ASSERT_NO_THROW(refused = mountedVolumes(source));
    }
    ASSERT_EQ(refused.size(), 2u);
    // Both mounts stay in the list, and the note gives the refusal as the reason they have no
    // figures.
    for (const VolumeInfo& v : refused) {
        EXPECT_FALSE(v.available) << v.path;
        EXPECT_STREQ(v.note.c_str(), corvand_thread_refused_text) << v.path;
    }
    // The refused calls were never left behind as running ones: the next listing measures both again.
    const auto volumes = mountedVolumes(source);
    ASSERT_EQ(volumes.size(), 2u);
    // Comparing whole records shows that nothing of the refusal, such as its note, carries over
    // into the new listing.
    EXPECT_EQ(volumes[0], volumeFromFigures("/", figures({100, 50, 50})));
    EXPECT_EQ(volumes[1], volumeFromFigures("/data", figures({100, 50, 50})));
}
