// The application scanner over a fake system root and home: which entries are applications, what they are, which
// support entries each claims and how surely, and which entries are offered as possible leftovers.

#include <algorithm>
#include <filesystem>
#include <limits>
#include <map>

#include <gtest/gtest.h>

#include "applications/tests/AppFixture.h"
#include "common/testing/DeadMount.h"
#include "cleanup/tests/CleanupTesting.h"
#include "common/Format.h"

using namespace corvand;
using namespace corvand::testing;
namespace fs = std::filesystem;

namespace {

using Claim = ApplicationScanner::Claim;

// These naming rules are checked without any files. Exact names keep their case. The family rule
// ignores case, needs an identifier of at least three non-empty parts whose last part has four or
// more characters, and gives way to the exact names.
TEST(ApplicationRules, ExactNamesFamilyAndClaims) {
    // The identifier and its three suffixed forms are the whole set. A further suffix would fail
    // here, and it would also take names away from the family rule, which refuses exact names.
    EXPECT_EQ(ApplicationScanner::exactNames("x.y.editor"),
              (std::unordered_set<std::string>{"x.y.editor", "x.y.editor.desktop", "x.y.editor.conf",
                                               "x.y.editor.json"}));
    struct Family {
        const char* name;
        const char* id;
        bool match;
    };
    // In the last row the parts x, y and editor remain once the empty one is dropped, which makes
    // the three that are needed. y.editor has only two, so the length of its last part cannot help
    // it.
    for (const Family& c : std::initializer_list<Family>{
             {"x.y.editor.agent", "x.y.editor", true},
             {"x.y.Editor.Updater", "x.y.editor", true},
             {"x.y.editor.agent.conf", "x.y.editor", true},
             {"x.y.editors", "x.y.editor", true}, // only the beginning is compared
             {"x.y.editor.conf", "x.y.editor", false},
             {"X.Y.EDITOR.DESKTOP", "x.y.editor", false}, // an exact name in any case
             {"x.y.edit", "x.y.editor", false},
             {"y.editor.agent", "y.editor", false},   // two parts
             {"x.y.app.agent", "x.y.app", false},     // last part under four characters
             {"anything", "", false},
             {"x..y.editor.z", "x..y.editor", true}, // empty parts are dropped, not counted
         })
        EXPECT_EQ(ApplicationScanner::familyMatch(c.name, c.id), c.match) << c.name << " / " << c.id;

    // One application carries all three keys that a claim can use. The exact and family rules look
    // at the identifier; the weakest rule compares the shown name and the program's file name,
    // whole and without case, which is why Editor Tools is not claimed.
    InstalledApplication app;
    app.bundleID = "x.y.editor";
    app.name = "Editor";
    app.executable = "edit-bin";
    struct Case {
        const char* name;
        Claim claim;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"x.y.editor.conf", Claim::exact},
             {"x.y.Editor.conf", Claim::none}, // neither exactly (case kept) nor by family (an exact name)
             {"editor", Claim::byName},
             {"EDITOR", Claim::byName},
             {"Editor Tools", Claim::none},
             {"EDIT-BIN", Claim::byName}, // the program's file name
             {"x.y.editor.helper", Claim::family},
         })
        EXPECT_EQ(ApplicationScanner::claim(app, c.name), c.claim) << c.name;
    // With the identifier cleared, an empty name would equal it. That must not count as a claim,
    // or an application without an identifier would match a blank name exactly.
    app.bundleID.clear();
    EXPECT_EQ(ApplicationScanner::claim(app, ""), Claim::none);

    // Candidates are picked by their beginning with case kept: com., io. and org. qualify,
    // com.apple. is taken out again, and a bare word such as vendor does not pass.
    for (const auto& [name, candidate] : std::initializer_list<std::pair<const char*, bool>>{
             {"com.vendor.App", true}, {"io.vendor.App", true}, {"org.vendor.App", true},
             {"com.apple.thing", false}, {"Com.vendor.App", false}, {"net.vendor.App", false}, {"vendor", false}})
        EXPECT_EQ(ApplicationScanner::isLeftoverCandidate(name), candidate) << name;
}

