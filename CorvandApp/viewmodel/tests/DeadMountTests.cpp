// The window's thread and a file system that does not answer: a scan root below it (in a scan link and a recent
// location), a network share that stopped answering, a kept duplicate on it and an item staged from it. Each store
// call must return with the program's refusal, and a scan of a local folder afterwards must finish.
//
// And the workers beside such a share, which they were not asked to read: Deep Clean's scan and clean, Find
// Duplicates on a local folder, Startup Items with an entry linked onto the share, and the store made (the program
// started) with the Music folder on it, then staging and moving local items. Each finishes; what was passed over on
// the share is said in one note naming it.
//
// A dead mount is a real FUSE mount whose daemon never answers. The test runs again, as a child process, in a mount
// namespace of its own (so its mounts vanish with it); the parent only guards against a hang and ends the child when
// the store stays blocked.

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include <QMessageBox>
#include <sys/mount.h>
#include <sys/sysmacros.h>

#include "common/testing/DeadMount.h"
#include "scan/MountTable.h"
#include "viewmodel/tests/MountFixtures.h"
#include "viewmodel/tests/StoreFixture.h"

using namespace vellumin;
using namespace vellumin::testing;
using corvand::testing::insideOwnNamespace;
using corvand::testing::runInOwnMountNamespace;
namespace fs = std::filesystem;

namespace {

class DeadMountTest : public DeadMountStoreTest {
protected:
    void mountDeadAt(const fs::path& path, const std::string& type = "fuse.dead") { dead_.add(path, type); }
    // A local folder scanned afterwards is scanned to the end: nothing holds the scan worker.
    void expectLocalScanFinishes(AppStore& s) {
        const std::string local = makeTree("local");
        s.scanRoot(local);
        ASSERT_TRUE(waitForScan());
        ASSERT_TRUE(*s.scan);
        EXPECT_EQ((*s.scan)->root->path(), local);
    }

    // Answers the alert with Move to Trash after a drive that never answers is mounted over `where`: the folder stops
    // answering between the checks before the alert and the run.
    void deadDuringTheAlertAt(const fs::path& where) {
        alertPresenter = [this, where](QMessageBox* alert, std::function<void(int)> done) {
            delete alert;
            mountDeadAt(where);
            done(DialogResponse::firstButton);
        };
    }
    // Writes one file's `copies` under `root`, scans it, finds them as one group and keeps `keeper`.
    void keepOneOfCopies(AppStore& s, const fs::path& root, const std::vector<fs::path>& copies,
                         const fs::path& keeper) {
        for (const fs::path& copy : copies) writeBytes(copy, 1'000'000, 'r');
        s.scanRoot(root.string());
        ASSERT_TRUE(waitForScan());
        s.startDuplicates();
        ASSERT_TRUE(waitUntil([&] { return !*s.duplicateBusy; }));
        ASSERT_EQ(s.duplicateGroups->size(), 1u);
        s.setKeeper(keeper.string(), s.duplicateGroups->front());
    }
    // The same, and every copy but the kept one staged.
    void stageExtraCopies(AppStore& s, const fs::path& root, const std::vector<fs::path>& copies,
                          const fs::path& keeper) {
        ASSERT_NO_FATAL_FAILURE(keepOneOfCopies(s, root, copies, keeper));
        s.stageExtras(std::nullopt);
        ASSERT_TRUE(waitUntil([&] { return s.queue->size() == copies.size() - 1; }));
    }
};

} // namespace

// A root below a mount that does not answer, in a scan link and as a recent location: resolving the root must not
// hold the window; the volume listed there names the refusal.
TEST_F(DeadMountTest, ARootBelowADeadMountIsRefusedByItsVolumeName) {
    if (!insideOwnNamespace()) return runInOwnMountNamespace();
    const fs::path dead = folder / "drive" / "Backup";
    mountDeadAt(dead);
    const std::string below = (dead / "sub").string();
    AppStore& s = makeStore(R"({"recents": [")" + below + R"("]})");
    volumeList = {VolumeInfo{dead.string(), "Backup", 1'000'000, 500'000, 500'000, 0, false, true, ""}};
    relistVolumes();
    const std::string refusal =
        "“Backup” isn’t responding, so it can’t be scanned. Check the drive or reconnect it, then try again.";

    s.openExternal("vellumin://scan?path=" + below);
    ASSERT_TRUE(*s.banner);
    EXPECT_EQ(**s.banner, refusal);
    EXPECT_FALSE(*s.scanning);

    s.banner.set(std::nullopt);
    ASSERT_FALSE(s.recents->empty());
    EXPECT_EQ(s.recents->front(), below);
    s.scanRoot(s.recents->front());
    ASSERT_TRUE(*s.banner);
    EXPECT_EQ(**s.banner, refusal);
    expectLocalScanFinishes(s);
}

