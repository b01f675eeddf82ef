// The store's cleanup queue over real temporary trees, a temporary home Trash and alerts answered by the test.

#include <cstdlib>
#include <fstream>

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>

#include "cleanup/ActionJournal.h"
#include "cleanup/JournalFolder.h"
#include "common/Format.h"
#include "common/Paths.h"
#include "common/StorageError.h"
#include "records/DurableRecord.h"
#include "viewmodel/tests/StoreFixture.h"

using namespace vellumin;
using namespace vellumin::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

std::string readText(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const fs::path& path, size_t bytes) {
    std::ofstream(path) << std::string(bytes, 'x');
}

class CleanupTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        // The home Trash and the user folders of a throw-away account; the trees sit beside them on the same mount.
        setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
        fs::create_directories(folder / "home");
        alertPresenter = [this](QMessageBox* alert, std::function<void(int)> done) {
            alerts.push_back({alert->text().toStdString(), alert->informativeText().toStdString()});
            // Both the message and the informative text (which holds file names) are plain text.
            const auto* info = alert->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
            plainText = alert->textFormat() == Qt::PlainText && info && info->textFormat() == Qt::PlainText;
            for (QAbstractButton* b : alert->buttons())
                buttons.push_back(b->text().toStdString());
            delete alert;
            done(answer);
        };
    }
    void TearDown() override {
        StoreTest::TearDown();
        unsetenv("XDG_DATA_HOME");
        unsetenv("XDG_CONFIG_HOME");
    }

    // A scanned tree: root/a.bin (3000 bytes), root/b.bin (1000), root/dir/{x,y}.bin (2000 each).
    std::string scannedTree(AppStore& s) {
        const fs::path root = folder / "tree";
        fs::create_directories(root / "dir");
        writeFile(root / "a.bin", 3000);
        writeFile(root / "b.bin", 1000);
        writeFile(root / "dir" / "x.bin", 2000);
        writeFile(root / "dir" / "y.bin", 2000);
        s.scanRoot(root.string());
        EXPECT_TRUE(waitForScan());
        return root.string();
    }
    corvand::FileNode& node(AppStore& s, const std::string& path) {
        corvand::FileNode* found = (*s.scan)->root->descendant(path);
        EXPECT_NE(found, nullptr) << path;
        return *found;
    }
    fs::path trash() const { return folder / "data" / "Trash"; }
    bool waitIdle(AppStore& s) {
        return waitUntil([&] { return !s.cleanupBusy(); });
    }

    struct Alert {
        std::string text, informative;
    };
    std::vector<Alert> alerts;
    std::vector<std::string> buttons;
    bool plainText = false;
    int answer = DialogResponse::firstButton;
};

constexpr const char* kRefusal =
    "Finish the current cleanup, snapshot action or disk eject before starting another action.";

} // namespace

TEST_F(CleanupTest, TheTokenIsGrantedOnceAndReleasedOnlyByItsHolder) {
    AppStore& s = makeStore();
    const auto first = s.beginCleanup();
    ASSERT_TRUE(first);
    EXPECT_TRUE(s.cleanupBusy());
    EXPECT_FALSE(s.beginCleanup());
    EXPECT_EQ(*s.banner, kRefusal);
    EXPECT_FALSE(*s.bannerTransient);
    EXPECT_EQ(*s.activeCleanup, first);
    s.endCleanup("another token");
    EXPECT_EQ(*s.activeCleanup, first);
    s.endCleanup(*first);
    EXPECT_FALSE(s.cleanupBusy());
    const auto second = s.beginCleanup();
    ASSERT_TRUE(second);
    EXPECT_NE(*second, *first);
    s.endCleanup(*first); // a stale token releases nothing
    EXPECT_EQ(*s.activeCleanup, second);
    s.endCleanup(*second);

    // Drive ejects and saved-scan operations exclude a cleanup with the same text.
    s.banner.set(std::nullopt);
    s.ejectingVolumes.set({"/media/usb"});
    EXPECT_FALSE(s.beginCleanup());
    EXPECT_EQ(*s.banner, kRefusal);
    s.ejectingVolumes.set({});
    s.snapshotOperation.set(std::string("capture"));
    s.banner.set(std::nullopt);
    EXPECT_FALSE(s.beginCleanup());
    EXPECT_EQ(*s.banner, kRefusal);
    EXPECT_FALSE(s.cleanupBusy());
}

