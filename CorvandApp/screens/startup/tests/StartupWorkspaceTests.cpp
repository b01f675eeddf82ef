// The Startup Items screen: its rules as tables, and the screen over a store whose list is set directly.

#include <QAbstractButton>
#include <QCheckBox>
#include <QMessageBox>
#include <QTest>

#include <algorithm>
#include <fstream>

#include "FakeHelperBus.h"
#include "common/PlaceTable.h"
#include "helperclient/HelperRegistration.h"
#include "kit/Buttons.h"
#include "kit/Cards.h"
#include "kit/KitEnvironment.h"
#include "kit/KitText.h"
#include "protocol/WireRecords.h"
#include "startup/StartupWorkspace.h"
#include "testing/KitTexts.h"
#include "viewmodel/tests/StoreFixture.h"

using namespace vellumin;
using namespace vellumin::testing;
using corvand::StartupItem;
using Scope = StartupItem::Scope;

namespace {

// A healthy item by default; tests change only the fields they are about. `exists` has three
// states: true, false for a missing program, which makes the item broken, and nullopt for not
// known, which does not. The path is built from the label, so distinct labels give distinct rows.
StartupItem item(std::string label, Scope scope, std::optional<bool> exists = true) {
    StartupItem i;
    i.label = label;
    i.path = "/places/" + label;
    i.scope = scope;
    i.program = "/usr/bin/" + label;
    i.programExists = exists;
    i.regularFile = true;
    i.quarantinable = scope != Scope::user; // a file of a launch folder, as the store marks it
    return i;
}

} // namespace

// Runs each item through all four rules, and through the action twice, with the helper on and off.
// The user's items expect the same answer both times; the others expect no action without the
// helper.
TEST(StartupScreenRules, DetailBadgeAndAction) {
    StartupItem kept = item("sync.service", Scope::user);
    // Both flags are set to show that "kept running" replaces "starts at login" and is not added
    // to it.
    kept.keepAlive = true;
    kept.runAtLoad = true;
    StartupItem login = item("chat", Scope::allUsers);
    login.runAtLoad = true;
    // Disabled and loaded together: the badge must say disabled, while the detail line still
    // reports the start at login.
    login.disabled = true;
    login.loaded = true;
    StartupItem running = item("daemon.service", Scope::system);
    running.loaded = true;
    // The owner replaces the label as the title only; the detail line keeps "daemon.service".
    running.owner = "Daemon";
    StartupItem gone = item("old.service", Scope::user, false);
    // A disabled unit whose program is missing: the badge says broken, yet there is no removal,
    // because the check for keeping an item off comes before the one for broken.
    gone.isUnit = true;
    gone.disabled = true;
    // The same missing program without the unit and disabled flags keeps nothing off, so it gets
    // the plain "Remove".
    const StartupItem stale = item("stale.service", Scope::user, false);
    StartupItem packaged = item("cron.service", Scope::system);
    // Still quarantinable as item() made it, so the packaged flag alone must be what withholds the
    // button.
    packaged.packaged = true;
    // An unknown program state must not read as missing: no badge, and the ordinary detail line.
    const StartupItem bare = item("plain", Scope::allUsers, std::nullopt);
    // Files that keep something off: the user's own have nothing to remove, and a mask elsewhere is a link the helper
    // never moves; an entry turned off by the user's own file is still a file that can be quarantined.
    StartupItem mask = item("agent.service", Scope::user, std::nullopt);
    mask.program.reset();
    mask.isUnit = true;
    mask.disabled = true;
    StartupItem hidden = item("tray", Scope::user);
    hidden.disabled = true;
    hidden.overrides = true; // an all-users entry of its name would start without it
    // An entry turned off that overrides nothing keeps nothing off: it may go.
    StartupItem alone = item("notes", Scope::user);
    alone.disabled = true;
    StartupItem systemMask = item("cups.service", Scope::system, std::nullopt);
    systemMask.program.reset();
    systemMask.isUnit = true;
    systemMask.disabled = true;
    StartupItem overridden = item("panel", Scope::allUsers);
    overridden.disabled = true;
    overridden.offByOverride = true;

    // An absent title in the last two columns means that the row has no button.
    const struct {
        StartupItem item;
        std::string name, detail;
        startupscreen::Badge badge;
        std::optional<std::string> withHelper, withoutHelper;
    } cases[] = {
        {kept, "sync.service", "sync.service · Your account · kept running", startupscreen::Badge::none, "Remove…",
         "Remove…"},
        {login, "chat", "chat · All users · starts at login", startupscreen::Badge::disabled, "Quarantine…",
         std::nullopt},
        {running, "Daemon", "daemon.service · System service", startupscreen::Badge::running, "Quarantine…",
         std::nullopt},
        {gone, "old.service", "Missing: /usr/bin/old.service", startupscreen::Badge::broken, std::nullopt,
         std::nullopt}, // still the switch that keeps it off
        {stale, "stale.service", "Missing: /usr/bin/stale.service", startupscreen::Badge::broken, "Remove", "Remove"},
        {packaged, "cron.service", "cron.service · System service", startupscreen::Badge::none, std::nullopt,
         std::nullopt},
        {bare, "plain", "plain · All users", startupscreen::Badge::none, "Quarantine…", std::nullopt},
        {mask, "agent.service", "agent.service · Your account", startupscreen::Badge::disabled, std::nullopt,
         std::nullopt},
        {hidden, "tray", "tray · Your account", startupscreen::Badge::disabled, std::nullopt, std::nullopt},
        {alone, "notes", "notes · Your account", startupscreen::Badge::disabled, "Remove…", "Remove…"},
        {systemMask, "cups.service", "cups.service · System service", startupscreen::Badge::disabled, std::nullopt,
         std::nullopt},
        {overridden, "panel", "panel · All users", startupscreen::Badge::disabled, "Quarantine…", std::nullopt},
    };
    for (const auto& c : cases) {
        // Names the failing item, since all cases share the same checks.
        SCOPED_TRACE(c.item.label);
        EXPECT_EQ(startupscreen::displayName(c.item), c.name);
        EXPECT_EQ(startupscreen::detailLine(c.item), c.detail);
        EXPECT_EQ(startupscreen::badge(c.item), c.badge);
        const auto on = startupscreen::action(c.item, true);
        const auto off = startupscreen::action(c.item, false);
        // Compared as optionals, so a missing button, an unexpected one and a wrong title all fail
        // here.
        EXPECT_EQ(on ? std::optional(on->title) : std::nullopt, c.withHelper);
        EXPECT_EQ(off ? std::optional(off->title) : std::nullopt, c.withoutHelper);
        // Where no action is offered there is no style to check.
        if (on) {
            EXPECT_EQ(on->primary, c.item.broken());
        }
    }
}