// A network share is never in the volume list, so only the root probe learns it does not answer: a probe out of time
// refuses the scan with the share's mount point as its name, and the one scan worker stays free.
TEST_F(DeadMountTest, ANetworkShareThatDoesNotAnswerIsRefusedAndLeavesTheScanWorkerFree) {
    if (!insideOwnNamespace()) return runInOwnMountNamespace();
    AppStore& s = makeStore();
    for (const char* type : {"fuse.sshfs", "fuse.dead"}) {
        SCOPED_TRACE(type);
        const fs::path share = folder / (std::string("share-") + (type + 5));
        mountDeadAt(share, type);
        for (const fs::path& root : {share, share / "projects"}) {
            s.banner.set(std::nullopt);
            s.scanRoot(root.string());
            ASSERT_TRUE(*s.banner);
            EXPECT_EQ(**s.banner, "“" + share.filename().string() + "” isn’t responding, so it can’t be scanned. "
                                  "Check the drive or reconnect it, then try again.");
            EXPECT_FALSE(*s.scanning);
        }
    }
    expectLocalScanFinishes(s);
}

// A kept duplicate on a mount that stopped answering: the check made when Duplicates is shown or the program comes to
// the front returns, keeps the keeper (it is not known to be gone), and a second check does not wait again.
TEST_F(DeadMountTest, AKeeperOnADeadMountNeitherHoldsTheWindowNorIsForgotten) {
    if (!insideOwnNamespace()) return runInOwnMountNamespace();
    AppStore& s = makeStore();
    const fs::path root = folder / "tree";
    writeBytes(root / "kept/report.pdf", 1'000'000, 'r');
    writeBytes(root / "other/report.pdf", 1'000'000, 'r');
    s.scanRoot(root.string());
    ASSERT_TRUE(waitForScan());
    s.startDuplicates();
    ASSERT_TRUE(waitUntil([&] { return !*s.duplicateBusy; }));
    ASSERT_EQ(s.duplicateGroups->size(), 1u);
    const std::string id = s.duplicateGroups->front().id;
    s.setKeeper((root / "kept/report.pdf").string(), s.duplicateGroups->front());
    mountDeadAt(root / "kept");

    s.banner.set(std::nullopt);
    s.forgetVanishedKeepers();
    s.forgetVanishedKeepers();
    EXPECT_FALSE(*s.banner);
    ASSERT_EQ(s.duplicateGroups->size(), 1u);
    EXPECT_EQ(s.keepers->at(id), (root / "kept/report.pdf").string());
    expectLocalScanFinishes(s);
}

// Staging items of which one is on a mount that does not answer: each item is judged on its own, so the one on the
// dead mount is refused as not responding and the local one is staged in the same call; a second try on the dead path
// is refused at once (its mount's lane still waits), and a local item is staged as before.
TEST_F(DeadMountTest, StagingJudgesAnItemOnADeadMountOnItsOwn) {
    if (!insideOwnNamespace()) return runInOwnMountNamespace();
    AppStore& s = makeStore();
    const fs::path dead = folder / "dead";
    mountDeadAt(dead);
    writeBytes(folder / "local/a.bin", 1000, 'a');
    writeBytes(folder / "local/c.bin", 1000, 'c');
    const std::string refusal = "b.bin can’t be added. Its drive isn’t responding. Check the drive or reconnect it, "
                                "then try again.";
    s.stagePaths({{(folder / "local/a.bin").string(), 1000}, {(dead / "b.bin").string(), 1000}}, false, "Test");
    ASSERT_TRUE(*s.banner);
    EXPECT_TRUE(s.banner->value().starts_with("a.bin added to Cleanup")) << **s.banner;
    EXPECT_TRUE(s.banner->value().ends_with(refusal)) << **s.banner;
    ASSERT_EQ(s.queue->size(), 1u);
    EXPECT_EQ(s.queue->front().path, (folder / "local/a.bin").string());

    const auto before = std::chrono::steady_clock::now();
    s.stagePaths({{(dead / "b.bin").string(), 1000}}, false, "Test");
    EXPECT_EQ(**s.banner, refusal);
    EXPECT_LT(std::chrono::steady_clock::now() - before, kFileSystemAnswerLimit) << "the dead mount was asked again";
    s.stagePaths({{(folder / "local/c.bin").string(), 1000}}, false, "Test");
    ASSERT_EQ(s.queue->size(), 2u);
    EXPECT_EQ(s.queue->back().path, (folder / "local/c.bin").string());
    expectLocalScanFinishes(s);
}

