// The store's startup items over a temporary home and system root, a fake user manager on a private bus, a fake root
// helper for the items of all users, and injected running applications. Nothing here reaches the real session.

#include <map>

#include <sys/stat.h>

#include <QMessageBox>
#include <QThreadPool>
#include <QTest>
#include <QUrl>

#include "FakeHelperBus.h"
#include "FakeUserManager.h"
#include "helperclient/HelperRegistration.h"
#include "protocol/WireRecords.h"
#include "viewmodel/AppStoreHelper.h"
#include "viewmodel/UserUnits.h"
#include "viewmodel/tests/StoreFixture.h"

using namespace vellumin;
using namespace vellumin::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Scope = corvand::StartupItem::Scope;

namespace {

// Missing parent folders are made first, and an existing file is replaced whole, so a test can
// call this again to edit a file. The stream is a temporary that closes at the end of its
// statement, so the text is already in the file when the store reads it.
void put(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// Every path the store sees lies below `folder`, and the outside world is replaced by fakes:
// `users` for the user manager, the alert presenter for the user and the launcher for programs. A
// test arranges files and fakes, calls `loaded()` or `makeStore()`, acts through `remove()`, and
// then reads the traces: manager calls, journals, the Trash, alerts and the banner.
class StartupStoreTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        // The skip returns from this function alone, with `home`, `units` and `autostart` still
        // empty. A derived fixture has to ask `IsSkipped()` before it builds on them.
        if (!users.ready()) GTEST_SKIP() << "no dbus-daemon to run a private bus";
        // The Trash then lies at `data/Trash`, where `trashed()` and `putBack()` look. The
        // variable belongs to the whole process, so TearDown has to take it away again.
        setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
        home = folder / "home";
        units = home / ".config/systemd/user";
        autostart = home / ".config/autostart";
        // The ordinary case: a unit file, a link in `default.target.wants` that enables it, and an
        // entry in the manager's listing below. The link gives `runAtLoad` and the listing gives
        // `loaded`, and tests change one without the other.
        put(units / "sync.service", "[Service]\nExecStart=/bin/true --sync\n");
        fs::create_directories(units / "default.target.wants");
        fs::create_symlink(units / "sync.service", units / "default.target.wants/sync.service");
        // A unit linked to /dev/null is what systemd calls masked: it can't be started by any
        // means until the link goes.
        fs::create_symlink("/dev/null", units / "masked.service");
        // The program does not exist, which makes this the broken item with an alert title of its
        // own.
        put(units / "broken.service", "[Service]\nExecStart=/nonexistent/vellumin/run\n");
        // The name holds a shell command. If it were ever handed to a shell, a file called `pwned`
        // would appear in the working directory, and a test looks for it.
        put(units / "x;$(touch pwned).service", "[Service]\nExecStart=/bin/true\n");
        // Opening a FIFO for reading waits until someone opens it for writing, and nobody does
        // here. A load that opened it like a unit file would hang.
        ASSERT_EQ(::mkfifo((units / "fifo.service").c_str(), 0600), 0);
        // The entry is turned off by `Hidden=true`. Its own name carries markup and differs from
        // the name in `apps`, so a test can tell which of the two became the owner.
        put(autostart / "org.example.Chat.desktop", "[Desktop Entry]\nName=<b>Chat</b>\nExec=/bin/true\nHidden=true\n");
        put(folder / "root/etc/xdg/autostart/panel.desktop", "[Desktop Entry]\nExec=/bin/true\n");
        put(folder / "root/etc/systemd/system/daemon.service", "[Service]\nExecStart=/bin/true\n");
        put(folder / "apps/org.example.Chat.desktop", "[Desktop Entry]\nName=Example Chat\n");
        // `unrelated.service` is loaded but has no file in the folders above, so the listing alone
        // must not create an item. The masked and broken units are left out, which makes them not
        // loaded.
        users.manager.units = {runningUnit("sync.service"), runningUnit("x;$(touch pwned).service"),
                               runningUnit("unrelated.service")};
        // The case differs from the desktop file's `org.example.Chat`, while `knownAppNames()` is
        // expected to answer under the file's spelling.
        runningApplications = {"org.example.chat"};
        // The alert is answered within the call, before the presenter returns. Its texts are
        // copied before it is deleted, title first and then a line break, so tests cut at the
        // first line break to get the title. `answer` is read at that moment and can change
        // between two removals.
        alertPresenter = [this](QMessageBox* alert, std::function<void(int)> done) {
            alerts.push_back(alert->text().toStdString() + "\n" + alert->informativeText().toStdString());
            delete alert;
            done(answer);
        };
        // A test that needs further options copies this function, assigns a new one that calls the
        // copy first, and only then makes the store. Dropping the copied call would lose the fakes
        // set here.
        configure = [this](AppStore::Options& options) {
            options.startup.userManager = users.client();
            options.startup.applicationFolders = std::vector<std::string>{(folder / "apps").string()};
            options.startup.systemRoot = (folder / "root").string();
            // The command is recorded and reported as started, so no settings program opens on the
            // machine that runs the tests.
            options.startup.launch = [this](const std::vector<std::string>& command) {
                launched.push_back(command);
                return true;
            };
        };
    }
    void TearDown() override {
        StoreTest::TearDown();
        unsetenv("XDG_DATA_HOME");
    }

