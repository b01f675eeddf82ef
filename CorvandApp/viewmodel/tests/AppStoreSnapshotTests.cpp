// The store's saved-scan actions over a real temporary library, a temporary home Trash, and alerts and panels
// answered by the test.

#include <chrono>
#include <cstdlib>
#include <fstream>

#include <QFileDialog>
#include <QMessageBox>

#include "cleanup/JournalFolder.h"
#include "concurrency/ProgressingCall.h"
#include "records/Uuid.h"
#include "snapshots/SavedScan.h"
#include "viewmodel/tests/MountFixtures.h"
#include "viewmodel/tests/StoreFixture.h"

using namespace vellumin;
using namespace vellumin::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

class SnapshotStoreTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
        fs::create_directories(folder / "home");
        alertPresenter = [this](QMessageBox* alert, std::function<void(int)> done) {
            alerts.push_back(alert->text().toStdString());
            delete alert;
            done(answer);
        };
        panelPresenter = [this](QFileDialog* panel, std::function<void(int)> done) {
            // The panel reports the file the test chose; nothing chosen is a cancelled panel.
            if (!chosen.empty())
                panel->selectFile(QString::fromStdString(chosen));
            done(chosen.empty() ? DialogResponse::cancel : DialogResponse::ok);
        };
    }
    void TearDown() override {
        StoreTest::TearDown();
        unsetenv("XDG_DATA_HOME");
    }

    AppStore& scannedStore() {
        AppStore& s = makeStore();
        EXPECT_TRUE(waitUntil([&] { return !*s.snapshotLoading; }));
        s.scanRoot(makeTree("tree", 2, 2));
        EXPECT_TRUE(waitForScan());
        return s;
    }
    bool idle(AppStore& s) {
        return waitUntil([&] { return !s.snapshotBusy() && !*s.snapshotLoading && !s.cleanupBusy(); });
    }
    std::string bannerText(AppStore& s) { return s.banner->value_or(""); }

    int answer = DialogResponse::firstButton;
    std::vector<std::string> alerts;
    std::string chosen;
};

} // namespace

TEST_F(SnapshotStoreTest, SavesOneAtATimeAndClearsTheComparison) {
    AppStore& s = scannedStore();
    s.beforeID.set(std::string("X"));
    s.capture();
    EXPECT_TRUE(*s.captureBusy);
    s.capture();
    EXPECT_EQ(bannerText(s), "Finish the current snapshot or cleanup action first.");
    ASSERT_TRUE(idle(s));
    EXPECT_FALSE(*s.captureBusy);
    ASSERT_EQ(s.saved->size(), 1u);
    EXPECT_EQ(bannerText(s), "Snapshot saved \u00B7 4 observed files");
    EXPECT_EQ(*s.beforeID, std::nullopt);
    EXPECT_TRUE(fs::exists(s.saved->front().source));
}

TEST_F(SnapshotStoreTest, RefusesWhileAnActionTokenIsHeld) {
    AppStore& s = scannedStore();
    const auto cleanup = s.beginCleanup();
    ASSERT_TRUE(cleanup);
    s.capture();
    EXPECT_EQ(bannerText(s), "Finish the current snapshot or cleanup action first.");
    EXPECT_FALSE(s.snapshotBusy());
    const auto passed = s.beginSnapshotOperation(cleanup);
    ASSERT_TRUE(passed);
    // While the snapshot token is held, the action token refuses everyone else.
    s.endCleanup(*cleanup);
    EXPECT_FALSE(s.beginCleanup());
    s.endSnapshotOperation(*passed);
    EXPECT_TRUE(idle(s));
}

TEST_F(SnapshotStoreTest, DeleteConfirmedMovesToTheTrashAndCancelledKeeps) {
    AppStore& s = scannedStore();
    s.capture();
    ASSERT_TRUE(idle(s));
    ASSERT_EQ(s.saved->size(), 1u);
    const corvand::SnapshotSummary snapshot = s.saved->front();
    s.beforeID.set(snapshot.id);

    answer = DialogResponse::cancel;
    s.deleteSnapshot(snapshot);
    ASSERT_TRUE(idle(s));
    EXPECT_EQ(alerts, std::vector<std::string>{"Delete this saved snapshot?"});
    EXPECT_EQ(s.saved->size(), 1u);

    answer = DialogResponse::firstButton;
    s.deleteSnapshot(snapshot);
    ASSERT_TRUE(idle(s));
    EXPECT_EQ(bannerText(s), "Snapshot moved to Trash. Import its JSON file to restore it.");
    EXPECT_TRUE(s.saved->empty());
    EXPECT_EQ(*s.beforeID, std::nullopt);
    EXPECT_FALSE(fs::exists(snapshot.source));
    EXPECT_TRUE(fs::exists(folder / "data" / "Trash" / "files" / (snapshot.id + ".json")));
}

