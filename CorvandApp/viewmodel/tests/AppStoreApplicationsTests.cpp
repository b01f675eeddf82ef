// The store's application actions over a fake system root and home: the inventory's life cycle, the extra folders,
// and uninstalling through the queue (refusals, the plan's contents, waiting for a running application to quit).

#include <QFileDialog>
#include <QMessageBox>
#include <QTest>

#include "cleanup/ItemSize.h"

#include "viewmodel/tests/StoreFixture.h"

using namespace vellumin;
using namespace vellumin::testing;
namespace fs = std::filesystem;

namespace {

// Replaces any earlier content. The temporary stream closes at the end of the statement, so the
// file is complete on disk before the next line runs.
void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The body supplies its own line ends; what it holds lands in the same [Desktop Entry] group as
// the type.
std::string entry(const std::string& body) { return "[Desktop Entry]\nType=Application\n" + body; }

// A small system root and home with three applications, Editor, Tool and Notes, whose support
// files match them exactly, by name only, or not at all. Alerts and folder panels are answered at
// once from `answer` and `chosen`, which a test sets before it calls the store.
class ApplicationsTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        root = folder / "root";
        home = folder / "home";
        // The data home holds the user's entries, Flatpak installation and support files, and the Trash.
        setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
        // The status record gives the package its version, and the list file ties the desktop
        // entry to that package. Together they make Editor a system application of version 2.0.
        writeFile(root / "var/lib/dpkg/status", "Package: editor\nStatus: install ok installed\nVersion: 2.0\n");
        writeFile(root / "var/lib/dpkg/info/editor.list", "/usr/share/applications/editor.desktop\n");
        writeFile(root / "usr/share/applications/editor.desktop", entry("Name=Editor\nExec=editor\n"));
        // This application has no desktop entry; it is found as "Tool", its file name without the
        // extension.
        writeFile(home / "Applications/Tool.AppImage", std::string(5000, 'a'));
        writeFile(home / ".config/tool/settings", std::string(3000, 's'));    // by name: review
        writeFile(home / ".local/share/applications/org.own.Notes.desktop",
                  entry("Name=Notes\nExec=" + (home / "bin/notes").string() + "\n"));
        writeFile(home / "bin/notes", "#!/bin/sh\n");
        // A file made by a stream has no execute permission, so it is added here for the program
        // the entry names.
        fs::permissions(home / "bin/notes", fs::perms::owner_all);
        writeFile(home / ".config/org.own.Notes.conf", std::string(2000, 'c')); // exact
        writeFile(home / ".cache/notes", std::string(1000, 'c'));               // by program name: review
        writeFile(home / ".config/org.gone.App/x", std::string(4000, 'o'));     // a leftover
        configure = [this](AppStore::Options& options) {
            options.applicationsRoot = root.string();
            options.quitCheckInterval = std::chrono::milliseconds(1);
        };
        // The texts are saved before the alert is deleted, and `done` runs inside the presenter.
        // The action has therefore gone on with the answer by the time the presenter returns, and
        // a test can check its immediate effects without waiting.
        alertPresenter = [this](QMessageBox* alert, std::function<void(int)> done) {
            alerts.push_back(alert->text().toStdString());
            details.push_back(alert->informativeText().toStdString());
            delete alert;
            done(answer);
        };
        // An empty `chosen` stands for a dismissed panel. Otherwise the path is selected first, so
        // that it is in place when `done` reports the acceptance.
        panelPresenter = [this](QFileDialog* panel, std::function<void(int)> done) {
            if (!chosen.empty()) panel->selectFile(QString::fromStdString(chosen));
            done(chosen.empty() ? DialogResponse::cancel : DialogResponse::ok);
        };
    }
    // The variable belongs to the whole process; left set, it would point later tests at this
    // fixture's home.
    void TearDown() override {
        StoreTest::TearDown();
        unsetenv("XDG_DATA_HOME");
    }
    // Returns a store whose first scan has ended. The check is an EXPECT because ASSERT cannot be
    // used in a function that returns a value.
    AppStore& loaded() {
        AppStore& s = makeStore();
        s.loadApps();
        EXPECT_TRUE(waitUntil([&] { return !*s.appBusy; }));
        return s;
    }
    // Needs a published inventory. The reference points into it and dies when the inventory is
    // replaced, so tests that go on using the application copy it. The exception for an unknown
    // name is also how tests check that an application is gone.
    const corvand::InstalledApplication& app(AppStore& s, const std::string& name) {
        for (const auto& a : (*s.inventory)->apps)
            if (a.name == name) return a;
        throw std::runtime_error("no application " + name);
    }
    // Sorted, so comparisons do not depend on the order of staging. Expected lists must be in byte
    // order: ".config" before ".local" before "bin".
    std::vector<std::string> queued(AppStore& s) {
        std::vector<std::string> paths;
        for (const QueueItem& item : *s.queue) paths.push_back(item.path);
        std::sort(paths.begin(), paths.end());
        return paths;
    }

    fs::path root, home;
    std::vector<std::string> alerts, details;
    // The first button proceeds; tests set the second one to cancel.
    int answer = DialogResponse::firstButton;
    std::string chosen;
};

