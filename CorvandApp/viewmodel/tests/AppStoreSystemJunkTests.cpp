// System junk and local snapshots in the store's junk flows: a temporary home, a fake helper and a fake systemd on a
// private bus, and a fake runner in place of snapper and pkexec.

#include <atomic>
#include <map>
#include <mutex>

#include <QDBusMessage>
#include <QMessageBox>
#include <QThread>

#include "FakeHelperBus.h"
#include "common/Format.h"
#include "junk/JunkScanner.h"
#include "viewmodel/AppStoreHelper.h"
#include "viewmodel/tests/StoreFixture.h"

using namespace vellumin;
using namespace vellumin::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using Status = corvand::PrivilegedResult::Status;
using Child = corvand::ChildOutcome;

constexpr const char* kListing = "number,date\n0,\n3,2026-12-01 08:00:05\n5,2026-12-02 08:00:05\n"
                                 "6,2026-12-02 08:00:05\n7,2026-12-03 08:00:05\n";
const std::vector<std::string> kNames{"2026-12-01-080005", "2026-12-02-080005", "2026-12-03-080005"};

const corvand::SystemItem kCache{
    "/var/cache/vendor-app", corvand::SystemCategory::systemCaches, 90'000, 80'000, 11, 21, 1.7e9};
const corvand::SystemItem kRotated{
    "/var/log/syslog.2.gz", corvand::SystemCategory::rotatedLogs, 9'000, 7'000, 11, 22, 1.7e9};
const corvand::SystemItem kArchive{
    "/var/lib/deleted/keep", corvand::SystemCategory::deletedUsers, 5'000, 4'000, 11, 23, 1.7e9};

// The files of that prefix by name, wherever they are: finished journals move into "Cleanup History" on a worker,
// so a walk during that move can meet one journal in both places.
std::vector<std::string> fileNames(const fs::path& folder, const std::string& prefix) {
    std::map<std::string, std::string> byName;
    if (fs::exists(folder))
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (entry.path().filename().string().starts_with(prefix))
                byName.emplace(entry.path().filename().string(), entry.path().string());
    std::vector<std::string> paths;
    for (auto& [name, path] : byName)
        paths.push_back(path);
    return paths;
}