// Three items chosen so that the counts differ with the system item hidden and shown: a starts at
// login, b is a loaded system item with a missing program, c is only broken.
TEST(StartupScreenRules, CountsAndNames) {
    StartupItem a = item("a", Scope::user);
    a.runAtLoad = true;
    StartupItem b = item("b", Scope::system, false);
    b.loaded = true;
    const StartupItem c = item("c", Scope::allUsers, false);
    const std::vector<StartupItem> all = {a, b, c};
    EXPECT_EQ(startupscreen::visibleItems(all, false).size(), 2u);
    const auto hidden = startupscreen::summarize(startupscreen::visibleItems(all, false));
    // Leaves a and c: two items, a the automatic one and c the broken one.
    EXPECT_EQ((std::array<int64_t, 3>{hidden.items, hidden.automatic, hidden.broken}), (std::array<int64_t, 3>{2, 1, 1}));
    const auto shown = startupscreen::summarize(startupscreen::visibleItems(all, true));
    // b joins and raises all three counts, being both loaded and broken: 3, 2 and 2.
    EXPECT_EQ((std::array<int64_t, 3>{shown.items, shown.automatic, shown.broken}), (std::array<int64_t, 3>{3, 2, 2}));
    EXPECT_EQ(startupscreen::brokenLabel(1), "broken item");
    // Zero takes the plural, so the label can be "broken item" only for exactly one.
    EXPECT_EQ(startupscreen::brokenLabel(0), "broken items");
    EXPECT_EQ(startupscreen::brokenLabel(2), "broken items");
    EXPECT_EQ(startupscreen::quarantinedName("/var/lib/Vellumin/Quarantine/4/agent.service"), "agent");
    // Only the part after the last dot is dropped, so a dotted name keeps its other parts.
    EXPECT_EQ(startupscreen::quarantinedName("/q/org.example.Tray.desktop"), "org.example.Tray");
    EXPECT_EQ(startupscreen::quarantinedName("/q/.hidden"), ".hidden");
}