// A machine with one application of each kind and support files that match in every way.
struct Machine : AppFixture {
    // The entries and support files below depend on each other's names, so renaming one can move a
    // claim to another application. org.mozilla.firefox, for instance, is a deployment folder, an
    // exported entry, a data folder and the X-Flatpak value of an unrelated entry.
    Machine() {
        // dpkg: the text editor is packaged; its file list names its entry.
        write(sys("/var/lib/dpkg/status"),
              "Package: gnome-text-editor\nStatus: install ok installed\nVersion: 43.1-2\nInstalled-Size: 2048\n\n"
              "Package: removed-thing\nStatus: deinstall ok config-files\nVersion: 1\n");
        // File lists hold paths of the real system, without the test's root in front, and owner
        // queries are asked in the same form. This list names both the entry and the program it
        // runs.
        write(sys("/var/lib/dpkg/info/gnome-text-editor.list"),
              "/.\n/usr\n/usr/share/applications/org.gnome.TextEditor.desktop\n/usr/bin/gnome-text-editor\n");
        write(sys("/usr/share/applications/org.gnome.TextEditor.desktop"),
              desktopEntry("Name=Text Editor\nExec=gnome-text-editor %U\nIcon=org.gnome.TextEditor\n"));
        // The file name, and so the identifier, is the same as the system entry's. The two make
        // one application: the name comes from this file, while path, version and origin stay
        // those of the packaged entry.
        write(at(".local/share/applications/org.gnome.TextEditor.desktop"), // the user's override of it
              desktopEntry("Name=My Editor\nExec=gnome-text-editor --new-window\n"));
        write(at(".config/org.gnome.TextEditor"), std::string(5000, 'p'));

        // Entries that are not applications in the list.
        write(sys("/usr/share/applications/hidden.desktop"), desktopEntry("Name=Hidden\nHidden=true\n"));
        write(sys("/usr/share/applications/org.example.Helper.desktop"),
              desktopEntry("Name=Helper\nNoDisplay=true\nExec=helper\n"));
        write(at(".config/org.example.Helper"), "helper settings"); // a shown-nowhere program's, not a leftover
        write(sys("/usr/share/applications/link.desktop"), "[Desktop Entry]\nType=Link\nName=Web\nURL=x\n");
        // The program that TryExec names is not created here, so the entry counts as not installed
        // and yields no application.
        write(sys("/usr/share/applications/gone.desktop"), desktopEntry("Name=Gone\nTryExec=/opt/gone/bin/gone\n"));
        // A file name that begins with a dot is passed over, even though the content is a valid
        // application entry.
        write(sys("/usr/share/applications/.hidden-file.desktop"), desktopEntry("Name=Dot\n"));
        // TryExec found on the search path; a nested folder gives a prefixed id; not owned by a package.
        writeProgram(sys("/usr/bin/present"));
        // Without the executable written just before, this entry would be dropped in the same way
        // as gone.desktop.
        write(sys("/usr/share/applications/kde/present.desktop"),
              desktopEntry("Name=Present\nTryExec=present\nExec=present\n"));

        // A Flatpak of the system and one of the user's, with its data in ~/.var/app.
        write(sys("/var/lib/flatpak/app/org.mozilla.firefox/current/active/files/share/metainfo/"
                  "org.mozilla.firefox.metainfo.xml"),
              "<component><releases><release version=\"120.0\" date=\"x\"/><release version=\"119\"/></releases>"
              "</component>");
        write(sys("/var/lib/flatpak/exports/share/applications/org.mozilla.firefox.desktop"),
              desktopEntry("Name=Firefox\nExec=/usr/bin/flatpak run org.mozilla.firefox\nX-Flatpak=org.mozilla.firefox\n"));
        write(at(".var/app/org.mozilla.firefox/cache"), std::string(3000, 'f'));
        write(at(".local/share/flatpak/app/com.example.Notes/current/active/files/bin/notes"), std::string(9000, 'n'));
        // The name in the metadata agrees with the entry's identifier, which lets the whole
        // deployment folder join the entry in the install paths. There are no release notes beside
        // it, so the version stays Unknown.
        write(at(".local/share/flatpak/app/com.example.Notes/current/active/metadata"),
              "[Application]\nname=com.example.Notes\nruntime=x\n");
        // An exported entry whose deployment names another application: only the entry is this one's.
        write(at(".local/share/flatpak/app/com.example.Stray/current/active/metadata"), "[Application]\nname=other\n");
        write(at(".local/share/flatpak/exports/share/applications/com.example.Stray.desktop"),
              desktopEntry("Name=Stray\nExec=flatpak run com.example.Stray\nX-Flatpak=com.example.Stray\n"));
        write(at(".local/share/flatpak/exports/share/applications/com.example.Notes.desktop"),
              desktopEntry("Name=Notes\nExec=flatpak run com.example.Notes\nX-Flatpak=com.example.Notes\n"));
        write(at(".var/app/com.example.Notes/data"), std::string(7000, 'd'));
        // This begins with the identifier of Notes but is not one of its exact names, so it is a
        // family claim and asks for review.
        write(at(".cache/com.example.Notes.Updater"), std::string(100, 'u'));

        // A snap, its version and its folder in ~/snap.
        write(sys("/var/lib/snapd/desktop/applications/spotify_spotify.desktop"),
              desktopEntry("Name=Spotify\nExec=env BAMF_DESKTOP_FILE_HINT=x /snap/bin/spotify %U\n"));
        // The quotes round 1.2.3 have to be gone from the reported version. The folder is named
        // spotify, as the package is, while the entry's identifier is spotify_spotify.
        write(sys("/snap/spotify/current/meta/snap.yaml"), "name: spotify\nversion: '1.2.3'\nsummary: x\n");
        write(at("snap/spotify/common"), std::string(2000, 's'));

        // An AppImage and a user entry whose program lies in the home folder.
        write(at("Applications/Tool.AppImage"), std::string(12000, 'a'));
        // Tool.AppImage has no desktop entry and therefore no identifier. This file can only match
        // its name, Tool, without regard to case, and a claim by name needs review.
        write(at(".config/tool"), "tool settings");
        writeProgram(at("bin/mytool-bin"));
        // Exec gives an absolute path inside the home folder and no other entry runs that program,
        // so uninstalling takes bin/mytool-bin along with the entry.
        write(at(".local/share/applications/mytool.desktop"),
              desktopEntry("Name=My Tool\nExec=" + at("bin/mytool-bin") + " %f\nIcon=mytool\n"));
        // mytool.conf is an exact name of the identifier mytool, as the exact rule sets no minimum
        // number of parts. The mytool-bin folder entry in the cache agrees only with the program's
        // file name and is a weaker claim.
        write(at(".config/mytool.conf"), std::string(600, 'c'));
        write(at(".cache/mytool-bin"), std::string(800, 'c'));

        // An entry that declares another application's identifier.
        write(at(".local/share/applications/fake.desktop"),
              desktopEntry("Name=Fake\nExec=true\nX-Flatpak=org.mozilla.firefox\n"));

        // "editor" is this entry's exact name and the packaged program's file name: shared, so never exact.
        write(at(".local/share/applications/gnome-text-editor.desktop"), desktopEntry("Name=Wrapper\nExec=true\n"));
        write(at(".config/gnome-text-editor"), "shared");

        // Candidates without an application.
        write(at(".config/org.removed.App/settings"), std::string(4000, 'r'));
        write(at(".cache/io.empty"), "");                 // 0 bytes: never an orphan
        write(at(".config/com.apple.thing"), "x");        // never a candidate
        write(at(".config/random-folder"), "x");          // no rule selects it
        write(at("snap/com.gone.App"), std::string(500, 'g')); // a shared container: never an orphan
        // It begins with org. and no application claims it, so it is offered as a leftover, but
        // marked as shared with the system because it lies in /etc.
        write(sys("/etc/org.old.conf"), std::string(300, 'e'));
    }
};

// The key is only the entry's name, not its path. Two support entries of one application with the
// same name in different folders would fall together, the later one winning, so a test that needs
// both has to compare paths.
std::map<std::string, std::string> confidences(const InstalledApplication& app) {
    std::map<std::string, std::string> out;
    for (const SupportItem& item : app.support) out[std::string(item.name())] = item.confidence;
    return out;
}

