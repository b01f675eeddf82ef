// The move into the freedesktop.org Trash over real temporary trees: the home Trash, name clashes, per-mount Trash
// folders (an injected mount table, and a real tmpfs in a private mount namespace where that is permitted), refused
// Trash folders, and a file swapped between the last check and the move.

#include <cerrno>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <system_error>
#include <vector>
#include <string>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "cleanup/CleanupValidation.h"
#include "common/testing/LinkScene.h"
#include "common/testing/TempFolder.h"
#include "scan/MountTable.h"
#include "trash/TrashFolder.h"
#include "trash/TrashInfo.h"

#include "CleanupTesting.h"

using namespace corvand;
using namespace corvand::testing;

namespace {

// Moves real files into Trash folders under a temporary root and checks both halves of the result:
// the item in files/ and its record in info/. The fixture supplies a home, a context and a mount
// table that can claim an ordinary folder is a separate volume, so choosing a Trash can be tested
// without mounting. Hooks passed to moveToTrash step in between writing the record and moving the
// item, to swap the file, fail a flush or imitate a crash. The later tests cover the journal
// recovery that clears leftover records, a real mount made in a child process, and the validation
// of a whole cleanup.
class TrashMove : public ::testing::Test {
protected:
    TempFolder temp{"trash"};
    // Initialised from temp, so it has to stay declared after it: members are initialised in the
    // order of their declaration.
    std::string home = temp.path("home");
    CleanupContext context;

    void SetUp() override {
        std::filesystem::create_directories(home + "/work");
        context = contextFor(home);
    }

    // Takes the stamp at the moment of the call, so the item always counts as unchanged. Tests
    // about stale items call moveToTrash themselves with a stamp taken earlier.
    std::string move(const std::string& path) { return moveToTrash(path, stampOf(path), context); }