    // Makes the store on first use and afterwards reloads the same one. The list is an empty
    // optional until a first load ends, hence the second condition; on a reload it already has a
    // value and the busy flag alone decides.
    AppStore& loaded() {
        AppStore& s = store ? *store : makeStore();
        s.loadStartupItems();
        EXPECT_TRUE(waitUntil([&] { return !*s.startupBusy && s.startupItems->has_value(); }));
        return s;
    }
    // Returns a copy, so it can be passed to a removal that changes the list. The first item with
    // the label wins, so tests with two items of one label search by path or scope instead. A
    // missing label fails the test without stopping it and gives an empty item.
    corvand::StartupItem item(const std::string& label) const {
        for (const auto& i : store->startupItems->value_or(std::vector<corvand::StartupItem>{}))
            if (i.label == label) return i;
        ADD_FAILURE() << "no item " << label;
        return {};
    }
    // Unlike `item()`, a missing label is a plain answer here, so tests can ask for absence.
    // Before the first load nothing counts as listed.
    bool listed(const std::string& label) const {
        for (const auto& i : store->startupItems->value_or(std::vector<corvand::StartupItem>{}))
            if (i.label == label) return true;
        return false;
    }
    // The journals by name, wherever they are: the store archives finished ones into "Cleanup History" on a worker,
    // so a walk during that move can meet one journal in both places.
    std::vector<fs::path> journals(const std::string& prefix) const {
        // Let a move under way finish first, so that a journal read afterwards is read where it stays.
        QThreadPool::globalInstance()->waitForDone(static_cast<int>(std::chrono::milliseconds(kHangLimit).count()));
        std::map<std::string, fs::path> found;
        // The walk would throw on a missing folder, and a store that has written nothing may not
        // have made one.
        if (fs::exists(folder / "support"))
            for (const auto& entry : fs::recursive_directory_iterator(folder / "support"))
                if (entry.path().filename().string().starts_with(prefix))
                    found.emplace(entry.path().filename().string(), entry.path());
        std::vector<fs::path> paths;
        for (auto& [name, path] : found) paths.push_back(path);
        return paths;
    }
    // Loads call ListUnits, and how many loads run is not what the removal tests are about. What
    // remains are the calls that act on a unit, in order, gathered since the start of the test or
    // the last `calls.clear()`.
    std::vector<QString> changes() const {
        std::vector<QString> c;
        for (const QString& call : users.manager.calls)
            if (call != "ListUnits") c.push_back(call);
        return c;
    }
    // Removes `label` and waits until the action token is back.
    void remove(const std::string& label) {
        // The item is looked up as the list stands now, so a test that changes the file after
        // loading hands over the outdated reading. A removal refused at once takes no token, and
        // the wait then ends immediately.
        store->removeStartupItem(item(label));
        ASSERT_TRUE(waitUntil([&] { return !store->cleanupBusy(); }));
    }
    bool trashed(const std::string& name) const { return fs::exists(folder / "data/Trash/files" / name); }
    // Moves `name` out of the Trash to the place its .trashinfo names, and drops the record.
    bool putBack(const std::string& name) const {
        const fs::path info = folder / "data/Trash/info" / (name + ".trashinfo");
        std::ifstream in(info);
        std::string line, original;
        // The record keeps the path percent-encoded, so `Path=/h/a%20b` gives `/h/a b` once the
        // five characters of the key are cut off. A missing record leaves `original` empty.
        while (std::getline(in, line))
            if (line.starts_with("Path=")) original = QUrl::fromPercentEncoding(QByteArray::fromStdString(line.substr(5))).toStdString();
        // A rename would silently replace a file already at the old place, so that case is refused
        // and the Trash stays as it is.
        if (original.empty() || fs::exists(original)) return false;
        fs::rename(folder / "data/Trash/files" / name, original);
        // True only if the record was there to be deleted, so the result covers both halves of the
        // move.
        return fs::remove(info);
    }
    std::string bannerText() const { return store->banner->value_or(""); }

    UserManagerBus users;
    fs::path home, units, autostart;
    std::vector<std::string> alerts;
    int answer = DialogResponse::firstButton;
    std::vector<std::vector<std::string>> launched;
};

} // namespace