// A deletion is a cleanup with a journal of its own: at the moment the action token goes, the journal is in the cleanup
// history and no longer beside it, so nothing that waits for the token finds it between two places.
TEST_F(SnapshotStoreTest, ADeletionEndsOnlyOnceItsJournalIsFiled) {
    AppStore& s = scannedStore();
    s.capture();
    ASSERT_TRUE(idle(s));
    ASSERT_EQ(s.saved->size(), 1u);
    const auto atEnd = watchJournalsAtCleanupEnd("trash-");
    s.deleteSnapshot(s.saved->front());
    ASSERT_TRUE(idle(s));
    ASSERT_TRUE(s.saved->empty());
    ASSERT_TRUE(*atEnd);
    EXPECT_EQ((*atEnd)->inSupport, 0);
    EXPECT_EQ((*atEnd)->inHistory, 1);
}

TEST_F(SnapshotStoreTest, ExportThenImportRestores) {
    AppStore& s = scannedStore();
    s.capture();
    ASSERT_TRUE(idle(s));
    const corvand::SnapshotSummary snapshot = s.saved->front();

    s.exportSnapshot(snapshot); // nothing chosen: the panel was cancelled
    ASSERT_TRUE(idle(s));
    EXPECT_FALSE(s.snapshotBusy());

    chosen = (folder / "out.json").string();
    s.exportSnapshot(snapshot);
    ASSERT_TRUE(idle(s));
    EXPECT_EQ(bannerText(s), "Snapshot exported");
    std::ifstream exported(chosen), original(snapshot.source);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(exported), {}),
              std::string(std::istreambuf_iterator<char>(original), {}));

    s.importSnapshot();
    ASSERT_TRUE(idle(s));
    EXPECT_EQ(bannerText(s),
              "Snapshot could not be imported: This snapshot is already saved. Existing files were not replaced.");
    s.deleteSnapshot(snapshot);
    ASSERT_TRUE(idle(s));
    s.importSnapshot();
    ASSERT_TRUE(idle(s));
    EXPECT_EQ(bannerText(s), "Snapshot imported. Recorded paths are metadata; no files were restored.");
    ASSERT_EQ(s.saved->size(), 1u);
    EXPECT_EQ(s.saved->front().id, snapshot.id);
}

// The folders above a chosen file are resolved; the file itself never is: an export onto a link replaces the link
// and leaves the file it pointed to alone, and an import of a link is refused.
TEST_F(SnapshotStoreTest, AChosenLinkIsReplacedOrRefusedNeverFollowed) {
    AppStore& s = scannedStore();
    s.capture();
    ASSERT_TRUE(idle(s));
    const corvand::SnapshotSummary snapshot = s.saved->front();
    std::ifstream original(snapshot.source);
    const std::string contents(std::istreambuf_iterator<char>(original), {});
    const auto read = [](const fs::path& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };

    fs::create_directories(folder / "real-folder");
    fs::create_directory_symlink(folder / "real-folder", folder / "linked-folder");
    std::ofstream(folder / "real.json") << "keep";
    fs::create_symlink(folder / "real.json", folder / "link.json");

    chosen = (folder / "link.json").string();
    s.exportSnapshot(snapshot);
    ASSERT_TRUE(idle(s));
    EXPECT_EQ(bannerText(s), "Snapshot exported");
    EXPECT_FALSE(fs::is_symlink(folder / "link.json"));
    EXPECT_EQ(read(folder / "link.json"), contents);
    EXPECT_EQ(read(folder / "real.json"), "keep");

    chosen = (folder / "linked-folder" / "out.json").string();
    s.exportSnapshot(snapshot);
    ASSERT_TRUE(idle(s));
    EXPECT_EQ(read(folder / "real-folder" / "out.json"), contents);

    s.deleteSnapshot(snapshot);
    ASSERT_TRUE(idle(s));
    ASSERT_TRUE(s.saved->empty());
    fs::create_symlink(folder / "real-folder" / "out.json", folder / "import-link.json");
    chosen = (folder / "import-link.json").string();
    s.importSnapshot();
    ASSERT_TRUE(idle(s));
    EXPECT_EQ(bannerText(s), "Snapshot could not be imported: Snapshot could not be opened as a regular file.");
    EXPECT_TRUE(s.saved->empty());
}