std::string readText(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class SystemJunkTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        if (!bus.ready())
            GTEST_SKIP() << "no dbus-daemon to run a private bus";
        setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
        home = folder / "home";
        fs::create_directories(home / ".cache/org.plain");
        std::ofstream(home / ".cache/org.plain/blob") << std::string(20'000, 'j');
        ASSERT_TRUE(bus.serveSystemd());
        ASSERT_TRUE(bus.serveHelper());
        bus.manager.states[helperUnitName()] = "enabled";
        // Lists the three items (`scanReply` when set) and, as root, the snapshots snapper lists; removes every item it
        // is sent except one whose name is "keep".
        bus.helper.respond = [this](const QDBusMessage& message) {
            if (message.member() == QLatin1String("ScanSystemJunk"))
                return QString::fromStdString(scanReply.value_or(
                    corvand::encode(std::vector<corvand::SystemItem>{kCache, kRotated, kArchive})));
            if (message.member() == QLatin1String("ListLocalSnapshots")) {
                std::lock_guard lock(runsMutex);
                return QString::fromStdString(helperListing.value_or(
                    corvand::encodeSnapshotNames(localSnapshotNames(listing))));
            }
            // Deletes what it is sent: snapper then lists `listingAfter`.
            if (message.member() == QLatin1String("DeleteLocalSnapshots")) {
                std::lock_guard lock(runsMutex);
                std::vector<corvand::PrivilegedResult> results;
                for (const QString& name : message.arguments().value(0).toStringList())
                    results.push_back({name.toStdString(), Status::removed, "", 0, std::nullopt});
                if (listingAfter)
                    listing = *listingAfter;
                return QString::fromStdString(corvand::encode(results));
            }
            const auto sent = corvand::decodeRequests(message.arguments().value(0).toString().toStdString());
            if (!sent)
                return QStringLiteral("[]");
            std::vector<corvand::PrivilegedResult> results;
            for (const corvand::PrivilegedRequest& request : *sent) {
                corvand::PrivilegedResult result{request.path, Status::removed, "", 1'000'000, std::nullopt};
                if (result.path.ends_with("/keep"))
                    result = {result.path, Status::refused, "It changed since it was found.", 0, std::nullopt};
                results.push_back(std::move(result));
            }
            return QString::fromStdString(corvand::encode(results));
        };
        alertPresenter = [this](QMessageBox* alert, std::function<void(int)> done) {
            alerts.push_back(alert->text().toStdString() + "|" + alert->informativeText().toStdString());
            delete alert;
            done(answer);
        };
        configure = [this](AppStore::Options& options) {
            options.volumeSource = [this] {
                VolumeInfo root;
                root.path = "/";
                root.total = 1'000'000'000;
                root.free = root.physicalFree = freeSpace.load();
                return std::vector<VolumeInfo>{root};
            };
            SnapshotTools tools;
            tools.snapper.run = [this](const std::vector<std::string>& argv, const corvand::ChildOptions&) {
                std::lock_guard lock(runsMutex);
                runs.push_back(argv);
                // snapper and pkexec (with its password prompt) never hold up the GUI thread.
                if (QThread::currentThread() == QCoreApplication::instance()->thread())
                    ++runsOnGuiThread;
                // snapper's default configuration refuses to list for a user.
                if (argv.front() != "/usr/bin/pkexec")
                    return userListingRefused ? Child{Child::Kind::exited, 1, "No permissions.\n"}
                                              : Child{Child::Kind::exited, 0, listing};
                if (deletion.kind == Child::Kind::exited && deletion.status == 0) {
                    freeSpace += 3'000'000;
                    if (listingAfter)
                        listing = *listingAfter;
                }
                return deletion;
            };
            options.snapshotTools = tools;
        };
        helperEndpoint = bus.endpoint();
    }
    void TearDown() override {
        StoreTest::TearDown();
        std::lock_guard lock(runsMutex);
        EXPECT_EQ(runsOnGuiThread, 0);
        unsetenv("XDG_DATA_HOME");
        unsetenv("XDG_CONFIG_HOME");
    }
    // A store that has read the helper's registration as `state`.
    AppStore& start(const char* state, HelperStatus expected) {
        bus.manager.states[helperUnitName()] = state;
        AppStore& s = makeStore();
        EXPECT_TRUE(waitUntil([&] { return *s.helperStatus == expected; }));
        return s;
    }
    bool scanned(AppStore& s) {
        s.scanJunk();
        return waitUntil([&] { return !*s.junkBusy; });
    }
    bool cleaned(AppStore& s) {
        s.cleanJunk();
        return waitUntil([&] { return !*s.junkCleaning && !s.cleanupBusy(); });
    }
    const corvand::JunkItem* item(AppStore& s, const std::string& path) {
        if (*s.junk)
            for (const auto& group : (*s.junk)->groups)
                for (const auto& one : group.items)
                    if (one.path == path)
                        return &one;
        return nullptr;
    }
    std::vector<QString> helperCalls(const char* method) const {
        std::vector<QString> found;
        for (const QString& call : bus.helper.calls)
            if (call.startsWith(QLatin1String(method)))
                found.push_back(call);
        return found;
    }
    std::vector<std::vector<std::string>> runsSoFar() {
        std::lock_guard lock(runsMutex);
        return runs;
    }

    FakeHelperBus bus;
    fs::path home;
    std::vector<std::string> alerts;
    int answer = DialogResponse::firstButton;
    std::atomic<int64_t> freeSpace{100'000'000};
    std::string listing = kListing;          // what snapper lists
    std::optional<std::string> listingAfter; // what it lists after a successful deletion
    bool userListingRefused = false;         // snapper refuses the user's own listing
    std::optional<std::string> helperListing; // the helper's answer to ListLocalSnapshots, when not the listing's names
    std::optional<std::string> scanReply;     // the helper's answer to ScanSystemJunk, when not the three items
    Child deletion{Child::Kind::exited, 0, ""};
    std::mutex runsMutex;
    std::vector<std::vector<std::string>> runs;
    int runsOnGuiThread = 0;
};

// ---- The scan