TEST(ApplicationScanner, FindsEveryKindOfApplicationWithItsIdentity) {
    Machine m;
    const AppInventory inventory = m.scan();
    // The streamed message is evaluated only when the check fails, so front is not called on an
    // empty list.
    EXPECT_TRUE(inventory.issues.empty()) << inventory.issues.front();
    EXPECT_FALSE(inventory.partial);

    struct Expected {
        std::string path, name, id, version;
        bool system;
        AppOrigin origin;
        std::vector<std::string> installPaths;
    };
    // Install paths are empty where a manager or the system owns the application: packaged, system
    // Flatpak and snap. For the user's own installations they list what an uninstall would take.
    const std::vector<Expected> expected{
        {m.sys("/usr/share/applications/org.gnome.TextEditor.desktop"), "My Editor", "org.gnome.TextEditor",
         "43.1-2", true, AppOrigin::packaged, {}},
        {m.sys("/usr/share/applications/kde/present.desktop"), "Present", "kde-present", "Unknown", true,
         AppOrigin::packaged, {}},
        {m.sys("/var/lib/flatpak/exports/share/applications/org.mozilla.firefox.desktop"), "Firefox",
         "org.mozilla.firefox", "120.0", true, AppOrigin::flatpakSystem, {}},
        {m.at(".local/share/flatpak/exports/share/applications/com.example.Notes.desktop"), "Notes",
         "com.example.Notes", "Unknown", false, AppOrigin::flatpakUser,
         {m.at(".local/share/flatpak/exports/share/applications/com.example.Notes.desktop"),
          m.at(".local/share/flatpak/app/com.example.Notes")}},
        {m.at(".local/share/flatpak/exports/share/applications/com.example.Stray.desktop"), "Stray",
         "com.example.Stray", "Unknown", false, AppOrigin::flatpakUser,
         {m.at(".local/share/flatpak/exports/share/applications/com.example.Stray.desktop")}},
        {m.sys("/var/lib/snapd/desktop/applications/spotify_spotify.desktop"), "Spotify", "spotify_spotify", "1.2.3",
         true, AppOrigin::snap, {}},
        {m.at("Applications/Tool.AppImage"), "Tool", "", "Unknown", false, AppOrigin::appImage,
         {m.at("Applications/Tool.AppImage")}},
        {m.at(".local/share/applications/mytool.desktop"), "My Tool", "mytool", "Unknown", false,
         AppOrigin::localEntry, {m.at(".local/share/applications/mytool.desktop"), m.at("bin/mytool-bin")}},
        {m.at(".local/share/applications/fake.desktop"), "Fake", "fake", "Unknown", false, AppOrigin::localEntry,
         {m.at(".local/share/applications/fake.desktop")}},
        {m.at(".local/share/applications/gnome-text-editor.desktop"), "Wrapper", "gnome-text-editor", "Unknown",
         false, AppOrigin::localEntry, {m.at(".local/share/applications/gnome-text-editor.desktop")}},
    };
    // The count matters as much as the look-ups below, which would all succeed even if a hidden,
    // linked or dotted entry had slipped into the list.
    ASSERT_EQ(inventory.apps.size(), expected.size());
    for (const Expected& e : expected) {
        const InstalledApplication* app = appAt(inventory, e.path);
        ASSERT_NE(app, nullptr) << e.path;
        EXPECT_EQ(app->name, e.name) << e.path;
        EXPECT_EQ(app->bundleID, e.id) << e.path;
        EXPECT_EQ(app->version, e.version) << e.path;
        EXPECT_EQ(app->system, e.system) << e.path;
        EXPECT_EQ(app->origin, e.origin) << e.path;
        EXPECT_EQ(app->installPaths, e.installPaths) << e.path;
        EXPECT_TRUE(app->measured) << e.path;
    }
    // The indexes from here on are positions in the expected list, not in the inventory, so a row
    // inserted above shifts them. The status file gives 2048 KiB, which makes 2,097,152 bytes.
    EXPECT_EQ(appAt(inventory, expected[0].path)->bytes, 2048 * 1024); // the package's installed size
    EXPECT_EQ(appAt(inventory, expected[0].path)->package, "gnome-text-editor");
    EXPECT_EQ(appAt(inventory, expected[5].path)->package, "spotify");
    // A lower bound is enough, because the entry file and the metadata add to the 9000 bytes of
    // the program.
    EXPECT_GT(appAt(inventory, expected[3].path)->bytes, 9000); // entry and deployment measured
    EXPECT_EQ(appAt(inventory, expected[7].path)->icon, "mytool");
    EXPECT_EQ(appAt(inventory, expected[7].path)->executable, "mytool-bin");
    // The words of this Exec are env, one assignment, /snap/bin/spotify and %U. The first two are
    // stepped over, and the path then loses its folder.
    EXPECT_EQ(appAt(inventory, expected[5].path)->executable, "spotify"); // after "env" and its assignments
    EXPECT_TRUE(appAt(inventory, expected[2].path)->executable.empty());  // "flatpak run" names no program of its own
    // Largest total first.
    EXPECT_TRUE(std::is_sorted(inventory.apps.begin(), inventory.apps.end(),
                               [](const auto& a, const auto& b) { return a.total() > b.total(); }));
}