class StartupScreenTest : public StoreTest {
protected:
    // The helpers ask for content() on every call, because a rebuild replaces the page and widgets
    // found earlier may be gone.
    std::vector<QString> texts(StartupWorkspace& screen) { return kitTexts(*screen.content()); }
    bool shows(StartupWorkspace& screen, const QString& text) { return showsText(*screen.content(), text); }
    // Finds buttons by object name and returns an empty vector when there are none, so a test can
    // check for absence as well as count.
    std::vector<QAbstractButton*> named(StartupWorkspace& screen, const QString& name) {
        std::vector<QAbstractButton*> found;
        for (QWidget* w : screen.content()->findChildren<QWidget*>())
            if (auto* b = dynamic_cast<QAbstractButton*>(w); b && b->objectName() == name) found.push_back(b);
        return found;
    }
};

// Takes one screen through its states in turn: not read, nothing to show, system services shown, a
// list during a reload, and quarantined records. Each step builds on the store as the previous one
// left it.
TEST_F(StartupScreenTest, ShowsTheStatesOfTheList) {
    AppStore& s = makeStore();
    KitEnvironment env(std::make_shared<KitAssets>(""));
    StartupWorkspace screen(s, env);
    // Changes only schedule a rebuild; flush() carries it out, so it has to stand between a change
    // and the checks on the page.
    screen.flush();
    EXPECT_TRUE(shows(screen, "Reading startup items…"));
    // Nothing has been loaded, but no load is running either, so the button is available.
    EXPECT_TRUE(named(screen, "refresh").front()->isEnabled());

    // Only system services while they are hidden: zero counts and the empty state.
    s.startupItems.set(std::vector<StartupItem>{item("daemon.service", Scope::system, false)});
    screen.flush();
    EXPECT_FALSE(shows(screen, "Reading startup items…"));
    EXPECT_TRUE(shows(screen, "No startup items"));
    // The one item is broken but hidden. The plural shows that the tile counts the filtered list,
    // which gives zero.
    EXPECT_TRUE(shows(screen, "broken items"));
    // setChecked emits toggled as a click would, so this goes through the same connection to
    // setShowSystem.
    screen.content()->findChild<QCheckBox*>("showSystem")->setChecked(true);
    screen.flush();
    EXPECT_TRUE(screen.showSystem());
    EXPECT_FALSE(shows(screen, "No startup items"));
    // Now the broken service is counted, and one takes the singular.
    EXPECT_TRUE(shows(screen, "broken item"));
    EXPECT_TRUE(shows(screen, "Missing: /usr/bin/daemon.service"));
    EXPECT_TRUE(named(screen, "action").empty()); // the helper is off

    // A name from a file is shown as it is written, never read as markup.
    StartupItem marked = item("org.example.Chat", Scope::user);
    marked.owner = "<b>Chat</b>";
    s.startupItems.set(std::vector<StartupItem>{marked});
    // Busy with a list already present: the rows stay on the page and only the refresh button is
    // disabled.
    s.startupBusy.set(true);
    screen.flush();
    EXPECT_TRUE(shows(screen, "<b>Chat</b>"));
    EXPECT_FALSE(named(screen, "refresh").front()->isEnabled());
    // Stops the test here if there is no button, because front() on an empty vector is undefined.
    // The user's item has its action although the helper is still off.
    ASSERT_EQ(named(screen, "action").size(), 1u);
    EXPECT_EQ(named(screen, "action").front()->text(), "Remove…");
    EXPECT_TRUE(shows(screen, startupscreen::kNoteWithoutHelper));

    // Quarantined records with the helper off: listed by name, Restore disabled.
    s.quarantinedStartupItems.set(std::vector<std::string>{"/var/lib/Vellumin/Quarantine/1/agent.service"});
    // The list of records is set separately from the items, and changing it alone has to bring up
    // the card.
    screen.flush();
    EXPECT_TRUE(shows(screen, "Quarantined"));
    EXPECT_TRUE(shows(screen, "agent"));
    ASSERT_EQ(named(screen, "restore").size(), 1u);
    // Shown but disabled: the record stays visible, while restoring needs the helper.
    EXPECT_FALSE(named(screen, "restore").front()->isEnabled());
}

