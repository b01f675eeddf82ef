/*
 * Drives the store through folder scans on small trees on disk and checks what it publishes: the
 * scan, the focus, the filtered projection, the summary, the volume list and the banner. A scan
 * runs on a worker and its results reach the store's fields later, so the tests first wait for the
 * matching state and only then compare. Checks placed right after a call, before such a wait,
 * cover what the store has to set at once. Where something must not happen, a short spin gives a
 * late result the time to turn up. The last two tests need no store: they build scan results by
 * hand and compare the banner texts.
 */
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include <sys/resource.h>

#include "tree/testing/TreeBuilder.h"
#include "viewmodel/tests/StoreFixture.h"

using namespace vellumin;
using namespace vellumin::testing;
using namespace std::chrono_literals;

TEST_F(StoreTest, AScanPublishesProjectsSummarisesAndRemembersTheRoot) {
    AppStore& s = makeStore();
    const std::string root = makeTree("tree");
    s.scanRoot(root);
    // Nothing has waited yet, so these three checks hold what scanRoot does before it returns: it
    // marks the scan as running, switches to Explore and hides the introduction.
    EXPECT_TRUE(*s.scanning);
    EXPECT_EQ(s.workspace(), Workspace::explore);
    EXPECT_FALSE(*s.showIntroduction);
    ASSERT_TRUE(waitForScan());
    ASSERT_TRUE(*s.scan);
    EXPECT_EQ((*s.scan)->root->files(), 12);
    EXPECT_EQ(*s.focus, (*s.scan)->root);
    EXPECT_EQ(*s.recents, std::vector<std::string>{root});
    EXPECT_EQ(s.preferences().paths("recents"), std::vector<std::string>{root});
    // The summary is completed separately from the scan, so a finished scan alone does not mean
    // that its counts are ready.
    ASSERT_TRUE(waitUntil([&] { return s.summary->complete; }));
    EXPECT_EQ(s.summary->fileCount, 12);
    EXPECT_FALSE(s.banner->has_value());
}

TEST_F(StoreTest, TwoQuickScansPublishOnlyTheSecond) {
    AppStore& s = makeStore();
    const std::string first = makeTree("first");
    const std::string second = makeTree("second", 2, 2);
    s.scanRoot(first);
    s.scanRoot(second);
    ASSERT_TRUE(waitForScan());
    // Leaves time for a late result of the first scan, which would replace the second tree or add
    // its root to the recent folders.
    spin(100ms);
    EXPECT_EQ((*s.scan)->root->path(), second);
    EXPECT_EQ(*s.recents, std::vector<std::string>{second});
}

TEST_F(StoreTest, TypingProjectsOnceAfterThePause) {
    AppStore& s = makeStore();
    s.scanRoot(makeTree("tree"));
    ASSERT_TRUE(waitForScan());
    // The scan has already announced projections of its own, so the checks below count from this
    // number.
    const int before = announcements[StoreField::projection];
    // When each projection was published: timers fire late on a loaded computer, never early, so the first is seen no
    // sooner than the pause after the last key.
    std::vector<std::chrono::steady_clock::time_point> published;
    QObject::connect(&s, &StoreAnnouncer::changed, &s, [&published](StoreField field) {
        if (field == StoreField::projection) published.push_back(std::chrono::steady_clock::now());
    });
    // The three keys follow each other without a turn of the event loop, so no timer can fire
    // between them and they must end in a single projection.
    s.search.set("f");
    s.search.set("fi");
    s.search.set("fil");
    const auto typed = std::chrono::steady_clock::now();
    // Asks for a published projection as well as an idle store; the idle flag alone could satisfy
    // the wait while the pause after typing is still running.
    ASSERT_TRUE(waitUntil([&] { return !published.empty() && !*s.projecting; }));
    spin(200ms);
    EXPECT_EQ(announcements[StoreField::projection], before + 1);
    // A coarse timer may fire up to a twentieth of its span early.
    EXPECT_GE(published.front() - typed, AppStore::Options{}.settleDelay * 19 / 20);
    // A kind change while a search waits projects at once and drops the waiting one.
    s.search.set("dir1");
    // Set while the search for "dir1" still waits. The total must rise by one, from before + 1 to
    // before + 2; a waiting search that was not dropped would fire during the spin and make it
    // before + 3.
    s.category.set(corvand::FileKind::document);
    ASSERT_TRUE(waitUntil([&] { return !*s.projecting; }));
    spin(200ms);
    EXPECT_EQ(announcements[StoreField::projection], before + 2);
}

