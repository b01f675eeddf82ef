// The store's duplicate search, keepers and staging over a real scanned tree, through to the Trash.

#include <cstdlib>
#include <fstream>

#include <QMessageBox>

#include "common/Format.h"
#include "viewmodel/tests/StoreFixture.h"

using namespace vellumin;
using namespace vellumin::testing;
namespace fs = std::filesystem;

namespace {

class DuplicateTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
        fs::create_directories(folder / "home");
        alertPresenter = [](QMessageBox* alert, std::function<void(int)> done) {
            delete alert;
            done(DialogResponse::firstButton);
        };
    }
    void TearDown() override {
        StoreTest::TearDown();
        unsetenv("XDG_DATA_HOME");
        unsetenv("XDG_CONFIG_HOME");
    }

    // tree/Documents/report.pdf, tree/Downloads/report.pdf, tree/report copy.pdf: one group of three (1 MB each);
    // tree/a/small, tree/b/small: identical but below the 1 MB minimum; tree/x, tree/y: 1 MB, different.
    std::string scannedTree(AppStore& s) {
        const fs::path root = folder / "tree";
        for (const char* name : {"Documents/report.pdf", "Downloads/report.pdf", "report copy.pdf"})
            writeBytes(root / name, 1'000'000, 'r');
        writeBytes(root / "a/small", 999'999, 's');
        writeBytes(root / "b/small", 999'999, 's');
        writeBytes(root / "x", 1'000'000, 'x');
        writeBytes(root / "y", 1'000'000, 'y');
        s.scanRoot(root.string());
        EXPECT_TRUE(waitForScan());
        return root.string();
    }
    bool search(AppStore& s) {
        s.startDuplicates();
        return waitUntil([&] { return !*s.duplicateBusy; });
    }
    std::vector<std::string> queued(AppStore& s) {
        std::vector<std::string> paths;
        for (const QueueItem& item : *s.queue) paths.push_back(item.path);
        return paths;
    }
};

} // namespace

TEST_F(DuplicateTest, ASearchPublishesGroupsWithSuggestedKeepersAndReplacesEarlierChoices) {
    AppStore& s = makeStore();
    const std::string root = scannedTree(s);
    ASSERT_TRUE(search(s));
    EXPECT_TRUE(*s.duplicateSearched);
    ASSERT_EQ(s.duplicateGroups->size(), 1u); // the 999,999-byte pair is below 1 MB
    const corvand::DuplicateGroup group = s.duplicateGroups->front();
    EXPECT_EQ(group.nodes.size(), 3u);
    EXPECT_EQ(s.keepers->at(group.id), root + "/Documents/report.pdf");
    EXPECT_EQ(s.duplicateSavings(), group.candidateBytes());
    EXPECT_NE(s.duplicateProgress->find("report"), std::string::npos) << *s.duplicateProgress;

    s.setKeeper(root + "/report copy.pdf", group);
    EXPECT_EQ(s.keepers->at(group.id), root + "/report copy.pdf");
    // Two searches in a row: the first is cancelled; the completed one keeps the choice, still one of the copies.
    s.startDuplicates();
    ASSERT_TRUE(search(s));
    EXPECT_EQ(s.keepers->at(group.id), root + "/report copy.pdf");

    s.minimumMB.set(0.5);
    ASSERT_TRUE(search(s));
    EXPECT_EQ(s.duplicateGroups->size(), 2u);
}

TEST_F(DuplicateTest, StoppingPublishesNothingAndIsRemembered) {
    AppStore& s = makeStore();
    scannedTree(s);
    ASSERT_TRUE(search(s));
    s.startDuplicates();
    EXPECT_TRUE(*s.duplicateBusy);
    EXPECT_TRUE(s.duplicateGroups->empty());
    s.stopDuplicates();
    EXPECT_FALSE(*s.duplicateBusy);
    EXPECT_TRUE(*s.duplicateStopped);
    // Let a late reply arrive: nothing is published.
    waitUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_TRUE(s.duplicateGroups->empty());
    EXPECT_FALSE(*s.duplicateBusy);
    ASSERT_TRUE(search(s));
    EXPECT_FALSE(*s.duplicateStopped);
    EXPECT_EQ(s.duplicateGroups->size(), 1u);
    // Without a scan, a search is refused silently.
    s.discardScan();
    EXPECT_TRUE(s.duplicateGroups->empty());
    EXPECT_TRUE(s.keepers->empty());
    s.startDuplicates();
    EXPECT_FALSE(*s.duplicateBusy);
}