TEST_F(StartupScreenTest, TheSettingsButtonIsThereOnlyWhenTheDesktopHasOne) {
    for (const bool known : {false, true}) {
        // The previous pass's store goes first; the options are read when makeStore() creates the
        // next one, so `configure` must be set before that call.
        store.reset();
        configure = [known](AppStore::Options& options) {
            // nullopt stands for a desktop without such a command. The command's words do not
            // matter here, as nothing runs it.
            options.startup.settingsCommand = [known]() -> std::optional<std::vector<std::string>> {
                if (!known) return std::nullopt;
                return std::vector<std::string>{"settings"};
            };
        };
        AppStore& s = makeStore();
        KitEnvironment env(std::make_shared<KitAssets>(""));
        StartupWorkspace screen(s, env);
        screen.flush();
        // The count also rules out a second button when the command is known.
        EXPECT_EQ(named(screen, "startupSettings").size(), known ? 1u : 0u);
    }
}

// Checks through real rows what the rule table checks on values, with the helper enabled so that
// its absence cannot be the reason for a missing button.
TEST_F(StartupScreenTest, AFileThatKeepsAnItemOffHasNoRemoveAndAMaskNoQuarantine) {
    AppStore& s = makeStore();
    KitEnvironment env(std::make_shared<KitAssets>(""));
    StartupWorkspace screen(s, env);
    // The control case: a user unit that is not turned off, whose button shows that the lookup
    // below can find one.
    StartupItem on = item("sync.service", Scope::user);
    on.isUnit = true;
    on.runAtLoad = true;
    StartupItem mask = item("agent.service", Scope::user, std::nullopt);
    mask.program.reset();
    mask.isUnit = true;
    mask.disabled = true;
    StartupItem hidden = item("tray", Scope::user);
    // Both flags matter: turned off, and overriding another entry. The table's "notes" is turned
    // off alone and may be removed.
    hidden.disabled = true;
    hidden.overrides = true;
    StartupItem systemMask = item("cups.service", Scope::system, std::nullopt);
    systemMask.program.reset();
    systemMask.isUnit = true;
    systemMask.disabled = true;
    s.startupItems.set(std::vector<StartupItem>{on, mask, hidden, systemMask});
    // Set together with the list and the switch before a single flush, so the page checked below
    // reflects all three.
    s.helperStatus.set(HelperStatus::enabled);
    screen.content()->findChild<QCheckBox*>("showSystem")->setChecked(true);
    screen.flush();
    // Finds the row by its path and then looks for the button inside it. The check on the row
    // keeps a missing row from passing as a row without a button.
    auto buttonOf = [&](const StartupItem& i) -> QAbstractButton* {
        auto* row = screen.content()->findChild<QWidget*>(QString::fromStdString(i.path));
        EXPECT_TRUE(row) << i.path;
        return row ? row->findChild<QAbstractButton*>("action") : nullptr;
    };
    ASSERT_TRUE(buttonOf(on));
    EXPECT_EQ(buttonOf(on)->text(), "Remove…");
    EXPECT_FALSE(buttonOf(mask));
    EXPECT_FALSE(buttonOf(hidden));
    EXPECT_FALSE(buttonOf(systemMask)); // the mask is a link the helper would refuse to move
    // A mask without an action is still listed, so the user can see it.
    EXPECT_TRUE(shows(screen, "cups.service"));
    // Building and reading the screen must not start a removal by itself.
    EXPECT_FALSE(s.cleanupBusy());
}