// Confidence follows both the kind of match and the place. An exact name gives the strongest
// label, a family or name match asks for review, and a folder in ~/snap counts as shared with the
// system whatever its name. A claim by a second application lowers an exact one to review.
TEST(ApplicationScanner, ClaimsSupportEntriesWithTheRightConfidence) {
    Machine m;
    const AppInventory inventory = m.scan();
    using Map = std::map<std::string, std::string>;
    const std::vector<std::pair<std::string, Map>> expected{
        {m.sys("/usr/share/applications/org.gnome.TextEditor.desktop"),
         Map{{"org.gnome.TextEditor", kExactIdentifier}, {"gnome-text-editor", kReviewOwnership}}},
        {m.sys("/var/lib/flatpak/exports/share/applications/org.mozilla.firefox.desktop"),
         Map{{"org.mozilla.firefox", kExactIdentifier}}},
        {m.at(".local/share/flatpak/exports/share/applications/com.example.Notes.desktop"),
         Map{{"com.example.Notes", kExactIdentifier}, {"com.example.Notes.Updater", kReviewOwnership}}},
        {m.sys("/var/lib/snapd/desktop/applications/spotify_spotify.desktop"), Map{{"spotify", kSharedSystem}}},
        {m.at("Applications/Tool.AppImage"), Map{{"tool", kReviewOwnership}}},
        {m.at(".local/share/applications/mytool.desktop"),
         Map{{"mytool.conf", kExactIdentifier}, {"mytool-bin", kReviewOwnership}}},
        // The entry naming Firefox's Flatpak id gets nothing of Firefox's.
        {m.at(".local/share/applications/fake.desktop"), Map{}},
        // Exact by its id, but the packaged editor runs a program of that name: never removed with the wrapper.
        {m.at(".local/share/applications/gnome-text-editor.desktop"), Map{{"gnome-text-editor", kReviewOwnership}}},
    };
    // Whole maps are compared, so one claim too many fails just as one too few does.
    for (const auto& [path, map] : expected) {
        const InstalledApplication* app = appAt(inventory, path);
        ASSERT_NE(app, nullptr) << path;
        EXPECT_EQ(confidences(*app), map) << path;
        EXPECT_TRUE(std::is_sorted(app->support.begin(), app->support.end(),
                                   [](const auto& a, const auto& b) { return a.bytes > b.bytes; }));
    }
    // Row 2 is Notes. Its 7000 bytes of data outweigh the 100 bytes of the updater's cache, so the
    // data folder comes first.
    const SupportItem& data = appAt(inventory, expected[2].first)->support.front();
    EXPECT_EQ(data.path, m.at(".var/app/com.example.Notes"));
    EXPECT_EQ(data.kind, "Container");
    EXPECT_GT(data.bytes, 0);

    // Comparing the whole map also covers what must be refused: the empty file, the com.apple.
    // name, the folder that no rule selects, the snap folder and the settings of the helper that
    // is not displayed.
    std::map<std::string, std::pair<std::string, std::string>> orphans;
    for (const SupportItem& item : inventory.orphans) orphans[item.path] = {item.kind, item.confidence};
    EXPECT_EQ(orphans, (std::map<std::string, std::pair<std::string, std::string>>{
                           {m.at(".config/org.removed.App"), {"Preferences", kReviewOwnership}},
                           {m.sys("/etc/org.old.conf"), {"Preferences (System)", kSharedSystem}},
                       }));
    // The 4000 bytes of settings outweigh the 300 bytes in /etc.
    EXPECT_EQ(inventory.orphans.front().path, m.at(".config/org.removed.App")); // largest first
}

// One Flatpak id installed for the user and for all users: the user's copy is the one listed (its entry hides the
// other), but its data in ~/.var/app is the other copy's too, so it is never claimed as exactly this one's.
TEST(ApplicationScanner, AFlatpakAlsoInstalledForAllUsersSharesItsData) {
    AppFixture f;
    const std::string id = "org.example.Paint";
    // Both installations get the same identifier and the same entry file name. One entry therefore
    // hides the other in the list, but the hidden copy must still count as a user of the data.
    for (const std::string& installation : {f.at(".local/share/flatpak"), f.sys("/var/lib/flatpak")}) {
        write(installation + "/app/" + id + "/current/active/metadata", "[Application]\nname=" + id + "\n");
        write(installation + "/exports/share/applications/" + id + ".desktop",
              desktopEntry("Name=Paint\nExec=flatpak run " + id + "\nX-Flatpak=" + id + "\n"));
    }
    write(f.at(".var/app/" + id + "/config/settings"), std::string(3000, 'd'));
    const AppInventory inventory = f.scan();
    ASSERT_EQ(inventory.apps.size(), 1u);
    const InstalledApplication& paint = inventory.apps[0];
    EXPECT_EQ(paint.origin, AppOrigin::flatpakUser);
    EXPECT_EQ(confidences(paint), (std::map<std::string, std::string>{{id, kReviewOwnership}}));
    // A claim for review is still a claim, so the data must not be offered as a leftover at the
    // same time.
    EXPECT_TRUE(inventory.orphans.empty());

    // Once the system's copy is gone, the same data is claimed exactly, which shows that the
    // second copy alone had lowered the confidence.
    fs::remove_all(f.sys("/var/lib/flatpak"));
    EXPECT_EQ(confidences(f.scan().apps.at(0)), (std::map<std::string, std::string>{{id, kExactIdentifier}}));
}

TEST(ApplicationScanner, TheSameFileThroughALinkOrASecondRootIsListedOnce) {
    AppFixture m;
    write(m.at("Applications/One.AppImage"), "1");
    fs::create_directories(m.at("extra"));
    // The link leads to a file that the standard places already reach, so it must not add an
    // application under its own name.
    fs::create_symlink(m.at("Applications/One.AppImage"), m.at("extra/Two.AppImage"));
    write(m.at("extra/sub/Local.desktop"), desktopEntry("Name=Local\nExec=true\n"));
    // Applications is among the standard places too, so this root is walked twice under two
    // headings and must still give its application once.
    const AppInventory inventory = m.scan({m.at("extra"), m.at("Applications")});
    ASSERT_EQ(inventory.apps.size(), 2u) << inventory.apps.size();
    EXPECT_NE(appAt(inventory, m.at("Applications/One.AppImage")), nullptr);
    const InstalledApplication* local = appAt(inventory, m.at("extra/sub/Local.desktop"));
    ASSERT_NE(local, nullptr);
    // The prefix is counted from the extra root: sub/Local.desktop below it becomes sub-Local.
    EXPECT_EQ(local->bundleID, "sub-Local");
    EXPECT_FALSE(local->system);
}