TEST_F(SnapshotStoreTest, DamagedFilesAreToldOnceOneLineEach) {
    const fs::path library = folder / "support" / "Snapshots";
    fs::create_directories(library);
    // Files are read newest first, names breaking ties: one modification time for all makes the order a, b, c.
    const auto when = fs::file_time_type::clock::now();
    for (const char* name : {"a.json", "b.json", "c.json"}) {
        std::ofstream(library / name) << (name[0] == 'b' ? "{\"entries\":[{\"path\":\"\\/x" : "{");
        fs::last_write_time(library / name, when);
    }
    AppStore& s = makeStore();
    ASSERT_TRUE(idle(s));
    EXPECT_EQ(bannerText(s), "Some snapshots could not be loaded; their files were preserved.\n"
                             "a.json: This file is not a saved scan.\n"
                             "b.json: The saved scan is damaged: it ends early or holds broken text.");

    // The files are kept; the next start and the next reload say nothing more about them.
    store.reset();
    AppStore& again = makeStore(domainText());
    ASSERT_TRUE(idle(again));
    EXPECT_EQ(bannerText(again), "");
    again.loadSnapshots();
    ASSERT_TRUE(idle(again));
    EXPECT_EQ(bannerText(again), "");

    // New damage is told, alone.
    std::ofstream(library / "d.json") << "not a scan";
    again.loadSnapshots();
    ASSERT_TRUE(idle(again));
    EXPECT_EQ(bannerText(again),
              "Some snapshots could not be loaded; their files were preserved.\nd.json: This file is not a saved scan.");
}

TEST_F(SnapshotStoreTest, ImportSaysWhatIsWrongWithTheFile) {
    AppStore& s = makeStore();
    ASSERT_TRUE(idle(s));
    const std::vector<std::pair<std::string, std::string>> files = {
        {"{\"note\":\"hello", "This file is not a saved scan."},
        {"{\"date\":\"2024-05-01T10:20:30Z\",\"entries\":[{\"bytes\":\"ten\",\"directory\":false,\"path\":\"\\/a\\/b\"}],"
         "\"fileCount\":1,\"id\":\"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D\",\"onDisk\":true,\"root\":\"\\/a\",\"total\":1,"
         "\"version\":1}",
         "The saved scan is damaged in its list of files, at file 1."},
    };
    for (const auto& [text, said] : files) {
        chosen = (folder / "chosen.json").string();
        std::ofstream(chosen) << text;
        s.importSnapshot();
        ASSERT_TRUE(idle(s));
        EXPECT_EQ(bannerText(s), "Snapshot could not be imported: " + said);
    }
}