// The screen offers "Remove…" exactly where the rule allows the removal: the user's turned-off entry over an
// all-users entry that is a link keeps that entry off and has no button, while one over an all-users link that leads
// nowhere keeps nothing off, and its button removes it.
TEST_F(StartupScreenTest, RemoveIsOfferedOnlyWhereItSucceeds) {
    namespace fs = std::filesystem;
    // Creates the folders on the way. The temporary stream closes at the end of the statement, so
    // the text is on disk before the next step reads it.
    const auto put = [](const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
    };
    const fs::path autostart = folder / "home/.config/autostart", shared = folder / "root/etc/xdg/autostart";
    // Both user entries have the same content and are turned off; only what the all-users links
    // lead to differs, so that alone must decide about the button.
    put(autostart / "baz.desktop", "[Desktop Entry]\nExec=/bin/true\nHidden=true\n");
    put(autostart / "qux.desktop", "[Desktop Entry]\nExec=/bin/true\nHidden=true\n");
    // Written for baz only: this is the target that makes its link lead somewhere.
    put(folder / "root/opt/vendor/baz.desktop", "[Desktop Entry]\nExec=/bin/true\n");
    fs::create_directories(shared);
    // The three steps up lead from root/etc/xdg/autostart to root, so the link resolves inside the
    // test folder.
    fs::create_symlink("../../../opt/vendor/baz.desktop", shared / "baz.desktop");
    fs::create_symlink("../../../opt/vendor/qux.desktop", shared / "qux.desktop"); // leads nowhere
    configure = [this](AppStore::Options& options) {
        // Home and system root both point into the test folder, so the machine's own startup
        // entries are neither read nor changed.
        options.places = corvand::PlaceTable::forHome((folder / "home").string(), {}, (folder / "root").string());
    };
    std::vector<std::string> alerts;
    // Stands in for the dialog: keeps the text, then answers at once with the first button. The
    // text has to be read before the alert is deleted.
    alertPresenter = [&alerts](QMessageBox* alert, std::function<void(int)> done) {
        alerts.push_back(alert->text().toStdString());
        delete alert;
        done(DialogResponse::firstButton);
    };
    AppStore& s = makeStore();
    s.loadStartupItems();
    // Loading finishes later. Waiting for the value as well as for the end of the busy state makes
    // the dereference in `row` valid.
    ASSERT_TRUE(waitUntil([&] { return !*s.startupBusy && s.startupItems->has_value(); }));
    KitEnvironment env(std::make_shared<KitAssets>(""));
    StartupWorkspace screen(s, env);
    screen.resize(1000, 700);
    // The click below is sent to a real widget, so the screen needs a size and has to be shown
    // first.
    screen.show();
    screen.flush();
    // Looks up by label and scope together, because baz and qux each occur under the user's and
    // the shared folder. It returns null for an item the store did not list.
    auto row = [&](const std::string& label, Scope scope) -> QWidget* {
        for (const StartupItem& i : **s.startupItems)
            if (i.label == label && i.scope == scope)
                return screen.content()->findChild<QWidget*>(QString::fromStdString(i.path));
        return nullptr;
    };
    ASSERT_TRUE(row("baz", Scope::user));
    EXPECT_FALSE(row("baz", Scope::user)->findChild<QAbstractButton*>("action"));
    ASSERT_TRUE(row("baz", Scope::allUsers)); // read through its link, and off for this user
    EXPECT_TRUE(shows(screen, "baz · All users"));
    // The entry itself does not say it is off; the user's file of the same name does, and the line
    // must not promise a start at login.
    EXPECT_FALSE(shows(screen, "baz · All users · starts at login"));

    ASSERT_TRUE(row("qux", Scope::user));
    auto* remove = row("qux", Scope::user)->findChild<QAbstractButton*>("action");
    ASSERT_TRUE(remove);
    EXPECT_EQ(remove->text(), "Remove…");
    // A real click covers the whole path: the button's connection, the store's question and the
    // removal.
    QTest::mouseClick(remove, Qt::LeftButton);
    // The files may be checked only once the removal has ended.
    ASSERT_TRUE(waitUntil([&] { return !s.cleanupBusy(); }));
    // Comparing the whole list proves that exactly one question was asked.
    EXPECT_EQ(alerts, std::vector<std::string>{"Remove “qux” from startup?"});
    EXPECT_EQ(s.banner->value_or(""), "qux removed from startup.");
    EXPECT_FALSE(fs::exists(autostart / "qux.desktop"));
    // The neighbour that keeps an item off must outlive the removal next to it.
    EXPECT_TRUE(fs::exists(autostart / "baz.desktop"));
}