TEST(ApplicationScanner, ProblemsMakeThePartialInventoryWithoutOrphans) {
    struct Case {
        const char* label;
        std::function<void(AppFixture&)> prepare;
        std::vector<std::string> extra;
        std::string issue;
    };
    AppFixture probe;
    // Each row causes an issue in its own way: a required folder has vanished, an extra root is
    // not an absolute path, or an extra root does not exist.
    const std::vector<Case> cases{
        {"system folder missing", [](AppFixture& f) { fs::remove_all(f.sys("/usr/share/applications")); }, {},
         "Application location unavailable: "},
        {"invalid extra root", [](AppFixture&) {}, {"relative/folder"}, "Invalid application root."},
        {"missing extra root", [](AppFixture&) {}, {"/nonexistent-vellumin-folder"},
         "Application location unavailable: /nonexistent-vellumin-folder"},
    };
    for (const Case& c : cases) {
        AppFixture f;
        c.prepare(f);
        // In a complete scan this file is a leftover, as the end of this test confirms. It is
        // planted so that an empty list means that leftovers were withheld, not that there were
        // none.
        write(f.at(".config/org.left.Over"), "leftover");
        const AppInventory inventory = f.scan(c.extra);
        EXPECT_TRUE(inventory.partial) << c.label;
        ASSERT_FALSE(inventory.issues.empty()) << c.label;
        // Searching backwards from position 0 can only match at the very start, so this tests a
        // prefix. The first row needs that, as its message goes on with a path in the temporary
        // folder.
        EXPECT_EQ(inventory.issues.front().rfind(c.issue, 0), 0u) << c.label << ": " << inventory.issues.front();
        EXPECT_TRUE(inventory.orphans.empty()) << c.label;
    }
    // The optional folders (Flatpak, Snap, ~/Applications, /usr/local) may be missing without an issue.
    AppFixture quiet;
    write(quiet.at(".config/org.left.Over"), "leftover");
    const AppInventory complete = quiet.scan();
    EXPECT_TRUE(complete.issues.empty());
    EXPECT_EQ(complete.orphans.size(), 1u);
}

TEST(ApplicationScanner, CancellationAndExactLabelsAfterAnIssue) {
    AppFixture f;
    write(f.at(".local/share/applications/a.b.tool.desktop"), desktopEntry("Name=Tool\nExec=true\n"));
    write(f.at(".config/a.b.tool.conf"), "x");
    ScanControl cancelled;
    // Cancelling before the scan begins still gives back an ordinary inventory: partial, without
    // applications, and with the cancellation among its issues.
    cancelled.cancel();
    const AppInventory stopped = ApplicationScanner::scan(cancelled, {}, f.places(), PackageQueries::forRoot(f.root));
    EXPECT_TRUE(stopped.partial);
    EXPECT_TRUE(stopped.apps.empty());
    EXPECT_NE(std::find(stopped.issues.begin(), stopped.issues.end(), "Application scan canceled."),
              stopped.issues.end());

    // An issue recorded before the application is assembled lowers its exact entries to "Review ownership".
    const AppInventory partial = f.scan({"/nonexistent-vellumin-folder"});
    ASSERT_EQ(partial.apps.size(), 1u);
    ASSERT_EQ(partial.apps[0].support.size(), 1u);
    // a.b.tool.conf is an exact name of the identifier a.b.tool, so only the missing extra root
    // can account for the weaker label.
    EXPECT_EQ(partial.apps[0].support[0].confidence, kReviewOwnership);

    std::vector<std::string> progress;
    ScanControl control;
    ApplicationScanner::scan(control, [&](const std::string& text) { progress.push_back(text); }, f.places(),
                             PackageQueries::forRoot(f.root));
    // The order is part of the check: support entries are measured before the application that
    // claims them. An entry is announced by its file name, the application by its shown name.
    EXPECT_EQ(progress, (std::vector<std::string>{"Measuring a.b.tool.conf", "Measuring Tool"}));
}

TEST(ApplicationScanner, AProgramOthersUseNeverEntersAnUninstallPlan) {
    AppFixture f;
    // Both programs are really created, so their absence from the plans cannot come from a missing
    // file.
    writeProgram(f.at("bin/editor"));
    writeProgram(f.at("venv/bin/python3"));
    struct Entry {
        const char* file;
        std::string exec;
        std::vector<std::string> plan;
    };
    // All three programs lie in the home folder, where a program used by one entry alone would be
    // removed with it. Here two entries run editor, so uninstalling one would break the other.
    // python3 has a single entry but is an interpreter, which other scripts may need as well. Each
    // plan is therefore just the entry.
    const std::vector<Entry> entries{
        {"one.desktop", f.at("bin/editor") + " --one", {f.at(".local/share/applications/one.desktop")}},
        {"two.desktop", f.at("bin/editor") + " --two", {f.at(".local/share/applications/two.desktop")}},
        {"script.desktop", f.at("venv/bin/python3") + " run.py", {f.at(".local/share/applications/script.desktop")}},
    };
    for (const Entry& e : entries)
        write(f.at(std::string(".local/share/applications/") + e.file),
              desktopEntry("Name=" + std::string(e.file) + "\nExec=" + e.exec + "\n"));
    const AppInventory inventory = f.scan();
    for (const Entry& e : entries) {
        const InstalledApplication* app = appAt(inventory, e.plan.front());
        ASSERT_NE(app, nullptr) << e.file;
        EXPECT_EQ(app->installPaths, e.plan) << e.file;
    }
}

TEST(ApplicationScanner, VelluminsOwnFilesAreNeverCandidates) {
    // With no application of that identifier, and with one that would claim the settings file exactly.
    for (const bool ownEntry : {false, true}) {
        AppFixture f;
        // The names beginning with com. pass the prefix rule for leftovers, and with the entry
        // below present they also match its identifier, exactly or by family. Only an exclusion of
        // their own keeps them out of both lists.
        write(f.at(".config/com.ferolt.corvand.json"), R"({"recents":["/data"]})");
        write(f.at(".config/com.ferolt.corvand.json.damaged-20260102-030405"), "{\"rec");
        write(f.at(".config/com.ferolt.corvand.preview.qa.0a1b.json"), "{}");
        write(f.at(".cache/com.ferolt.corvand/state"), "cache");
        write(f.at(".local/share/Corvand/junk-1.json"), "journal");
        write(f.at(".local/share/Corvand-Preview/junk-2.json"), "journal");
        // When the entry below exists, this folder's name equals its shown name, which would
        // otherwise be a claim by name.
        write(f.at(".cache/Vellumin/qtshadercache/x"), "shader");
        // An ordinary leftover stands beside them, so that the check for exactly one result cannot
        // pass merely because leftovers were withheld.
        write(f.at(".config/org.left.Over"), "leftover");
        if (ownEntry)
            write(f.at(".local/share/applications/com.ferolt.corvand.desktop"),
                  desktopEntry("Name=Vellumin\nExec=vellumin %u\n"));
        const AppInventory inventory = f.scan();
        EXPECT_TRUE(inventory.issues.empty()) << ownEntry;
        ASSERT_EQ(inventory.orphans.size(), 1u) << ownEntry;
        EXPECT_EQ(inventory.orphans[0].path, f.at(".config/org.left.Over"));
        // Any support entry at all is a failure here. Without the entry there are no applications
        // and the loop does nothing; with it, the application must have come out with an empty
        // list.
        for (const InstalledApplication& app : inventory.apps)
            for (const SupportItem& item : app.support) ADD_FAILURE() << app.name << " claims " << item.path;
    }
}