TEST_F(CleanupTest, StagedFilesAndAFolderMoveToTheTrashAndTheScanShrinksByWhatWasFreed) {
    AppStore& s = makeStore();
    const std::string root = scannedTree(s);
    const int64_t before = s.fullBytes(*(*s.scan)->root, true);
    const int64_t expected = node(s, root + "/a.bin").allocated() + node(s, root + "/dir").allocated();

    s.stage(node(s, root + "/a.bin"), "Selected in Explore");
    EXPECT_EQ(*s.banner, "a.bin added to Cleanup \u00B7 " + corvand::formatBytes(s.queueBytes()) + " ready to review");
    EXPECT_TRUE(*s.bannerTransient);
    s.stage(node(s, root + "/dir"), "Selected in Explore");
    ASSERT_EQ(s.queue->size(), 2u);
    // Shorter paths first: the folder leads.
    EXPECT_EQ((*s.queue)[0].path, root + "/dir");
    ASSERT_TRUE((*s.queue)[0].directoryReview.has_value());
    EXPECT_EQ((*s.queue)[0].directoryReview->entries.size(), 3u);
    EXPECT_FALSE((*s.queue)[1].directoryReview.has_value());
    s.cleanupReviewPresented.set(true);

    s.confirmCleanup();
    EXPECT_TRUE(s.cleanupBusy());
    ASSERT_TRUE(waitIdle(s));
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].text, "Move 2 items to the Trash?");
    EXPECT_EQ(alerts[0].informative,
              corvand::formatBytes(expected) + " can be recovered from the Trash until you empty it.\n\n" + root +
                  "/dir\n" + root + "/a.bin");
    EXPECT_EQ(buttons, (std::vector<std::string>{"Move to Trash", "Cancel"}));
    EXPECT_TRUE(plainText);

    EXPECT_FALSE(fs::exists(root + "/a.bin"));
    EXPECT_FALSE(fs::exists(root + "/dir"));
    EXPECT_TRUE(fs::exists(trash() / "files" / "a.bin"));
    EXPECT_TRUE(fs::exists(trash() / "files" / "dir" / "x.bin"));
    const std::string info = readText(trash() / "info" / "a.bin.trashinfo");
    EXPECT_NE(info.find("[Trash Info]\nPath=" + root + "/a.bin\n"), std::string::npos) << info;
    EXPECT_NE(info.find("DeletionDate="), std::string::npos);

    EXPECT_TRUE(s.queue->empty());
    EXPECT_FALSE(*s.cleanupReviewPresented);
    EXPECT_TRUE(s.lastCleanup->has_value());
    EXPECT_TRUE(s.preferences().date("lastSuccessfulCleanup").has_value());
    const int64_t after = s.fullBytes(*(*s.scan)->root, true);
    EXPECT_EQ(before - after, expected);
    EXPECT_EQ(*s.banner,
              "Moved 2 items to the Trash \u00B7 " + corvand::formatBytes(expected) + " is freed when you empty it.");
    EXPECT_TRUE(*s.bannerTransient);
    EXPECT_EQ(*s.scanExcluded, (std::set<std::string>{root + "/a.bin", root + "/dir"}));
    // The finished journal was archived; nothing is listed as interrupted.
    ASSERT_TRUE(waitUntil([&] { return fs::exists(folder / "support" / "Cleanup History"); }));
    EXPECT_TRUE(s.recoveryRecords->empty());
}