// A kept duplicate on a mount that stopped answering: its extra copy on a working disk is not staged silently, and a
// Move to Trash of that copy staged by itself names the kept copy and its drive instead of blaming the list.
TEST_F(DeadMountTest, AnExtraCopyWhoseKeptCopyDoesNotAnswerNamesTheKeptCopyAndItsDrive) {
    if (!insideOwnNamespace()) return runInOwnMountNamespace();
    alertPresenter = [](QMessageBox* alert, std::function<void(int)> done) {
        delete alert;
        done(DialogResponse::firstButton);
    };
    AppStore& s = makeStore();
    const fs::path root = folder / "tree";
    const fs::path keeper = root / "kept/report.pdf";
    const fs::path other = root / "other/report.pdf";
    ASSERT_NO_FATAL_FAILURE(keepOneOfCopies(s, root, {keeper, other}, keeper));
    mountDeadAt(root / "kept");
    const std::string named = "“" + keeper.string() + "” is on “kept”, which isn’t responding";

    s.stageExtras(std::nullopt);
    EXPECT_TRUE(s.queue->empty());
    ASSERT_TRUE(*s.banner);
    EXPECT_EQ(**s.banner, "report.pdf can’t be added. Its kept copy " + named +
                              ". Check the drive or reconnect it, then try again.");

    s.stagePaths({{other.string(), 1'000'000}}, false, "Test");
    ASSERT_EQ(s.queue->size(), 1u);
    s.confirmCleanup();
    ASSERT_TRUE(*s.banner);
    EXPECT_EQ(**s.banner, "The kept copy " + named + ", so nothing was moved. Check the drive or reconnect it, then "
                          "try again.");
    EXPECT_TRUE(fs::exists(other));
    EXPECT_EQ(s.queue->size(), 1u);
    expectLocalScanFinishes(s);
}

// While one keeper's check is stuck on a dead mount, a keeper on another mount that really vanished is forgotten.
TEST_F(DeadMountTest, AVanishedKeeperIsForgottenWhileAnotherKeepersMountIsDead) {
    if (!insideOwnNamespace()) return runInOwnMountNamespace();
    AppStore& s = makeStore();
    const fs::path root = folder / "tree";
    writeBytes(root / "kept/report.pdf", 1'000'000, 'r');
    writeBytes(root / "other/report.pdf", 1'000'000, 'r');
    writeBytes(root / "keep/b.bin", 1'000'000, 'b');
    writeBytes(root / "spare/b.bin", 1'000'000, 'b');
    writeBytes(root / "spare/c.bin", 1'000'000, 'b');
    s.scanRoot(root.string());
    ASSERT_TRUE(waitForScan());
    s.startDuplicates();
    ASSERT_TRUE(waitUntil([&] { return !*s.duplicateBusy; }));
    ASSERT_EQ(s.duplicateGroups->size(), 2u);
    for (const corvand::DuplicateGroup& group : std::vector<corvand::DuplicateGroup>(*s.duplicateGroups))
        s.setKeeper((root / (group.contains((root / "keep/b.bin").string()) ? "keep/b.bin" : "kept/report.pdf"))
                        .string(),
                    group);
    mountDeadAt(root / "kept");
    fs::remove(root / "keep/b.bin");

    s.banner.set(std::nullopt);
    s.forgetVanishedKeepers();
    ASSERT_TRUE(*s.banner);
    EXPECT_EQ(**s.banner, "b.bin is no longer there, so it was taken off the list.");
    int deadKept = 0;
    for (const corvand::DuplicateGroup& group : *s.duplicateGroups) {
        EXPECT_FALSE(group.contains((root / "keep/b.bin").string()));
        if (group.contains((root / "kept/report.pdf").string())) {
            ++deadKept;
            EXPECT_EQ(s.keepers->at(group.id), (root / "kept/report.pdf").string());
        }
    }
    EXPECT_EQ(deadKept, 1) << "the keeper on the dead mount is not known to be gone";
    expectLocalScanFinishes(s);
}