TEST_F(ApplicationsTest, OpeningTheWorkspaceLoadsTheInventoryOnce) {
    AppStore& s = makeStore();
    EXPECT_FALSE(s.inventory->has_value());
    s.navigate(Workspace::applications);
    // Checked before the event loop turns: navigating has to start the scan itself, not schedule
    // it.
    EXPECT_TRUE(*s.appBusy);
    ASSERT_TRUE(waitUntil([&] { return !*s.appBusy; }));
    ASSERT_TRUE(s.inventory->has_value());
    const auto& inventory = **s.inventory;
    EXPECT_FALSE(inventory.partial);
    EXPECT_EQ(inventory.apps.size(), 3u);
    EXPECT_EQ(app(s, "Editor").version, "2.0");
    EXPECT_TRUE(app(s, "Editor").system);
    // The settings of Tool and the cache of Notes match an installed application by name, so they
    // are not leftovers while that application is listed.
    ASSERT_EQ(inventory.orphans.size(), 1u);
    EXPECT_EQ(inventory.orphans[0].path, (home / ".config/org.gone.App").string());
    EXPECT_FALSE(s.banner->has_value());
    // Back and forth again does not rescan a loaded inventory.
    const auto control = s.appControl;
    s.navigate(Workspace::overview);
    s.navigate(Workspace::applications);
    EXPECT_EQ(s.appControl, control);
}

// Cancels twice, first with no inventory and then over a loaded one, because the banner differs
// and the earlier results must survive.
TEST_F(ApplicationsTest, ACancelledScanPublishesNothing) {
    AppStore& s = makeStore();
    s.loadApps();
    s.cancelApplicationScan();
    // The state is idle straight after the call, without waiting for the scan's work to end.
    EXPECT_FALSE(*s.appBusy);
    EXPECT_EQ(*s.appProgress, "");
    EXPECT_EQ(s.banner->value_or(""), "Application scan canceled.");
    s.loadApps(); // a second scan: only its result is published
    ASSERT_TRUE(waitUntil([&] { return !*s.appBusy; }));
    ASSERT_TRUE(s.inventory->has_value());
    s.loadApps();
    s.cancelApplicationScan();
    EXPECT_EQ(s.banner->value_or(""), "Application scan canceled. The earlier results are still shown.");
    const auto kept = **s.inventory;
    // Turns the event loop so that a late result of the canceled scan could arrive; without the
    // wait the comparison below would prove nothing.
    QTest::qWait(50);
    EXPECT_EQ(**s.inventory, kept);
}