TEST_F(StoreTest, StopBeforeTheWorkerStartsSaysNothingWasScanned) {
    AppStore& s = makeStore();
    std::promise<void> release;
    // A shared future can be copied, which lets the lambda that captures it be copied into the
    // worker's queue.
    auto gate = release.get_future().share();
    s.analysisWorker().submit([gate] { gate.wait(); }); // hold the worker
    s.scanRoot(makeTree("tree"));
    // The order matters: the scan is queued behind the held task and cancelled there, and only
    // then is the worker let go, so the scan finds itself cancelled before it has read anything.
    s.scanControl->cancel();
    release.set_value();
    ASSERT_TRUE(waitUntil([&] { return !*s.scanning; }));
    EXPECT_EQ(**s.banner, "Scan stopped before it started.");
    EXPECT_FALSE(*s.scan);
}

TEST_F(StoreTest, AccessPendingScansAndRefusals) {
    // With access restricted, scanRoot parks the request as a pending scan instead of starting it.
    AppStore& s = makeStore("{}", FullDiskAccessStatus::restricted);
    const std::string root = makeTree("tree");
    s.scanRoot(root);
    ASSERT_TRUE(*s.pendingScan);
    EXPECT_FALSE(*s.scanning);
    const std::string firstId = (*s.pendingScan)->id;
    s.scanRoot(root);
    // Asking again for the same folder replaces the pending request with a new one, so an id taken
    // from the first no longer matches.
    EXPECT_NE((*s.pendingScan)->id, firstId);
    s.volumeChanged(root + "x"); // a prefix only as a string
    EXPECT_TRUE(*s.pendingScan);
    // Access is still restricted here: resuming means scanning with what can be read now, and it
    // clears the pending request.
    s.resumePendingScanWithCurrentAccess();
    EXPECT_FALSE(*s.pendingScan);
    EXPECT_TRUE(*s.scanning);
    ASSERT_TRUE(waitForScan());

    s.resumePendingScanWithCurrentAccess(); // nothing pending: nothing happens
    // Any token in activeCleanup stands for a running cleanup. Access is made available as well,
    // so that the next request meets the cleanup check and is not parked as pending.
    s.activeCleanup.set(std::string("token"));
    accessOverride = FullDiskAccessStatus::available;
    // An accepted scan switches to Explore, so starting from the overview shows that the refused
    // one leaves the workspace alone. The earlier scan stays too.
    s.navigate(Workspace::overview);
    s.scanRoot(root);
    EXPECT_EQ(**s.banner, "Finish the current cleanup before starting a scan.");
    EXPECT_EQ(s.workspace(), Workspace::overview);
    EXPECT_TRUE(*s.scan);

    // The cleanup token is still set, yet the banner speaks of the link: a path that is not
    // absolute is turned down before the cleanup matters.
    s.openExternal("vellumin://scan?path=relative");
    EXPECT_EQ(**s.banner, "Invalid scan link. Use vellumin://scan?path= followed by an absolute local path.");
}