TEST_F(StartupStoreTest, LoadsEveryPlaceWithLoadedUnitsAndOwners) {
    AppStore& s = loaded();
    std::map<std::string, std::pair<Scope, std::optional<bool>>> seen;
    for (const auto& i : **s.startupItems) seen[i.label] = {i.scope, i.loaded};
    // `loaded` has three answers. A user unit is true or false by the manager's listing:
    // `sync.service` is in it, `masked.service` is not. Desktop entries and system units have no
    // answer from the user manager and stay empty, which is different from false.
    const std::map<std::string, std::pair<Scope, std::optional<bool>>> expected = {
        {"sync.service", {Scope::user, true}},
        {"masked.service", {Scope::user, false}},
        {"broken.service", {Scope::user, false}},
        {"x;$(touch pwned).service", {Scope::user, true}},
        {"org.example.Chat", {Scope::user, std::nullopt}},
        {"panel", {Scope::allUsers, std::nullopt}},
        {"daemon.service", {Scope::system, std::nullopt}},
    };
    EXPECT_EQ(seen, expected); // the FIFO named like a unit is left out, and never blocks the load
    EXPECT_EQ(s.startupItems->value().front().label, "broken.service");
    // The name comes from the application's desktop file in `apps`, not from the `<b>Chat</b>`
    // that the autostart entry gives itself.
    EXPECT_EQ(item("org.example.Chat").owner, "Example Chat");
    EXPECT_TRUE(item("org.example.Chat").disabled);
    EXPECT_TRUE(item("masked.service").disabled);
    const std::map<std::string, std::string> names = {{"org.example.Chat", "Example Chat"}};
    EXPECT_EQ(s.knownAppNames(), names);

    // The inventory adds its applications; a running application's own name wins; an empty identifier adds nothing.
    corvand::AppInventory inventory;
    // Three applications go in and one name is gained: Chat keeps the name it had, Notes is new,
    // and the one without an identifier has no key to be found under.
    for (auto [id, name] : {std::pair{"org.example.Chat", "Chat (inventory)"}, {"org.example.Notes", "Notes"},
                            {"", "Loose AppImage"}}) {
        corvand::InstalledApplication app;
        app.bundleID = id;
        app.name = name;
        inventory.apps.push_back(app);
    }
    s.inventory.set(inventory);
    const std::map<std::string, std::string> withInventory = {{"org.example.Chat", "Example Chat"},
                                                              {"org.example.Notes", "Notes"}};
    EXPECT_EQ(s.knownAppNames(), withInventory);
}

TEST_F(StartupStoreTest, OneLoadAtATimeAndAnOvertakenLoadReadsAgain) {
    AppStore& s = makeStore();
    // Holds the first listing back long enough for the second request to arrive while the first
    // load is still busy. One manager call at the end shows the second was dropped, not queued.
    users.manager.listDelay = 300ms;
    s.loadStartupItems();
    s.loadStartupItems(); // ignored: one runs
    EXPECT_TRUE(*s.startupBusy);
    ASSERT_TRUE(waitUntil([&] { return !*s.startupBusy; }));
    EXPECT_EQ(users.manager.calls.size(), 1u);

    // A removal that ends while a load runs: that load's reading is dropped and the list is read again.
    users.manager.holdLists = true; // the load's listing answers only once the removal has ended
    s.loadStartupItems();
    remove("broken.service");
    // The removal ended while the load was still waiting for its listing, so the item left the
    // list through the removal itself and not through a new reading.
    EXPECT_TRUE(*s.startupBusy);
    EXPECT_TRUE(trashed("broken.service"));
    EXPECT_FALSE(listed("broken.service"));
    // The hold has to go before the held answer is released, or the listing of the repeated load
    // would be held too and the wait below would run out.
    users.manager.holdLists = false;
    users.manager.releaseLists();
    // The third call is the proof of the second reading: one from the first load, one from the
    // load that was overtaken, one from its repeat. The removal adds none, because
    // `broken.service` is not loaded and needs no stop.
    ASSERT_TRUE(waitUntil([&] { return users.manager.calls.size() == 3u && !*s.startupBusy; }));
    EXPECT_FALSE(listed("broken.service"));
    EXPECT_TRUE(listed("sync.service"));
}

TEST_F(StartupStoreTest, SwitchingToTheWorkspaceLoadsOnlyTheFirstTime) {
    AppStore& s = makeStore();
    s.navigate(Workspace::startup);
    ASSERT_TRUE(waitUntil([&] { return s.startupItems->has_value() && !*s.startupBusy; }));
    s.navigate(Workspace::overview);
    s.navigate(Workspace::startup);
    // Gives a load started by mistake time to reach the manager. Without the pause the count could
    // be checked before such a call arrived.
    QTest::qWait(50);
    EXPECT_EQ(users.manager.calls.size(), 1u);
}

// The alert promises that putting the file back restores the item: the unit is stopped, not disabled, and its
// enablement link stays (dangling, which the manager passes over) until the file comes back from the Trash.
TEST_F(StartupStoreTest, ALoadedUnitIsStoppedAfterItsJournalThenTrashedAndAPutBackRestoresIt) {
    loaded();
    EXPECT_TRUE(item("sync.service").runAtLoad);
    remove("sync.service");
    // One call, and it is a stop. A disable call would take the enablement link away, and putting
    // the file back would then no longer restore the start at login.
    const std::vector<QString> expected = {"StopUnit sync.service replace"};
    EXPECT_EQ(changes(), expected);
    EXPECT_TRUE(trashed("sync.service"));
    EXPECT_FALSE(fs::exists(units / "sync.service"));
    // `is_symlink` looks at the link itself. `exists` would follow it to the file that has just
    // gone and answer false.
    EXPECT_TRUE(fs::is_symlink(units / "default.target.wants/sync.service"));
    EXPECT_FALSE(listed("sync.service"));
    EXPECT_EQ(bannerText(), "sync.service removed from startup.");
    EXPECT_TRUE(*store->bannerTransient);
    // Stopping and moving are recorded separately: the `action-` journal holds the stop, the
    // `startup-` journal belongs to the removal of the file. An item that is not loaded gets only
    // the second.
    ASSERT_EQ(journals("startup-").size(), 1u);
    ASSERT_EQ(journals("action-").size(), 1u);
    std::ifstream in(journals("action-").front());
    const std::string action((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(action.find("Stop startup item"), std::string::npos);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].substr(0, alerts[0].find('\n')), "Remove “sync.service” from startup?");
    EXPECT_NE(alerts[0].find("Features of its app"), std::string::npos);
    EXPECT_NE(alerts[0].find("put it back to restore it."), std::string::npos);

    // Put back as the desktop's Trash does: the file goes to the place its record names.
    EXPECT_TRUE(putBack("sync.service"));
    loaded();
    ASSERT_TRUE(listed("sync.service"));
    // Nothing enabled the unit again: the link that stayed behind simply has a target once more.
    EXPECT_TRUE(item("sync.service").runAtLoad);
}

