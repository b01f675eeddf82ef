// The user's Trash folders beside mounts that never answer: real FUSE mounts whose daemon never replies, in a mount
// namespace of the test's own (common/testing/DeadMount.h).

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/sysmacros.h>
#include <unistd.h>

#include "common/Paths.h"
#include "common/testing/DeadMount.h"
#include "common/testing/SlowShare.h"
#include "common/testing/TempFolder.h"
#include "scan/MountTable.h"
#include "trash/TrashFolder.h"

using namespace corvand;
using namespace corvand::testing;
namespace fs = std::filesystem;

// A network share that does not answer is no place for a Trash folder and is never asked; a disk that does not
// answer (here a dead mount listed as a FAT stick) is passed over with one note naming it. The home Trash and the
// Trash of a disk that answers are found as before.
TEST(TrashFolders, AMountThatDoesNotAnswerIsPassedOverWithANote) {
    if (!insideOwnNamespace()) return runInOwnMountNamespace();
    TempFolder tmp("trash");
    DeadMounts dead;
    const fs::path share = fs::path(tmp.root()) / "share";
    const fs::path stick = fs::path(tmp.root()) / "stick";
    dead.add(share, "fuse.sshfs");
    dead.add(stick, "fuse.dead");
    const fs::path disk = fs::path(tmp.root()) / "disk";
    fs::create_directories(disk);
    ASSERT_EQ(::mount("disk", disk.c_str(), "tmpfs", 0, "mode=0755"), 0);
    const std::string uid = std::to_string(::geteuid());

    std::string text;
    // This namespace's own table, with the dead stick and the answering disk listed as removable disks.
    const MountTable real = MountTable::read();
    for (const MountInfo& m : real.mounts()) {
        std::string type = m.fileSystem;
        if (m.mountPoint == stick.string()) type = "vfat";
        if (m.mountPoint == disk.string()) type = "exfat";
        text += std::to_string(m.id) + " 1 " + std::to_string(major(m.device)) + ":" + std::to_string(minor(m.device)) +
                " / " + m.mountPoint + " rw - " + type + " x rw\n";
    }
    const MountTable mounts = MountTable::parse(text);

    const std::string home = tmp.path("home");
    fs::create_directories(home);
    std::vector<std::string> notes;
    const auto folders = trashFolderPaths(home, home + "/.local/share/Trash", ::geteuid(), mounts, &notes);
    EXPECT_EQ(folders.front(), cleanupComparisonPath(home + "/.local/share/Trash"));
    EXPECT_NE(std::find(folders.begin(), folders.end(), disk.string() + "/.Trash-" + uid), folders.end());
    for (const std::string& folder : folders) {
        EXPECT_FALSE(coversPath(share.string(), folder)) << folder;
        EXPECT_FALSE(coversPath(stick.string(), folder)) << folder;
    }
    EXPECT_EQ(notes, std::vector<std::string>{"Trash folders on \u201cstick\u201d weren\u2019t checked: it isn\u2019t "
                                              "responding."});
    // The verdict is remembered: the next look passes over the stick at once, with its note again.
    notes.clear();
    trashFolderPaths(home, home + "/.local/share/Trash", ::geteuid(), mounts, &notes);
    EXPECT_EQ(notes.size(), 1u);
    ::umount2(disk.c_str(), MNT_DETACH);
}

// A stick whose Trash was found while it answered, and that then stops answering (pulled half out, or a hub that went
// to sleep): the next look passes it over with its note instead of waiting on it, and finds it again once it answers.
TEST(TrashFolders, AStickThatStopsAnsweringAfterItsTrashWasFoundIsPassedOver) {
    if (!insideOwnNamespace()) return runInOwnMountNamespace();
    TempFolder tmp("trash-stops");
    const std::string uid = std::to_string(::geteuid());
    const fs::path served = fs::path(tmp.root()) / "served";
    fs::create_directories(served / (".Trash-" + uid));
    const fs::path stick = fs::path(tmp.root()) / "stick";
    SlowShare share(served, stick, std::chrono::microseconds(0), "fuse.stick");
    if (!share.mounted()) GTEST_SKIP() << "the stick could not be mounted";
    // This namespace's own table, with the served folder listed as a FAT stick.
    std::string text;
    const MountTable real = MountTable::read();
    for (const MountInfo& m : real.mounts())
        text += std::to_string(m.id) + " 1 " + std::to_string(major(m.device)) + ":" + std::to_string(minor(m.device)) +
                " / " + m.mountPoint + " rw - " + (m.mountPoint == stick.string() ? "vfat" : m.fileSystem) + " x rw\n";
    const MountTable mounts = MountTable::parse(text);
    const std::string home = tmp.path("home");
    fs::create_directories(home);
    const std::string stickTrash = stick.string() + "/.Trash-" + uid;
    const auto look = [&](std::vector<std::string>& notes) {
        return trashFolderPaths(home, home + "/.local/share/Trash", ::geteuid(), mounts, &notes);
    };

    std::vector<std::string> notes;
    auto folders = look(notes);
    EXPECT_NE(std::find(folders.begin(), folders.end(), stickTrash), folders.end());
    EXPECT_TRUE(notes.empty());

    share.stopAnswering();
    notes.clear();
    folders = look(notes);
    EXPECT_EQ(std::find(folders.begin(), folders.end(), stickTrash), folders.end());
    EXPECT_EQ(notes, std::vector<std::string>{"Trash folders on \u201cstick\u201d weren\u2019t checked: it isn\u2019t "
                                              "responding."});

    share.answerAgain();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    do {
        notes.clear();
        folders = look(notes);
    } while (!notes.empty() && std::chrono::steady_clock::now() < until);
    EXPECT_NE(std::find(folders.begin(), folders.end(), stickTrash), folders.end()) << "found again once it answers";
}