// A system unit enabled under an alias is a link in /etc/systemd/system (dbus-org.freedesktop.timesync1.service on a
// stock system) that the helper always refuses to move: the screen offers "Quarantine…" on the unit file beside it
// and nothing on the alias, by the helper's own rule, before any password is asked.
TEST_F(StartupScreenTest, QuarantineIsOfferedOnlyWhereTheHelperTakesTheFile) {
    namespace fs = std::filesystem;
    // Creates missing parent folders, then writes and closes the file within one statement.
    const auto put = [](const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
    };
    const fs::path system = folder / "root/etc/systemd/system";
    // The unit behind the alias lies outside /etc, so the alias is a link to an existing file and
    // not a broken one.
    put(folder / "root/lib/systemd/system/systemd-timesyncd.service", "[Service]\nExecStart=/bin/true\n");
    // A regular file in the same folder as the alias: the two differ in being a link or not, which
    // is what the rule turns on.
    put(system / "local-backup.service", "[Service]\nExecStart=/bin/true\n");
    // Three steps up from root/etc/systemd/system is root, so the target is the unit written
    // above.
    fs::create_symlink("../../../lib/systemd/system/systemd-timesyncd.service",
                       system / "dbus-org.freedesktop.timesync1.service");
    configure = [this](AppStore::Options& options) {
        options.places = corvand::PlaceTable::forHome((folder / "home").string(), {}, (folder / "root").string());
    };
    AppStore& s = makeStore();
    s.loadStartupItems();
    ASSERT_TRUE(waitUntil([&] { return !*s.startupBusy && s.startupItems->has_value(); }));
    // Set after the load: the items are judged without the helper's status, which enters only when
    // a row asks for its action.
    s.helperStatus.set(HelperStatus::enabled);
    KitEnvironment env(std::make_shared<KitAssets>(""));
    StartupWorkspace screen(s, env);
    screen.resize(1000, 700);
    screen.show();
    // Both units are system services and would be filtered out without this.
    screen.content()->findChild<QCheckBox*>("showSystem")->setChecked(true);
    screen.flush();
    auto row = [&](const fs::path& path) {
        return screen.content()->findChild<QWidget*>(QString::fromStdString(path.string()));
    };
    // The alias must be listed. Without this check, a missing row would be dereferenced on the
    // next line.
    ASSERT_TRUE(row(system / "dbus-org.freedesktop.timesync1.service"));
    EXPECT_FALSE(row(system / "dbus-org.freedesktop.timesync1.service")->findChild<QAbstractButton*>("action"));
    ASSERT_TRUE(row(system / "local-backup.service"));
    auto* quarantine = row(system / "local-backup.service")->findChild<QAbstractButton*>("action");
    ASSERT_TRUE(quarantine);
    // Only the offer is checked; nothing is clicked, so the helper is not asked to move anything.
    EXPECT_EQ(quarantine->text(), "Quarantine…");
}

