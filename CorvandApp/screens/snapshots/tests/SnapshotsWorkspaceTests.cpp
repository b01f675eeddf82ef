/*
 * Checks the snapshot screen at two levels. The first tests call the pure rules with hand-made
 * changes and summaries, without a store or a widget. The later ones drive a real store and a
 * SnapshotsWorkspace through scan, save, comparison, card menu, import and export. Scans and saves
 * finish in the background, so each step waits for the store's state before the next begins, and
 * the screen is flushed before its widgets or results are read.
 */
#include <fstream>
#include <thread>

#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "common/Format.h"
#include "kit/KitEnvironment.h"
#include "snapshots/SnapshotsWorkspace.h"
#include "testing/DeadMount.h"
#include "testing/DrawingRecorder.h"
#include "testing/EnglishLocale.h"
#include "viewmodel/tests/StoreFixture.h"

using namespace vellumin;
using namespace vellumin::testing;
using corvand::ScanChange;
using corvand::SnapshotSummary;

// Evaluated while the program's globals are initialised, so the call is made before a test body
// runs; the expected menu, banner and button texts below are English.
const bool kEnglish = useAmericanEnglish();

TEST(SnapshotsRules, SignedDifference) {
    EXPECT_EQ(snapshots::signedDifference(10, 10), "+" + corvand::formatBytes(0));
    EXPECT_EQ(snapshots::signedDifference(0, 2'000'000), "+" + corvand::formatBytes(2'000'000));
    EXPECT_EQ(snapshots::signedDifference(2'000'000, 0), "\u2212" + corvand::formatBytes(2'000'000));
}

// The three differences are 2,000,000, exactly 1,000,000 and 0. The second change is given no
// status of its own, and the checks expect it to count as "Grew" because its size rises from 3 to
// 1,000,003.
TEST(SnapshotsRules, FiltersAndCategories) {
    const std::vector<ScanChange> changes = {{"/r/a", 0, 2'000'000, std::nullopt, "Added"},
                                             {"/r/b", 3, 1'000'003, std::nullopt, std::nullopt},
                                             {"/r/c", 5, 5, "/r/m", "Moved"}};
    EXPECT_EQ(snapshots::filteredChanges(changes, 0, "All").size(), 3u);
    EXPECT_EQ(snapshots::filteredChanges(changes, 1, "All").size(), 2u); // exactly 1,000,000 passes
    // Both filters must hold: the only "Moved" change has a difference of 0, below the 1,000,000
    // that a minimum of 1 asks for.
    EXPECT_EQ(snapshots::filteredChanges(changes, 1, "Moved").size(), 0u);
    EXPECT_EQ(snapshots::filteredChanges(changes, 0, "Grew").front()->path, "/r/b");
    const auto categories = snapshots::visibleCategories(changes);
    // "Grew" comes before "Added" although the added path is first in the input: the order is
    // fixed, not that of appearance.
    const std::vector<std::pair<std::string, size_t>> expected = {{"All", 3}, {"Grew", 1}, {"Added", 1}, {"Moved", 1}};
    EXPECT_EQ(categories, expected);
    // "All" stays in the list with a count of 0 when there are no changes.
    EXPECT_EQ(snapshots::visibleCategories({}), (std::vector<std::pair<std::string, size_t>>{{"All", 0}}));
}

TEST(SnapshotsRules, ComparisonPair) {
    const auto summary = [](const char* id, double date, const char* root, bool onDisk = true) {
        SnapshotSummary s;
        s.id = id;
        s.date = date;
        s.root = root;
        s.onDisk = onDisk;
        return s;
    };
    // Newest first. "other" differs from the rest by its root and "logical" only by its
    // measurement, so each tests one reason for leaving a snapshot out.
    const std::vector<SnapshotSummary> saved = {summary("new", 30, "/r"), summary("other", 25, "/s"),
                                                summary("logical", 22, "/r", false), summary("mid", 20, "/r"),
                                                summary("old", 10, "/r"), summary("same", 10, "/r")};
    // For "new" (30), "other" (25) and "logical" (22) are passed over, which leaves "mid" (20) as
    // the newest match; being older, it goes first.
    EXPECT_EQ(snapshots::comparisonPair(saved, saved[0]), (std::pair<std::string, std::optional<std::string>>{"mid", "new"}));
    // The partner is the newest match, not the nearest in date: "old" (10) is paired with "new"
    // (30), not with "mid" (20).
    EXPECT_EQ(snapshots::comparisonPair(saved, saved[4]), (std::pair<std::string, std::optional<std::string>>{"old", "new"}));
    // No second snapshot has the root "/s", so the after id is empty.
    EXPECT_EQ(snapshots::comparisonPair(saved, saved[1]), (std::pair<std::string, std::optional<std::string>>{"other", std::nullopt}));
    const std::vector<SnapshotSummary> equal = {summary("a", 10, "/r"), summary("b", 10, "/r")};
    EXPECT_EQ(snapshots::comparisonPair(equal, equal[1]), (std::pair<std::string, std::optional<std::string>>{"b", "a"}));
}