    // A table holding the real mounts plus `top` as a mount of its own.
    std::shared_ptr<const MountTable> withMount(const std::string& top, const std::string& fileSystem = "ext4") {
        std::string text = slurp("/proc/self/mountinfo");
        // Only the table calls top a mount; on disk it stays an ordinary folder. The path is
        // inserted as it is, so it must not contain spaces, which mountinfo separates fields by
        // and writes as octal escapes.
        text += "999999 1 8:99 / " + top + " rw - " + fileSystem + " /dev/fake rw\n";
        return std::make_shared<const MountTable>(MountTable::parse(text));
    }
};

TEST_F(TrashMove, HomeTrashHoldsTheItemAndItsRecord) {
    const std::string file = home + "/work/a b.txt";
    put(file, "hello");
    const std::string destination = move(file);
    EXPECT_EQ(destination, context.homeTrash + "/files/a b.txt");
    EXPECT_EQ(slurp(destination), "hello");
    EXPECT_FALSE(std::filesystem::exists(file));
    const auto info = parseTrashInfo(slurp(context.homeTrash + "/info/a b.txt.trashinfo"));
    ASSERT_TRUE(info);
    // A record in the home Trash holds the absolute original path, unlike one on another volume,
    // and parsing it must give back the space in the name.
    EXPECT_EQ(info->path, file);
    // The date is compared with a fixed second, so the result does not depend on when the test
    // runs.
    EXPECT_EQ(info->deletionDate, trashDeletionDate(1'800'000'000));
    struct stat s {};
    ASSERT_EQ(stat((context.homeTrash + "/files").c_str(), &s), 0);
    // The mask leaves only the permission bits. Nobody but the owner may list or enter the folder.
    EXPECT_EQ(s.st_mode & 0777, 0700u);
}

TEST_F(TrashMove, ALinkAtTheRecordsNameIsPassedOverAndItsTargetKeepsItsBytes) {
    // The record is claimed with O_CREAT | O_EXCL | O_NOFOLLOW: a link standing at its name is a taken name.
    for (const Standing s : {Standing::linkToFile, Standing::linkToFolder, Standing::danglingLink}) {
        SCOPED_TRACE(standingLabel(s));
        LinkScene scene(s, "record.trashinfo", "trashinfo");
        // Each round starts with an empty Trash. Otherwise record.2 from the round before would be
        // taken and the next item would become record.3.
        std::filesystem::remove_all(context.homeTrash);
        std::filesystem::create_directories(context.homeTrash + "/files");
        std::filesystem::create_directories(context.homeTrash + "/info");
        // The same link, made absolute so that it points into the scene from the Trash too.
        const std::string target = std::filesystem::read_symlink(scene.destination()).string();
        std::filesystem::create_symlink(scene.root() + "/out/" + target, context.homeTrash + "/info/record.trashinfo");
        const std::string file = home + "/work/record";
        put(file, "moved");
        // files/record is free, yet the item is numbered, because the name of its record is taken.
        // Item and record always have to share one name, or the record could not be matched to its
        // item.
        EXPECT_EQ(move(file), context.homeTrash + "/files/record.2");
        EXPECT_TRUE(std::filesystem::is_symlink(context.homeTrash + "/info/record.trashinfo"));
        EXPECT_EQ(parseTrashInfo(slurp(context.homeTrash + "/info/record.2.trashinfo"))->path, file);
        EXPECT_EQ(scene.otherChanges(), "");
    }
}

TEST_F(TrashMove, NameClashTakesTheNextFreeNameAndNeverOverwrites) {
    std::filesystem::create_directories(context.homeTrash + "/files");
    std::filesystem::create_directories(context.homeTrash + "/info");
    put(context.homeTrash + "/files/report", "old");
    // Each candidate is blocked on one side only: report by an item without a record, report.2 by
    // a record without an item. Only report.3 is free in both folders.
    put(context.homeTrash + "/info/report.2.trashinfo", "stray record of another program");
    const std::string file = home + "/work/report";
    put(file, "new");
    EXPECT_EQ(move(file), context.homeTrash + "/files/report.3");
    EXPECT_EQ(slurp(context.homeTrash + "/files/report"), "old");
    EXPECT_EQ(slurp(context.homeTrash + "/info/report.2.trashinfo"), "stray record of another program");
    EXPECT_EQ(parseTrashInfo(slurp(context.homeTrash + "/info/report.3.trashinfo"))->path, file);
}

TEST_F(TrashMove, ItemSwappedAfterItsRecordWasWrittenStaysAndLeavesNoRecord) {
    const std::string file = home + "/work/f";
    put(file, "reviewed");
    const FileStamp reviewed = stampOf(file);
    TrashMoveSeams seams;
    // Runs when the record is already written but the item has not moved. The rename puts another
    // file at the same path, so the path still exists and only the comparison with the reviewed
    // stamp can notice the swap.
    seams.beforeMove = [&] {
        put(home + "/work/other", "swapped in");
        std::rename((home + "/work/other").c_str(), file.c_str());
    };
    EXPECT_EQ(storageErrorOf([&] { moveToTrash(file, reviewed, context, seams); }), "Cleanup target changed: " + file);
    EXPECT_EQ(slurp(file), "swapped in");
    // The record claimed before the swap was noticed must be withdrawn, or the Trash would list an
    // item it does not hold.
    EXPECT_TRUE(std::filesystem::is_empty(context.homeTrash + "/info"));
    EXPECT_TRUE(std::filesystem::is_empty(context.homeTrash + "/files"));
}

// The record and its folder are flushed before the item moves, files/ after it; a record that cannot be flushed
// stops the move and is removed.
TEST_F(TrashMove, TheRecordIsDurableBeforeTheMoveAndTheMoveAfterIt) {
    const std::string file = home + "/work/a";
    put(file);
    std::vector<std::string> order;
    TrashMoveSeams seams;
    // Keeps the contract of the flush hook, 0 for success or an errno value, and does a real fsync
    // while noting what was flushed.
    seams.flush = [&](int fd, std::string_view what) {
        order.emplace_back(what);
        return fsync(fd) == 0 ? 0 : errno;
    };
    seams.beforeMove = [&] { order.emplace_back("move"); };
    moveToTrash(file, stampOf(file), context, seams);
    // If the item moved first, a power cut could leave it in the Trash with no record of where it
    // came from. With this order the worst outcome is a record without an item, which can be
    // recognised and removed later.
    EXPECT_EQ(order, (std::vector<std::string>{"trashinfo", "info", "move", "files"}));

    for (const char* failing : {"trashinfo", "info"}) {
        SCOPED_TRACE(failing);
        // The successful move above took the file away, so it has to be created again before a
        // failing attempt.
        put(file);
        seams.flush = [&](int, std::string_view what) { return what == failing ? EIO : 0; };
        EXPECT_THROW(moveToTrash(file, stampOf(file), context, seams), std::system_error);
        EXPECT_TRUE(std::filesystem::exists(file));
        // The first move already owns the name a, so the failed attempts would have claimed a.2.
        // Looking for a.trashinfo would find the record of the successful move.
        EXPECT_FALSE(std::filesystem::exists(context.homeTrash + "/info/a.2.trashinfo"));
    }
}

// A crash after the record was written and before the rename leaves a record whose item never moved; the recovery
// of the interrupted journal removes it, and leaves the records of items that really are in the Trash.
TEST_F(TrashMove, RecoveryDropsTheRecordOfAnItemThatNeverMoved) {
    const std::string file = home + "/work/report.pdf";
    put(file, "earlier");
    move(file); // a real earlier item of the same name and origin: report.pdf in the Trash
    put(file, "now");
    TrashMoveSeams crash;
    // The exception leaves moveToTrash without the record being withdrawn, which the assertion
    // below confirms. That is the state a real crash at this point would leave on disk.
    crash.beforeMove = [] { throw std::runtime_error("power loss"); };
    EXPECT_THROW(moveToTrash(file, stampOf(file), context, crash), std::runtime_error);
    // The number follows the whole name, extension included: report.pdf becomes report.pdf.2, and
    // .trashinfo is added after that.
    const std::string phantom = context.homeTrash + "/info/report.pdf.2.trashinfo";
    ASSERT_TRUE(std::filesystem::exists(phantom));

    const FileStamp stamp = stampOf(file);
    // A journal row as an interrupted run leaves it. Device and inode describe the file still
    // standing at its original path, which shows that it never moved.
    std::map<std::string, std::string> row = {{"status", "attempting"},
                                              {"method", "trash"},
                                              {"original", file},
                                              {"device", std::to_string(stamp.device)},
                                              {"inode", std::to_string(stamp.inode)}};
    auto other = row;
    // A row that is only pending had not reached the move, so recovery must leave the Trash alone
    // and report 0 records dropped.
    other["status"] = "pending";
    EXPECT_EQ(dropUnmovedTrashRecords(other, context), 0);
    EXPECT_TRUE(std::filesystem::exists(phantom));
    EXPECT_EQ(dropUnmovedTrashRecords(row, context), 1);
    EXPECT_FALSE(std::filesystem::exists(phantom));
    // This record names the same original path as the phantom. It stays because its item really is
    // in files/, so matching on the path alone would have been wrong.
    EXPECT_TRUE(std::filesystem::exists(context.homeTrash + "/info/report.pdf.trashinfo"));
    EXPECT_EQ(slurp(context.homeTrash + "/files/report.pdf"), "earlier");
    EXPECT_EQ(slurp(file), "now");
}

TEST_F(TrashMove, RefusesLinkedParentsNetworkStorageAndChangedItems) {
    const std::string file = home + "/work/f";
    put(file);
    std::filesystem::create_directory_symlink(home + "/work", home + "/link");
    // The stamp is that of the very file the link leads to, so the identity is right and the
    // refusal can come only from the link in the parent path.
    EXPECT_EQ(storageErrorOf([&] { moveToTrash(home + "/link/f", stampOf(file), context); }),
              "A parent folder changed or contains a symbolic link.");

    const FileStamp before = stampOf(file);
    put(file, "edited");
    EXPECT_EQ(storageErrorOf([&] { moveToTrash(file, before, context); }), "Cleanup target changed: " + file);

    // Here the item is itself the top of a mount, which is refused like a protected location.
    context.mounts = withMount(home + "/work");
    EXPECT_EQ(storageErrorOf([&] { move(home + "/work"); }), "Protected cleanup target: " + home + "/work");
    context.mounts = withMount(home + "/work", "fuse.sshfs");
    EXPECT_EQ(storageErrorOf([&] { move(file); }),
              "Network storage is analysis-only. Use Files to manage files on this volume.");
    // With an empty table no mount can be found for the file. Unknown storage is refused in the
    // same way as network storage and not assumed to be local.
    context.mounts = std::make_shared<const MountTable>();
    EXPECT_EQ(storageErrorOf([&] { move(file); }),
              "Network storage is analysis-only. Use Files to manage files on this volume.");
    EXPECT_TRUE(std::filesystem::exists(file));
}

// One run holds the folder of its last item open for the next item of that folder. Swapping the folder, or a folder
// above it, for a link between two items must still be refused, although the link leads to a folder holding the very
// same file (a hard link: the identity check alone would pass).
TEST_F(TrashMove, AHeldFolderSwappedForALinkBetweenItemsIsRefused) {
    const std::string folder = home + "/work/a/b";
    std::filesystem::create_directories(folder);
    for (const char* name : {"one", "two", "three"})
        put(folder + "/" + name, name);
    TrashFolderCache cache;
    // All moves of this test share one cache, which is what lets the folder stay held from one
    // item to the next.
    auto moveWith = [&](const std::string& path, const FileStamp& stamp) {
        return moveToTrash(path, stamp, context, {}, &cache);
    };
    EXPECT_EQ(moveWith(folder + "/one", stampOf(folder + "/one")), context.homeTrash + "/files/one");

    // The folder itself: the held descriptor still names the moved-away folder.
    std::filesystem::create_directories(home + "/elsewhere/b");
    std::filesystem::create_hard_link(folder + "/two", home + "/elsewhere/b/two");
    std::filesystem::create_hard_link(folder + "/three", home + "/elsewhere/b/three");
    // Taken after the hard links are made, because adding a link updates a file's change time.
    // Both are read through the real path before any folder is swapped.
    const FileStamp two = stampOf(folder + "/two");
    const FileStamp three = stampOf(folder + "/three");
    std::filesystem::rename(folder, home + "/work/a/b-old");
    std::filesystem::create_directory_symlink(home + "/elsewhere/b", folder);
    EXPECT_EQ(storageErrorOf([&] { moveWith(folder + "/two", two); }),
              "A parent folder changed or contains a symbolic link.");
    EXPECT_TRUE(std::filesystem::exists(home + "/elsewhere/b/two"));

    // A folder above it, after the held folder was reached again through the real path.
    std::filesystem::remove(folder);
    // Puts the real folder back, so the move of two succeeds and the cache holds a genuine folder
    // again before its parent is swapped.
    std::filesystem::rename(home + "/work/a/b-old", folder);
    EXPECT_EQ(moveWith(folder + "/two", two), context.homeTrash + "/files/two");
    std::filesystem::rename(home + "/work/a", home + "/work/a-old");
    // Now b is a real folder again but its parent a is the link: work/a/b/three leads to
    // elsewhere/b/three. Checking only the last folder for a link would miss this.
    std::filesystem::create_directory_symlink(home + "/elsewhere", home + "/work/a");
    EXPECT_EQ(storageErrorOf([&] { moveWith(folder + "/three", three); }),
              "A parent folder changed or contains a symbolic link.");
    EXPECT_TRUE(std::filesystem::exists(home + "/work/a-old/b/three"));
    EXPECT_TRUE(std::filesystem::exists(home + "/elsewhere/b/three"));
}

TEST_F(TrashMove, AnotherMountUsesItsOwnTrashWithARelativePath) {
    const std::string top = temp.path("usb");
    std::filesystem::create_directories(top + "/docs");
    context.mounts = withMount(top);
    put(top + "/docs/x.txt", "x");
    const std::string destination = move(top + "/docs/x.txt");
    const std::string trash = top + "/.Trash-" + std::to_string(geteuid());
    EXPECT_EQ(destination, trash + "/files/x.txt");
    // On another volume the record is relative to the mount point, so it stays right when the
    // volume is later mounted somewhere else.
    EXPECT_EQ(parseTrashInfo(slurp(trash + "/info/x.txt.trashinfo"))->path, "docs/x.txt");
    struct stat s {};
    ASSERT_EQ(lstat(trash.c_str(), &s), 0);
    // lstat would show a link as a link, and the mask 07777 also covers the setuid, setgid and
    // sticky bits, so the mode has to be exactly 0700.
    EXPECT_EQ(s.st_mode & 07777, 0700u);
    EXPECT_EQ(s.st_uid, geteuid());
}

TEST_F(TrashMove, SharedTrashOnlyWhenARealStickyFolder) {
    const std::string top = temp.path("usb");
    const std::string uid = std::to_string(geteuid());
    std::filesystem::create_directories(top + "/sticky");
    // Set with chmod because the mode of a newly created folder is reduced by the umask. The
    // target is properly sticky, so being reached through a link is the only thing against it.
    chmod((top + "/sticky").c_str(), 01777);
    context.mounts = withMount(top);

    // A link to a sticky folder is never used: the item goes to .Trash-<uid> and the link's target stays empty.
    std::filesystem::create_directory_symlink(top + "/sticky", top + "/.Trash");
    put(top + "/a");
    EXPECT_EQ(move(top + "/a"), top + "/.Trash-" + uid + "/files/a");
    EXPECT_TRUE(std::filesystem::is_empty(top + "/sticky"));

    // A real folder without the sticky bit is passed over too; with it, <top>/.Trash/<uid> is used.
    std::filesystem::remove(top + "/.Trash");
    std::filesystem::create_directory(top + "/.Trash");
    chmod((top + "/.Trash").c_str(), 0777);
    put(top + "/b");
    EXPECT_EQ(move(top + "/b"), top + "/.Trash-" + uid + "/files/b");
    chmod((top + "/.Trash").c_str(), 01777);
    put(top + "/c");
    EXPECT_EQ(move(top + "/c"), top + "/.Trash/" + uid + "/files/c");
    // The path is relative to the mount point and not to the shared Trash folder, so a file at the
    // top is recorded simply as c.
    EXPECT_EQ(parseTrashInfo(slurp(top + "/.Trash/" + uid + "/info/c.trashinfo"))->path, "c");
}

TEST_F(TrashMove, ASharedTrashThatCannotBeUsedFallsBackToTheUsersOwnFolder) {
    const std::string top = temp.path("usb");
    const std::string uid = std::to_string(geteuid());
    std::filesystem::create_directories(top + "/.Trash");
    chmod((top + "/.Trash").c_str(), 01777);
    context.mounts = withMount(top);
    // "<top>/.Trash/<uid>" is no folder of the user's: a file, then a link to one.
    put(top + "/.Trash/" + uid, "not a folder");
    put(top + "/a");
    EXPECT_EQ(move(top + "/a"), top + "/.Trash-" + uid + "/files/a");
    std::filesystem::remove(top + "/.Trash/" + uid);
    std::filesystem::create_directory(temp.path("elsewhere"));
    std::filesystem::create_directory_symlink(temp.path("elsewhere"), top + "/.Trash/" + uid);
    put(top + "/b");
    EXPECT_EQ(move(top + "/b"), top + "/.Trash-" + uid + "/files/b");
    // Nothing may be written through the link, even though it leads to a folder the user owns.
    EXPECT_TRUE(std::filesystem::is_empty(temp.path("elsewhere")));
    EXPECT_EQ(parseTrashInfo(slurp(top + "/.Trash-" + uid + "/info/b.trashinfo"))->path, "b");
}

TEST_F(TrashMove, RefusesATrashFolderOfAnotherOwnerOrNotAFolder) {
    const std::string top = temp.path("usb");
    const std::string own = top + "/.Trash-" + std::to_string(geteuid());
    std::filesystem::create_directories(top);
    context.mounts = withMount(top);
    put(top + "/a");

    // Unlike the shared folder, the user's own .Trash-<uid> is the last choice. When it cannot be
    // used the move fails and the item stays.
    put(own, "a file where the Trash should be");
    EXPECT_NE(storageErrorOf([&] { move(top + "/a"); }).find("The Trash on this volume isn’t usable: "),
              std::string::npos);
    std::filesystem::remove(own);

    std::filesystem::create_directory(temp.path("elsewhere"));
    std::filesystem::create_directory_symlink(temp.path("elsewhere"), own);
    EXPECT_NE(storageErrorOf([&] { move(top + "/a"); }), "");
    EXPECT_TRUE(std::filesystem::is_empty(temp.path("elsewhere")));
    std::filesystem::remove(own);

    if (geteuid() != 0)
        GTEST_SKIP() << "giving a folder to another owner needs root";
    std::filesystem::create_directory(own);
    ASSERT_EQ(chown(own.c_str(), 65534, 65534), 0);
    EXPECT_EQ(storageErrorOf([&] { move(top + "/a"); }),
              "The Trash on this volume isn’t usable: " + own + " belongs to another user");
    EXPECT_TRUE(std::filesystem::exists(top + "/a"));
}

// A real second mount: a tmpfs in a private mount namespace of a child process.
TEST_F(TrashMove, RealTmpfsMountGetsItsOwnTrash) {
    const std::string top = temp.path("tmpfs");
    std::filesystem::create_directory(top);
    const std::string file = home + "/work/never-moved";
    put(file);
    // Works in a child process so that its namespaces and mounts end with it. The exit codes tell
    // the outcomes apart: 77 means not permitted here, 1 a wrong destination, 2 a wrong record, 3
    // a file in the home Trash and 4 an exception.
    const int status = inChild([&]() -> int {
        if (geteuid() == 0) {
            if (unshare(CLONE_NEWNS) != 0)
                return 77;
        } else {
            // Both ids are read before unshare: in a new user namespace they show as the overflow
            // id until the maps below are written.
            const uid_t uid = geteuid();
            const gid_t gid = getegid();
            if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
                return 77;
            // The kernel lets an unprivileged process write gid_map only after setgroups has been
            // denied, so this line must come first.
            put("/proc/self/setgroups", "deny");
            // Maps the user to the same id, so geteuid, and with it the name .Trash-<uid>, is
            // unchanged inside the namespace.
            put("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1");
            put("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1");
        }
        // Makes the mounts private first, so that the tmpfs does not spread back to the namespace
        // of the parent.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return 77;
        if (mount("vellumin-test", top.c_str(), "tmpfs", 0, "mode=0755") != 0)
            return 77;
        CleanupContext inside = context;
        // The table has to be read again here, because the one in the context was made before the
        // tmpfs was mounted.
        inside.mounts = std::make_shared<const MountTable>(MountTable::read());
        put(top + "/x");
        try {
            const std::string destination = moveToTrash(top + "/x", stampOf(top + "/x"), inside);
            const std::string trash = top + "/.Trash-" + std::to_string(geteuid());
            if (destination != trash + "/files/x")
                return 1;
            if (parseTrashInfo(slurp(trash + "/info/x.trashinfo"))->path != "x")
                return 2;
            // The home Trash is on another mount and stays untouched.
            if (std::filesystem::exists(inside.homeTrash + "/files/x"))
                return 3;
        } catch (...) {
            return 4;
        }
        return 0;
    });
    if (status == 77)
        GTEST_SKIP() << "a private mount namespace with tmpfs is not permitted here";
    EXPECT_EQ(status, 0);
}

TEST(ValidateCleanup, KeepersTargetsAndProtectedPaths) {
    TempFolder temp{"validate"};
    const CleanupContext context = contextFor(temp.path("home"));
    std::filesystem::create_directories(temp.path("a/b"));
    put(temp.path("a/b/keep"));
    put(temp.path("a/bc"));
    // The target is the folder a/b, so everything in it would go too. keep lies inside it, while
    // a/bc only shares its first letters.
    const StampsByPath target = {{temp.path("a/b"), stampOf(temp.path("a/b"))}};
    EXPECT_NO_THROW(validateCleanup({}, {}, {}, context));
    EXPECT_EQ(storageErrorOf([&] {
                  validateCleanup(target, {{temp.path("a/b/keep"), stampOf(temp.path("a/b/keep"))}}, {}, context);
              }),
              "Cleanup would remove a duplicate keeper: " + temp.path("a/b/keep"));
    EXPECT_NO_THROW(validateCleanup(target, {{temp.path("a/bc"), stampOf(temp.path("a/bc"))}}, {}, context));
    // Kept from before the edit. The keeper is not among the files to be removed, but a changed
    // keeper may no longer be a copy of what is, so the whole cleanup is refused.
    const FileStamp old = stampOf(temp.path("a/bc"));
    put(temp.path("a/bc"), "edited after the duplicate scan");
    EXPECT_EQ(storageErrorOf([&] {
                  validateCleanup(target, {{temp.path("a/bc"), old}}, {}, context);
              }),
              "A duplicate keeper is missing or changed: " + temp.path("a/bc"));
    // The protected path is spelled with the /System/Volumes/Data prefix and the target without
    // it. They must still be recognised as the same folder, and the message names the plain
    // spelling.
    EXPECT_EQ(
        storageErrorOf([&] { validateCleanup(target, {}, {"/System/Volumes/Data" + temp.path("a/b")}, context); }),
        "Protected cleanup target: " + temp.path("a/b"));
    // Nothing is listed as protected here, so the refusal comes from the safety rules themselves.
    EXPECT_EQ(storageErrorOf([&] {
                  validateCleanup({{"/usr", stampOf("/usr")}}, {}, {}, context);
              }),
              "Protected cleanup target: /usr");
}

} // namespace