TEST_F(DuplicateTest, StagingLeavesTheKeeperAndRefusesACopyEditedAfterTheSearch) {
    AppStore& s = makeStore();
    const std::string root = scannedTree(s);
    ASSERT_TRUE(search(s));
    const corvand::DuplicateGroup group = s.duplicateGroups->front();

    // A keeper outside the group falls back to the suggested keeper: never every copy.
    s.setKeeper(root + "/x", group);
    s.stageExtras(group);
    EXPECT_EQ(queued(s), (std::vector<std::string>{root + "/report copy.pdf", root + "/Downloads/report.pdf"}));
    EXPECT_EQ(s.queue->front().reason, "Duplicate copy");
    s.queue.set({});

    // Keeping a queued copy is refused.
    s.setKeeper(root + "/Documents/report.pdf", group);
    s.stageExtras(std::nullopt);
    s.setKeeper(root + "/Downloads/report.pdf", group);
    EXPECT_EQ(*s.banner, "Remove this item from cleanup before keeping it.");
    EXPECT_EQ(s.keepers->at(group.id), root + "/Documents/report.pdf");
    s.queue.set({});

    // A copy edited after the search is not staged as a copy.
    std::vector<std::string> banners;
    QObject::connect(&s, &StoreAnnouncer::changed, [&](StoreField f) {
        if (f == StoreField::banner && s.banner->has_value()) banners.push_back(**s.banner);
    });
    std::ofstream(root + "/Downloads/report.pdf", std::ios::app) << "edited";
    s.stageExtras(std::nullopt);
    EXPECT_EQ(queued(s), (std::vector<std::string>{root + "/report copy.pdf"}));
    ASSERT_FALSE(banners.empty());
    // One notice tells both what was added and what was refused, so the refusal is not hidden behind the addition.
    ASSERT_EQ(banners.size(), 1u);
    EXPECT_EQ(banners.front(), "report copy.pdf added to Cleanup \u00B7 " + corvand::formatBytes(s.queueBytes()) +
                                   " ready to review. report.pdf can\u2019t be added. It changed after it was found; "
                                   "check again first.");
    EXPECT_FALSE(*s.bannerTransient);
}

TEST_F(DuplicateTest, ExtraCopiesMoveToTheTrashAndTheGroupGoesAChangedKeeperStopsTheCleanup) {
    AppStore& s = makeStore();
    const std::string root = scannedTree(s);
    ASSERT_TRUE(search(s));
    const corvand::DuplicateGroup group = s.duplicateGroups->front();

    // The keeper edited after the search: the copies are no longer copies of it.
    s.stageExtras(std::nullopt);
    ASSERT_EQ(s.queue->size(), 2u);
    std::ofstream(root + "/Documents/report.pdf", std::ios::app) << "edited";
    s.confirmCleanup();
    EXPECT_FALSE(s.cleanupBusy());
    EXPECT_EQ(*s.banner, "A duplicate keeper is missing or changed: " + root + "/Documents/report.pdf");
    EXPECT_TRUE(fs::exists(root + "/Downloads/report.pdf"));
    s.queue.set({});

    ASSERT_TRUE(search(s)); // the edited keeper no longer matches; the other two still do
    ASSERT_EQ(s.duplicateGroups->size(), 1u);
    const corvand::DuplicateGroup pair = s.duplicateGroups->front();
    ASSERT_EQ(pair.nodes.size(), 2u);
    const std::string kept = s.keeperPath(pair);
    EXPECT_EQ(kept, root + "/Downloads/report.pdf"); // the copy name loses to the transient folder
    s.stageExtras(std::nullopt);
    s.confirmCleanup();
    ASSERT_TRUE(waitUntil([&] { return !s.cleanupBusy(); }));
    EXPECT_FALSE(fs::exists(root + "/report copy.pdf"));
    EXPECT_TRUE(fs::exists(kept));
    EXPECT_TRUE(s.duplicateGroups->empty());
    EXPECT_TRUE(s.keepers->empty());
}

// A copy in the Trash is on its way out: it cannot be kept, it is not staged, and once the last other extra copy has
// gone to the Trash the group is no longer listed.
TEST_F(DuplicateTest, ACopyInTheTrashIsNeverKeptAndTheGroupGoesWithItsLastExtraOutside) {
    const fs::path root = folder / "tree";
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    const fs::path trashed = root / "data" / "Trash" / "files" / "r.bin";
    for (const fs::path& path : {root / "Documents" / "r.bin", root / "Work" / "r.bin", trashed})
        writeBytes(path, 1'000'000, 'r');
    AppStore& s = makeStore();
    s.scanRoot(root.string());
    ASSERT_TRUE(waitForScan());
    ASSERT_TRUE(search(s));
    ASSERT_EQ(s.duplicateGroups->size(), 1u);
    const corvand::DuplicateGroup group = s.duplicateGroups->front();
    ASSERT_EQ(group.nodes.size(), 3u);
    const std::string kept = (root / "Documents" / "r.bin").string();
    EXPECT_EQ(s.keeperPath(group), kept);

    s.setKeeper(trashed.string(), group);
    EXPECT_EQ(s.keepers->at(group.id), kept);
    EXPECT_EQ(s.keeperPath(group), kept);
    s.stageExtras(std::nullopt);
    EXPECT_EQ(queued(s), (std::vector<std::string>{(root / "Work" / "r.bin").string()}));

    s.confirmCleanup();
    ASSERT_TRUE(waitUntil([&] { return !s.cleanupBusy(); }));
    ASSERT_FALSE(fs::exists(root / "Work" / "r.bin")) << s.banner->value_or("");
    EXPECT_TRUE(s.duplicateGroups->empty());
    EXPECT_TRUE(s.keepers->empty());
    EXPECT_EQ(s.duplicateSavings(), 0);
}