// A unit of one name in both config homes runs from one file, which the user manager names (its FragmentPath).
// Removing the stale copy stops nothing and promises nothing that will not happen; removing the file it runs from
// stops it and says the other copy starts at the next login.
TEST_F(StartupStoreTest, AUnitInTwoConfigFoldersIsStoppedOnlyWhenItsOwnFileGoes) {
    const fs::path configured = folder / "cfg/systemd/user";
    put(configured / "sync.service", "[Service]\nExecStart=/bin/true --newer\n");
    // The copy is needed because the new function replaces `configure`; calling the member from
    // inside it would call itself without end.
    const auto base = configure;
    configure = [this, base](AppStore::Options& options) {
        base(options);
        // The table asks this function instead of the process environment. The data folder repeats
        // the value set in SetUp, so that the Trash stays where the helpers look; other variables
        // count as unset.
        options.places = corvand::PlaceTable::forHome(
            home.string(),
            [this](const char* name) -> std::optional<std::string> {
                if (std::string(name) == "XDG_CONFIG_HOME") return (folder / "cfg").string();
                if (std::string(name) == "XDG_DATA_HOME") return (folder / "data").string();
                return std::nullopt;
            },
            (folder / "root").string());
    };
    users.manager.fragments = {{"sync.service", QString::fromStdString((configured / "sync.service").string())}};
    loaded();
    // Both copies carry the label `sync.service`, so `item()` would return whichever comes first.
    // The path tells them apart.
    auto copyAt = [&](const fs::path& path) {
        for (const auto& i : **store->startupItems)
            if (i.path == path.string()) return i;
        ADD_FAILURE() << "no item at " << path;
        return corvand::StartupItem{};
    };
    const corvand::StartupItem stale = copyAt(units / "sync.service");
    // `runsFrom` names another file and is set on the copy that systemd passes over. For the file
    // the unit really runs from it is empty, as checked further down.
    ASSERT_EQ(stale.runsFrom, (configured / "sync.service").string());
    store->removeStartupItem(stale);
    ASSERT_TRUE(waitUntil([&] { return !store->cleanupBusy(); }));
    EXPECT_TRUE(changes().empty()); // nothing stopped: the unit runs from the other file
    EXPECT_FALSE(fs::exists(units / "sync.service"));
    EXPECT_TRUE(fs::exists(configured / "sync.service"));
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], "Remove “sync.service” from startup?\nsystemd runs it from " +
                             (configured / "sync.service").string() +
                             ", not from this file, so it keeps running and still starts at login. This file moves to "
                             "the Trash; put it back to restore it.");
    EXPECT_EQ(bannerText(), "This copy of sync.service moved to the Trash. systemd still runs it from " +
                                (configured / "sync.service").string() + ".");

    // The file it runs from, with a copy still in the other folder: stopped, and the alert names the copy that
    // starts at the next login.
    EXPECT_TRUE(putBack("sync.service"));
    loaded();
    alerts.clear();
    const corvand::StartupItem running = copyAt(configured / "sync.service");
    EXPECT_FALSE(running.runsFrom);
    store->removeStartupItem(running);
    ASSERT_TRUE(waitUntil([&] { return !store->cleanupBusy(); }));
    // The whole list is one stop, which also confirms that removing the stale copy earlier sent
    // nothing.
    EXPECT_EQ(changes(), std::vector<QString>{"StopUnit sync.service replace"});
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], "Remove “sync.service” from startup?\nIt stops now, but at the next login systemd starts it "
                         "from " + (units / "sync.service").string() +
                             " instead. This file moves to the Trash; put it back to restore it.");
}

TEST_F(StartupStoreTest, UnitNamesReachTheManagerAsTheyAre) {
    loaded();
    remove("x;$(touch pwned).service");
    ASSERT_FALSE(changes().empty());
    EXPECT_EQ(changes().front(), "StopUnit x;$(touch pwned).service replace");
    // The path is relative to the working directory, where a shell run from this process would
    // have created the file.
    EXPECT_FALSE(fs::exists("pwned"));
    EXPECT_TRUE(trashed("x;$(touch pwned).service"));
}

