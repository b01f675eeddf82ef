// A share that answered and then stopped while the program runs (a laptop leaving the network), and a link in the
// home onto such a share. Nothing the program learnt while the share answered may let a later call wait on it: each
// store call returns with the program's refusal or passes the share over, and the computer's own disks go on
// answering: local folders scan, local items stage and move, Deep Clean cleans a real cache.
//
// The share is a real FUSE mount served by the test's own daemon (common/testing/SlowShare.h), told to stop answering
// mid-test, in a mount namespace of the test's own in a child process; the parent only guards against a hang.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <sys/stat.h>

#include <QMessageBox>

#include "records/DurableRecord.h"
#include "signatures/GuardReport.h"
#include "signatures/GuardScanner.h"
#include "viewmodel/tests/MountFixtures.h"
#include "viewmodel/tests/StoreFixture.h"

using namespace vellumin;
using namespace vellumin::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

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

namespace {

std::string desktopEntry(const std::string& name, const fs::path& program) {
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + program.string() + "\n";
}

void writeProgram(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\n";
    fs::permissions(path, fs::perms::owner_all);
}

// Two applications of the user's: "Remote", whose program lies on a share reached through a link in the home, and
// "Local", wholly on the computer's own disk. Their entries are in the home's data folder, so both are the user's to
// uninstall.
class StoppedShareApplicationsTest : public StoppedShareTest {
protected:
    void SetUp() override {
        StoppedShareTest::SetUp();
        setenv("XDG_DATA_HOME", (folder / "home/.local/share").c_str(), 1);
        fs::create_directories(folder / "root/usr/share/applications");
        configure = [this](AppStore::Options& options) {
            options.applicationsRoot = (folder / "root").string();
            if (packageQueries) options.packageQueries = packageQueries;
        };
    }
    // Mounts the share, its program and the two applications.
    void makeApplications() {
        mountShare(folder / "served", folder / "mnt/nas");
        if (HasFatalFailure() || IsSkipped()) return;
        writeProgram(folder / "served/bin/remote");
        fs::create_directory_symlink(folder / "mnt/nas", folder / "home/nas");
        const fs::path entries = folder / "home/.local/share/applications";
        fs::create_directories(entries);
        std::ofstream(entries / "org.example.Remote.desktop") << desktopEntry("Remote", folder / "home/nas/bin/remote");
        writeProgram(folder / "home/bin/local");
        std::ofstream(entries / "org.example.Local.desktop") << desktopEntry("Local", folder / "home/bin/local");
    }
    static const corvand::InstalledApplication* find(const AppStore& s, const std::string& name) {
        if (!s.inventory->has_value()) return nullptr;
        for (const corvand::InstalledApplication& app : (*s.inventory)->apps)
            if (app.name == name) return &app;
        return nullptr;
    }
    bool inventoryLoaded(AppStore& s) {
        s.loadApps();
        return waitUntil([&] { return !*s.appBusy; }) && s.inventory->has_value();
    }

    std::function<corvand::PackageQueries()> packageQueries;
};

} // namespace

// An application whose program lies on a share that answered and then stopped: the inventory finishes, the share named
// in its notes (never waited for), and both applications are still listed.
TEST_F(StoppedShareApplicationsTest, TheInventoryPassesOverAProgramOnAStoppedShare) {
    if (!insideOwnNamespace()) return runInOwnMountNamespace();
    makeApplications();
    AppStore& s = makeStore();
    ASSERT_TRUE(inventoryLoaded(s));
    ASSERT_NE(find(s, "Remote"), nullptr);
    EXPECT_TRUE((*s.inventory)->notes.empty());

    share_->stopAnswering();
    ASSERT_TRUE(inventoryLoaded(s));
    const corvand::AppInventory& inventory = **s.inventory;
    EXPECT_NE(find(s, "Remote"), nullptr);
    ASSERT_NE(find(s, "Local"), nullptr);
    EXPECT_TRUE(find(s, "Local")->measured);
    EXPECT_NE(std::find(inventory.notes.begin(), inventory.notes.end(),
                        "Application entries on “nas” weren’t checked: it isn’t responding."),
              inventory.notes.end());
}

// One application's paths on a share that stopped answering hold only that application: it counts as this program's
// (never offered for removal from here), while the one on the computer's own disk is judged as ever, offered and
// staged.
TEST_F(StoppedShareApplicationsTest, AnApplicationOnAStoppedShareLeavesTheOthersUninstallable) {
    if (!insideOwnNamespace()) return runInOwnMountNamespace();
    makeApplications();
    confirmAlerts();
    AppStore& s = makeStore();
    ASSERT_TRUE(inventoryLoaded(s));
    ASSERT_NE(find(s, "Remote"), nullptr);
    ASSERT_NE(find(s, "Local"), nullptr);
    const corvand::InstalledApplication remote = *find(s, "Remote");
    const corvand::InstalledApplication local = *find(s, "Local");
    EXPECT_FALSE(s.isOwnApplication(remote));

    share_->stopAnswering();
    for (int i = 0; i < 2; ++i) { // the share's call still in the kernel holds no other application
        EXPECT_TRUE(s.isOwnApplication(remote));
        EXPECT_FALSE(s.isOwnApplication(local));
    }
    s.banner.set(std::nullopt);
    s.stageApp(local);
    ASSERT_TRUE(waitForChecks());
    std::vector<std::string> queued, planned = local.installPaths;
    for (const QueueItem& item : *s.queue) queued.push_back(item.path);
    std::sort(queued.begin(), queued.end());
    std::sort(planned.begin(), planned.end());
    EXPECT_EQ(planned.size(), 2u); // the entry and its program
    EXPECT_EQ(queued, planned) << s.banner->value_or("");
}