// The helper's ASSERT macros return only from the helper itself, so a test calls it inside
// ASSERT_NO_FATAL_FAILURE to stop when the setup fails.
class SnapshotsScreenTest : public StoreTest {
protected:
    // Shows `screen` at a laptop's size, scans a small tree and saves it: the screen holds one saved scan.
    void showWithOneSave(AppStore& s, SnapshotsWorkspace& screen) {
        screen.resize(1100, 800);
        screen.show();
        s.scanRoot(makeTree("tree", 1, 2));
        ASSERT_TRUE(waitForScan());
        s.capture();
        ASSERT_TRUE(waitUntil([&] { return !s.snapshotBusy() && !*s.snapshotLoading && s.saved->size() == 1; }));
    }
};

TEST_F(SnapshotsScreenTest, ComparesTwoSavesOfOneFolder) {
    // Set before the store is made, so that user data looked up through this variable falls under
    // the test's own folder.
    setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
    AppStore& s = makeStore();
    KitEnvironment env(std::make_shared<KitAssets>(""));
    SnapshotsWorkspace screen(s, env);
    const std::string tree = makeTree("tree", 1, 2);
    s.scanRoot(tree);
    ASSERT_TRUE(waitForScan());
    s.capture();
    ASSERT_TRUE(waitUntil([&] { return !s.snapshotBusy() && !*s.snapshotLoading && s.saved->size() == 1; }));
    std::ofstream(tree + "/dir0/new.txt") << std::string(5000, 'n');
    // Saved dates are whole seconds: the second save must be newer, not tied, to be the library's first.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    s.scanRoot(tree);
    ASSERT_TRUE(waitForScan());
    s.capture();
    ASSERT_TRUE(waitUntil([&] { return !s.snapshotBusy() && !*s.snapshotLoading && s.saved->size() == 2; }));
    // The front entry is the newer save, so the pair rule must put it on the after side, which the
    // afterID check below confirms.
    screen.beginComparison(s.saved->front());
    screen.flush();
    // An idle screen is no proof of a finished comparison, since comparing() is also false before
    // one starts. The wait therefore asks for a result as well, and flushes on each pass.
    ASSERT_TRUE(waitUntil([&] {
        screen.flush();
        return !screen.comparing() && !screen.changes().empty();
    }));
    // The 5,000-byte new.txt is the only thing written between the two saves, so it must be the
    // only change.
    ASSERT_EQ(screen.changes().size(), 1u);
    EXPECT_EQ(screen.changes()[0].status(), "Added");
    EXPECT_EQ(*s.afterID, s.saved->front().id);
    unsetenv("XDG_DATA_HOME");
}

TEST_F(SnapshotsScreenTest, TheCardsActionsButtonOpensItsMenuAndDrawsNoMenuArrow) {
    setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
    AppStore& s = makeStore();
    KitEnvironment env(std::make_shared<KitAssets>(""));
    SnapshotsWorkspace screen(s, env);
    ASSERT_NO_FATAL_FAILURE(showWithOneSave(s, screen));
    QToolButton* button = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        screen.flush();
        for (QToolButton* candidate : screen.findChildren<QToolButton*>())
            if (candidate->accessibleName().startsWith("Actions for snapshot") && candidate->isVisible())
                button = candidate;
        return button != nullptr;
    }));
    EXPECT_EQ(button->text(), "\u2026");

    const DrawnButton drawn = drawnButton(*button);
    // Shows that the button was really drawn; without it the two negative checks below could pass
    // on an empty recording.
    EXPECT_TRUE(drawn.drewButton);
    EXPECT_FALSE(drawn.menuFeature);
    EXPECT_FALSE(drawn.arrow);

    // A click opens the card's menu.
    EXPECT_EQ(menuOpenedBy(*button), (QStringList{"Export snapshot\u2026", "Delete snapshot\u2026"}));
    unsetenv("XDG_DATA_HOME");
}

