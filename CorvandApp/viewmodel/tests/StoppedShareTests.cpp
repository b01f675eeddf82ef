// A share that answered and then stopped while the program runs (a laptop leaving the network), and a link in the
// home onto such a share. Nothing the program learnt while the share answered may let a later call wait on it: each
// store call returns with the program's refusal or passes the share over, and the computer's own disks go on
// answering: local folders scan, local items stage and move, Deep Clean cleans a real cache.
//
// The share is a real FUSE mount served by the test's own daemon (common/testing/SlowShare.h), told to stop answering
// mid-test, in a mount namespace of the test's own in a child process; the parent only guards against a hang.

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>

#include <QMessageBox>

#include "signatures/GuardReport.h"
#include "signatures/GuardScanner.h"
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

    // Signature rules that match kMarker, written in `where`, the store's only rules.
    void useRules(const fs::path& where) {
        fs::create_directories(where);
        std::ofstream(where / "signatures.yara")
            << "rule Marker { strings: $m = \"" << kMarker << "\" condition: $m }\n";
        std::ofstream(where / "signatures.meta.json") << R"({"Version": 1})";
        signatureRoots = std::vector<std::string>{where.string()};
    }
    // A check of `locations` that ends, with its report.
    corvand::GuardReport checkEnds(AppStore& s, std::vector<corvand::GuardLocation> locations) {
        s.guardReport.set(std::nullopt);
        s.startGuardCheck(std::move(locations));
        EXPECT_TRUE(waitUntil([&] { return !*s.guardBusy; }));
        EXPECT_FALSE(s.guardError->has_value()) << s.guardError->value_or("");
        return s.guardReport->value_or(corvand::GuardReport{});
    }
    // A match of the last report moves to the Trash: nothing the check left behind refuses a removal.
    void expectThreatRemoved(AppStore& s, const corvand::GuardMatch& match) {
        s.banner.set(std::nullopt);
        s.removeThreat(match);
        ASSERT_TRUE(waitUntil([&] { return !s.cleanupBusy() && s.banner->has_value(); }));
        EXPECT_FALSE(fs::exists(match.path)) << s.banner->value_or("");
        EXPECT_TRUE(fs::exists(folder / "data/Trash/files" / fs::path(match.path).filename()));
    }
    static std::vector<std::string> matchedPaths(const corvand::GuardReport& report) {
        std::vector<std::string> paths;
        for (const corvand::GuardMatch& match : report.matches) paths.push_back(match.path);
        std::sort(paths.begin(), paths.end());
        return paths;
    }

    static constexpr const char* kMarker = "VELLUMIN-STOPPED-SHARE-MARKER";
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

// A check of the home, which holds a share (~/nas) the check read a moment ago and that has stopped answering: the
// check ends with the share passed over and named, the local files checked; a local match then moves to the Trash, a
// local folder scans and local items stage and move.
TEST_F(StoppedShareTest, AGuardCheckPassesOverAShareInItsPlaceThatStoppedAnswering) {
    if (!insideOwnNamespace()) return runInOwnMountNamespace();
    const fs::path home = folder / "home";
    const fs::path share = home / "nas";
    mountShare(folder / "served", share);
    for (const char* name : {"a.bin", "sub/b.bin"}) writeBytes(folder / "served" / name, 10, 's');
    std::ofstream(folder / "served/a.bin", std::ios::app) << kMarker;
    std::ofstream(home / "threat.bin") << "payload " << kMarker;
    useRules(folder / "rules");
    confirmAlerts();
    AppStore& s = makeStore();

    const std::vector<corvand::GuardLocation> places = {{home.string(), false}};
    EXPECT_EQ(matchedPaths(checkEnds(s, places)),
              (std::vector<std::string>{(share / "a.bin").string(), (home / "threat.bin").string()}));

    share_->stopAnswering();
    const corvand::GuardReport report = checkEnds(s, places);
    EXPECT_EQ(matchedPaths(report), std::vector<std::string>{(home / "threat.bin").string()});
    ASSERT_EQ(report.issues.size(), 1u);
    EXPECT_EQ(report.issues[0].path, share.string());
    EXPECT_EQ(report.issues[0].reason, std::string(corvand::GuardReason::kNotAnswering));
    ASSERT_EQ(report.matches.size(), 1u);
    expectThreatRemoved(s, report.matches[0]);
    expectLocalScanFinishes(s);
    expectLocalItemsMove(s);
}

// A check held in a share that stopped answering (the folder of its rules is there) is ended from the store's side
// when the user stops it, the share named: the Guard is free again and a match of the last report moves to the Trash.
TEST_F(StoppedShareTest, StoppingACheckHeldInAShareEndsItFromTheStore) {
    if (!insideOwnNamespace()) return runInOwnMountNamespace();
    const fs::path share = folder / "mnt/nas";
    mountShare(folder / "served", share);
    useRules(folder / "served/rules");
    signatureRoots = std::vector<std::string>{(share / "rules").string()}; // read through the share
    fs::create_directories(folder / "checked");
    std::ofstream(folder / "checked/threat.bin") << "payload " << kMarker;
    confirmAlerts();
    AppStore& s = makeStore();
    const std::vector<corvand::GuardLocation> places = {{(folder / "checked").string(), false}};
    const corvand::GuardReport first = checkEnds(s, places);
    ASSERT_EQ(first.matches.size(), 1u);

    share_->stopAnswering();
    s.startGuardCheck(places);
    ASSERT_TRUE(*s.guardBusy);
    s.guardControl->cancel();
    ASSERT_TRUE(waitUntil([&] { return !*s.guardBusy; }, std::chrono::seconds(30)));
    EXPECT_TRUE(waitUntil([&] {
        return *s.guardError == "The check was ended: \u201cnas\u201d isn\u2019t responding. Check the drive or "
                                "reconnect it, then try again.";
    })) << s.guardError->value_or("");
    EXPECT_EQ((*s.guardReport)->matches, first.matches) << "the last report stays";
    expectThreatRemoved(s, first.matches[0]);
}

// The download folder, a link in the home onto a share that never answered: the standard check runs and passes it
// over, and the home disk stays free: a local folder scans and local items stage and move.
TEST_F(StoppedShareTest, AStandardCheckWithDownloadsLinkedOntoADeadShareLeavesTheHomeDiskFree) {
    if (!insideOwnNamespace()) return runInOwnMountNamespace();
    const fs::path home = folder / "home";
    dead_.add(folder / "mnt/dead", "fuse.sshfs");
    fs::create_directory_symlink(folder / "mnt/dead/Downloads", home / "Downloads");
    std::ofstream(folder / "config/user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n";
    useRules(folder / "rules");
    confirmAlerts();
    AppStore& s = makeStore();

    const corvand::GuardReport report = checkEnds(s, s.standardGuardLocations());
    EXPECT_TRUE(std::any_of(report.issues.begin(), report.issues.end(), [&](const corvand::GuardIssue& issue) {
        return issue.path == (home / "Downloads").string() &&
               issue.reason == std::string(corvand::GuardReason::kNotAnswering);
    }));
    expectLocalScanFinishes(s);
    expectLocalItemsMove(s);
}