TEST_F(ApplicationsTest, APartialInventoryNamesItsFirstTwoIssues) {
    // Makes three locations unavailable together with the two configured ones. The banner names
    // this folder and /nonexistent-a and leaves out /nonexistent-b.
    fs::remove_all(root / "usr/share/applications");
    AppStore& s = makeStore(R"({"extraAppRoots":["/nonexistent-a","/nonexistent-b"]})");
    s.loadApps();
    ASSERT_TRUE(waitUntil([&] { return !*s.appBusy; }));
    EXPECT_TRUE((*s.inventory)->partial);
    EXPECT_EQ(s.banner->value_or(""),
              "Application inventory has incomplete coverage. Possible leftovers are hidden. "
              "Application location unavailable: " + (root / "usr/share/applications").string() +
                  " Application location unavailable: /nonexistent-a");
    // The notice of incomplete coverage stays up instead of fading like a passing message.
    EXPECT_FALSE(*s.bannerTransient);
}

TEST_F(ApplicationsTest, ExtraFoldersAreResolvedSavedAndScanned) {
    writeFile(folder / "real/Other.AppImage", "x");
    // The panel will hand over the link, while the saved and scanned folder must be the real one
    // it leads to.
    fs::create_symlink(folder / "real", folder / "link");
    AppStore& s = makeStore();
    chosen = (folder / "link").string();
    s.addApplicationFolder();
    s.addApplicationFolder(); // listed once
    EXPECT_EQ(*s.extraAppRoots, std::vector<std::string>{(folder / "real").string()});
    // Looks for the resolved path in the stored settings, so the folder is saved and not merely
    // held in memory.
    EXPECT_NE(domainText().find((folder / "real").string()), std::string::npos);
    ASSERT_TRUE(waitUntil([&] { return !*s.appBusy; }));
    EXPECT_NO_THROW(app(s, "Other"));
    s.removeApplicationFolder((folder / "real").string());
    EXPECT_TRUE(s.extraAppRoots->empty());
    // Removing a folder starts a new scan at once; its application is expected to be gone when
    // that scan ends.
    EXPECT_TRUE(*s.appBusy);
    ASSERT_TRUE(waitUntil([&] { return !*s.appBusy; }));
    EXPECT_THROW(app(s, "Other"), std::runtime_error);
    chosen.clear();
    s.addApplicationFolder(); // dismissed: nothing changes, no rescan
    EXPECT_FALSE(*s.appBusy);
}

TEST_F(ApplicationsTest, UninstallStagesTheApplicationAndWhatBelongsToItAlone) {
    AppStore& s = loaded();
    // A copy, because the inventory is replaced further down while this application is still in
    // use.
    const auto notes = app(s, "Notes");
    s.stageApp(notes);
    // The exact match in .config goes along. The file .cache/notes matches by program name and is
    // left out.
    EXPECT_EQ(queued(s), (std::vector<std::string>{(home / ".config/org.own.Notes.conf").string(),
                                                   (home / ".local/share/applications/org.own.Notes.desktop").string(),
                                                   (home / "bin/notes").string()}));
    EXPECT_TRUE(*s.cleanupReviewPresented);
    EXPECT_EQ(s.queue->front().reason, "Uninstall Notes");

    // A second uninstall while the queue holds anything is refused, also for an unrelated application.
    s.stageApp(app(s, "Tool"));
    EXPECT_EQ(s.banner->value_or(""), "Review or clear the existing cleanup queue before uninstalling an application.");
    EXPECT_EQ(s.queue->size(), 3u);

    // Only the AppImage: its one support entry matches by name, not by identifier.
    s.queue.set({});
    s.stageApp(app(s, "Tool"));
    EXPECT_EQ(queued(s), std::vector<std::string>{(home / "Applications/Tool.AppImage").string()});

    // A partial inventory stages the application alone; an unmeasured exact entry is never staged.
    s.queue.set({});
    // The inventory is changed as a copy and set again, so the same application can be staged
    // against a partial and then a complete one.
    auto partial = **s.inventory;
    partial.partial = true;
    s.inventory.set(partial);
    s.stageApp(notes);
    // The desktop entry and the program; the .conf file, staged above, is missing.
    EXPECT_EQ(s.queue->size(), 2u);
    s.queue.set({});
    partial.partial = false;
    s.inventory.set(partial);
    auto unmeasured = notes;
    for (auto& item : unmeasured.support) item.measured = false;
    s.stageApp(unmeasured);
    // Again two, but now with a complete inventory: what keeps the .conf file out is that it was
    // not measured.
    EXPECT_EQ(s.queue->size(), 2u);
}