TEST_F(StartupStoreTest, ItemsNotLoadedGoStraightToTheTrashAndTheLinksThatEnabledThemStay) {
    put(autostart / "plain.desktop", "[Desktop Entry]\nExec=/bin/true\n");
    put(units / "idle.service", "[Service]\nExecStart=/bin/true\n");
    fs::create_symlink(units / "idle.service", units / "default.target.wants/idle.service");
    fs::create_directories(units / "timers.target.requires");
    // A relative link is read from the folder it lies in, so `../idle.service` in
    // `timers.target.requires` means `units/idle.service`. Together with the absolute link above,
    // both forms are covered.
    fs::create_symlink("../idle.service", units / "timers.target.requires/idle.service");
    // The name begins like the removed unit but the target is another one, so a cleanup that went
    // by names would be caught here.
    fs::create_symlink(units / "sync.service", units / "timers.target.requires/idle-sync.service");
    loaded();
    EXPECT_TRUE(item("idle.service").runAtLoad);
    // The order counts: the alert titles below are checked by position, and the banner is the one
    // from the last removal.
    for (const std::string label : {"plain", "broken.service", "idle.service"}) remove(label);
    EXPECT_TRUE(changes().empty());
    EXPECT_TRUE(journals("action-").empty());
    EXPECT_EQ(journals("startup-").size(), 3u);
    EXPECT_TRUE(trashed("plain.desktop") && trashed("broken.service") && trashed("idle.service"));
    // The links that enabled the unit stay for its way back from the Trash; links to other units stay too.
    EXPECT_TRUE(fs::is_symlink(units / "default.target.wants/idle.service"));
    EXPECT_TRUE(fs::is_symlink(units / "timers.target.requires/idle.service"));
    EXPECT_TRUE(fs::is_symlink(units / "default.target.wants/sync.service"));
    EXPECT_TRUE(fs::is_symlink(units / "timers.target.requires/idle-sync.service"));
    ASSERT_EQ(alerts.size(), 3u);
    EXPECT_EQ(alerts[0].substr(0, alerts[0].find('\n')), "Remove “plain” from startup?");
    EXPECT_EQ(alerts[1].substr(0, alerts[1].find('\n')), "Remove broken item “broken.service”?");
    EXPECT_EQ(bannerText(), "idle.service removed from startup.");
}

// A mask or an entry turned off is what keeps an item off: taking it away would start that item again at login, so
// it is refused before any alert, and the item it turns off for all users is listed as off.
TEST_F(StartupStoreTest, FilesThatKeepItemsOffAreNeverRemoved) {
    // A second way to turn an entry off, beside the `Hidden=true` of the Chat entry.
    put(autostart / "tray.desktop", "[Desktop Entry]\nExec=/bin/true\nX-GNOME-Autostart-enabled=false\n");
    for (const char* name : {"org.example.Chat.desktop", "tray.desktop"})
        put(folder / "root/etc/xdg/autostart" / name, "[Desktop Entry]\nExec=/bin/true\n");
    put(folder / "root/etc/systemd/user/masked.service", "[Service]\nExecStart=/bin/true\n");
    fs::create_directories(folder / "root/etc/systemd/user/default.target.wants");
    // This link would start the unit at login for all users. Without it `runAtLoad` would be false
    // anyway, and the check on the shared copy would say nothing about the user's mask.
    fs::create_symlink(folder / "root/etc/systemd/user/masked.service",
                       folder / "root/etc/systemd/user/default.target.wants/masked.service");
    const struct {
        std::string label, file, reason;
    } cases[] = {
        {"masked.service", "masked.service",
         "It’s masked, and the mask is what keeps it from starting. Moving the mask away would let it start again."},
        {"org.example.Chat", "org.example.Chat.desktop",
         "This entry is what turns it off. Moving the entry away would let it start again."},
        {"tray", "tray.desktop", "This entry is what turns it off. Moving the entry away would let it start again."},
    };
    loaded();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        corvand::StartupItem own, shared;
        // Two items answer to each label, the user's file and the copy for all users it keeps off.
        // The scope decides which variable gets which.
        for (const auto& i : **store->startupItems)
            if (i.label == c.label) (i.scope == Scope::user ? own : shared) = i;
        EXPECT_TRUE(own.disabled);
        EXPECT_FALSE(own.runAtLoad);
        EXPECT_TRUE(shared.disabled); // the copy for all users does not start for this user
        EXPECT_FALSE(shared.runAtLoad);

        // Called directly instead of through `remove()`, so that the next line sees the state at
        // once: a refusal takes no action token, not even for a moment.
        store->removeStartupItem(own);
        EXPECT_FALSE(store->cleanupBusy());
        EXPECT_EQ(bannerText(), "Couldn’t remove " + c.label + ": " + c.reason);
        const fs::path file = (c.file.ends_with(".service") ? units : autostart) / c.file;
        EXPECT_TRUE(fs::is_symlink(file) || fs::exists(file));
        EXPECT_FALSE(trashed(c.file));
        EXPECT_TRUE(listed(c.label));
    }
    EXPECT_TRUE(alerts.empty());
    EXPECT_TRUE(journals("").empty());
    EXPECT_TRUE(changes().empty());
}

