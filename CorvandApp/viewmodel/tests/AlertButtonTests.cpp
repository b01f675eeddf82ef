// Every confirmation alert of the store, opened through its own action on a real main window and answered by
// clicking the real button the message box shows: the proceed button runs the action, Cancel changes nothing. No
// banner of an earlier attempt stays behind an alert.

#include <algorithm>
#include <fstream>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "FakeHelperBus.h"
#include "FakeUserManager.h"
#include "helperclient/HelperRegistration.h"
#include "protocol/WireRecords.h"
#include "viewmodel/AppStoreHelper.h"
#include "viewmodel/tests/StoreFixture.h"

using namespace vellumin;
using namespace vellumin::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr const char* kMarker = "VELLUMIN-ALERT-BUTTON-MARKER";

void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

class AlertButtonTest;

struct Row {
    const char* name;
    QString proceed;
    std::function<void(AlertButtonTest&, AppStore&)> prepare; // the state the action needs
    std::function<void(AppStore&)> act;                       // opens the alert
    std::function<bool(AppStore&)> ran;                       // whether the action took place
    std::function<void(AppStore&)> then = {};                 // answers what the action opened, once it ran
};

class AlertButtonTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        // The session's data and config homes are the home's own: its browsers, units and entries live there.
        setenv("XDG_DATA_HOME", (folder / "home/.local/share").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (folder / "home/.config").c_str(), 1);
        fs::create_directories(folder / "home");
        writeFile(folder / "rules" / "signatures.yara",
                  std::string("rule Alert_Marker { strings: $m = \"") + kMarker + "\" condition: $m }\n");
        writeFile(folder / "rules" / "signatures.meta.json", R"({"Version": 3})");
        signatureRoots = std::vector<std::string>{(folder / "rules").string()};
        window.resize(640, 480);
        window.show();
    }
    void TearDown() override {
        StoreTest::TearDown();
        unsetenv("XDG_DATA_HOME");
        unsetenv("XDG_CONFIG_HOME");
    }

    AppStore& shownStore() {
        AppStore& s = makeStore();
        s.setMainWindow(&window);
        return s;
    }

    // The alert shown on the main window, once it is up.
    QMessageBox* shownAlert() {
        QMessageBox* found = nullptr;
        waitUntil(
            [&] {
                for (QMessageBox* box : window.findChildren<QMessageBox*>())
                    if (box->isVisible()) found = box;
                return found != nullptr;
            },
            120s);
        return found;
    }

    // Clicks the button called `text` of the shown alert; checks that `proceed` is its default button.
    void click(const QString& text, const QString& proceed) {
        QMessageBox* alert = shownAlert();
        ASSERT_NE(alert, nullptr) << "no alert was shown";
        ASSERT_NE(alert->defaultButton(), nullptr);
        EXPECT_EQ(alert->defaultButton()->text(), proceed);
        QAbstractButton* target = nullptr;
        for (QAbstractButton* button : alert->buttons())
            if (button->text() == text) target = button;
        ASSERT_NE(target, nullptr) << text.toStdString();
        QTest::mouseClick(target, Qt::LeftButton);
    }

    bool settled(AppStore& s) {
        return waitUntil([&] { return !*s.nativeDialogOpen && !s.cleanupBusy() && !s.snapshotBusy(); });
    }

    // For each row, on a fresh store: the action's alert answered with Cancel runs nothing, answered with the proceed
    // button runs the action.
    void answerEach(const std::vector<Row>& rows) {
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            AppStore& s = shownStore();
            row.prepare(*this, s);
            if (::testing::Test::HasFatalFailure()) return;

            // A banner left by an earlier attempt is gone once the question is up.
            s.notify("An earlier attempt was refused.", false);
            row.act(s);
            ASSERT_NE(shownAlert(), nullptr) << "no alert was shown";
            EXPECT_EQ(s.banner->value_or(""), "") << "the earlier banner stayed behind the alert";
            click(QStringLiteral("Cancel"), row.proceed);
            if (::testing::Test::HasFatalFailure()) return;
            ASSERT_TRUE(settled(s));
            EXPECT_FALSE(row.ran(s)) << "Cancel ran the action";

            row.act(s);
            click(row.proceed, row.proceed);
            if (::testing::Test::HasFatalFailure()) return;
            ASSERT_TRUE(waitUntil([&] { return row.ran(s); }))
                << "the proceed button did nothing: " << s.banner->value_or("(no banner)");
            if (row.then) row.then(s);
            ASSERT_TRUE(settled(s));
            store.reset();
        }
    }

    QWidget window;
};

} // namespace