// A staged folder replaced, outside the program, by a link into the program's support folder is judged again before
// the alert: refused there, with where the link leads, and taken off the list; no alert is offered and the support
// folder is untouched. A changed item the rules still allow is shown again as before.
TEST_F(CleanupTest, AnItemReplacedByALinkIntoTheProgramsFolderIsRefusedBeforeTheAlert) {
    AppStore& s = makeStore();
    const std::string root = scannedTree(s);
    const std::string support = (folder / "support").string();
    fs::create_directories(support);
    writeFile(support + "/keep.json", 10);
    s.stage(node(s, root + "/dir"), "Selected in Explore");
    s.stage(node(s, root + "/b.bin"), "Selected in Explore");
    ASSERT_EQ(s.queue->size(), 2u);
    fs::remove_all(root + "/dir");
    fs::create_directory_symlink(support, root + "/dir");
    writeFile(root + "/b.new", 5000);
    fs::rename(root + "/b.new", root + "/b.bin");

    s.confirmCleanup();
    EXPECT_FALSE(s.cleanupBusy());
    EXPECT_TRUE(alerts.empty());
    EXPECT_EQ(*s.banner, "dir was replaced by a link to " + support +
                             ", so it was taken off the list. This is a system, account or Vellumin location. b.bin "
                             "changed since it was added. The list now shows its current version. Check it and choose "
                             "Move to Trash again.");
    ASSERT_EQ(s.queue->size(), 1u);
    EXPECT_EQ((*s.queue)[0].path, root + "/b.bin");

    // Confirming now moves only what is left; the support folder stays whole.
    answer = DialogResponse::firstButton;
    s.confirmCleanup();
    ASSERT_TRUE(waitIdle(s));
    EXPECT_EQ(alerts.size(), 1u);
    EXPECT_TRUE(fs::exists(support + "/keep.json"));
    EXPECT_TRUE(fs::is_symlink(root + "/dir"));
}

TEST_F(CleanupTest, AFileSwappedBeforeConfirmingIsShownAgainAndCancellingChangesNothing) {
    AppStore& s = makeStore();
    const std::string root = scannedTree(s);
    s.stage(node(s, root + "/b.bin"), "Selected in Explore");
    const corvand::FileStamp staged = (*s.queue)[0].stamp;
    // Another file takes its name: a new inode.
    writeFile(root + "/b.new", 5000);
    fs::rename(root + "/b.new", root + "/b.bin");

    s.confirmCleanup();
    EXPECT_FALSE(s.cleanupBusy());
    EXPECT_TRUE(alerts.empty());
    EXPECT_EQ(*s.banner, "b.bin changed since it was added. The list now shows its current version. Check it and "
                         "choose Move to Trash again.");
    ASSERT_EQ(s.queue->size(), 1u);
    EXPECT_NE((*s.queue)[0].stamp.inode, staged.inode);
    // The new version is measured and its size replaces the queued one.
    ASSERT_TRUE(waitUntil([&] { return (*s.queue)[0].bytes != 1000 && (*s.queue)[0].bytes >= 5000; }));

    answer = DialogResponse::secondButton;
    s.banner.set(std::nullopt);
    s.confirmCleanup();
    ASSERT_TRUE(waitIdle(s));
    EXPECT_EQ(alerts.size(), 1u);
    EXPECT_TRUE(fs::exists(root + "/b.bin"));
    EXPECT_EQ(s.queue->size(), 1u);
    EXPECT_FALSE(s.banner->has_value());
    EXPECT_TRUE(s.pendingPlan.empty());
    if (fs::exists(folder / "support")) {
        for (const auto& entry : fs::directory_iterator(folder / "support"))
            EXPECT_NE(entry.path().filename().string().rfind("trash-", 0), 0u) << "no journal after a cancel";
    }
}