TEST_F(StartupStoreTest, FilesRemovedElsewhereLeaveTheList) {
    AppStore& s = loaded();
    ASSERT_TRUE(listed("org.example.Chat"));
    s.forgetRemoved({(autostart / "org.example.Chat.desktop").string()});
    EXPECT_FALSE(listed("org.example.Chat"));
    EXPECT_TRUE(listed("sync.service"));
    // The path given is the folder `units`, not the files in it. Items outside it, such as
    // `panel`, stay.
    s.forgetRemoved({units.string()}); // a folder takes everything below it
    EXPECT_FALSE(listed("sync.service"));
    EXPECT_FALSE(listed("masked.service"));
    EXPECT_TRUE(listed("panel"));
}

TEST_F(StartupStoreTest, RefusalsAndFailuresLeaveTheFileAndSayWhy) {
    // `arrange` sets up the failure, `changes` lists the manager calls expected in spite of it,
    // and `banner` is how the message begins. It is empty for the two cases whose banner is
    // checked in another way.
    struct Case {
        std::string name;
        std::function<void()> arrange;
        std::string banner;
        std::vector<QString> changes;
        bool kept;
    };
    const std::string label = "sync.service";
    const Case cases[] = {
        {"cancelled", [&] { answer = DialogResponse::secondButton; }, "", {}, true},
        {"edited after the scan", [&] { put(units / label, "[Service]\nExecStart=/bin/false\n"); },
         "Couldn’t remove sync.service: The startup item changed or is protected. Scan again before removing it.", {},
         true},
        {"journal not written",
         [&] {
             removalJournalWriter = [](std::string_view, const std::string&) {
                 throw std::runtime_error("The disk is full.");
             };
         },
         "Couldn’t remove sync.service: The disk is full.", {}, true},
        {"manager refuses",
         [&] { users.manager.refusal = "Access denied"; },
         "Couldn’t remove sync.service: systemd did not confirm stopping the unit (Access denied).",
         {"StopUnit sync.service replace"}, true},
        {"move fails after the stop",
         [&] {
             // The counter is shared so that copies of the writer count together. Write one really
             // happens, so the stop is recorded and sent; write two throws, so the file is not
             // moved. That leaves a stopped unit whose file is still there.
             auto writes = std::make_shared<int>(0);
             removalJournalWriter = [writes](std::string_view bytes, const std::string& path) {
                 if (++*writes == 2) throw std::runtime_error("The disk is full.");
                 std::ofstream(path) << bytes;
             };
         },
         "", {"StopUnit sync.service replace"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The store goes first, then the workers finish, and only then is `support` deleted. In
        // another order a journal still being moved could turn up in the next case's fresh folder.
        store.reset();
        // The last case's finished journal may still be moving into the cleanup history on a worker.
        QThreadPool::globalInstance()->waitForDone();
        users.manager.calls.clear();
        users.manager.refusal.clear();
        answer = DialogResponse::firstButton;
        removalJournalWriter = {};
        fs::remove_all(folder / "support");
        // Written anew because the case before may have changed the text, and the next store has
        // to start from the original.
        put(units / label, "[Service]\nExecStart=/bin/true --sync\n");
        if (c.name != "edited after the scan") c.arrange(); // the store takes its writer when it is made
        makeStore();
        loaded();
        // This edit has to come after the load: the list then holds a reading that no longer fits
        // the file, which is what the removal must notice.
        if (c.name == "edited after the scan") c.arrange();
        const auto before = store->banner->value_or("");
        remove(label);
        EXPECT_EQ(changes(), c.changes);
        EXPECT_EQ(fs::exists(units / label), c.kept);
        EXPECT_TRUE(listed(label));
        if (c.name == "cancelled") {
            // Compared with the text from before the removal instead of with nothing, because
            // loading may have left a banner of its own.
            EXPECT_EQ(store->banner->value_or(""), before);
            EXPECT_TRUE(journals("").empty());
        } else if (c.name == "move fails after the stop") {
            EXPECT_TRUE(bannerText().starts_with("Couldn’t remove sync.service: ")) << bannerText();
            EXPECT_TRUE(bannerText().ends_with("It was stopped for this session, and its file is still there."))
                << bannerText();
        } else {
            EXPECT_TRUE(bannerText().starts_with(c.banner)) << bannerText();
            // The addition about a stop belongs to the case where one was confirmed. Here the
            // manager was not asked or refused, so saying it would be false.
            EXPECT_EQ(bannerText().find("stopped for this session"), std::string::npos);
            EXPECT_FALSE(*store->bannerTransient);
        }
        if (c.name == "edited after the scan") {
            EXPECT_TRUE(journals("").empty());
        }
    }
}

TEST_F(StartupStoreTest, ItemsForAllUsersNeedTheHelper) {
    AppStore& s = loaded();
    remove("panel");
    EXPECT_EQ(bannerText(), "This item is installed for all users. Turn on system cleanup in Settings to remove it, "
                            "or manage it in Startup Applications.");
    EXPECT_TRUE(alerts.empty());
    EXPECT_TRUE(fs::exists(folder / "root/etc/xdg/autostart/panel.desktop"));
    EXPECT_TRUE(listed("panel"));
    (void)s;
}

TEST_F(StartupStoreTest, TheHelperQuarantinesItemsForAllUsers) {
    FakeHelperBus bus;
    if (!bus.ready()) GTEST_SKIP() << "no dbus-daemon to run a private bus";
    ASSERT_TRUE(bus.serveSystemd());
    ASSERT_TRUE(bus.serveHelper());
    bus.manager.states[helperUnitName()] = "enabled";
    helperEndpoint = bus.endpoint();
    AppStore& s = makeStore();
    // The helper's state arrives some time after the store is made. A removal started earlier
    // would meet the refusal for items of all users.
    ASSERT_TRUE(waitUntil([&] { return *s.helperStatus == HelperStatus::enabled; }));
    loaded();
    const std::string path = (folder / "root/etc/systemd/system/daemon.service").string();
    const std::string location = "/var/lib/Vellumin/Quarantine/1/daemon.service";
    // The fake gives this answer without touching any file. The item therefore leaves the list
    // because of the reply, although its unit file is still in place.
    bus.helper.replies[QStringLiteral("QuarantineLaunchJob")] = QString::fromStdString(corvand::encode(
        corvand::PrivilegedResult{path, corvand::PrivilegedResult::Status::quarantined, "", 40, location}));
    remove("daemon.service");
    EXPECT_EQ(bannerText(), "daemon.service is quarantined.");
    EXPECT_FALSE(listed("daemon.service"));
    // The place reported by the helper is kept, because it is what a later restore has to name.
    EXPECT_EQ(*s.quarantinedStartupItems, std::vector<std::string>{location});
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].substr(0, alerts[0].find('\n')), "Quarantine “daemon.service”?");

    bus.helper.replies[QStringLiteral("QuarantineLaunchJob")] = QString::fromStdString(corvand::encode(
        corvand::PrivilegedResult{(folder / "root/etc/xdg/autostart/panel.desktop").string(),
                                  corvand::PrivilegedResult::Status::refused, "Not a startup place.", 0, {}}));
    remove("panel");
    EXPECT_EQ(bannerText(), "Couldn’t quarantine panel: Not a startup place.");
    EXPECT_TRUE(listed("panel"));
    EXPECT_EQ(s.quarantinedStartupItems->size(), 1u);

    // Restoring brings the item back into the list (the fake helper left the file where it was).
    bus.helper.replies[QStringLiteral("RestoreLaunchJob")] = QString::fromStdString(
        corvand::encode(corvand::PrivilegedResult{path, corvand::PrivilegedResult::Status::removed, "", 40, {}}));
    restoreStartupItem(s, location);
    // The item comes back through a new load, which goes on after the token is returned, so all
    // three conditions are needed.
    ASSERT_TRUE(waitUntil([&] { return !s.cleanupBusy() && !*s.startupBusy && listed("daemon.service"); }));
    EXPECT_TRUE(s.quarantinedStartupItems->empty());

    // A masked system unit is the switch that keeps it off: quarantining the mask is refused with the reason.
    fs::remove(path);
    fs::create_symlink("/dev/null", path);
    s.loadStartupItems();
    // The old list stays in place during the load, so the wait goes on until the item shows as
    // disabled. Removing it earlier would act on the reading from before the mask.
    ASSERT_TRUE(waitUntil([&] { return !*s.startupBusy && item("daemon.service").disabled; }));
    alerts.clear();
    remove("daemon.service");
    EXPECT_EQ(bannerText(), "Couldn’t quarantine daemon.service: It’s masked, and the mask is what keeps it from "
                            "starting. Moving the mask away would let it start again.");
    EXPECT_TRUE(alerts.empty());
    EXPECT_TRUE(fs::is_symlink(path));
}