// Tries again and again on a path below a dead mount (a scan of it, its preview) leave one call in the mount, not one
// per try: each later try is refused at once while the first waits in the kernel. The connection's count of waiting
// requests tells how many calls are in it.
TEST_F(DeadMountTest, RefusedTriesOnADeadMountLeaveOneCallInIt) {
    if (!insideOwnNamespace()) return runInOwnMountNamespace();
    const fs::path connections = "/sys/fs/fuse/connections";
    if (mount("fusectl", connections.c_str(), "fusectl", 0, nullptr) != 0)
        GTEST_SKIP() << "the FUSE control file system cannot be mounted here: " << std::strerror(errno);
    dead_.detachAtEnd(connections);
    AppStore& s = makeStore();
    const fs::path dead = folder / "dead";
    mountDeadAt(dead);
    const corvand::MountTable mounts = corvand::MountTable::read();
    const corvand::MountInfo* mount = mounts.holderOf(dead.string());
    ASSERT_NE(mount, nullptr);
    const fs::path waitingFile = connections / std::to_string(minor(mount->device)) / "waiting";
    const auto waiting = [&] {
        std::ifstream in(waitingFile);
        int count = -1;
        in >> count;
        return count;
    };
    const int before = waiting();
    ASSERT_GE(before, 0) << waitingFile;

    for (int i = 0; i < 3; ++i) {
        s.scanRoot((dead / "photos").string());
        s.preview((dead / "photo.jpg").string());
    }
    ASSERT_TRUE(*s.banner);
    EXPECT_LE(waiting(), before + 1) << "each refused try left a call waiting in the dead mount";
    expectLocalScanFinishes(s);
}