// A saved scan imported from, or exported to, a drive that stops answering, through the screen's own Import button and
// the card's Export action: the file is chosen on a FUSE mount typed as a network share whose daemon never answers
// (the file chooser stands in for the panel, whose own look at a typed path is Qt's). The snapshot token comes back
// when the drive has not answered within the limit, the banner says why, and later snapshot actions and cleanups are
// not refused.
TEST_F(SnapshotsScreenTest, ImportAndExportOnADriveThatStopsAnsweringGiveTheSnapshotTokenBack) {
    // The outer run hands the test over and returns here; the rest of the body runs only inside
    // its own mount namespace, where the dead mount is made.
    if (!insideOwnMountNamespace())
        return runTestInOwnMountNamespace("a saved-scan import or export stayed blocked on a drive that does not answer");
    namespace fs = std::filesystem;
    setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
    corvand::testing::DeadMounts dead;
    const fs::path nas = folder / "nas";
    dead.add(nas, "fuse.sshfs");
    // The chooser holds both variables by reference and answers at once, so `answer` must be set
    // before each click or trigger, and `asked` can be checked straight after it.
    std::optional<QString> answer;
    int asked = 0;
    configure = [&](AppStore::Options& o) {
        o.fileChooser = [&](const AppStore::FileRequest&, std::function<void(std::optional<QString>)> chosen) {
            ++asked;
            chosen(answer);
        };
    };
    AppStore& s = makeStore();
    KitEnvironment env(std::make_shared<KitAssets>(""));
    SnapshotsWorkspace screen(s, env);
    ASSERT_NO_FATAL_FAILURE(showWithOneSave(s, screen));
    const auto bannerText = [&] { return s.banner->value_or(""); };
    const auto importButton = [&]() -> QAbstractButton* {
        screen.flush();
        for (QAbstractButton* b : screen.findChildren<QAbstractButton*>())
            if (b->text() == QString::fromUtf8("Import\u2026") && b->isVisible() && b->isEnabled()) return b;
        return nullptr;
    };
    // Finds the action through the button's menu without opening it. The flush comes first so that
    // the search sees the cards of the latest rebuild.
    const auto exportAction = [&]() -> QAction* {
        screen.flush();
        for (QToolButton* b : screen.findChildren<QToolButton*>())
            if (b->accessibleName().startsWith("Actions for snapshot") && b->isVisible() && b->menu())
                for (QAction* action : b->menu()->actions())
                    if (action->text() == QString::fromUtf8("Export snapshot\u2026")) return action;
        return nullptr;
    };

    QAbstractButton* import = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (import = importButton()) != nullptr; }));
    answer = QString::fromStdString((nas / "saved.json").string());
    QTest::mouseClick(import, Qt::LeftButton);
    EXPECT_EQ(asked, 1);
    // The mount never answers, so this wait can end only if the store gives up on the drive and
    // frees the token.
    ASSERT_TRUE(waitUntil([&] { return !s.snapshotBusy(); }));
    EXPECT_EQ(bannerText(), "The drive holding \u201Csaved.json\u201D isn\u2019t responding, so the snapshot "
                            "wasn\u2019t imported. Check the drive or reconnect it, then try again.");

    QAction* exporting = nullptr;
    // Looked up again before each export, because a rebuild may have replaced the card and its
    // menu.
    ASSERT_TRUE(waitUntil([&] { return (exporting = exportAction()) != nullptr; }));
    answer = QString::fromStdString((nas / "out.json").string());
    exporting->trigger();
    EXPECT_EQ(asked, 2); // the import's token was given back: the export was not refused
    ASSERT_TRUE(waitUntil([&] { return !s.snapshotBusy(); }));
    EXPECT_EQ(bannerText(), "The drive you chose for \u201Cout.json\u201D isn\u2019t responding, so the snapshot may "
                            "not have been exported. Check the drive or reconnect it, then try again.");

    // A cleanup is not refused, and the next export, to a local file, is made.
    const auto cleanup = s.beginCleanup();
    EXPECT_TRUE(cleanup);
    // Ended at once, so that no cleanup is open when the next export starts.
    if (cleanup) s.endCleanup(*cleanup);
    ASSERT_TRUE(waitUntil([&] { return (exporting = exportAction()) != nullptr; }));
    answer = QString::fromStdString((folder / "local.json").string());
    exporting->trigger();
    EXPECT_EQ(asked, 3);
    // The banner still holds the message about the drive until this export succeeds, so the new
    // text marks its end.
    ASSERT_TRUE(waitUntil([&] { return bannerText() == "Snapshot exported"; }));
    EXPECT_TRUE(fs::exists(folder / "local.json"));
    EXPECT_FALSE(s.snapshotBusy());
    dead.release(); // the held calls fail and their threads end
    unsetenv("XDG_DATA_HOME");
}