// A quarantine the helper finished after the application stopped waiting for its answer: the program asks the
// helper's own records what it holds, lists the file as quarantined and its Restore button restores it.
TEST_F(StartupScreenTest, AQuarantineFinishedUnheardIsOfferedForRestore) {
    namespace fs = std::filesystem;
    FakeHelperBus bus;
    // Without a bus the test cannot run, which is reported as skipped and not as failed.
    if (!bus.ready()) GTEST_SKIP() << "no dbus-daemon to run a private bus";
    ASSERT_TRUE(bus.serveSystemd());
    ASSERT_TRUE(bus.serveHelper());
    // The unit state from which the store is to learn that the helper is enabled; the wait after
    // makeStore() depends on it.
    bus.manager.states[helperUnitName()] = "enabled";
    helperEndpoint = bus.endpoint();
    const fs::path unit = folder / "root/etc/systemd/system/backup.service";
    fs::create_directories(unit.parent_path());
    std::ofstream(unit) << "[Service]\nExecStart=/bin/true\n";
    configure = [this](AppStore::Options& options) {
        options.places = corvand::PlaceTable::forHome((folder / "home").string(), {}, (folder / "root").string());
    };
    // Confirms every question with its first button; the wording is not what this test is about.
    alertPresenter = [](QMessageBox* alert, std::function<void(int)> done) {
        delete alert;
        done(DialogResponse::firstButton);
    };
    AppStore& s = makeStore();
    // Unlike in the tests that set the status directly, it arrives over the bus here, so it has to
    // be waited for.
    ASSERT_TRUE(waitUntil([&] { return *s.helperStatus == HelperStatus::enabled; }));
    s.loadStartupItems();
    ASSERT_TRUE(waitUntil([&] { return !*s.startupBusy && s.startupItems->has_value(); }));
    KitEnvironment env(std::make_shared<KitAssets>(""));
    StartupWorkspace screen(s, env);
    screen.resize(1000, 700);
    screen.show();
    screen.content()->findChild<QCheckBox*>("showSystem")->setChecked(true);
    screen.flush();

    // The answer to the quarantine is lost (it came after the wait, or not whole); the helper's records hold the file.
    const std::string location =
        "/var/lib/Vellumin/Quarantine/2026-12-15T08-12-52Z-0F3C2A51-7B1D-4E8A-9C6F-2D4B8E1A7C90/backup.service";
    bus.helper.replies[QStringLiteral("QuarantineLaunchJob")] = QString();
    // The records come as a JSON array of paths, here with the single location.
    bus.helper.replies[QStringLiteral("ListQuarantinedLaunchJobs")] = QString::fromStdString("[\"" + location + "\"]");
    auto* row = screen.content()->findChild<QWidget*>(QString::fromStdString(unit.string()));
    ASSERT_TRUE(row);
    auto* quarantine = row->findChild<QAbstractButton*>("action");
    ASSERT_TRUE(quarantine);
    QTest::mouseClick(quarantine, Qt::LeftButton);
    // Waits for both: the operation has ended, and the list equals what the helper reported,
    // although its own answer never confirmed the move.
    ASSERT_TRUE(waitUntil([&] { return !s.cleanupBusy() && *s.quarantinedStartupItems == std::vector<std::string>{location}; }));
    // Builds the page with the quarantined card. `row` and `quarantine` belong to the old page and
    // must not be used after this.
    screen.flush();

    // Only one record exists, so the single match is its button.
    QAbstractButton* restore = nullptr;
    for (QWidget* w : screen.content()->findChildren<QWidget*>())
        if (auto* b = dynamic_cast<QAbstractButton*>(w); b && b->objectName() == "restore") restore = b;
    ASSERT_TRUE(restore);
    ASSERT_TRUE(restore->isEnabled());
    // Replies are prepared before the click, because the request may be answered as soon as it is
    // sent.
    bus.helper.replies[QStringLiteral("RestoreLaunchJob")] = QString::fromStdString(corvand::encode(
        corvand::PrivilegedResult{unit.string(), corvand::PrivilegedResult::Status::removed, "", 30, {}}));
    // After the restore the helper holds nothing, and the store is to take that from this list.
    bus.helper.replies[QStringLiteral("ListQuarantinedLaunchJobs")] = QStringLiteral("[]");
    QTest::mouseClick(restore, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !s.cleanupBusy() && s.quarantinedStartupItems->empty(); }));
    // The request must carry the full location from the helper's records, not the short name
    // "backup" shown on the screen.
    EXPECT_NE(std::find(bus.helper.calls.begin(), bus.helper.calls.end(),
                        QString::fromStdString("RestoreLaunchJob " + location)),
              bus.helper.calls.end());
}