TEST_F(SystemJunkTest, AScanListsSnapshotsAndAddsSystemItemsSelectedByTheirCategory) {
    AppStore& s = start("enabled", HelperStatus::enabled);
    ASSERT_TRUE(scanned(s));
    EXPECT_EQ(*s.localSnapshots, kNames);
    ASSERT_EQ(helperCalls("ScanSystemJunk").size(), 1u);

    const struct {
        const corvand::SystemItem& sent;
        const char* category;
        const char* name;
        bool selected;
        std::optional<std::string> note;
    } cases[] = {
        {kCache, "system-caches", "vendor-app", true, std::nullopt},
        {kRotated, "rotated-logs", "syslog.2.gz", true, std::nullopt},
        {kArchive, "deleted-users", "keep", false, "Saved " + corvand::JunkScanner::shortDate(1.7e9)},
    };
    for (const auto& c : cases) {
        const corvand::JunkItem* listed = item(s, c.sent.path);
        ASSERT_NE(listed, nullptr) << c.name;
        EXPECT_EQ(listed->category, c.category) << c.name;
        EXPECT_EQ(listed->name, c.name);
        EXPECT_EQ(listed->bytes, c.sent.reclaimable) << c.name;
        EXPECT_EQ(listed->allocated, c.sent.allocated) << c.name;
        EXPECT_EQ(listed->stamp.inode, c.sent.inode) << c.name;
        EXPECT_FALSE(listed->inUse) << c.name;
        EXPECT_EQ(listed->note, c.note) << c.name;
        EXPECT_EQ(s.junkSelection->contains(c.sent.path), c.selected) << c.name;
    }
    // The user's junk is there too, and the groups keep the table's order.
    EXPECT_TRUE(s.junkSelection->contains((home / ".cache/org.plain").string()));
    std::vector<std::string> order;
    for (const auto& group : (*s.junk)->groups)
        order.push_back(group.id());
    EXPECT_EQ(order, (std::vector<std::string>{"user-caches", "system-caches", "rotated-logs", "deleted-users"}));
}

TEST_F(SystemJunkTest, WithoutAnEnabledHelperOrWithAFailingOneOnlyTheUsersJunkIsPublished) {
    AppStore& off = start("disabled", HelperStatus::notRegistered);
    ASSERT_TRUE(scanned(off));
    EXPECT_TRUE(bus.helper.calls.empty());
    ASSERT_TRUE(*off.junk);
    EXPECT_EQ((*off.junk)->items().size(), 1u);
    EXPECT_EQ(*off.localSnapshots, kNames);

    store.reset();
    bus.helper.errorName = QStringLiteral("org.freedesktop.DBus.Error.AccessDenied");
    AppStore& failing = start("enabled", HelperStatus::enabled);
    ASSERT_TRUE(scanned(failing));
    EXPECT_EQ((*failing.junk)->items().size(), 1u);
    ASSERT_TRUE(failing.banner->has_value());
    EXPECT_TRUE((**failing.banner).starts_with("System items were not included: ")) << **failing.banner;
    EXPECT_FALSE(*failing.bannerTransient);
}