TEST_F(StoreTest, AScanThatCannotStartKeepsTheShownScan) {
    AppStore& s = makeStore();
    const std::string root = makeTree("tree");
    s.scanRoot(root);
    ASSERT_TRUE(waitForScan());
    corvand::FileNode* inner = (*s.scan)->root->descendant(root + "/dir1");
    ASSERT_NE(inner, nullptr);
    // Focus and search are moved off their defaults, because a store that reset them on a refused
    // scan would otherwise look unchanged. The wait ends once the projection is a filtered one and
    // no longer the whole tree.
    s.focus.set(inner);
    s.search.set("file");
    ASSERT_TRUE(waitUntil([&] { return !*s.projecting && (*s.projection) && !(*s.projection)->whole; }));
    // The address is kept to compare identity: a new scan of the same folder would have equal
    // contents but another tree.
    const corvand::FileTree* tree = (*s.scan)->tree.get();
    const auto projection = *s.projection;
    const std::string generation = s.scanGeneration;

    std::ofstream(folder / "plain") << "x";
    // A link names what it leads to: a link to a file or to nothing is no folder either.
    std::filesystem::create_symlink(folder / "plain", folder / "link");
    std::filesystem::create_symlink(folder / "gone", folder / "dangling");
    // Each pair holds the path put in the link and the path the banner must name. For a link to
    // the file "plain" the two differ, since the message names the target.
    const std::vector<std::pair<std::string, std::string>> refusals = {
        {(folder / "missing").string(), (folder / "missing").string()},
        {(folder / "plain").string(), (folder / "plain").string()},
        {(folder / "link").string(), (folder / "plain").string()},
        {(folder / "dangling").string(), (folder / "dangling").string()}, // leads nowhere: named as given
    };
    for (const auto& [bad, named] : refusals) {
        s.openExternal("vellumin://scan?path=" + bad);
        ASSERT_TRUE(s.banner->has_value()) << bad;
        EXPECT_EQ(**s.banner, "Cannot open directory: " + named);
        EXPECT_FALSE(*s.scanning) << bad;
        ASSERT_TRUE(*s.scan) << bad;
        EXPECT_EQ((*s.scan)->tree.get(), tree) << bad;
        EXPECT_EQ(*s.focus, inner) << bad;
        EXPECT_EQ(*s.search, "file") << bad;
        EXPECT_EQ(*s.projection, projection) << bad;
        EXPECT_EQ(s.scanGeneration, generation) << bad;
        EXPECT_EQ(s.scanTargetPath, root) << bad;
        EXPECT_EQ(s.workspace(), Workspace::explore) << bad;
    }
    spin(100ms); // nothing arrives later either
    EXPECT_EQ((*s.scan)->tree.get(), tree);
    EXPECT_EQ(*s.recents, std::vector<std::string>{root});
}

TEST_F(StoreTest, UnmountingTheScannedVolumeDiscardsTheScan) {
    AppStore& s = makeStore();
    const std::string root = makeTree("vol/x");
    s.scanRoot(root);
    ASSERT_TRUE(waitForScan());
    // "vo" is the start of the string "vol/x" but no folder above it, so the scan must survive.
    // "vol" in the next call is a real parent, and the scan goes with its focus and target path.
    s.volumeChanged((folder / "vo").string());
    EXPECT_TRUE(*s.scan);
    s.volumeChanged((folder / "vol").string());
    EXPECT_FALSE(*s.scan);
    EXPECT_FALSE(*s.focus);
    EXPECT_EQ(**s.banner,
              "The scanned volume was disconnected. Reconnect it and scan again; cleanup targets must be reviewed again.");
    EXPECT_FALSE(s.scanTargetPath);
}

TEST_F(StoreTest, MountsAndUnmountsReadTheVolumeListAgain) {
    // volumeList is what the fixture hands to the store as the computer's volumes; changing it has
    // no effect on the store until the list is read again.
    volumeList = {VolumeInfo{"/", "Computer", 100, 50, 50}};
    AppStore& s = makeStore();
    relistVolumes();
    ASSERT_EQ(s.volumes->size(), 1u);
    const VolumeInfo drive{"/media/u/Drive", "Drive", 1000, 10, 10};
    // Each step gives the full list after the event, and the path of the volume that went away, or
    // none for a mount. In the unmount step the computer's free space also falls from 50 to 40, so
    // merely striking the drive from the old list would not pass.
    const struct {
        std::vector<VolumeInfo> mounted;
        std::optional<std::string> unmounted;
    } steps[] = {
        {{VolumeInfo{"/", "Computer", 100, 50, 50}, drive}, std::nullopt}, // a mount
        {{VolumeInfo{"/", "Computer", 100, 40, 40}}, drive.path},            // an unmount
    };
    for (const auto& step : steps) {
        volumeList = step.mounted;
        s.volumeChanged(step.unmounted);
        ASSERT_TRUE(volumesSettled());
        ASSERT_EQ(s.volumes->size(), step.mounted.size()) << step.unmounted.value_or("(mount)");
        EXPECT_EQ(s.volumes->back().name, step.mounted.back().name);
        EXPECT_EQ(s.volumes->front().free, step.mounted.front().free);
    }
}

