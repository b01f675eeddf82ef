// A share that answered and then stopped while the program runs (a laptop leaving the network), and a link in the
// home onto such a share. Nothing the program learnt while the share answered may let a later call wait on it: each
// store call returns with the program's refusal or passes the share over, and the computer's own disks go on
// answering: local folders scan, local items stage and move, Deep Clean cleans a real cache.
//
// The share is a real FUSE mount served by the test's own daemon (common/testing/SlowShare.h), told to stop answering
// mid-test, in a mount namespace of the test's own in a child process; the parent only guards against a hang.

#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <QMessageBox>

#include "records/DurableRecord.h"
#include "viewmodel/tests/MountFixtures.h"
#include "viewmodel/tests/StoreFixture.h"

using namespace vellumin;
using namespace vellumin::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

void writeBytes(const fs::path& path, size_t size, char fill) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << std::string(size, fill);
}

class StoppedShareTest : public DeadMountStoreTest {
protected:
    void TearDown() override {
        // The store first, then the share its stuck threads wait on (its going ends their calls).
        if (store) waitUntil([this] { return !store->listingVolumes() && !store->writingGuardReport(); });
        store.reset();
        share_.reset();
        DeadMountStoreTest::TearDown();
    }

    // Mounts a share of `backing` at `point`, answering at once until told otherwise.
    void mountShare(const fs::path& backing, const fs::path& point) {
        fs::create_directories(backing);
        share_ = std::make_unique<SlowShare>(backing, point, 0us, "fuse.sshfs");
        if (!share_->mounted()) GTEST_SKIP() << "the share could not be mounted";
    }
    // Answers every alert with its first button (Clean, Move to Trash).
    void confirmAlerts() {
        alertPresenter = [](QMessageBox* alert, std::function<void(int)> done) {
            delete alert;
            done(DialogResponse::firstButton);
        };
    }
    // Two local files staged and moved to the Trash: nothing of the local disk waits on the share.
    void expectLocalItemsMove(AppStore& s) {
        writeBytes(folder / "local/a.bin", 1000, 'a');
        writeBytes(folder / "local/b.bin", 2000, 'b');
        s.banner.set(std::nullopt);
        s.stagePaths({{(folder / "local/a.bin").string(), 1000}, {(folder / "local/b.bin").string(), 2000}}, false,
                     "Test");
        ASSERT_EQ(s.queue->size(), 2u) << s.banner->value_or("");
        s.confirmCleanup();
        ASSERT_TRUE(waitUntil([&] { return !s.cleanupBusy(); }));
        EXPECT_FALSE(fs::exists(folder / "local/a.bin")) << s.banner->value_or("");
        EXPECT_TRUE(fs::exists(folder / "data/Trash/files/b.bin"));
        EXPECT_TRUE(s.queue->empty());
    }
    void expectLocalScanFinishes(AppStore& s) {
        const std::string local = makeTree("local-tree");
        s.banner.set(std::nullopt);
        s.scanRoot(local);
        ASSERT_TRUE(waitForScan()) << s.banner->value_or("");
        ASSERT_TRUE(*s.scan);
        EXPECT_EQ((*s.scan)->root->path(), local);
    }

    std::unique_ptr<SlowShare> share_;
};

} // namespace