TEST_F(CleanupTest, OnlyAMissingItemIsGoneAnUnreadableOneStaysEverywhere) {
    AppStore& s = makeStore();
    const std::string root = scannedTree(s);
    s.stage(node(s, root + "/dir/x.bin"), "Selected in Explore");
    s.stage(node(s, root + "/a.bin"), "Selected in Explore");
    ASSERT_EQ(s.queue->size(), 2u);
    // "dir" becomes a link to itself: reading dir/x.bin now fails with ELOOP, which says nothing about x.bin.
    fs::rename(root + "/dir", root + "/moved");
    fs::create_directory_symlink("dir", root + "/dir");

    s.confirmCleanup();
    EXPECT_FALSE(s.cleanupBusy());
    EXPECT_TRUE(alerts.empty());
    ASSERT_TRUE(s.banner->has_value());
    EXPECT_EQ(s.banner->value().rfind("x.bin can\u2019t be checked (", 0), 0u) << **s.banner;
    EXPECT_EQ(s.queue->size(), 2u);
    EXPECT_TRUE(s.scanExcluded->empty());
    // Staging it again is refused with the reason, and nothing is forgotten either.
    s.stagePaths({{root + "/dir/y.bin", 2000}}, false, "again");
    EXPECT_EQ(**s.banner, "y.bin can\u2019t be added. It can\u2019t be read (Too many levels of symbolic links).");
    EXPECT_TRUE(s.scanExcluded->empty());

    // A path that no longer exists is forgotten: off the queue and out of the scan.
    fs::remove(root + "/dir");
    fs::rename(root + "/moved", root + "/dir");
    fs::remove(root + "/a.bin");
    const int64_t before = s.fullBytes(*(*s.scan)->root, true);
    s.confirmCleanup();
    ASSERT_TRUE(waitIdle(s));
    EXPECT_EQ(s.queue->size(), 0u);
    EXPECT_EQ(*s.scanExcluded, (std::set<std::string>{root + "/a.bin", root + "/dir/x.bin"}));
    EXPECT_LT(s.fullBytes(*(*s.scan)->root, true), before);
}

TEST_F(CleanupTest, StagingKeepsOutermostPathsAndReportsEachRefusal) {
    AppStore& s = makeStore();
    const std::string root = scannedTree(s);
    s.stagePaths({{root + "/dir/x.bin", 2000}}, false, "first");
    s.stagePaths({{root + "/dir", 4000}, {root + "/b.bin", 1000}}, false, "second");
    ASSERT_EQ(s.queue->size(), 2u);
    EXPECT_EQ((*s.queue)[0].path, root + "/dir");
    EXPECT_EQ((*s.queue)[1].path, root + "/b.bin");
    EXPECT_EQ(*s.banner, "2 items added to Cleanup \u00B7 " + corvand::formatBytes(5000) + " ready to review");

    // Already queued, or inside a queued folder: nothing new, no notice.
    s.banner.set(std::nullopt);
    s.stagePaths({{root + "/dir/y.bin", 2000}, {root + "/b.bin", 9}}, false, "again");
    EXPECT_EQ(s.queue->size(), 2u);
    EXPECT_EQ((*s.queue)[1].bytes, 1000);
    EXPECT_FALSE(s.banner->has_value());

    const std::vector<std::pair<std::string, std::string>> refusals = {
        {"/", "/ can\u2019t be added. "},
        {s.homePath(), "home can\u2019t be added. "},
        {root + "/missing.bin", "missing.bin is no longer there, so it was taken off the list."},
    };
    for (const auto& [path, text] : refusals) {
        s.stagePaths({{path, 1}}, false, "refused");
        ASSERT_TRUE(s.banner->has_value()) << path;
        EXPECT_EQ(s.banner->value().rfind(text, 0), 0u) << **s.banner;
        EXPECT_EQ(s.queue->size(), 2u);
    }

    s.keepers.set({{"group", root + "/a.bin"}});
    s.stagePaths({{root, 1}}, false, "keeper");
    EXPECT_EQ(*s.banner, "A duplicate keeper is inside this target. Choose another keeper first.");
    EXPECT_TRUE(AppStore::isKeeperCovered(root + "/a.bin", s.keptPaths()));
    EXPECT_FALSE(AppStore::isKeeperCovered(root + "/a.bi", s.keptPaths()));

    s.keepers.set({});
    // While a cleanup runs nothing is staged.
    const auto token = s.beginCleanup();
    s.stagePaths({{root + "/a.bin", 1}}, false, "busy");
    EXPECT_EQ(*s.banner, "Wait for the current cleanup to finish.");
    s.endCleanup(*token);

    // review true opens the sheet instead of a notice.
    s.stagePaths({{root + "/a.bin", 3000}}, true, "review");
    EXPECT_TRUE(*s.cleanupReviewPresented);

    // Forgetting a folder prunes everything queued inside it, and only that.
    s.forgetRemoved({root + "/dir"});
    std::vector<std::string> left;
    for (const auto& item : *s.queue)
        left.push_back(item.path);
    EXPECT_EQ(left, (std::vector<std::string>{root + "/a.bin", root + "/b.bin"}));
}