// A Flatpak installed for the user and for all users under one identifier: uninstalling the user's copy takes its entry
// and deployment, never ~/.var/app/<id>, which the copy for all users goes on using. A Flatpak of the user's alone
// takes its data with it.
TEST_F(ApplicationsTest, UninstallingTheUsersCopyOfAFlatpakAlsoInstalledForAllUsersKeepsItsData) {
    for (const char* id : {"org.example.Paint", "org.example.Solo"}) {
        // "org.example." is 12 characters long, which leaves "Paint" and "Solo" as the names.
        const std::string name = std::string(id).substr(12);
        const fs::path user = home / ".local/share/flatpak";
        writeFile(user / "app" / id / "current/active/metadata", "[Application]\nname=" + std::string(id) + "\n");
        writeFile(user / "app" / id / "current/active/files/bin/app", std::string(4000, 'p'));
        writeFile(user / "exports/share/applications" / (std::string(id) + ".desktop"),
                  entry("Name=" + name + "\nExec=flatpak run " + id + "\nX-Flatpak=" + id + "\n"));
        writeFile(home / ".var/app" / id / "config/settings", std::string(3000, 'd'));
    }
    // Only Paint gets a second installation under the system root; that is the one difference
    // between the two cases.
    const fs::path shared = root / "var/lib/flatpak";
    writeFile(shared / "app/org.example.Paint/current/active/metadata", "[Application]\nname=org.example.Paint\n");
    writeFile(shared / "exports/share/applications/org.example.Paint.desktop",
              entry("Name=Paint\nExec=flatpak run org.example.Paint\nX-Flatpak=org.example.Paint\n"));
    AppStore& s = loaded();

    // The lookup returns the first application of that name, so the check relies on the user's
    // copy coming first if both are listed.
    s.stageApp(app(s, "Paint"));
    EXPECT_EQ(queued(s), (std::vector<std::string>{
                             (home / ".local/share/flatpak/app/org.example.Paint").string(),
                             (home / ".local/share/flatpak/exports/share/applications/org.example.Paint.desktop").string(),
                         }));
    s.queue.set({});
    s.stageApp(app(s, "Solo"));
    EXPECT_EQ(queued(s), (std::vector<std::string>{
                             (home / ".local/share/flatpak/app/org.example.Solo").string(),
                             (home / ".local/share/flatpak/exports/share/applications/org.example.Solo.desktop").string(),
                             (home / ".var/app/org.example.Solo").string(),
                         }));
}