TEST(ApplicationScanner, AnUnreadableEntryIsSkippedWithANoteAndTheRestStaysExact) {
    AppFixture f;
    const std::string entries = f.at(".local/share/applications");
    fs::create_directories(entries);
    // The link's target is never created, so the entry cannot be read, yet its file name still
    // tells which identifier it would have had.
    fs::create_symlink(f.at("removed/org.gone.Viewer.desktop"), entries + "/org.gone.Viewer.desktop");
    write(entries + "/a.b.tool.desktop", desktopEntry("Name=Tool\nExec=true\n"));
    write(f.at(".config/a.b.tool.conf"), "x");
    write(f.at(".config/org.left.Over"), "leftover");
    write(f.at(".config/org.gone.Viewer"), "the unread entry's own settings"); // may still be someone's
    const AppInventory inventory = f.scan();
    // A note weighs less than an issue: the inventory stays complete, exact claims keep their
    // label and leftovers are still offered.
    EXPECT_FALSE(inventory.partial);
    EXPECT_TRUE(inventory.issues.empty()) << inventory.issues.front();
    EXPECT_EQ(inventory.notes, std::vector<std::string>{"Skipped an application entry that could not be read: " +
                                                        entries + "/org.gone.Viewer.desktop"});
    ASSERT_EQ(inventory.apps.size(), 1u);
    ASSERT_EQ(inventory.apps[0].support.size(), 1u);
    EXPECT_EQ(inventory.apps[0].support[0].confidence, kExactIdentifier);
    // .config/org.gone.Viewer passes the prefix rule and no listed application claims it. It is
    // held back all the same, because the unread entry has that identifier; offering it could
    // remove the settings of a program still in use.
    ASSERT_EQ(inventory.orphans.size(), 1u);
    EXPECT_EQ(inventory.orphans[0].path, f.at(".config/org.left.Over"));
}

TEST(ApplicationScanner, AnAppImageAndItsLauncherAreOneApplication) {
    AppFixture f;
    write(f.at("Applications/Painter.AppImage"), std::string(40000, 'i'));
    ::chmod(f.at("Applications/Painter.AppImage").c_str(), 0755);
    // The absolute path in Exec ties the launcher to the image. The launcher supplies the path and
    // the shown name, the image supplies the origin, and both files go into the install paths, so
    // that uninstalling does not leave the large one behind.
    write(f.at(".local/share/applications/painter.desktop"),
          desktopEntry("Name=Painter Pro\nExec=" + f.at("Applications/Painter.AppImage") + " %F\nIcon=painter\n"));
    write(f.at("Applications/Lonely.AppImage"), std::string(9000, 'l'));
    const AppInventory inventory = f.scan();
    ASSERT_EQ(inventory.apps.size(), 2u);
    // The image must not be listed a second time under its own path, or its bytes would count
    // twice.
    EXPECT_EQ(appAt(inventory, f.at("Applications/Painter.AppImage")), nullptr);
    const InstalledApplication* painter = appAt(inventory, f.at(".local/share/applications/painter.desktop"));
    ASSERT_NE(painter, nullptr);
    EXPECT_EQ(painter->name, "Painter Pro");
    EXPECT_EQ(painter->origin, AppOrigin::appImage);
    EXPECT_EQ(painter->installPaths, (std::vector<std::string>{f.at(".local/share/applications/painter.desktop"),
                                                               f.at("Applications/Painter.AppImage")}));
    // Each part carries its own size; the application is both.
    ASSERT_EQ(painter->installBytes.size(), 2u);
    // The sizes run parallel to the install paths: index 0 is the small launcher, index 1 the
    // image of 40,000 bytes. Changing the order of one list requires the same change in the other.
    EXPECT_LT(painter->installBytes[0], 40000);
    EXPECT_GE(painter->installBytes[1], 40000);
    EXPECT_EQ(painter->bytes, painter->installBytes[0] + painter->installBytes[1]);
    const InstalledApplication* lonely = appAt(inventory, f.at("Applications/Lonely.AppImage"));
    ASSERT_NE(lonely, nullptr);
    EXPECT_EQ(lonely->installBytes, std::vector<int64_t>{lonely->bytes});
}

TEST(ApplicationScanner, PackageManagerQueriesCanBeReplaced) {
    AppFixture f;
    write(f.sys("/usr/share/applications/owned.desktop"), desktopEntry("Name=Owned\nExec=owned\n"));
    write(f.sys("/usr/share/applications/loose.desktop"), desktopEntry("Name=Loose\nExec=loose\n"));
    std::vector<std::string> asked;
    // Only the two dpkg members are set, which is enough for a tree with nothing but plain desktop
    // entries. Calling an empty std::function throws, so a test that adds a Flatpak or a snap
    // should set the other members too.
    PackageQueries queries;
    queries.dpkgOwner = [&](const std::string& path) -> std::optional<std::string> {
        // The path is recorded before the answer is chosen, so that questions about files without
        // an owner are kept as well.
        asked.push_back(path);
        if (path == "/usr/share/applications/owned.desktop") return "owned-pkg";
        return std::nullopt;
    };
    queries.dpkgPackage = [](const std::string& name) -> std::optional<DpkgPackage> {
        // The size is already in bytes here, 3 × 1,024 = 3072, since the conversion from KiB
        // belongs to the status parser. The source stays empty and the package depends on nothing.
        if (name == "owned-pkg") return DpkgPackage{"9.9", 3 * 1024};
        return std::nullopt;
    };
    ScanControl control;
    const AppInventory inventory = ApplicationScanner::scan(control, {}, f.places(), queries);
    const InstalledApplication* owned = appAt(inventory, f.sys("/usr/share/applications/owned.desktop"));
    const InstalledApplication* loose = appAt(inventory, f.sys("/usr/share/applications/loose.desktop"));
    // Both pointers are checked before use, as either look-up gives null when the entry was not
    // listed.
    ASSERT_TRUE(owned && loose);
    EXPECT_EQ(owned->version, "9.9");
    EXPECT_EQ(owned->bytes, 3 * 1024);
    EXPECT_EQ(owned->package, "owned-pkg");
    EXPECT_EQ(owned->removalHint(), "Installed by the package \u201Cowned-pkg\u201D. Remove it in your software manager or "
                                    "with \u201Csudo apt remove owned-pkg\u201D.");
    // Not owned, but installed for every user outside the home folder: still the system's.
    EXPECT_TRUE(loose->system);
    EXPECT_TRUE(loose->installPaths.empty());
    EXPECT_EQ(loose->version, "Unknown");
    // The managers are asked with the paths of the real system, not of the test's root.
    EXPECT_NE(std::find(asked.begin(), asked.end(), "/usr/share/applications/loose.desktop"), asked.end());
}