TEST_F(CleanupTest, StagingRefusesAPathTooLongForTheSystem) {
    AppStore& s = makeStore();
    const std::string root = scannedTree(s);
    s.stagePaths({{root + "/a.bin", 3000}}, false, "first");
    ASSERT_EQ(s.queue->size(), 1u);
    // An item the scanner reached below the tree whose full path the system cannot take.
    std::string deep = root + "/dir";
    while (deep.size() < corvand::kSystemPathBytes) deep += "/" + std::string(200, 'd');
    s.stagePaths({{deep, 1000}}, false, "deep");
    EXPECT_EQ(*s.banner, "This item\u2019s path is too long for the system to act on.");
    ASSERT_EQ(s.queue->size(), 1u);
    EXPECT_EQ((*s.queue)[0].path, root + "/a.bin");
    EXPECT_NE((*s.scan)->root->descendant(root + "/dir"), nullptr); // not taken for a removed item
}

TEST_F(CleanupTest, AFolderReviewFromTheScanLeavesOutWhatWasAlreadyRemoved) {
    AppStore& s = makeStore();
    const std::string root = scannedTree(s);
    fs::remove(root + "/dir/x.bin");
    s.forgetRemoved({root + "/dir/x.bin"});
    s.stage(node(s, root + "/dir"), "Selected in Explore");
    ASSERT_EQ(s.queue->size(), 1u);
    ASSERT_TRUE((*s.queue)[0].directoryReview);
    EXPECT_FALSE((*s.queue)[0].directoryReview->entries.contains(root + "/dir/x.bin"));
    EXPECT_EQ((*s.queue)[0].bytes, node(s, root + "/dir").allocated() - node(s, root + "/dir/x.bin").allocated());
    // The folder matches the disk, so it can go.
    s.confirmCleanup();
    ASSERT_TRUE(waitIdle(s));
    EXPECT_FALSE(fs::exists(root + "/dir"));
    EXPECT_TRUE(s.queue->empty());
}

TEST_F(CleanupTest, RecoveryRecordsListUnfinishedJournalsWithTheirBanner) {
    AppStore& s = makeStore();
    fs::create_directories(folder / "support");
    const fs::path pending = folder / "support" / ("trash-" + newUuid() + ".json");
    std::ofstream(pending) << "[\n{\"original\":\"/x\",\"status\":\"attempting\"}\n]";
    const fs::path done = folder / "support" / ("action-" + newUuid() + ".json");
    std::ofstream(done) << "[{\"status\":\"completed\"}]";
    s.refreshRecoveryRecords();
    ASSERT_TRUE(waitUntil([&] { return !s.recoveryRecords->empty(); }));
    EXPECT_EQ(*s.recoveryRecords, std::vector<std::string>{pending.string()});
    EXPECT_EQ(*s.banner, corvand::kRecoveryBanner);
    EXPECT_TRUE(fs::exists(folder / "support" / "Cleanup History" / done.filename()));

    // The same set again raises no banner; marking them reviewed empties the list.
    s.banner.set(std::nullopt);
    s.refreshRecoveryRecords();
    spin(200ms);
    EXPECT_FALSE(s.banner->has_value());
    s.markRecoveryRecordsReviewed();
    ASSERT_TRUE(waitUntil([&] { return s.recoveryRecords->empty(); }));
    EXPECT_TRUE(fs::exists(folder / "support" / "Cleanup History" / pending.filename()));
    EXPECT_FALSE(s.banner->has_value());
}