TEST_F(AlertButtonTest, TheProceedButtonRunsTheActionAndCancelRunsNothing) {
    const fs::path tree = folder / "tree";
    const fs::path checked = folder / "checked";
    const fs::path chrome = folder / "home/.config/google-chrome";
    const std::string cacheFile = (folder / "home/.cache/org.plain/blob").string();
    const std::vector<Row> rows = {
        {"queue cleanup", "Move to Trash",
         [&](AlertButtonTest&, AppStore& s) {
             writeFile(tree / "a.bin", std::string(3000, 'x'));
             s.scanRoot(tree.string());
             ASSERT_TRUE(waitForScan());
             s.stage(*(*s.scan)->root->descendant((tree / "a.bin").string()), "Selected in Explore");
             s.cleanupReviewPresented.set(true);
         },
         [](AppStore& s) { s.confirmCleanup(); }, [&](AppStore&) { return !fs::exists(tree / "a.bin"); }},
        {"saved snapshot", "Delete Snapshot",
         [&](AlertButtonTest&, AppStore& s) {
             ASSERT_TRUE(waitUntil([&] { return !*s.snapshotLoading; }));
             writeFile(tree / "a.bin", "x");
             s.scanRoot(tree.string());
             ASSERT_TRUE(waitForScan());
             s.capture();
             ASSERT_TRUE(waitUntil([&] { return !s.snapshotBusy() && s.saved->size() == 1; }));
         },
         [](AppStore& s) { s.deleteSnapshot(s.saved->front()); }, [](AppStore& s) { return s.saved->empty(); }},
        {"threat removal", "Remove",
         [&](AlertButtonTest&, AppStore& s) {
             writeFile(checked / "threat.bin", std::string("payload ") + kMarker);
             s.startGuardCheck({{checked.string(), false}});
             ASSERT_TRUE(waitUntil([&] { return !*s.guardBusy; }));
             ASSERT_TRUE(s.guardReport->has_value());
             ASSERT_EQ((*s.guardReport)->matches.size(), 1u);
         },
         [](AppStore& s) { s.removeThreat((*s.guardReport)->matches.at(0)); },
         [&](AppStore&) { return !fs::exists(checked / "threat.bin"); }},
        {"browser privacy", "Clear",
         [&](AlertButtonTest&, AppStore& s) {
             writeFile(chrome / "Local State", R"({"profile":{"info_cache":{"Default":{"name":"Person 1"}}}})");
             writeFile(chrome / "Default" / "Cookies", "data");
             s.navigate(Workspace::privacy);
             ASSERT_TRUE(waitUntil([&] { return s.privacyItems->has_value() && !(*s.privacyItems)->empty(); }));
             s.privacySelection.set({"Google Chrome|" + (chrome / "Default").string() + "|Cookies & site data"});
         },
         [](AppStore& s) { s.clearPrivacyItems(); }, [&](AppStore&) { return !fs::exists(chrome / "Default/Cookies"); }},
        {"junk", "Clean",
         [&](AlertButtonTest&, AppStore& s) {
             writeFile(cacheFile, std::string(20'000, 'j'));
             s.scanJunk();
             ASSERT_TRUE(waitUntil([&] { return !*s.junkBusy; }));
             ASSERT_FALSE(s.junkSelection->empty());
         },
         [](AppStore& s) { s.cleanJunk(); }, [&](AppStore&) { return !fs::exists(cacheFile); }},
    };

    answerEach(rows);
}

// ---- The alerts of the system helper, the startup items, the applications and the guard

namespace {

// The same, with a fake systemd and helper on a private bus, a fake user manager on another, and applications the
// test says are running.
class SystemAlertButtonTest : public AlertButtonTest {
protected:
    void SetUp() override {
        AlertButtonTest::SetUp();
        if (!bus.ready() || !users.ready()) GTEST_SKIP() << "no dbus-daemon to run a private bus";
        ASSERT_TRUE(bus.serveSystemd());
        ASSERT_TRUE(bus.serveHelper());
        helperEndpoint = bus.endpoint();
        configure = [this](AppStore::Options& options) {
            options.startup.userManager = users.client();
            options.applicationsRoot = (folder / "root").string();
            options.quitCheckInterval = std::chrono::milliseconds(1);
        };
    }
    // Puts the helper's unit in `state`, waits until the store has read it and checked the helper, and forgets the
    // calls and the answering function of the rows before.
    void helperUnit(AppStore& s, const QString& state, HelperStatus expected) {
        bus.manager.states[helperUnitName()] = state;
        s.refreshHelperStatus();
        ASSERT_TRUE(waitUntil([&] { return *s.helperStatus == expected && !*s.helperChecking; }));
        bus.manager.calls.clear();
        bus.helper.calls.clear();
        bus.helper.respond = nullptr;
    }
    bool called(const std::vector<QString>& calls, const QString& method) const {
        return std::any_of(calls.begin(), calls.end(), [&](const QString& c) { return c.startsWith(method); });
    }
    std::optional<corvand::StartupItem> startupItem(AppStore& s, const std::string& label) {
        s.loadStartupItems();
        EXPECT_TRUE(waitUntil([&] { return !*s.startupBusy && s.startupItems->has_value(); }));
        for (const corvand::StartupItem& item : s.startupItems->value_or(std::vector<corvand::StartupItem>{}))
            if (item.label == label) return item;
        ADD_FAILURE() << "no startup item " << label;
        return std::nullopt;
    }
    // The consent alert of the system helper, when it is shown.
    QMessageBox* consentShown() {
        for (QMessageBox* box : window.findChildren<QMessageBox*>())
            if (box->isVisible() && box->text() == QStringLiteral("Allow Vellumin to clean system files?")) return box;
        return nullptr;
    }

    FakeHelperBus bus;
    UserManagerBus users;
};

} // namespace

TEST_F(SystemAlertButtonTest, TheProceedButtonRunsTheActionAndCancelRunsNothing) {
    using Status = corvand::PrivilegedResult::Status;
    const fs::path home = folder / "home";
    const fs::path systemUnit = folder / "root/etc/systemd/system/daemon.service";
    const fs::path userUnit = home / ".config/systemd/user/sync.service";
    const fs::path threat = home / "Downloads/miner";
    corvand::StartupItem item;
    corvand::InstalledApplication notes;
    const std::vector<Row> rows = {
        {"system helper consent", "Continue",
         [&](AlertButtonTest&, AppStore& s) { helperUnit(s, "masked", HelperStatus::notRegistered); },
         [](AppStore& s) { s.enableHelper(); },
         [&](AppStore&) { return called(bus.manager.calls, "EnableUnitFiles"); }},
        {"local snapshots through the helper", "Delete Snapshots",
         [&](AlertButtonTest&, AppStore& s) {
             helperUnit(s, "enabled", HelperStatus::enabled);
             ASSERT_TRUE(s.helperEnabled());
             bus.helper.respond = [](const QDBusMessage& message) {
                 const std::string name = message.arguments().value(0).toStringList().value(0).toStdString();
                 return QString::fromStdString(corvand::encode(
                     std::vector<corvand::PrivilegedResult>{{name, Status::removed, "", 0, std::nullopt}}));
             };
         },
         [](AppStore& s) {
             deleteLocalSnapshots(s, {"2026-12-01-080005"}, {}, [] { return std::vector<std::string>{}; });
         },
         [&](AppStore&) { return called(bus.helper.calls, "DeleteLocalSnapshots"); }},
        {"startup item quarantine", "Quarantine",
         [&](AlertButtonTest&, AppStore& s) {
             writeFile(systemUnit, "[Service]\nExecStart=/bin/true\n");
             helperUnit(s, "enabled", HelperStatus::enabled);
             bus.helper.replies[QStringLiteral("QuarantineLaunchJob")] =
                 QString::fromStdString(corvand::encode(corvand::PrivilegedResult{
                     systemUnit.string(), Status::quarantined, "", 40, "/var/lib/Vellumin/Quarantine/1/daemon.service"}));
             const auto found = startupItem(s, "daemon.service");
             ASSERT_TRUE(found);
             item = *found;
         },
         [&](AppStore& s) { s.removeStartupItem(item); },
         [](AppStore& s) { return !s.quarantinedStartupItems->empty(); }},
        {"startup item removal", "Remove",
         [&](AlertButtonTest&, AppStore& s) {
             writeFile(userUnit, "[Service]\nExecStart=/bin/true --sync\n");
             users.manager.units = {runningUnit("sync.service")};
             users.manager.calls.clear();
             const auto found = startupItem(s, "sync.service");
             ASSERT_TRUE(found);
             ASSERT_EQ(found->loaded, true);
             item = *found;
         },
         [&](AppStore& s) { s.removeStartupItem(item); },
         [&](AppStore&) { return !fs::exists(userUnit) && called(users.manager.calls, "StopUnit"); }},
        {"quit the application before uninstalling", "Continue When It Quits",
         [&](AlertButtonTest&, AppStore& s) {
             writeFile(home / ".local/share/applications/org.own.Notes.desktop",
                       "[Desktop Entry]\nType=Application\nName=Notes\nExec=" + (home / "bin/notes").string() + "\n");
             writeFile(home / "bin/notes", "#!/bin/sh\n");
             fs::permissions(home / "bin/notes", fs::perms::owner_all);
             s.loadApps();
             ASSERT_TRUE(waitUntil([&] { return !*s.appBusy && s.inventory->has_value(); }));
             for (const corvand::InstalledApplication& app : (*s.inventory)->apps)
                 if (app.name == "Notes") notes = app;
             ASSERT_EQ(notes.name, "Notes");
         },
         // The user quits it while the alert is up, as the alert asks, and the store has seen it end (its reading
         // of the running applications lasts one turn of the event loop): whatever the answer starts, it starts now.
         [&](AppStore& s) {
             runningApplications = {"notes"};
             ASSERT_TRUE(waitUntil([&] { return s.runningApplicationIds().contains("notes"); }));
             s.stageApp(notes);
             runningApplications.clear();
             ASSERT_TRUE(waitUntil([&] { return !s.runningApplicationIds().contains("notes"); }));
         },
         [](AppStore& s) { return !s.queue->empty(); }},
        {"guard: turn on system cleanup first", "Turn On…",
         [&](AlertButtonTest&, AppStore& s) {
             writeFile(threat, "payload");
             writeFile(folder / "root/etc/systemd/system/miner-all.service",
                       "[Service]\nExecStart=" + threat.string() + "\n");
             helperUnit(s, "masked", HelperStatus::notRegistered);
         },
         [&](AppStore& s) { s.removeThreat({threat.string(), {"Miner_Marker"}, *corvand::FileStamp::read(threat), 7}); },
         // Turning it on starts with the helper's own consent.
         [&](AppStore&) { return consentShown() != nullptr; },
         [&](AppStore&) { click(QStringLiteral("Cancel"), QStringLiteral("Continue")); }},
    };
    answerEach(rows);
    if (!HasFailure()) {
        EXPECT_TRUE(fs::exists(threat)); // only the helper's consent followed the guard's alert
    }
}

// A unit of one name in two config homes runs from the file the user manager names. Removing the other copy, through
// the real alert's button: the alert says the unit keeps running, nothing is stopped, and only that copy goes.
TEST_F(SystemAlertButtonTest, RemovingTheCopyAUnitDoesNotRunFromStopsNothing) {
    const fs::path home = folder / "home";
    const fs::path runsFrom = folder / "cfg/systemd/user/sync.service";
    const fs::path stale = home / ".config/systemd/user/sync.service";
    writeFile(runsFrom, "[Service]\nExecStart=/bin/true --newer\n");
    writeFile(stale, "[Service]\nExecStart=/bin/true\n");
    const auto base = configure;
    configure = [this, base, home](AppStore::Options& options) {
        base(options);
        options.places = corvand::PlaceTable::forHome(home.string(), [this](const char* name) -> std::optional<std::string> {
            if (std::string_view(name) == "XDG_CONFIG_HOME") return (folder / "cfg").string();
            return std::nullopt;
        });
    };
    users.manager.units = {runningUnit("sync.service")};
    users.manager.fragments = {{"sync.service", QString::fromStdString(runsFrom.string())}};
    AppStore& s = shownStore();
    s.loadStartupItems();
    ASSERT_TRUE(waitUntil([&] { return !*s.startupBusy && s.startupItems->has_value(); }));
    std::optional<corvand::StartupItem> copy;
    for (const corvand::StartupItem& item : **s.startupItems)
        if (item.path == fs::canonical(stale).string()) copy = item;
    ASSERT_TRUE(copy) << "the copy in ~/.config is not listed";
    users.manager.calls.clear();

    s.removeStartupItem(*copy);
    QMessageBox* alert = shownAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), "Remove “sync.service” from startup?");
    EXPECT_EQ(alert->informativeText().toStdString(),
              "systemd runs it from " + fs::canonical(runsFrom).string() +
                  ", not from this file, so it keeps running and still starts at login. This file moves to the Trash; "
                  "put it back to restore it.");
    click(QStringLiteral("Remove"), QStringLiteral("Remove"));
    ASSERT_TRUE(settled(s));
    EXPECT_FALSE(called(users.manager.calls, "StopUnit"));
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(runsFrom));
}