TEST_F(StartupStoreTest, StartupSettingsAreTheDesktopsOwnOrNone) {
    // Stands in for a search of the machine's programs, so the table gives the same answers
    // wherever the tests run.
    const auto installed = [](const std::string& program) { return program != "gnome-session-properties"; };
    const struct {
        std::string desktops;
        std::optional<std::vector<std::string>> command;
    } cases[] = {
        {"KDE", std::vector<std::string>{"systemsettings", "kcm_autostart"}},
        {"ubuntu:GNOME", std::nullopt}, // GNOME's program is not installed here
        {"X-Cinnamon", std::vector<std::string>{"cinnamon-settings", "startup"}},
        {"Unknown:XFCE", std::vector<std::string>{"xfce4-session-settings"}},
        {"", std::nullopt},
    };
    // The desktops are a list split by colons. `Unknown:XFCE` passes over the name it doesn't know
    // and takes the next, while `ubuntu:GNOME` ends with nothing because the GNOME program is
    // missing.
    for (const auto& c : cases) EXPECT_EQ(startupSettingsCommand(c.desktops, installed), c.command) << c.desktops;

    AppStore& s = makeStore();
    s.openLoginItemsSettings(); // the default search may or may not find one; the injected launcher records it
    configure = [this, base = configure](AppStore::Options& options) {
        base(options);
        options.startup.settingsCommand = [] { return std::optional(std::vector<std::string>{"prog", "--page"}); };
    };
    // Options are taken when a store is made, so the changed `configure` needs a new one. The
    // record is emptied as well, because what the first call launched depends on the machine.
    store.reset();
    launched.clear();
    makeStore().openLoginItemsSettings();
    EXPECT_EQ(launched, (std::vector<std::vector<std::string>>{{"prog", "--page"}}));
}

// ---- A threat's launchers