// Two snapshots of a home that holds the support folder: the second scan sees the library the first save made (its
// lock and that snapshot), and the comparison reports the user's new file alone. From Explore, the library's lock and
// a staging file are refused with the rules' reason, while a saved snapshot may go.
TEST_F(SnapshotStoreTest, TheProgramsOwnFilesAreLeftOutOfComparisonsAndTheLibrarysLockIsNeverStaged) {
    const fs::path home = folder / "home";
    const fs::path support = home / ".local/share/Corvand";
    configure = [&](AppStore::Options& options) { options.supportPath = support.string(); };
    fs::create_directories(home / "Documents");
    std::ofstream(home / "Documents/a.txt") << "a";
    AppStore& s = makeStore();
    ASSERT_TRUE(waitUntil([&] { return !*s.snapshotLoading; }));
    const auto save = [&] {
        s.scanRoot(home.string());
        ASSERT_TRUE(waitForScan());
        s.capture();
        ASSERT_TRUE(idle(s));
    };
    save();
    std::ofstream(home / "Documents/b.txt") << "bb";
    save();
    ASSERT_EQ(s.saved->size(), 2u);
    ASSERT_TRUE(fs::exists(support / "Snapshots/.mutation.lock"));

    std::optional<corvand::ScanComparison> comparison;
    bool answered = false;
    s.compareSnapshots(s.saved->back(), s.saved->front(), corvand::makeScanControl(),
                       [&](std::optional<corvand::ScanComparison> result, std::string) {
                           comparison = std::move(result);
                           answered = true;
                       });
    ASSERT_TRUE(waitUntil([&] { return answered; }));
    ASSERT_TRUE(comparison);
    std::vector<std::pair<std::string, std::string>> changes;
    for (const corvand::ScanChange& change : comparison->changes)
        changes.emplace_back(change.path, change.status());
    using Changes = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(changes, (Changes{{(home / "Documents/b.txt").string(), "Added"}}));

    const fs::path staging = support / "Snapshots/.snapshot-0F8E2A64-9B1C-4D3E-8F70-1A2B3C4D5E6F";
    std::ofstream(staging) << "{";
    for (const fs::path& own : {support / "Snapshots/.mutation.lock", staging}) {
        s.stagePaths({{own.string(), 1}}, false, "Selected in Explore");
        EXPECT_EQ(bannerText(s), own.filename().string() +
                                     " can\u2019t be added. This is a system, account or Vellumin location.");
        EXPECT_TRUE(s.queue->empty());
    }
    s.stagePaths({{s.saved->front().source, 1}}, false, "Selected in Explore");
    ASSERT_EQ(s.queue->size(), 1u);
    EXPECT_EQ(s.queue->front().path, s.saved->front().source);
}

namespace {

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A saved scan of `count` files with long paths: its text is tens of megabytes.
corvand::SavedScan largeScan(int count) {
    corvand::SavedScan scan;
    scan.id = corvand::newUuid();
    scan.date = 1.7e9;
    scan.root = "/large";
    const std::string folder = "/large/" + std::string(120, 'f') + "/";
    for (int i = 0; i < count; ++i) {
        scan.entries.push_back({folder + "file number " + std::to_string(i) + ".bin", 4096, false,
                                "1:" + std::to_string(i) + ":1700000000.000000000"});
        scan.total += 4096;
    }
    scan.fileCount = count;
    return scan;
}

// Saved-scan imports and exports through a share of the test's own (a real FUSE mount, SlowShare, in a mount
// namespace of the test's own): the user's file is chosen by the file chooser, so no panel looks at the share.
class SnapshotShareTest : public SnapshotStoreTest {
protected:
    void SetUp() override {
        SnapshotStoreTest::SetUp();
        configure = [this](AppStore::Options& options) {
            options.fileChooser = [this](const AppStore::FileRequest&,
                                         std::function<void(std::optional<QString>)> done) {
                done(file ? std::optional<QString>(QString::fromStdString(file->string())) : std::nullopt);
            };
        };
    }
    void TearDown() override {
        // The store first, then the share its calls may still wait in (which ends them), then the folders.
        store.reset();
        share.reset();
        SnapshotStoreTest::TearDown();
    }

    // A store whose library holds one large snapshot, its file at `saved`, and a share of folder/backing at
    // folder/share answering at once.
    AppStore& storeWithLargeSnapshot(int count) {
        const corvand::SavedScan scan = largeScan(count);
        const fs::path library = folder / "support" / "Snapshots";
        fs::create_directories(library);
        saved = library / (scan.id + ".json");
        std::ofstream(saved, std::ios::binary) << corvand::encodeSavedScan(scan);
        fs::create_directories(folder / "backing");
        share = std::make_unique<SlowShare>(folder / "backing", folder / "share", 0us);
        EXPECT_TRUE(share->mounted());
        AppStore& s = makeStore();
        EXPECT_TRUE(idle(s));
        EXPECT_EQ(s.saved->size(), 1u);
        // Every banner shown, in order.
        QObject::connect(&s, &StoreAnnouncer::changed, &s, [this, &s](StoreField field) {
            if (field == StoreField::banner && *s.banner) banners.push_back(**s.banner);
        });
        return s;
    }
    // Waits until the snapshot token is back and says how long after `since` that was.
    std::chrono::steady_clock::duration untilTokenBack(AppStore& s, std::chrono::steady_clock::time_point since) {
        EXPECT_TRUE(waitUntil([&] { return !s.snapshotBusy(); }, 180s));
        return std::chrono::steady_clock::now() - since;
    }
    bool saidNotResponding() const {
        for (const std::string& text : banners)
            if (text.find("isn\u2019t responding") != std::string::npos) return true;
        return false;
    }
    // The export's temporary files left in the share's folder.
    int temporaryFiles() const {
        int found = 0;
        for (const auto& entry : fs::directory_iterator(folder / "backing"))
            if (entry.path().filename().string().starts_with(".vellumin-export-")) ++found;
        return found;
    }