TEST_F(ApplicationsTest, EachPartOfAnUninstallKeepsItsOwnSizeAndTheAlertShowsWhereItIs) {
    // The program `true` is not part of the plan, so the four parts are this entry and the three
    // data folders written next.
    writeFile(home / ".local/share/applications/org.example.Notely.desktop", entry("Name=Notely\nExec=true\n"));
    for (const char* place : {".config", ".cache", ".local/share"})
        writeFile(home / place / "org.example.Notely/data", std::string(3000, 'n'));
    AppStore& s = loaded();

    // The launcher and its program each carry their own size.
    s.stageApp(app(s, "Notes"));
    ASSERT_EQ(s.queue->size(), 3u);
    corvand::ScanControl control;
    // The expected size is the allocated space measured anew for each path, not the length of the
    // text written, which can differ by file system.
    for (const QueueItem& item : *s.queue)
        EXPECT_EQ(item.bytes, corvand::measureReclaimable(item.path, control).allocated) << item.path;

    // Four parts, three of them named alike: the alert lists each once, by where it is.
    s.queue.set({});
    s.stageApp(app(s, "Notely"));
    ASSERT_EQ(s.queue->size(), 4u);
    // Cancels the cleanup: the alert's text is recorded and nothing is moved.
    answer = DialogResponse::secondButton;
    alerts.clear();
    details.clear();
    s.confirmCleanup();
    ASSERT_TRUE(waitUntil([&] { return !s.cleanupBusy(); }));
    ASSERT_EQ(details.size(), 1u);
    // The list of paths follows the first blank line of the alert's text.
    const std::string shown = details[0].substr(details[0].find("\n\n") + 2);
    std::vector<std::string> lines;
    // Splits at line ends. For "a\nb" the first round takes "a" and moves to 2; the second finds
    // no line end, takes "b" up to the size, 3, and moves to 4, which ends the loop. A trailing
    // line end would add an empty line and fail the comparison.
    for (size_t start = 0; start <= shown.size();) {
        const size_t end = std::min(shown.find('\n', start), shown.size());
        lines.push_back(shown.substr(start, end - start));
        start = end + 1;
    }
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"~/.cache/org.example.Notely", "~/.config/org.example.Notely",
                                               "~/.local/share/applications/org.example.Notely.desktop",
                                               "~/.local/share/org.example.Notely"}));
}

TEST_F(ApplicationsTest, SystemAndOwnApplicationsAreNeverUninstalled) {
    AppStore& s = loaded();
    // Each copy is altered in one respect, so each refusal has its own cause: the identifier here,
    // then the running program's path, then a path outside the home. Editor is refused as it is.
    auto own = app(s, "Notes");
    own.bundleID = "vellumin";
    auto ownExecutable = app(s, "Tool");
    // The path of this test program, which is the application the store itself runs in.
    ownExecutable.installPaths = {QCoreApplication::applicationFilePath().toStdString()};
    auto outsideHome = app(s, "Tool"); // a plan can never leave the home folder
    outsideHome.installPaths = {(root / "usr/share/applications/editor.desktop").string()};
    for (const auto& refused : {app(s, "Editor"), own, ownExecutable, outsideHome}) {
        // Cleared each time, so a banner left by the previous refusal cannot satisfy the check.
        s.banner.set(std::nullopt);
        s.stageApp(refused);
        EXPECT_EQ(s.banner->value_or(""), "This app cannot be uninstalled from here.") << refused.path;
        EXPECT_TRUE(s.queue->empty()) << refused.path;
    }
    EXPECT_TRUE(s.isOwnApplication(own));
    EXPECT_TRUE(s.isOwnApplication(ownExecutable));
    EXPECT_FALSE(s.isOwnApplication(app(s, "Notes")));
}

