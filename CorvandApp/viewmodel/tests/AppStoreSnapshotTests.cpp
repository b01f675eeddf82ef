// The store's saved-scan actions over a real temporary library, a temporary home Trash, and alerts and panels
// answered by the test.

#include <cstdlib>
#include <fstream>

#include <QFileDialog>
#include <QMessageBox>

#include "viewmodel/tests/StoreFixture.h"

using namespace vellumin;
using namespace vellumin::testing;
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

TEST_F(SnapshotStoreTest, LoadShowsTheFirstTwoIssues) {
    fs::create_directories(folder / "support" / "Snapshots");
    // Files are read newest first, names breaking ties: one modification time for all makes the order a, b, c.
    const auto when = fs::file_time_type::clock::now();
    for (const char* name : {"a.json", "b.json", "c.json"}) {
        std::ofstream(folder / "support" / "Snapshots" / name) << "{";
        fs::last_write_time(folder / "support" / "Snapshots" / name, when);
    }
    AppStore& s = makeStore();
    ASSERT_TRUE(idle(s));
    const std::string text = bannerText(s);
    EXPECT_EQ(text.rfind("Some snapshots could not be loaded; their files were preserved. ", 0), 0u) << text;
    EXPECT_NE(text.find("a.json: "), std::string::npos);
    EXPECT_NE(text.find(" b.json: "), std::string::npos);
    EXPECT_EQ(text.find("c.json"), std::string::npos);
}