// An entry's package may only hold the menu entry: the program it runs (reached through an alternatives link) and the
// runtime that program needs come from packages of the same source, and all of them are the application's size.
TEST(ApplicationScanner, APackagedApplicationCountsThePackagesOfWhatItRuns) {
    AppFixture f;
    write(f.sys("/var/lib/dpkg/status"),
          "Package: vim-common\nStatus: install ok installed\nVersion: 2:9.0\nSource: vim\nInstalled-Size: 250\n\n"
          "Package: vim\nStatus: install ok installed\nVersion: 2:9.0\nInstalled-Size: 4000\n"
          "Depends: vim-common (= 2:9.0), vim-runtime (= 2:9.0), libc6 (>= 2.34)\n\n"
          "Package: vim-runtime\nStatus: install ok installed\nSource: vim\nInstalled-Size: 37000\n"
          "Depends: vim\n\n"
          "Package: libc6\nStatus: install ok installed\nSource: glibc\nInstalled-Size: 12000\n\n"
          "Package: pager-data\nStatus: install ok installed\nInstalled-Size: 10\n\n"
          "Package: pager\nStatus: install ok installed\nInstalled-Size: 700\nDepends: libc6\n\n"
          "Package: lonely\nStatus: install ok installed\nInstalled-Size: 30\n");
    write(f.sys("/var/lib/dpkg/info/vim-common.list"), "/usr/share/applications/vim.desktop\n");
    // The entry belongs to vim-common, the program to vim and the syntax files to vim-runtime. Two
    // of them name vim as their source; vim itself has no such line, so its own name stands for
    // it.
    write(f.sys("/var/lib/dpkg/info/vim.list"), "/usr/bin/vim.basic\n");
    write(f.sys("/var/lib/dpkg/info/vim-runtime.list"), "/usr/share/vim/vim90/syntax/c.vim\n");
    write(f.sys("/var/lib/dpkg/info/pager-data.list"), "/usr/share/applications/pager.desktop\n");
    // The program is created in /usr/bin, while the list says /bin. The owner query has to treat
    // the two as one place, or the size would be the 10 KiB of pager-data alone.
    write(f.sys("/var/lib/dpkg/info/pager.list"), "/bin/pager\n"); // a list from before /usr was merged
    write(f.sys("/var/lib/dpkg/info/lonely.list"), "/usr/share/applications/lonely.desktop\n");
    write(f.sys("/usr/share/applications/vim.desktop"), desktopEntry("Name=Vim\nExec=vim %F\n"));
    write(f.sys("/usr/share/applications/pager.desktop"), desktopEntry("Name=Pager\nExec=pager\n"));
    write(f.sys("/usr/share/applications/lonely.desktop"), desktopEntry("Name=Lonely\nExec=sh -c lonely\n"));
    writeProgram(f.sys("/usr/bin/vim.basic"));
    writeProgram(f.sys("/usr/bin/pager"));
    // No file list names this shell, and Exec passes the real command as its argument, so nothing
    // links the entry to a further package.
    writeProgram(f.sys("/usr/bin/sh"));
    std::filesystem::create_directories(f.sys("/etc/alternatives"));
    // Relative targets, so that the links also lead somewhere inside the test's root when followed.
    std::filesystem::create_symlink("../../usr/bin/vim.basic", f.sys("/etc/alternatives/vim"));
    // The chain runs from /usr/bin/vim through /etc/alternatives/vim to /usr/bin/vim.basic. Only
    // the last is in a file list, so the owner is found only after both links have been followed.
    std::filesystem::create_symlink("../../etc/alternatives/vim", f.sys("/usr/bin/vim"));

    ScanControl control;
    const AppInventory inventory = ApplicationScanner::scan(
        control, {}, f.places(),
        PackageQueries::forRoot(f.root));
    struct Case {
        const char* entry;
        int64_t kib;
        const char* package;
    };
    // For vim the sum is 41,250 KiB, or 42,240,000 bytes. vim-common is both the entry's package
    // and a dependency of vim, and vim-runtime depends back on vim, so each package must be
    // counted once however often it is reached. For pager the sum is 710 KiB.
    for (const Case& c : std::initializer_list<Case>{
             {"vim", 250 + 4000 + 37000, "vim-common"}, // not libc6: another source
             {"pager", 10 + 700, "pager-data"},         // the program's package, even of another source
             {"lonely", 30, "lonely"},                  // a shell runs it: nothing more is known
         }) {
        const InstalledApplication* app =
            appAt(inventory, f.sys("/usr/share/applications/" + std::string(c.entry) + ".desktop"));
        ASSERT_TRUE(app) << c.entry;
        EXPECT_EQ(app->bytes, c.kib * 1024) << c.entry;
        // Adding other packages to the size does not change which one is named: it stays the
        // package of the menu entry.
        EXPECT_EQ(app->package, c.package) << c.entry;
        EXPECT_TRUE(app->system) << c.entry;
    }
}