TEST_F(StoreTest, RemovalsAdjustTheScanAndMoveTheFocus) {
    AppStore& s = makeStore();
    const std::string root = makeTree("tree");
    s.scanRoot(root);
    ASSERT_TRUE(waitForScan());
    corvand::FileNode* dir = (*s.scan)->root->descendant(root + "/dir1");
    ASSERT_TRUE(dir);
    // Both numbers are taken before the removal, to be compared with the adjusted total after it.
    // The false asks for logical sizes, which is why dir->logical() is the amount to subtract.
    const int64_t before = s.fullBytes(*(*s.scan)->root, false);
    const int64_t removed = dir->logical();
    // Puts the focus on the folder about to go, so that the store has to move it, here up to the
    // root.
    s.drill(dir);
    s.forgetRemoved({root + "/dir1"});
    EXPECT_EQ(s.fullBytes(*(*s.scan)->root, false), before - removed);
    // The tree has 12 files and dir1 holds 4 of them, which leaves 8. The projection further down
    // must reach the same number once it has been computed again.
    EXPECT_EQ(s.fullCounts(*(*s.scan)->root).files, 8);
    EXPECT_EQ(*s.focus, (*s.scan)->root);
    EXPECT_TRUE(s.scanExcluded->contains(root + "/dir1"));
    ASSERT_TRUE(waitUntil([&] { return !*s.projecting; }));
    EXPECT_EQ((*s.projection)->files((*s.scan)->root), 8);
    // Removing the root leaves nothing to show, so the whole scan is dropped.
    s.forgetRemoved({root});
    EXPECT_FALSE(*s.scan);
}

TEST_F(StoreTest, AScanReplacingAnotherFreesTheOldTree) {
    AppStore& s = makeStore();
    const std::string root = makeTree("big", 40, 50);
    // Weak pointers watch the trees without keeping them alive; a shared pointer here would itself
    // prevent what the test checks.
    std::vector<std::weak_ptr<corvand::FileTree>> trees;
    for (int i = 0; i < 10; ++i) {
        s.scanRoot(root);
        ASSERT_TRUE(waitForScan());
        // Work still running on a tree may hold it, so each round lets the summary finish before
        // the next scan replaces the tree.
        ASSERT_TRUE(waitUntil([&] { return s.summary->complete; }));
        trees.push_back((*s.scan)->tree);
        spin(20ms);
        // Skips the newest tree, which is still shown. The first round therefore checks nothing,
        // and the tenth checks nine trees.
        for (size_t k = 0; k + 1 < trees.size(); ++k) EXPECT_TRUE(trees[k].expired()) << "scan " << k;
    }
}