// The Music folder on a share that answered when the program started and then stopped: Deep Clean finds and cleans a
// real cache, and local items stage and move.
TEST_F(StoppedShareTest, TheMusicFolderOnAShareThatStoppedHoldsNeitherDeepCleanNorStaging) {
    if (!insideOwnNamespace()) return runInOwnMountNamespace();
    const fs::path share = folder / "mnt/nas";
    mountShare(folder / "served", share);
    fs::create_directories(folder / "served/Music");
    std::ofstream(folder / "config/user-dirs.dirs") << "XDG_MUSIC_DIR=\"" << (share / "Music").string() << "\"\n";
    const fs::path cache = folder / "home/.cache/org.plain";
    writeBytes(cache / "blob", 20'000, 'c');
    confirmAlerts();
    AppStore& s = makeStore();

    share_->stopAnswering();
    s.scanJunk();
    ASSERT_TRUE(waitUntil([&] { return !*s.junkBusy; }));
    ASSERT_TRUE(*s.junk);
    bool listed = false;
    for (const auto& item : (*s.junk)->items()) listed = listed || item.path == cache.string();
    ASSERT_TRUE(listed);
    s.cleanJunk();
    ASSERT_TRUE(waitUntil([&] { return !*s.junkCleaning && !s.cleanupBusy(); }));
    EXPECT_FALSE(fs::exists(cache));
    expectLocalItemsMove(s);
    expectLocalScanFinishes(s);
}

// A link in the home onto a share that stopped answering: its scan is refused naming the share (not the link), and
// the call left in the share never holds the home disk: a local folder scans and local items stage and move.
TEST_F(StoppedShareTest, ARefusedScanOfALinkOntoAStoppedShareLeavesTheHomeDiskFree) {
    if (!insideOwnNamespace()) return runInOwnMountNamespace();
    const fs::path share = folder / "mnt/server";
    mountShare(folder / "served", share);
    fs::create_directories(folder / "served/photos");
    fs::create_directory_symlink(share, folder / "home/nas");
    confirmAlerts();
    AppStore& s = makeStore();
    share_->stopAnswering();

    for (int i = 0; i < 2; ++i) {
        s.banner.set(std::nullopt);
        s.scanRoot((folder / "home/nas/photos").string());
        ASSERT_TRUE(*s.banner);
        EXPECT_EQ(**s.banner, "“server” isn’t responding, so it can’t be scanned. Check the drive or reconnect it, "
                              "then try again.");
        EXPECT_FALSE(*s.scanning);
    }
    expectLocalScanFinishes(s);
    expectLocalItemsMove(s);

    // Once the share answers again it is learnt back: the link's folder scans.
    share_->answerAgain();
    ASSERT_TRUE(waitUntil(
        [&] {
            s.banner.set(std::nullopt);
            s.scanRoot((folder / "home/nas/photos").string());
            return *s.scanning;
        },
        60s));
    ASSERT_TRUE(waitForScan());
}

namespace {

// A search of Pictures on a share that answers each request after a short delay: the share stops answering once the
// search has compared its first photo, with most of them still to read.
class StoppedPhotoShareTest : public StoppedShareTest {
protected:
    // Null when the share could not be mounted (the test is skipped).
    AppStore* searchUntilTheShareStops() {
        const fs::path share = folder / "mnt/nas";
        mountShare(folder / "served", share);
        if (IsSkipped()) return nullptr;
        for (int i = 0; i < 40; ++i)
            writeBytes(folder / "served/Pictures" / ("photo-" + std::to_string(i) + ".jpg"), 60'000, 'p');
        std::ofstream(folder / "config/user-dirs.dirs") << "XDG_PICTURES_DIR=\"" << (share / "Pictures").string()
                                                        << "\"\n";
        AppStore& s = makeStore();
        share_->setDelay(10ms);
        s.banner.set(std::nullopt);
        s.findSimilarPhotos();
        EXPECT_TRUE(waitUntil([&] {
            return *s.similarProgress && (*s.similarProgress)->phase == "Comparing photos" &&
                   (*s.similarProgress)->done >= 1;
        }));
        share_->stopAnswering();
        return &s;
    }
};

} // namespace

// The share stops while its photos are read: every read is bounded by its silence, so the search ends by itself and
// says the share once; the photos it could not read are left out.
TEST_F(StoppedPhotoShareTest, ASearchOfAShareThatStopsMidwayEndsWithTheShareNoted) {
    if (!insideOwnNamespace()) return runInOwnMountNamespace();
    AppStore* searching = searchUntilTheShareStops();
    if (!searching) return;
    AppStore& s = *searching;

    ASSERT_TRUE(waitUntil([&] { return !*s.similarBusy; }, 60s)) << "the search waited on the share";
    ASSERT_TRUE(*s.similar);
    EXPECT_FALSE((*s.similar)->cancelled);
    EXPECT_EQ((*s.similar)->examined, 40);
    ASSERT_TRUE(*s.banner);
    EXPECT_EQ(**s.banner, "Photos on \u201cnas\u201d weren\u2019t checked: it isn\u2019t responding.");
    expectLocalScanFinishes(s);
}

// Stop pressed while the search waits on the share that stopped: the search ends, as stopped.
TEST_F(StoppedPhotoShareTest, StopEndsASearchHeldByAShareThatStopped) {
    if (!insideOwnNamespace()) return runInOwnMountNamespace();
    AppStore* searching = searchUntilTheShareStops();
    if (!searching) return;
    AppStore& s = *searching;

    s.similarControl->cancel(); // what the progress panel's Stop does
    ASSERT_TRUE(waitUntil([&] { return !*s.similarBusy; }, 20s)) << "Stop did not end the search";
    ASSERT_TRUE(*s.similar);
    EXPECT_TRUE((*s.similar)->cancelled);
    // Another search may start at once, and ends too.
    s.findSimilarPhotos();
    EXPECT_TRUE(*s.similarBusy);
    EXPECT_TRUE(waitUntil([&] { return !*s.similarBusy; }, 60s));
}

namespace {

// user-dirs.dirs linked onto a share (dotfiles on a NAS), naming a Music folder on it.
class LinkedUserDirsTest : public StoppedShareTest {
protected:
    void linkUserDirsOntoAShare() {
        const fs::path share = folder / "mnt/nas";
        mountShare(folder / "served", share);
        fs::create_directories(folder / "served/Music");
        std::ofstream(folder / "served/user-dirs.dirs") << "XDG_MUSIC_DIR=\"" << (share / "Music").string() << "\"\n";
        fs::create_directories(folder / "config");
        fs::create_symlink(share / "user-dirs.dirs", folder / "config/user-dirs.dirs");
    }
};

} // namespace

// Dead when the program starts: the store is made, and local items stage and move.
TEST_F(LinkedUserDirsTest, DeadWhenTheProgramStartsHoldsNeitherStartNorStaging) {
    if (!insideOwnNamespace()) return runInOwnMountNamespace();
    linkUserDirsOntoAShare();
    if (IsSkipped()) return;
    confirmAlerts();
    share_->stopAnswering();
    AppStore& s = makeStore();
    expectLocalItemsMove(s);
}

// Stopping after the program started: local items stage and move all the same.
TEST_F(LinkedUserDirsTest, StoppingAfterTheStartHoldsNoStaging) {
    if (!insideOwnNamespace()) return runInOwnMountNamespace();
    linkUserDirsOntoAShare();
    if (IsSkipped()) return;
    confirmAlerts();
    AppStore& s = makeStore();
    share_->stopAnswering();
    expectLocalItemsMove(s);
}

// The share holding user-dirs.dirs and the Music folder it names stops while the Move to Trash alert is open: the run,
// which holds the cleanup, looks at them bounded, moves the local items and gives the cleanup back.
TEST_F(LinkedUserDirsTest, AShareThatStopsWhileTheMoveToTrashAlertIsOpenGivesTheCleanupBack) {
    if (!insideOwnNamespace()) return runInOwnMountNamespace();
    linkUserDirsOntoAShare();
    if (IsSkipped()) return;
    alertPresenter = [this](QMessageBox* alert, std::function<void(int)> done) {
        delete alert;
        share_->stopAnswering();
        done(DialogResponse::firstButton);
    };
    AppStore& s = makeStore();
    writeBytes(folder / "local/c.bin", 1000, 'c');
    s.stagePaths({{(folder / "local/c.bin").string(), 1000}}, false, "Test");
    ASSERT_EQ(s.queue->size(), 1u) << s.banner->value_or("");

    s.confirmCleanup();
    ASSERT_TRUE(waitUntil([&] { return !s.cleanupBusy(); }, 60s)) << "the run held the cleanup";
    EXPECT_FALSE(fs::exists(folder / "local/c.bin")) << s.banner->value_or("");
    // A later action is not refused with "Wait for the current cleanup to finish.".
    confirmAlerts();
    expectLocalItemsMove(s);
}

namespace {

// Lets the journal writes of the first run through only once opened: a write made while it is shut waits, as a call
// into a drive that stopped answering does. Opened when it goes, so no thread stays held past the test.
struct JournalGate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    int waiting = 0;
    std::string first;   // the first run's journal
    std::string written; // what was last written there

    void write(std::string_view bytes, const std::string& path) {
        {
            std::unique_lock lock(mutex);
            if (first.empty()) first = path;
            if (path == first) {
                ++waiting;
                opened.wait(lock, [this] { return open; });
                --waiting;
                written = bytes;
            }
        }
        corvand::DurableRecord::write(bytes, path);
    }
    void openNow() {
        const std::lock_guard lock(mutex);
        open = true;
        opened.notify_all();
    }
    bool held() {
        const std::lock_guard lock(mutex);
        return waiting > 0;
    }
    std::string firstWritten() {
        const std::lock_guard lock(mutex);
        return written;
    }
};

} // namespace

// A Move to Trash run whose thread is held before it moved anything (its first journal write does not return): the
// store ends it from its side, gives the cleanup back and keeps the items listed; when the held thread goes on, it
// moves nothing and its answer changes nothing, and a later Move to Trash moves the items.
TEST_F(StoppedShareTest, ARunHeldBeforeItMovedAnythingIsEndedAndMovesNothingLater) {
    auto gate = std::make_shared<JournalGate>();
    struct OpenAtEnd {
        std::shared_ptr<JournalGate> gate;
        ~OpenAtEnd() { gate->openNow(); }
    } openAtEnd{gate};
    removalJournalWriter = [gate](std::string_view bytes, const std::string& path) { gate->write(bytes, path); };
    confirmAlerts();
    AppStore& s = makeStore();
    writeBytes(folder / "local/a.bin", 1000, 'a');
    writeBytes(folder / "local/b.bin", 2000, 'b');
    s.stagePaths({{(folder / "local/a.bin").string(), 1000}, {(folder / "local/b.bin").string(), 2000}}, false, "Test");
    ASSERT_EQ(s.queue->size(), 2u) << s.banner->value_or("");

    s.confirmCleanup();
    ASSERT_TRUE(waitUntil([&] { return gate->held(); }));
    s.banner.set(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return !s.cleanupBusy(); }, 60s)) << "the held run kept the cleanup";
    ASSERT_TRUE(*s.banner);
    EXPECT_EQ(**s.banner, "A drive holding items on the list isn\u2019t responding, so nothing was moved. Check the "
                          "drive or reconnect it, then try again.");
    EXPECT_EQ(s.queue->size(), 2u);

    // The held thread goes on: it finds its run ended, moves nothing and closes its record.
    gate->openNow();
    ASSERT_TRUE(waitUntil([&] {
        const std::string written = gate->firstWritten();
        return !written.empty() && written.find("\"pending\"") == std::string::npos &&
               written.find("\"attempting\"") == std::string::npos;
    }, 60s));
    EXPECT_TRUE(fs::exists(folder / "local/a.bin"));
    EXPECT_TRUE(fs::exists(folder / "local/b.bin"));
    EXPECT_EQ(s.queue->size(), 2u);

    s.confirmCleanup();
    ASSERT_TRUE(waitUntil([&] { return !s.cleanupBusy() && s.queue->empty(); }, 60s)) << s.banner->value_or("");
    EXPECT_FALSE(fs::exists(folder / "local/a.bin"));
    EXPECT_TRUE(fs::exists(folder / "data/Trash/files/b.bin"));
}