    std::unique_ptr<SlowShare> share;
    std::optional<fs::path> file; // what the file chooser answers; nothing: cancelled
    fs::path saved;
    std::vector<std::string> banners;
};

} // namespace

// A snapshot of tens of megabytes exported to, and imported from, a share that answers each request after a few
// milliseconds (a write is a request of 64 KiB, a read one of up to 128 KiB): either takes longer than the silence
// limit as a whole while every request answers, so each runs to its end and succeeds, and nothing is said not to
// respond.
TEST_F(SnapshotShareTest, ALargeSnapshotOnAShareThatAnswersSlowlyIsExportedAndImportedToTheEnd) {
    if (!insideOwnNamespace()) return runInOwnMountNamespace();
    AppStore& s = storeWithLargeSnapshot(200'000);
    const corvand::SnapshotSummary snapshot = s.saved->front();
    const std::string text = readText(saved);
    ASSERT_GT(text.size(), 40u << 20);
    share->setDelay(3ms);

    file = folder / "share" / "large.json";
    auto since = std::chrono::steady_clock::now();
    const long before = share->answered();
    s.exportSnapshot(snapshot);
    EXPECT_TRUE(s.snapshotBusy());
    const auto exported = untilTokenBack(s, since);
    EXPECT_EQ(bannerText(s), "Snapshot exported");
    EXPECT_FALSE(saidNotResponding()) << bannerText(s);
    EXPECT_GT(exported, kCallSilenceLimit);
    EXPECT_GT((share->answered() - before) * 3ms, kCallSilenceLimit); // the share was asked that long in all
    EXPECT_TRUE(readText(folder / "backing" / "large.json") == text);
    EXPECT_EQ(temporaryFiles(), 0);

    // The library forgets it, and the export on the share is imported again.
    fs::remove(saved);
    s.loadSnapshots();
    ASSERT_TRUE(idle(s));
    ASSERT_TRUE(s.saved->empty());
    banners.clear();
    share->setDelay(10ms); // a read asks for more bytes at once
    since = std::chrono::steady_clock::now();
    const long asked = share->answered();
    s.importSnapshot();
    EXPECT_TRUE(s.snapshotBusy());
    const auto imported = untilTokenBack(s, since);
    EXPECT_EQ(bannerText(s), "Snapshot imported. Recorded paths are metadata; no files were restored.");
    EXPECT_FALSE(saidNotResponding()) << bannerText(s);
    EXPECT_GT(imported, kCallSilenceLimit);
    EXPECT_GT((share->answered() - asked) * 10ms, kCallSilenceLimit);
    ASSERT_EQ(s.saved->size(), 1u);
    EXPECT_EQ(s.saved->front().id, snapshot.id);
    EXPECT_EQ(s.saved->front().entryCount, 200'000);
}

// The share stops answering while an export to it is under way: once it has told nothing for the silence limit the
// export is ended, the banner says the drive isn't responding, and the snapshot token is back, so a later export to a
// local folder is made. When the share answers again, the ended export finds its job ended: it gives its temporary
// file up, nothing lands at the chosen name and no banner follows.
TEST_F(SnapshotShareTest, AnExportToAShareThatStopsAnsweringIsEndedAndItsLateAnswerChangesNothing) {
    if (!insideOwnNamespace()) return runInOwnMountNamespace();
    AppStore& s = storeWithLargeSnapshot(150'000);
    const corvand::SnapshotSummary snapshot = s.saved->front();
    share->setDelay(2ms);

    file = folder / "share" / "out.json";
    const long before = share->answered();
    s.exportSnapshot(snapshot);
    // Well into the writing (the whole takes hundreds of requests), the share goes away.
    ASSERT_TRUE(waitUntil([&] { return share->answered() - before > 60; }, 60s));
    share->stopAnswering();
    ASSERT_TRUE(s.snapshotBusy()) << bannerText(s);
    const auto stopped = std::chrono::steady_clock::now();
    const auto ended = untilTokenBack(s, stopped);
    EXPECT_GE(ended, kCallSilenceLimit - 100ms);
    EXPECT_EQ(bannerText(s), "The drive you chose for \u201Cout.json\u201D isn\u2019t responding, so the snapshot may "
                             "not have been exported. Check the drive or reconnect it, then try again.");

    // The token came back: an export to a local folder is made at once.
    file = folder / "local.json";
    s.exportSnapshot(snapshot);
    EXPECT_TRUE(s.snapshotBusy()); // not refused
    ASSERT_TRUE(waitUntil([&] { return !s.snapshotBusy(); }, 60s));
    EXPECT_EQ(bannerText(s), "Snapshot exported");
    EXPECT_EQ(readText(folder / "local.json"), readText(saved));

    // The share answers again: the ended export stops and gives its temporary file up; nothing more is said.
    banners.clear();
    share->answerAgain();
    ASSERT_TRUE(waitUntil([&] { return temporaryFiles() == 0; }, 60s));
    spin(500ms);
    EXPECT_FALSE(fs::exists(folder / "backing" / "out.json"));
    EXPECT_TRUE(banners.empty()) << banners.front();
    EXPECT_EQ(bannerText(s), "Snapshot exported");
    EXPECT_FALSE(s.snapshotBusy());
}

// The share stops answering while an import from it is being read: the import is ended with a banner, the snapshot
// token is back (a later local export is made), and when the share answers again nothing is imported or said.
TEST_F(SnapshotShareTest, AnImportFromAShareThatStopsAnsweringIsEndedAndItsLateAnswerChangesNothing) {
    if (!insideOwnNamespace()) return runInOwnMountNamespace();
    AppStore& s = storeWithLargeSnapshot(150'000);
    const corvand::SnapshotSummary snapshot = s.saved->front();
    // The same snapshot under a new id, on the share: an import would add it to the library.
    corvand::SavedScan copy = largeScan(150'000);
    std::ofstream(folder / "backing" / "saved.json", std::ios::binary) << corvand::encodeSavedScan(copy);
    share->setDelay(2ms);

    file = folder / "share" / "saved.json";
    const long before = share->answered();
    s.importSnapshot();
    ASSERT_TRUE(waitUntil([&] { return share->answered() - before > 60; }, 60s));
    share->stopAnswering();
    ASSERT_TRUE(s.snapshotBusy()) << bannerText(s);
    const auto ended = untilTokenBack(s, std::chrono::steady_clock::now());
    EXPECT_GE(ended, kCallSilenceLimit - 100ms);
    EXPECT_EQ(bannerText(s), "The drive holding \u201Csaved.json\u201D isn\u2019t responding, so the snapshot "
                             "wasn\u2019t imported. Check the drive or reconnect it, then try again.");

    file = folder / "local.json";
    s.exportSnapshot(snapshot);
    EXPECT_TRUE(s.snapshotBusy()); // not refused
    ASSERT_TRUE(waitUntil([&] { return !s.snapshotBusy(); }, 60s));
    EXPECT_EQ(bannerText(s), "Snapshot exported");
    EXPECT_TRUE(fs::exists(folder / "local.json"));

    // The share answers again: the ended read stops; the library and the banner stay as they were.
    banners.clear();
    const long resumed = share->answered();
    share->answerAgain();
    ASSERT_TRUE(waitUntil([&] { return share->answered() > resumed; }, 60s));
    spin(3s);
    EXPECT_TRUE(banners.empty()) << banners.front();
    ASSERT_EQ(s.saved->size(), 1u);
    EXPECT_EQ(s.saved->front().id, snapshot.id);
    EXPECT_FALSE(s.snapshotBusy());
}