TEST(ScanFinishedBanner, OneBannerInOrderWithTheRightNumber) {
    using Counts = std::map<std::string, int64_t>;
    // The rows fix which message wins when several apply: running out of memory comes before the
    // scan limit, and both the limit and a stopped scan come before the count of warnings. The
    // count is a sum over the kinds, so one Permission and one Volume give "2 ... warnings", while
    // a kind with the count 0 gives no banner.
    const struct {
        bool cancelled;
        Counts counts;
        std::optional<std::string> banner;
    } cases[] = {
        {false, {}, std::nullopt},
        {false, {{"Permission", 0}}, std::nullopt},
        {false, {{"Permission", 1}}, "Scan complete with 1 access or volume warning."},
        {false, {{"Permission", 1}, {"Volume", 1}}, "Scan complete with 2 access or volume warnings."},
        {false, {{"Permission", 1234}}, "Scan complete with 1234 access or volume warnings."},
        {false, {{corvand::kWarningScanLimit, 1}, {"Permission", 1}},
         "This folder holds more items than Vellumin can map at once on this computer. Results are partial; scan a "
         "smaller folder for complete totals."},
        {true, {{"Permission", 1}}, "Scan stopped. Results are partial."},
        {false, {{corvand::kWarningOutOfMemory, 1}, {corvand::kWarningScanLimit, 1}},
         "This computer ran out of memory for the scan, so Vellumin stopped it. Results are partial; close other apps "
         "or scan a smaller folder for complete totals."},
    };
    for (const auto& c : cases) {
        corvand::testing::TreeBuilder builder("/r");
        corvand::FileNode* root = builder.root();
        auto tree = builder.finish();
        // The result takes over the tree, so every row builds its own.
        const auto result = corvand::ScanResult::make(std::move(tree), root, 0.1, {}, c.cancelled, c.counts);
        // The false says that no memory limit is set, so the out-of-memory row does not depend on
        // how the tests were started.
        EXPECT_EQ(scanFinishedBanner(result, false), c.banner) << c.banner.value_or("(none)");
    }
}

// Memory that runs out under the program's own address-space limit (ulimit -v) is the limit's, however much the
// computer has free: the texts name the limit and never ask to close other apps; without a limit they speak of the
// computer's memory.
TEST(ScanOutOfMemoryText, NamesTheProgramsOwnLimitWhenOneIsSet) {
    const struct {
        bool partial, limited;
        std::string text;
    } cases[] = {
        {true, false,
         "This computer ran out of memory for the scan, so Vellumin stopped it. Results are partial; close other apps "
         "or scan a smaller folder for complete totals."},
        {false, false,
         "This computer ran out of memory for the scan, so nothing of it could be kept. Close other apps or scan a "
         "smaller folder."},
        {true, true,
         "The memory limit set for Vellumin (ulimit -v) left the scan too little room, so Vellumin stopped it. Results "
         "are partial; start Vellumin with a higher limit or none, or scan a smaller folder, for complete totals."},
        {false, true,
         "The memory limit set for Vellumin (ulimit -v) left the scan too little room, so nothing of it could be kept. "
         "Start Vellumin with a higher limit or none, or scan a smaller folder."},
    };
    for (const auto& c : cases) EXPECT_EQ(scanOutOfMemoryText(c.partial, c.limited), c.text) << c.text;

    // The banner of a finished scan reads this process's own limit: with a soft limit set (as high as it can be, so
    // nothing here runs short) it names the limit, and again the computer once the limit is lifted.
    corvand::testing::TreeBuilder builder("/r");
    corvand::FileNode* root = builder.root();
    const auto result = corvand::ScanResult::make(builder.finish(), root, 0.1, {}, false,
                                                  std::map<std::string, int64_t>{{corvand::kWarningOutOfMemory, 1}});
    struct rlimit before {};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &before), 0);
    // The last check expects the text for an unlimited process, which a limit set from outside
    // would change. The table above has been checked by then.
    if (before.rlim_cur != RLIM_INFINITY) GTEST_SKIP() << "the address space is limited already";
    struct rlimit limited = before;
    // The highest value that still counts as a limit. Only the soft limit changes, so it can be
    // raised again without special rights.
    limited.rlim_cur = RLIM_INFINITY - 1;
    ASSERT_EQ(setrlimit(RLIMIT_AS, &limited), 0);
    const std::optional<std::string> underLimit = scanFinishedBanner(result);
    // The banner is taken under the limit but compared after the limit is lifted, so a failed
    // comparison cannot leave the process limited for later tests.
    ASSERT_EQ(setrlimit(RLIMIT_AS, &before), 0);
    EXPECT_EQ(underLimit, scanOutOfMemoryText(true, true));
    EXPECT_EQ(scanFinishedBanner(result), scanOutOfMemoryText(true, false));
}