// A config home the session reads wherever the variable puts it (the home itself after a slip in a login profile, or
// a folder that holds a Templates folder): its startup folders are listed beside ~/.config's, what keeps an item off
// there has no button and stays, and an ordinary entry's "Remove…" removes it.
TEST_F(StartupScreenTest, EveryConfigHomeTheSessionReadsIsListedAndItsSwitchesStay) {
    namespace fs = std::filesystem;
    // Same helper as in the tests above: parent folders first, then a file that is closed before
    // the next statement.
    const auto put = [](const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
    };
    // With "home" the config home is the home folder itself, with "cfg" a separate folder beside
    // it; both have to give the same results.
    for (const char* named : {"home", "cfg"}) {
        SCOPED_TRACE(named);
        // The old store goes before its folders are deleted, and all three trees are removed, so
        // nothing from the first pass can satisfy a check in the second.
        store.reset();
        fs::remove_all(folder / "home");
        fs::remove_all(folder / "cfg");
        fs::remove_all(folder / "root");
        const fs::path config = folder / named;
        fs::create_directories(folder / "home");
        fs::create_directories(folder / "cfg/Templates");
        // Turned off, and of the same name as the all-users entry written below: together they
        // make this file the switch that keeps that entry off.
        put(config / "autostart/baz.desktop", "[Desktop Entry]\nExec=/bin/true\nHidden=true\n");
        put(config / "autostart/plain.desktop", "[Desktop Entry]\nExec=/bin/true\n");
        fs::create_directories(config / "systemd/user");
        // A link to /dev/null is how systemd masks a unit; the unit of that name under root/etc is
        // what it keeps off.
        fs::create_symlink("/dev/null", config / "systemd/user/masked.service");
        put(folder / "home/.config/autostart/other.desktop", "[Desktop Entry]\nExec=/bin/true\n");
        put(folder / "root/etc/xdg/autostart/baz.desktop", "[Desktop Entry]\nExec=/bin/true\n");
        put(folder / "root/etc/systemd/user/masked.service", "[Service]\nExecStart=/bin/true\n");
        // `config` is captured by value, since the function is kept in the fixture while the
        // variable lives for one pass only.
        configure = [this, config](AppStore::Options& options) {
            options.places = corvand::PlaceTable::forHome(
                (folder / "home").string(),
                [config](const char* name) -> std::optional<std::string> {
                    // string_view compares the characters; comparing the two pointers would not.
                    // Every other variable reads as not set.
                    if (std::string_view(name) == "XDG_CONFIG_HOME") return config.string();
                    return std::nullopt;
                },
                (folder / "root").string());
        };
        std::vector<std::string> alerts;
        alertPresenter = [&alerts](QMessageBox* alert, std::function<void(int)> done) {
            alerts.push_back(alert->text().toStdString());
            delete alert;
            done(DialogResponse::firstButton);
        };
        AppStore& s = makeStore();
        s.loadStartupItems();
        ASSERT_TRUE(waitUntil([&] { return !*s.startupBusy && s.startupItems->has_value(); }));
        KitEnvironment env(std::make_shared<KitAssets>(""));
        StartupWorkspace screen(s, env);
        screen.resize(1000, 700);
        screen.show();
        screen.flush();
        // Goes through the store's list before the page, so a row counts only if its item is
        // listed under exactly this path.
        auto row = [&](const fs::path& path) -> QWidget* {
            for (const StartupItem& i : **s.startupItems)
                if (i.path == path.string())
                    return screen.content()->findChild<QWidget*>(QString::fromStdString(i.path));
            return nullptr;
        };
        // Items are looked up by their resolved path. The file checks at the end can use `config`
        // itself, which leads to the same files.
        const fs::path real = fs::canonical(config);
        ASSERT_TRUE(row(real / "autostart/baz.desktop"));
        EXPECT_FALSE(row(real / "autostart/baz.desktop")->findChild<QAbstractButton*>("action"));
        ASSERT_TRUE(row(real / "systemd/user/masked.service"));
        EXPECT_FALSE(row(real / "systemd/user/masked.service")->findChild<QAbstractButton*>("action"));
        // The variable adds a folder to the list and does not replace ~/.config's.
        EXPECT_TRUE(row(fs::canonical(folder / "home/.config/autostart") / "other.desktop"));

        ASSERT_TRUE(row(real / "autostart/plain.desktop"));
        // The control case: an ordinary entry in the same folder as baz does get its button, so
        // the folder alone is not what withholds one.
        auto* remove = row(real / "autostart/plain.desktop")->findChild<QAbstractButton*>("action");
        ASSERT_TRUE(remove);
        EXPECT_EQ(remove->text(), "Remove…");
        QTest::mouseClick(remove, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return !s.cleanupBusy(); }));
        // One question only, and for the clicked entry: the list starts empty in each pass.
        EXPECT_EQ(alerts, std::vector<std::string>{"Remove “plain” from startup?"});
        EXPECT_EQ(s.banner->value_or(""), "plain removed from startup.");
        EXPECT_FALSE(fs::exists(config / "autostart/plain.desktop"));
        EXPECT_TRUE(fs::exists(config / "autostart/baz.desktop"));
        // symlink_status looks at the link itself and does not follow it to /dev/null, so this
        // proves that the mask is still in place.
        EXPECT_TRUE(fs::exists(fs::symlink_status(config / "systemd/user/masked.service")));
    }
}