namespace {

// Adds a file taken for a threat and a loaded user unit that runs it. The tests don't load the
// startup list first, so the removal has to find the launchers itself.
class ThreatLaunchersTest : public StartupStoreTest {
protected:
    void SetUp() override {
        StartupStoreTest::SetUp();
        if (IsSkipped()) return;
        threat = (folder / "home/Downloads/miner").string();
        put(threat, "payload");
        // The argument after the path matters: the unit has to be recognised by the program it
        // runs, not by comparing the whole command with the path.
        put(units / "miner.service", "[Service]\nExecStart=" + threat + " --pool\n");
        users.manager.units.push_back(runningUnit("miner.service"));
    }
    corvand::GuardMatch match() const {
        // The stamp is read when this is called, so it fits the file as it is just before the
        // removal. The threat must exist then, as the result is dereferenced unchecked.
        return {threat, {"Miner_Marker"}, *corvand::FileStamp::read(threat), 7};
    }
    void removeThreat() {
        store->removeThreat(match());
        // Both conditions are needed: a removal may be followed by a new reading of the list, and
        // `listed()` should see its result.
        ASSERT_TRUE(waitUntil([&] { return !store->cleanupBusy() && !*store->startupBusy; }));
    }
    std::string threat;
};

} // namespace

TEST_F(ThreatLaunchersTest, TheUsersLauncherIsStoppedAfterTheJournalAndTrashedBeforeTheThreat) {
    // An entry that turns an all-users autostart of its name off is what keeps it off: it stays.
    put(autostart / "miner.desktop", "[Desktop Entry]\nExec=" + threat + "\nHidden=true\n");
    // The copy for all users runs /bin/true, so it is no launcher of the threat itself. It is here
    // because the user's entry of the same name is what keeps it off.
    put(folder / "root/etc/xdg/autostart/miner.desktop", "[Desktop Entry]\nExec=/bin/true\n");
    makeStore();
    removeThreat();
    // Only the unit is stopped. The desktop entry also names the threat, but it is turned off and
    // counts as no launcher, hence the single startup item in the banner and the alert.
    const std::vector<QString> expected = {"StopUnit miner.service replace"};
    EXPECT_EQ(changes(), expected);
    EXPECT_TRUE(trashed("miner.service"));
    EXPECT_TRUE(trashed("miner"));
    EXPECT_EQ(bannerText(), "Removed miner and 1 startup item. Empty the Trash when you’re sure.");
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_NE(alerts[0].find("• 1 startup item that launch it are stopped and removed: miner.service."),
              std::string::npos)
        << alerts[0];
    ASSERT_EQ(journals("trash-").size(), 1u);
    std::ifstream in(journals("trash-").front());
    const std::string journal((std::istreambuf_iterator<char>(in)), {});
    // One journal covers both files, and the launcher stands before the threat in it. If the work
    // broke off in between, the threat would remain without its launcher, not a launcher pointing
    // at a missing file.
    EXPECT_LT(journal.find("miner.service"), journal.find("Downloads/miner\""));
    EXPECT_FALSE(listed("miner.service"));
    EXPECT_TRUE(fs::exists(autostart / "miner.desktop"));
}

TEST_F(ThreatLaunchersTest, AJournalThatCannotBeWrittenChangesNothing) {
    // Set before the store is made, since the store takes its writer at that moment.
    removalJournalWriter = [](std::string_view, const std::string&) { throw std::runtime_error("The disk is full."); };
    makeStore();
    removeThreat();
    // The record comes before the stop, so a failed write leaves even the running unit alone.
    EXPECT_TRUE(changes().empty());
    EXPECT_TRUE(fs::exists(units / "miner.service"));
    EXPECT_TRUE(fs::exists(threat));
    EXPECT_EQ(bannerText(),
              "Some parts couldn’t be removed: File removal did not start because its record could not be saved.");
}

TEST_F(ThreatLaunchersTest, ALauncherForAllUsersNeedsTheHelperFirst) {
    put(folder / "root/etc/systemd/system/miner-all.service", "[Service]\nExecStart=" + threat + "\n");
    // A launcher that an installed package lists is the system's own and is left alone.
    put(folder / "dpkg/cron.list", "/.\n" + (folder / "root/etc/systemd/system/packaged.service").string() + "\n");
    // It runs the same program as `miner-all.service`, yet the alert below counts one item: the
    // entry in `cron.list` is what takes this one out.
    put(folder / "root/etc/systemd/system/packaged.service", "[Service]\nExecStart=" + threat + "\n");
    configure = [this, base = configure](AppStore::Options& options) {
        base(options);
        options.startup.packageLists = (folder / "dpkg").string();
    };
    // Declines the offer to turn system cleanup on, so the removal ends there.
    answer = DialogResponse::secondButton;
    makeStore();
    removeThreat();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], "Turn on system cleanup first\nThis threat starts through 1 startup item installed for all "
                         "users. Removing the file alone would leave them in place. Turn on system cleanup so Vellumin "
                         "can quarantine them too.");
    EXPECT_TRUE(changes().empty());
    EXPECT_TRUE(fs::exists(threat));
    // The user's own launcher could be removed without the helper, but it stays too: the removal
    // is given up as a whole before its first step.
    EXPECT_TRUE(fs::exists(units / "miner.service"));
    EXPECT_TRUE(journals("trash-").empty());
}