TEST_F(CleanupTest, AMessagePostedWhileRecordsAreReadIsNotReplacedByTheRecoveryBanner) {
    AppStore& s = makeStore();
    fs::create_directories(folder / "support");
    const fs::path pending = folder / "support" / ("trash-" + newUuid() + ".json");
    std::ofstream(pending) << "[\n{\"original\":\"/x\",\"status\":\"attempting\"}\n]";
    // The folder is read on a worker; the message below is posted before its answer can arrive.
    s.refreshRecoveryRecords();
    s.notify("Couldn’t remove sync.service: The disk is full.", false);
    ASSERT_TRUE(waitUntil([&] { return !s.recoveryRecords->empty(); }));
    EXPECT_EQ(*s.recoveryRecords, std::vector<std::string>{pending.string()});
    EXPECT_EQ(*s.banner, std::string("Couldn’t remove sync.service: The disk is full."));
}

TEST_F(CleanupTest, ARecordedActionJournalsEveryOutcome) {
    AppStore& s = makeStore();
    fs::create_directories(folder / "support");
    using Kind = AppStore::ActionReport::Kind;
    struct Case {
        Kind kind;
        std::string text;
        int failAtWrite; // 0: every write works
        bool ok, notStarted, recordSaved;
        std::string message;
        std::string status; // the journal's last saved status
    };
    const std::vector<Case> cases = {
        {Kind::completed, "Quarantined at /q", 0, true, false, true, "", "completed"},
        {Kind::notStarted, "Invalid request.", 0, false, true, true, "Invalid request.", "failed"},
        {Kind::failed, "The system helper didn\u2019t respond.", 0, false, false, true,
         corvand::actionUncertainText("Restore startup item", "The system helper didn\u2019t respond."), "unknown"},
        {Kind::completed, "done", 1, false, true, true, corvand::actionDidNotStartText("Restore startup item"), ""},
        {Kind::completed, "done", 2, false, true, true, corvand::actionDidNotStartText("Restore startup item"),
         "failed"},
        {Kind::completed, "done", 3, true, false, false, corvand::actionRecordNotSavedText("Restore startup item"),
         "attempting"},
    };
    for (const Case& c : cases) {
        for (const auto& entry : fs::directory_iterator(folder / "support"))
            fs::remove_all(entry.path());
        int writes = 0;
        bool ran = false;
        std::optional<AppStore::RecordedOutcome> outcome;
        s.recordedAction(
            "Restore startup item", "/etc/systemd/system/x.service",
            [&](std::function<void(AppStore::ActionReport)> finish) {
                ran = true;
                finish({c.kind, c.text});
            },
            [&](AppStore::RecordedOutcome o) { outcome = o; },
            [&](std::string_view bytes, const std::string& path) {
                if (++writes == c.failAtWrite)
                    throw corvand::StorageError::unavailable("disk full");
                corvand::ActionJournal::atomicWrite(bytes, path);
            });
        ASSERT_TRUE(outcome) << c.text;
        EXPECT_EQ(ran, c.failAtWrite == 0 || c.failAtWrite > 2) << c.failAtWrite;
        EXPECT_EQ(outcome->ok, c.ok) << c.failAtWrite;
        EXPECT_EQ(outcome->notStarted, c.notStarted) << c.failAtWrite;
        EXPECT_EQ(outcome->recordSaved, c.recordSaved) << c.failAtWrite;
        EXPECT_EQ(outcome->message, c.message);
        std::vector<fs::path> journals;
        for (const auto& entry : fs::directory_iterator(folder / "support"))
            journals.push_back(entry.path());
        if (c.status.empty()) {
            EXPECT_TRUE(journals.empty());
            continue;
        }
        ASSERT_EQ(journals.size(), 1u);
        EXPECT_EQ(journals[0].filename().string().rfind("action-", 0), 0u);
        EXPECT_NE(readText(journals[0]).find("\"status\" : \"" + c.status + "\""), std::string::npos)
            << readText(journals[0]);
    }
}