// An inventory whose thread waits in a share that stopped answering, in a call nothing bounds (here a package query):
// the store ends it from its own side, says why, and the next inventory runs without waiting behind it.
TEST_F(StoppedShareApplicationsTest, AnInventoryHeldByAStoppedShareIsEndedFromTheStoresSide) {
    if (!insideOwnNamespace()) return runInOwnMountNamespace();
    auto hold = std::make_shared<std::atomic<bool>>(false);
    const std::string onShare = (folder / "mnt/nas/bin/remote").string();
    packageQueries = [hold, onShare] {
        corvand::PackageQueries queries;
        queries.dpkgOwner = [hold, onShare](const std::string&) -> std::optional<std::string> {
            struct stat status {};
            if (hold->load()) (void)::stat(onShare.c_str(), &status);
            return std::nullopt;
        };
        return queries;
    };
    makeApplications();
    AppStore& s = makeStore();
    share_->stopAnswering();
    hold->store(true);
    s.loadApps();
    ASSERT_TRUE(waitUntil([&] { return !*s.appBusy; }));
    EXPECT_FALSE(s.inventory->has_value());
    ASSERT_TRUE(waitUntil([&] { return s.banner->has_value(); }));
    EXPECT_EQ(**s.banner, "“nas” isn’t responding, so the application scan stopped. Check the drive or reconnect it, "
                          "then try again.");

    hold->store(false);
    ASSERT_TRUE(inventoryLoaded(s));
    EXPECT_NE(find(s, "Local"), nullptr);
}

// A user's autostart entry linked onto a share that answered and then stopped (a dotfiles folder there): "Stop" and
// "Remove…" return, refused with the share named, the action token given back; the list read again passes the share
// over with a note.
TEST_F(StoppedShareTest, StoppingOrRemovingAStartupEntryOnAStoppedShareIsRefusedNamingIt) {
    if (!insideOwnNamespace()) return runInOwnMountNamespace();
    const fs::path share = folder / "mnt/nas";
    mountShare(folder / "served", share);
    std::ofstream(folder / "served/agent.desktop") << "[Desktop Entry]\nType=Application\nExec=/bin/true\n";
    fs::create_directories(folder / "config/autostart");
    fs::create_symlink(share / "agent.desktop", folder / "config/autostart/agent.desktop");
    confirmAlerts();
    AppStore& s = makeStore();
    s.loadStartupItems();
    ASSERT_TRUE(waitUntil([&] { return !*s.startupBusy && s.startupItems->has_value(); }));
    std::optional<corvand::StartupItem> agent;
    for (const corvand::StartupItem& item : **s.startupItems)
        if (item.label == "agent") agent = item;
    ASSERT_TRUE(agent);
    ASSERT_EQ(agent->scope, corvand::StartupItem::Scope::user);

    share_->stopAnswering();
    const std::string refusal =
        "“nas” isn’t responding, so the startup item wasn’t changed. Check the drive or reconnect it, then try again.";
    std::optional<std::optional<std::string>> stopped;
    s.stopUserStartupItem(*agent, agent->stamp, [&](std::optional<std::string> message) { stopped = message; });
    ASSERT_TRUE(waitUntil([&] { return stopped.has_value(); }));
    EXPECT_EQ(stopped->value_or(""), refusal);

    s.banner.set(std::nullopt);
    s.removeStartupItem(*agent);
    ASSERT_TRUE(waitUntil([&] { return !s.cleanupBusy(); }));
    EXPECT_EQ(s.banner->value_or(""), "Couldn’t remove agent: " + refusal);
    EXPECT_TRUE(fs::is_symlink(folder / "config/autostart/agent.desktop"));
    expectLocalItemsMove(s);

    s.banner.set(std::nullopt);
    s.reloadStartupItems();
    ASSERT_TRUE(waitUntil([&] { return !*s.startupBusy; }));
    EXPECT_EQ(s.banner->value_or(""), "Startup items on “nas” weren’t checked: it isn’t responding.");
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

// The share stops while its photos are read: the search ends, by itself when every read it makes there is bounded, or
// ended by the store when a call it makes there is not, and says the share once; the photos it could not read are
// left out.
TEST_F(StoppedPhotoShareTest, ASearchOfAShareThatStopsMidwayEndsWithTheShareNoted) {
    if (!insideOwnNamespace()) return runInOwnMountNamespace();
    AppStore* searching = searchUntilTheShareStops();
    if (!searching) return;
    AppStore& s = *searching;

    ASSERT_TRUE(waitUntil([&] { return !*s.similarBusy; }, 90s)) << "the search waited on the share";
    ASSERT_TRUE(*s.similar);
    if (!(*s.similar)->cancelled) {
        EXPECT_EQ((*s.similar)->examined, 40);
    }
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