TEST(ApplicationScanner, MeasureStatusAndTotals) {
    AppFixture f;
    write(f.at("file"), std::string(10000, 'x'));
    ScanControl control;
    const auto [bytes, complete] = ApplicationScanner::measureStatus(f.at("file"), control);
    // The bound lies below the 10,000 bytes written, so the check does not depend on how the file
    // system counts them.
    EXPECT_GE(bytes, 8192);
    EXPECT_TRUE(complete);
    // A missing path is no error: it gives zero bytes and false. The second value has to be read,
    // as the zero alone would look like an empty file.
    EXPECT_EQ(ApplicationScanner::measureStatus(f.at("missing"), control), (std::pair<int64_t, bool>{0, false}));
    control.cancel();
    // The control stays cancelled, so even a file that was measured a moment ago now gives zero
    // and incomplete.
    EXPECT_EQ(ApplicationScanner::measureStatus(f.at("file"), control), (std::pair<int64_t, bool>{0, false}));

    InstalledApplication app;
    // The maximum less 5 plus 10 would run over by 5. Signed overflow is undefined in C++, so the
    // total has to stop at the maximum.
    app.bytes = std::numeric_limits<int64_t>::max() - 5;
    app.support = {{"/a", 10, "Cache", kReviewOwnership, true}};
    EXPECT_EQ(app.total(), std::numeric_limits<int64_t>::max());
    app.bytes = 1000;
    EXPECT_EQ(app.sizeDescription(), formatBytes(1010));
    // The 10 bytes of the unmeasured entry still count, which keeps the total at 1010 but makes it
    // a lower bound. The entry's own text gives no figure at all.
    app.support[0].measured = false;
    EXPECT_EQ(app.sizeDescription(), "At least " + formatBytes(1010) + " \u00B7 partial");
    EXPECT_EQ(app.support[0].sizeDescription(), "Unavailable / partial");
}

} // namespace

namespace {

// Unreadable places, as a user who may not read them: a support location that cannot be listed, and a support entry
// whose contents cannot all be measured. Both are issues; the inventory is partial and offers no leftovers.
TEST(ApplicationScanner, UnreadablePlacesAreIssuesNotFailures) {
    AppFixture f;
    write(f.at(".local/share/applications/org.own.Tool.desktop"), desktopEntry("Name=Tool\nExec=true\n"));
    write(f.at(".cache/org.own.Tool/inner/locked/file"), std::string(5000, 'x'));
    write(f.at(".config/org.own.Tool.conf"), "x");
    write(f.at(".local/state/org.gone.App"), std::string(5000, 'g'));
    // Everything is opened to all users first, because the scan below runs without this user's
    // rights. The two folders are closed only afterwards; in the other order this loop would open
    // them again.
    for (const auto& entry : fs::recursive_directory_iterator(f.temp.root()))
        fs::permissions(entry.path(), entry.is_directory() ? fs::perms::all
                                                           : fs::perms::owner_all | fs::perms::group_read |
                                                                 fs::perms::others_read);
    // The iterator visits what lies below the folder but not the folder itself, so it needs its
    // own call.
    fs::permissions(f.temp.root(), fs::perms::all);
    // The locked folder lies two levels inside the support entry, so the entry can be seen and
    // claimed, but not measured in full.
    fs::permissions(f.at(".cache/org.own.Tool/inner/locked"), fs::perms::owner_all);
    // Closing .config hides org.own.Tool.conf altogether, which leaves the cache folder as the
    // only support entry.
    fs::permissions(f.at(".config"), fs::perms::owner_all);
    // Each failed check returns a number of its own, so the status tells which one it was. 90 is
    // kept apart for the case where privileges cannot be dropped, which skips the test instead of
    // failing it.
    const int status = inChild([&] {
        if (!dropPrivileges()) return 90;
        ScanControl control;
        const AppInventory inventory =
            ApplicationScanner::scan(control, {}, f.places(), PackageQueries::forRoot(f.root));
        const auto has = [&](const std::string& text) {
            return std::find(inventory.issues.begin(), inventory.issues.end(), text) != inventory.issues.end();
        };
        if (!has("Could not inspect support location: " + f.at(".config"))) return 1;
        if (!has("Footprint unavailable or partial: " + f.at(".cache/org.own.Tool"))) return 2;
        // org.gone.App in .local/state is readable and would be a leftover in a complete scan, so
        // the empty list shows that it was withheld.
        if (!inventory.partial || !inventory.orphans.empty()) return 3;
        if (inventory.apps.size() != 1 || inventory.apps[0].support.size() != 1) return 4;
        const SupportItem& cache = inventory.apps[0].support[0];
        // The folder's name equals the identifier, yet the claim asks for review, since the
        // inventory is partial by then.
        if (cache.measured || cache.confidence != kReviewOwnership || cache.sizeDescription() != kUnavailablePartial)
            return 5;
        return 0;
    });
    if (status == 90) GTEST_SKIP() << "cannot drop privileges here";
    EXPECT_EQ(status, 0);
}

} // namespace

// A desktop entry linked into a dotfiles folder on a share that does not answer, and an entry whose TryExec names a
// program there: the inventory is made, the linked entry is passed over with one note naming the share, and nothing
// waits for it.
TEST(ApplicationScannerDeadMount, EntriesOnAShareThatDoesNotAnswerArePassedOverWithANote) {
    // The lines below run only where insideOwnNamespace holds. Elsewhere the test is handed to
    // runInOwnMountNamespace and this call ends, so the dead mount is not added there.
    if (!corvand::testing::insideOwnNamespace()) return corvand::testing::runInOwnMountNamespace();
    AppFixture f;
    corvand::testing::DeadMounts dead;
    const std::string share = f.temp.path("nas");
    dead.add(share, "fuse.sshfs");
    std::filesystem::create_directories(f.at(".local/share/applications"));
    // Creating a symbolic link only stores the text of its target, so this step does not have to
    // wait for the share.
    std::filesystem::create_symlink(share + "/apps/linked.desktop", f.at(".local/share/applications/linked.desktop"));
    // This entry is itself a local file; only the program in its TryExec lies on the share, so
    // reading the entry works and checking the program is what could hang.
    write(f.at(".local/share/applications/tool.desktop"), desktopEntry("Name=Tool\nTryExec=" + share + "/bin/tool\n"));
    const AppInventory inventory = f.scan();
    // The whole list is compared, so the second entry must not add a note of its own. The share is
    // named by the last part of its path, nas.
    EXPECT_EQ(inventory.notes, std::vector<std::string>{"Application entries on \u201cnas\u201d weren\u2019t checked: "
                                                        "it isn\u2019t responding."});
}