TEST_F(CleanupTest, AJournalThatCannotBeWrittenIsReportedByWhenItFailed) {
    // Write k of a one-item run fails: 1 is the journal before anything changes, 3 the row after the move.
    struct Case {
        int failAt;
        bool moved;
        std::string banner;
        bool transient;
    };
    const std::vector<Case> cases = {
        {1, false, "Nothing was moved: ", false},
        {3, true, std::string("Moved 1 item to the Trash \u00B7 "), false},
    };
    for (const Case& c : cases) {
        int writes = 0;
        removalJournalWriter = [&writes, &c](std::string_view bytes, const std::string& path) {
            if (++writes == c.failAt)
                throw std::system_error(ENOSPC, std::generic_category(), "journal");
            corvand::DurableRecord::write(bytes, path);
        };
        AppStore& s = makeStore();
        const std::string root = scannedTree(s);
        s.stage(node(s, root + "/b.bin"), "Selected in Explore");
        s.cleanupReviewPresented.set(true);
        s.confirmCleanup();
        ASSERT_TRUE(waitIdle(s));
        EXPECT_EQ(fs::exists(root + "/b.bin"), !c.moved) << c.failAt;
        EXPECT_EQ(s.queue->empty(), c.moved);
        ASSERT_TRUE(s.banner->has_value());
        EXPECT_EQ(s.banner->value().rfind(c.banner, 0), 0u) << **s.banner;
        EXPECT_EQ(*s.bannerTransient, c.transient);
        EXPECT_TRUE(*s.cleanupReviewPresented); // the sheet stays open with the notice
        if (c.moved) {
            // The change happened: the line says so and that only its record is missing.
            EXPECT_NE(s.banner->value().find(corvand::kRecordNotSaved), std::string::npos) << **s.banner;
        }
        store.reset();
        QThreadPool::globalInstance()->waitForDone(); // a finished journal may still be moving into the history
        fs::remove_all(folder / "tree");
        fs::remove_all(folder / "support");
    }
}

// A name with a line feed is one line of the confirmation alert, its control character shown as an escape.
TEST_F(CleanupTest, TheAlertShowsEachNameOnOneLine) {
    AppStore& s = makeStore();
    const std::string root = scannedTree(s);
    writeFile(fs::path(root) / "two\nlines.bin", 100);
    s.scanRoot(root);
    ASSERT_TRUE(waitForScan());
    s.stage(node(s, root + "/two\nlines.bin"), "Selected in Explore");
    answer = DialogResponse::secondButton;
    s.confirmCleanup();
    ASSERT_TRUE(waitIdle(s));
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_TRUE(alerts[0].informative.ends_with("\n\n" + root + "/two\\nlines.bin")) << alerts[0].informative;
    EXPECT_TRUE(fs::exists(root + "/two\nlines.bin"));
}

// Staging the largest matching files of a folder says "Added the 2,000 largest of N matching files" only when something
// was added: when none of them is there any more, the notice says so instead.
TEST_F(CleanupTest, TheLargestOfMatchingFilesIsSaidOnlyWhenSomethingWasAdded) {
    AppStore& s = makeStore();
    const fs::path root = folder / "many";
    fs::create_directories(root / "files");
    for (int i = 0; i < 2001; ++i) writeFile(root / "files" / ("f-" + std::to_string(i)), static_cast<size_t>(10 + i));
    s.scanRoot(root.string());
    ASSERT_TRUE(waitForScan());
    corvand::FileNode* files = (*s.scan)->root->descendant((root / "files").string());
    ASSERT_NE(files, nullptr);
    fs::remove_all(root / "files");
    fs::create_directories(root / "files");
    s.banner.set(std::nullopt);
    s.stageMatching(files);
    // A long batch tells its progress in the banner until it is done.
    ASSERT_TRUE(waitUntil([&] { return s.banner->has_value() && !s.banner->value().starts_with("Checking "); }));
    EXPECT_EQ(**s.banner, "2,000 items are no longer there, so they were taken off the list.");
    EXPECT_TRUE(s.queue->empty());
}