TEST_F(ApplicationsTest, ARunningApplicationIsWaitedForNeverSignalled) {
    AppStore& s = loaded();
    const auto notes = app(s, "Notes");
    // One answer to the quit question and its outcome; `staged` is the expected queue size, 3
    // being the parts of Notes.
    struct Case {
        const char* label;
        int answer;
        int quitsAfterChecks; // -1: never
        size_t staged;
        std::string banner;
    };
    // The canceled case lets the program end right after the answer, with 0 turns of the event
    // loop. Nothing may be staged even then, which shows that no wait was left behind.
    const std::vector<Case> cases{
        {"cancelled", DialogResponse::secondButton, 0, 0, ""},
        {"quits while waited for", DialogResponse::firstButton, 20, 3, ""},
        {"keeps running", DialogResponse::firstButton, -1, 0,
         "The app is still running. Finish saving or quit it normally, then try again."},
    };
    for (const Case& c : cases) {
        s.queue.set({});
        s.banner.set(std::nullopt);
        alerts.clear();
        answer = c.answer;
        runningApplications = {"notes"}; // the program's file name, as /proc names it
        s.stageApp(notes);
        // The presenter answers within the call, so the question is already recorded, exactly
        // once.
        EXPECT_EQ(alerts, std::vector<std::string>{"Quit Notes before uninstalling?"}) << c.label;
        if (c.quitsAfterChecks >= 0) {
            // Counts turns of the event loop, which give the store chances to look at the program
            // while it still runs.
            for (int i = 0; i < c.quitsAfterChecks; ++i) QCoreApplication::processEvents();
            EXPECT_TRUE(s.queue->empty()) << c.label; // nothing is staged while it runs
            runningApplications.clear();
        }
        if (c.staged) {
            EXPECT_TRUE(waitUntil([&] { return !s.queue->empty(); })) << c.label;
        }
        if (!c.banner.empty()) {
            EXPECT_TRUE(waitUntil([&] { return s.banner->has_value(); })) << c.label;
        }
        // Many check intervals of 1 ms pass here, so something staged or reported too late would
        // still be caught, above all where nothing is expected.
        QTest::qWait(20);
        EXPECT_EQ(s.queue->size(), c.staged) << c.label;
        EXPECT_EQ(s.banner->value_or(""), c.banner) << c.label;
    }
}

TEST_F(ApplicationsTest, AnUninstallMovesThePlanToTheTrashAndLeavesTheUncertainFilesAsLeftovers) {
    AppStore& s = loaded();
    s.stageApp(app(s, "Notes"));
    ASSERT_EQ(s.queue->size(), 3u);
    s.confirmCleanup();
    ASSERT_TRUE(waitUntil([&] { return !s.cleanupBusy(); }));
    // The Trash lies in the data home set up above. The three parts come from different folders
    // but sit side by side here under their own file names.
    const fs::path trash = home / ".local/share/Trash/files";
    for (const char* name : {"org.own.Notes.desktop", "notes", "org.own.Notes.conf"})
        EXPECT_TRUE(fs::exists(trash / name)) << name;
    EXPECT_FALSE(fs::exists(home / "bin/notes"));
    EXPECT_TRUE(fs::exists(home / ".cache/notes")); // matched by the program's name only: kept
    // No scan is started here by the test; the cleanup itself has to bring the inventory up to
    // date.
    EXPECT_THROW(app(s, "Notes"), std::runtime_error);
    std::vector<std::string> orphans;
    for (const auto& item : (*s.inventory)->orphans) orphans.push_back(item.path);
    // With Notes gone, the file that matched it by name has no application left and is listed as a
    // leftover.
    EXPECT_NE(std::find(orphans.begin(), orphans.end(), (home / ".cache/notes").string()), orphans.end());
}

TEST_F(ApplicationsTest, RemovalsPruneTheInventory) {
    AppStore& s = loaded();
    // Copied because the call below prunes the inventory that the reference would point into.
    const auto tool = app(s, "Tool");
    // Reports the path as removed while the file is still on disk, so the change comes from
    // pruning the list and not from a new look at the folder.
    s.forgetRemoved({tool.path});
    EXPECT_THROW(app(s, "Tool"), std::runtime_error);
    // Its support entry matched by name only, so it is offered as a leftover now.
    std::vector<std::string> orphans;
    for (const auto& item : (*s.inventory)->orphans) orphans.push_back(item.path);
    // Compared unsorted, so the order counts too. The leftover is the folder .config/tool, not the
    // settings file inside it.
    EXPECT_EQ(orphans, (std::vector<std::string>{(home / ".config/org.gone.App").string(),
                                                 (home / ".config/tool").string()}));
}

} // namespace