// snapper lets only root list snapshots on a default set-up: with the helper on, the helper lists them. A helper that
// cannot (an older one, or an answer that is not names) leaves it to the user's own listing, as without the helper.
TEST_F(SystemJunkTest, WithTheHelperOnTheHelperListsTheSnapshots) {
    const struct {
        const char* name;
        bool userRefused;
        std::optional<std::string> helperAnswer; // none: the names of snapper's listing
        std::vector<std::string> shown;
        size_t userListings;
    } cases[] = {
        {"userRefused", true, std::nullopt, kNames, 0},
        {"userAllowed", false, std::nullopt, kNames, 0},
        {"helperListsNone", false, "[]", {}, 0},
        {"helperAnswerUnreadable", false, "No permissions.", kNames, 1},
        {"bothFail", true, "", {}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        userListingRefused = c.userRefused;
        helperListing = c.helperAnswer;
        {
            std::lock_guard lock(runsMutex);
            runs.clear();
        }
        bus.helper.calls.clear();
        store.reset();
        AppStore& s = start("enabled", HelperStatus::enabled);
        ASSERT_TRUE(scanned(s));
        EXPECT_EQ(*s.localSnapshots, c.shown);
        EXPECT_EQ(helperCalls("ListLocalSnapshots").size(), 1u);
        EXPECT_EQ(runsSoFar().size(), c.userListings);
        EXPECT_EQ((*s.junk)->items().size(), 4u); // the user's cache and the three system items
    }

    // Without the helper the user's own listing is all there is.
    store.reset();
    userListingRefused = true;
    bus.helper.calls.clear();
    AppStore& off = start("disabled", HelperStatus::notRegistered);
    ASSERT_TRUE(scanned(off));
    EXPECT_TRUE(off.localSnapshots->empty());
    EXPECT_TRUE(bus.helper.calls.empty());
}

// After deleting through the helper, the snapshots are listed again by the helper too.
TEST_F(SystemJunkTest, AfterADeletionThroughTheHelperTheHelperListsAgain) {
    userListingRefused = true;
    listingAfter = "number,date\n0,\n7,2026-12-03 08:00:05\n";
    AppStore& s = start("enabled", HelperStatus::enabled);
    std::optional<std::vector<std::string>> relisted;
    deleteLocalSnapshots(s, {kNames[0], kNames[1]}, [&](std::vector<std::string> n) { relisted = std::move(n); });
    ASSERT_TRUE(waitUntil([&] { return relisted.has_value(); }));
    EXPECT_EQ(helperCalls("DeleteLocalSnapshots").size(), 2u);
    EXPECT_EQ(*relisted, std::vector<std::string>{"2026-12-03-080005"});
    EXPECT_EQ(*s.localSnapshots, *relisted);
    EXPECT_EQ(helperCalls("ListLocalSnapshots").size(), 1u);
    EXPECT_TRUE(runsSoFar().empty());
    // The line comes once the free space after the run is read, on the volume worker.
    EXPECT_TRUE(waitUntil([&] { return s.banner->value_or("") == "Confirmed deletion of 2 local snapshots."; }))
        << s.banner->value_or("");
}

// A helper scan that stopped at its time limit still lists what it found, and the store says the system items are
// partial, as a scan the user stopped says so.
TEST_F(SystemJunkTest, ASystemScanStoppedAtItsLimitIsPublishedAsPartial) {
    scanReply = corvand::encode(corvand::SystemScanReply{{kCache}, true});
    AppStore& s = start("enabled", HelperStatus::enabled);
    ASSERT_TRUE(scanned(s));
    EXPECT_NE(item(s, kCache.path), nullptr);
    EXPECT_EQ(item(s, kRotated.path), nullptr);
    EXPECT_TRUE(s.junkSelection->contains(kCache.path));
    ASSERT_TRUE(s.banner->has_value());
    EXPECT_EQ(**s.banner, "The system helper stopped its scan at its time limit. System items are partial.");
    EXPECT_FALSE(*s.bannerTransient);
    EXPECT_FALSE(s.helperConnectionIssue->has_value());

    // A scan that finished says nothing of the kind.
    scanReply.reset();
    s.banner.set(std::nullopt);
    ASSERT_TRUE(scanned(s));
    EXPECT_NE(item(s, kRotated.path), nullptr);
    EXPECT_FALSE(s.banner->has_value()) << **s.banner;
}

TEST_F(SystemJunkTest, AScanStoppedWhileTheHelperAnswersPublishesNothingButKeepsTheSnapshotList) {
    bus.helper.delay = 400ms;
    AppStore& s = start("enabled", HelperStatus::enabled);
    s.scanJunk();
    ASSERT_TRUE(waitUntil([&] { return !s.localSnapshots->empty(); }));
    s.stopJunkScan();
    spin(800ms);
    EXPECT_FALSE(*s.junk);
    EXPECT_TRUE(s.junkSelection->empty());
    EXPECT_EQ(*s.localSnapshots, kNames);
}

// ---- Cleaning

TEST_F(SystemJunkTest, SystemItemsAreCleanedThroughTheHelperAfterTheUsersItems) {
    AppStore& s = start("enabled", HelperStatus::enabled);
    ASSERT_TRUE(scanned(s));
    s.toggleJunk(*item(s, kArchive.path)); // the archive the fake helper refuses
    const int64_t userBytes = item(s, (home / ".cache/org.plain").string())->bytes;
    ASSERT_TRUE(cleaned(s));

    // One alert: caches, logs and system items in one line, the archive in its own, and permanent deletion warns.
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], "Clean " + corvand::formatBytes(userBytes + 80'000 + 7'000 + 4'000) + "?|\u2022 " +
                             corvand::formatBytes(userBytes + 80'000 + 7'000) +
                             " of caches, logs and developer files will be removed. Apps recreate them as needed.\n"
                             "\u2022 1 deleted user archive (" +
                             corvand::formatBytes(4'000) +
                             ") will be permanently deleted. The files of those accounts can\u2019t be recovered.\n\n"
                             "Quit apps you\u2019re cleaning first for the best result.");
    // One call for all three items, path, device and inode only, after the user's item is gone.
    const std::vector<QString> removals = helperCalls("RemoveSystemJunk");
    ASSERT_EQ(removals.size(), 1u);
    EXPECT_FALSE(fs::exists(home / ".cache/org.plain"));
    EXPECT_EQ(fileNames(folder / "support", "system-").size(), 1u);
    EXPECT_EQ(fileNames(folder / "support", "junk-").size(), 1u);
    // Cleaned items leave the report; the refused one stays listed and selected.
    EXPECT_EQ(item(s, kCache.path), nullptr);
    EXPECT_EQ(item(s, kRotated.path), nullptr);
    ASSERT_NE(item(s, kArchive.path), nullptr);
    EXPECT_EQ(*s.junkSelection, (std::set<std::string>{kArchive.path}));
    // The helper's measured bytes count as freed, beside the user's.
    const std::string line = **s.banner;
    EXPECT_TRUE(line.starts_with("Freed ")) << line;
    EXPECT_NE(line.find(" 1 cleanup problems: keep: It changed since it was found."), std::string::npos) << line;
    EXPECT_FALSE(*s.bannerTransient);
    EXPECT_TRUE(s.lastCleanup->has_value());
}

TEST_F(SystemJunkTest, AfterARecoveryRecordFailureNoSystemItemIsSent) {
    // The user's run writes its record first, then fails on the first update after a change.
    auto writes = std::make_shared<int>(0);
    removalJournalWriter = [writes](std::string_view path, const std::string& text) {
        if (++*writes > 1)
            throw std::runtime_error("disk full");
        std::ofstream(std::string(path)) << text;
    };
    AppStore& s = start("enabled", HelperStatus::enabled);
    ASSERT_TRUE(scanned(s));
    ASSERT_TRUE(cleaned(s));
    EXPECT_TRUE(helperCalls("RemoveSystemJunk").empty());
    EXPECT_TRUE(fileNames(folder / "support", "system-").empty());
    const std::string line = **s.banner;
    EXPECT_NE(line.find("vendor-app: not attempted after a recovery-record failure"), std::string::npos) << line;
    EXPECT_NE(line.find("syslog.2.gz: not attempted after a recovery-record failure"), std::string::npos) << line;
    EXPECT_NE(item(s, kCache.path), nullptr);
    EXPECT_TRUE(s.junkSelection->contains(kCache.path));
}

// ---- Deleting local snapshots without the helper

class AdministratorSnapshotTest : public SystemJunkTest {
protected:
    std::optional<std::vector<std::string>> remove(AppStore& s, std::vector<std::string> names) {
        std::optional<std::vector<std::string>> relisted;
        deleteLocalSnapshots(s, std::move(names), [&](std::vector<std::string> n) { relisted = std::move(n); });
        waitUntil([&] { return !s.cleanupBusy(); });
        spin(50ms);
        return relisted;
    }
    std::vector<std::vector<std::string>> deletions() {
        std::vector<std::vector<std::string>> found;
        for (const auto& argv : runsSoFar())
            if (argv.front() == "/usr/bin/pkexec")
                found.push_back(argv);
        return found;
    }
    // The "action-" journals, each read as text.
    std::vector<std::string> journals() const {
        std::vector<std::string> texts;
        for (const std::string& path : fileNames(folder / "support", "action-"))
            texts.push_back(readText(path));
        return texts;
    }
};

TEST_F(AdministratorSnapshotTest, OnePkexecRunDeletesTheBatchEachNameInItsOwnJournal) {
    AppStore& s = start("disabled", HelperStatus::notRegistered);
    listingAfter = "number,date\n0,\n9,2026-12-04 08:00:05\n";
    const std::optional<std::vector<std::string>> relisted = remove(s, kNames);
    EXPECT_EQ(relisted, std::vector<std::string>{"2026-12-04-080005"});
    EXPECT_EQ(*s.localSnapshots, *relisted);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_TRUE(alerts[0].starts_with("Delete 3 local snapshots?|")) << alerts[0];
    EXPECT_TRUE(alerts[0].ends_with("\n\nThe system will ask for an administrator password.")) << alerts[0];
    EXPECT_EQ(deletions(), (std::vector<std::vector<std::string>>{
                               {"/usr/bin/pkexec", "/usr/bin/snapper", "delete", "--", "3", "5", "6", "7"}}));
    EXPECT_TRUE(bus.helper.calls.empty());
    const std::vector<std::string> records = journals();
    ASSERT_EQ(records.size(), 3u);
    for (const std::string& name : kNames)
        EXPECT_EQ(std::count_if(records.begin(), records.end(),
                                [&](const std::string& r) {
                                    return r.find("Deletion command confirmed for " + name) != std::string::npos;
                                }),
                  1)
            << name;
    EXPECT_EQ(**s.banner, "Confirmed deletion of 3 local snapshots. Free space grew by " +
                              corvand::formatBytes(3'000'000) + " meanwhile.");
    EXPECT_TRUE(*s.bannerTransient);
}

TEST_F(AdministratorSnapshotTest, AFailureStopsTheRunWhereItHappened) {
    const struct {
        const char* name;
        std::string listing;
        Child::Kind kind; // how the administrator's run ended (it prints nothing)
        int status;
        std::vector<std::string> command; // empty: pkexec never runs
        size_t journals;
        std::string line;
    } cases[] = {
        {"secondNotListed",
         "number,date\n3,2026-12-01 08:00:05\n7,2026-12-03 08:00:05\n",
         Child::Kind::exited,
         0,
         {"/usr/bin/pkexec", "/usr/bin/snapper", "delete", "--", "3"},
         1,
         "Confirmed deletion of 1 local snapshot. Free space grew by " + corvand::formatBytes(3'000'000) +
             " meanwhile. There is no local snapshot of this date."},
        {"promptDismissed",
         kListing,
         Child::Kind::exited,
         126,
         {"/usr/bin/pkexec", "/usr/bin/snapper", "delete", "--", "3", "5", "6", "7"},
         3,
         "Confirmed deletion of 0 local snapshots. The administrator authentication was cancelled."},
        {"nothingListed",
         "",
         Child::Kind::exited,
         0,
         {},
         0,
         "Confirmed deletion of 0 local snapshots. There is no local snapshot of this date."},
    };
    AppStore& s = start("disabled", HelperStatus::notRegistered);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard lock(runsMutex);
            listing = c.listing;
            deletion = Child{c.kind, c.status, {}};
            runs.clear();
        }
        const size_t journalsBefore = journals().size();
        remove(s, kNames);
        const auto sent = deletions();
        if (c.command.empty())
            EXPECT_TRUE(sent.empty());
        else
            EXPECT_EQ(sent, std::vector<std::vector<std::string>>{c.command});
        EXPECT_EQ(journals().size() - journalsBefore, c.journals);
        EXPECT_EQ(**s.banner, c.line);
        EXPECT_FALSE(*s.bannerTransient);
    }
}

TEST_F(AdministratorSnapshotTest, WithoutARecordNothingIsDeleted) {
    AppStore& s = start("disabled", HelperStatus::notRegistered);
    // The support folder becomes a file: no journal can be written in it.
    fs::rename(folder / "support", folder / "support-away");
    std::ofstream(folder / "support") << "not a folder";
    remove(s, kNames);
    EXPECT_TRUE(deletions().empty());
    EXPECT_EQ(**s.banner, "Confirmed deletion of 0 local snapshots. Delete local snapshot did not start because its "
                          "recovery record could not be saved.");
    EXPECT_FALSE(*s.bannerTransient);
}

TEST_F(AdministratorSnapshotTest, AnInvalidNameRunsNothingAtAll) {
    AppStore& s = start("disabled", HelperStatus::notRegistered);
    for (const std::vector<std::string>& names :
         {std::vector<std::string>{kNames[0], "2026-12-02-08000"}, {"--all"}, {kNames[0] + "\n"}, {}}) {
        EXPECT_FALSE(remove(s, names).has_value());
        EXPECT_TRUE(runsSoFar().empty());
        EXPECT_TRUE(alerts.empty());
        EXPECT_FALSE(s.cleanupBusy());
    }
}

} // namespace