// A dead network share mounted elsewhere: Deep Clean's scan finishes (it never waits at the share's top for a Trash
// folder) and its Clean removes a real cache.
TEST_F(DeadMountTest, DeepCleanScansAndCleansACacheWithADeadShareMountedElsewhere) {
    if (!insideOwnNamespace()) return runInOwnMountNamespace();
    mountDeadAt(folder / "mnt/share", "fuse.sshfs");
    mountDeadAt(folder / "mnt/other");
    const fs::path cache = folder / "home/.cache/org.plain";
    writeBytes(cache / "blob", 20'000, 'c');
    confirmAlerts();
    AppStore& s = makeStore();

    s.scanJunk();
    ASSERT_TRUE(waitUntil([&] { return !*s.junkBusy; }));
    ASSERT_TRUE(*s.junk);
    bool listed = false;
    for (const auto& item : (*s.junk)->items()) listed = listed || item.path == cache.string();
    ASSERT_TRUE(listed);
    ASSERT_TRUE(s.junkSelection->contains(cache.string()));
    s.cleanJunk();
    ASSERT_TRUE(waitUntil([&] { return !*s.junkCleaning && !s.cleanupBusy(); }));
    EXPECT_FALSE(fs::exists(cache));
    expectLocalScanFinishes(s);
}

// Find Duplicates on a local folder, with a dead share mounted elsewhere: the search finishes with its group.
TEST_F(DeadMountTest, FindDuplicatesOnALocalFolderFinishesWithADeadShareMountedElsewhere) {
    if (!insideOwnNamespace()) return runInOwnMountNamespace();
    mountDeadAt(folder / "mnt/share", "fuse.sshfs");
    AppStore& s = makeStore();
    const fs::path root = folder / "tree";
    writeBytes(root / "a/report.pdf", 1'000'000, 'r');
    writeBytes(root / "b/report.pdf", 1'000'000, 'r');
    s.scanRoot(root.string());
    ASSERT_TRUE(waitForScan());
    s.startDuplicates();
    ASSERT_TRUE(waitUntil([&] { return !*s.duplicateBusy; }));
    ASSERT_EQ(s.duplicateGroups->size(), 1u);
}

// An autostart entry linked into a dotfiles folder on a dead share: Startup Items finishes with the other entries,
// and one note names the share.
TEST_F(DeadMountTest, StartupItemsFinishWithAnEntryLinkedOntoADeadShare) {
    if (!insideOwnNamespace()) return runInOwnMountNamespace();
    const fs::path share = folder / "mnt/dotfiles";
    mountDeadAt(share, "fuse.sshfs");
    const fs::path autostart = folder / "config/autostart";
    fs::create_directories(autostart);
    std::ofstream(autostart / "plain.desktop") << "[Desktop Entry]\nExec=/bin/true\n";
    fs::create_symlink(share / "autostart/sync.desktop", autostart / "sync.desktop");
    AppStore& s = makeStore();
    s.banner.set(std::nullopt);

    s.loadStartupItems();
    ASSERT_TRUE(waitUntil([&] { return !*s.startupBusy && s.startupItems->has_value(); }));
    ASSERT_EQ((*s.startupItems)->size(), 1u);
    EXPECT_EQ((*s.startupItems)->front().label, "plain");
    ASSERT_TRUE(waitUntil([&] { return s.banner->has_value(); }));
    EXPECT_EQ(**s.banner, "Startup items on \u201cdotfiles\u201d weren\u2019t checked: it isn\u2019t responding.");
}

// The Music folder on a share that does not answer: the store is made (the program starts), and local items are
// staged and moved to the Trash; the Music folder itself is still refused, by its path.
TEST_F(DeadMountTest, TheStoreIsMadeWithTheMusicFolderOnADeadShareAndMovesLocalItems) {
    if (!insideOwnNamespace()) return runInOwnMountNamespace();
    const fs::path share = folder / "nas";
    mountDeadAt(share, "fuse.sshfs");
    std::ofstream(folder / "config/user-dirs.dirs") << "XDG_MUSIC_DIR=\"" << (share / "Music").string() << "\"\n";
    writeBytes(folder / "local/a.bin", 1000, 'a');
    writeBytes(folder / "local/b.bin", 2000, 'b');
    confirmAlerts();
    AppStore& s = makeStore();

    s.stagePaths({{(folder / "local/a.bin").string(), 1000}, {(folder / "local/b.bin").string(), 2000}}, false,
                 "Test");
    ASSERT_EQ(s.queue->size(), 2u);
    s.confirmCleanup();
    ASSERT_TRUE(waitUntil([&] { return !s.cleanupBusy(); }));
    EXPECT_FALSE(fs::exists(folder / "local/a.bin"));
    EXPECT_FALSE(fs::exists(folder / "local/b.bin"));
    EXPECT_TRUE(fs::exists(folder / "data/Trash/files/a.bin"));
    EXPECT_TRUE(s.queue->empty());

    s.banner.set(std::nullopt);
    s.stagePaths({{(share / "Music").string(), 0}}, false, "Test");
    EXPECT_TRUE(s.queue->empty());
    ASSERT_TRUE(*s.banner);
    expectLocalScanFinishes(s);
}

// The state home and a settings folder of all users on a share that does not answer: the store is made (the program
// starts), local items are staged and moved to the Trash, and Deep Clean's scan finishes. (The data folders are left to the table's own test: Qt's
// font lookup reads XDG_DATA_DIRS itself, outside the program.)
TEST_F(DeadMountTest, TheStoreIsMadeWithBaseFoldersOnADeadShareAndMovesLocalItems) {
    if (!insideOwnNamespace()) return runInOwnMountNamespace();
    const fs::path share = folder / "nas";
    mountDeadAt(share, "fuse.sshfs");
    setenv("XDG_STATE_HOME", (share / "state").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (share / "xdg").c_str(), 1);
    writeBytes(folder / "local/a.bin", 1000, 'a');
    confirmAlerts();
    AppStore& s = makeStore();

    s.stagePaths({{(folder / "local/a.bin").string(), 1000}}, false, "Test");
    ASSERT_EQ(s.queue->size(), 1u) << s.banner->value_or("");
    s.confirmCleanup();
    ASSERT_TRUE(waitUntil([&] { return !s.cleanupBusy(); }));
    EXPECT_FALSE(fs::exists(folder / "local/a.bin"));
    EXPECT_TRUE(fs::exists(folder / "data/Trash/files/a.bin"));
    // Deep Clean's scan passes the state home over: its logs are not read.
    s.scanJunk();
    ASSERT_TRUE(waitUntil([&] { return !*s.junkBusy; }));
    EXPECT_TRUE(*s.junk);
    unsetenv("XDG_STATE_HOME");
    unsetenv("XDG_CONFIG_DIRS");
    expectLocalScanFinishes(s);
}

// A kept copy whose drive stops answering after the checks before the alert, while the alert is open: the run reads it
// again on its mount's lane, refuses with the kept copy and its drive, moves nothing, and gives the cleanup back.
TEST_F(DeadMountTest, AKeptCopyThatStopsAnsweringDuringTheAlertIsRefusedAndTheCleanupGivenBack) {
    if (!insideOwnNamespace()) return runInOwnMountNamespace();
    const fs::path root = folder / "tree";
    const fs::path keeper = root / "kept/report.pdf";
    const fs::path other = root / "other/report.pdf";
    deadDuringTheAlertAt(root / "kept");
    AppStore& s = makeStore();
    ASSERT_NO_FATAL_FAILURE(stageExtraCopies(s, root, {keeper, other}, keeper));

    s.banner.set(std::nullopt);
    s.confirmCleanup();
    ASSERT_TRUE(waitUntil([&] { return !s.cleanupBusy() && s.banner->has_value(); }))
        << "the cleanup stayed held by a kept copy on a drive that does not answer";
    EXPECT_EQ(**s.banner, "Nothing was moved: The kept copy \u201C" + keeper.string() +
                              "\u201D is on \u201Ckept\u201D, which isn\u2019t responding.");
    EXPECT_TRUE(fs::exists(other));
    EXPECT_EQ(s.queue->size(), 1u);
    expectLocalScanFinishes(s);
}

// Three copies of one file, all answering when Move to Trash is chosen; a third copy, not on the list, is on a drive that
// stops answering while the alert is open. At each move, whether the other copies still stand is read on their drives'
// lanes: the third copy never holds the run, the kept copy stands, so the extra copy moves and the cleanup is given
// back.
TEST_F(DeadMountTest, ACopyThatStopsAnsweringDuringTheAlertNeverHoldsTheRun) {
    if (!insideOwnNamespace()) return runInOwnMountNamespace();
    const fs::path root = folder / "tree";
    const fs::path third = root / "a-third/report.pdf";
    const fs::path keeper = root / "kept/report.pdf";
    const fs::path other = root / "other/report.pdf";
    deadDuringTheAlertAt(root / "a-third");
    AppStore& s = makeStore();
    ASSERT_NO_FATAL_FAILURE(stageExtraCopies(s, root, {third, keeper, other}, keeper));
    std::vector<QueueItem> listed;
    for (const QueueItem& item : *s.queue)
        if (item.path == other.string()) listed.push_back(item);
    ASSERT_EQ(listed.size(), 1u);
    s.queue.set(listed); // the third copy taken off the list, as its ⊖ does

    s.banner.set(std::nullopt);
    s.confirmCleanup();
    ASSERT_TRUE(waitUntil([&] { return !s.cleanupBusy() && s.queue->empty(); }))
        << "the run stayed held by a copy on a drive that does not answer: " << s.banner->value_or("");
    EXPECT_FALSE(fs::exists(other));
    EXPECT_TRUE(fs::exists(keeper));
    expectLocalScanFinishes(s);
}

// Similar photos with the Pictures folder on a share that does not answer and another share mounted inside Documents:
// the search finishes, and each share is said once.
TEST_F(DeadMountTest, SimilarPhotosFinishWithPhotoFoldersOnDeadShares) {
    if (!insideOwnNamespace()) return runInOwnMountNamespace();
    const fs::path pictures = folder / "nas";
    const fs::path inside = folder / "home/Documents/backup";
    mountDeadAt(pictures, "fuse.sshfs");
    mountDeadAt(inside, "fuse.sshfs");
    std::ofstream(folder / "config/user-dirs.dirs") << "XDG_PICTURES_DIR=\"" << (pictures / "Pictures").string()
                                                    << "\"\n";
    writeBytes(folder / "home/Documents/notes.txt", 100, 'n');
    AppStore& s = makeStore();
    s.banner.set(std::nullopt);

    s.findSimilarPhotos();
    ASSERT_TRUE(waitUntil([&] { return !*s.similarBusy; }));
    ASSERT_TRUE(*s.similar);
    EXPECT_TRUE((*s.similar)->groups.empty());
    ASSERT_TRUE(*s.banner);
    EXPECT_EQ(**s.banner, "Photos on \u201cnas\u201d weren\u2019t checked: it isn\u2019t responding. Photos on "
                          "\u201cbackup\u201d weren\u2019t checked: it isn\u2019t responding.");
    expectLocalScanFinishes(s);
}
