/*
 * Checks how browser history and cookie files are found under a home folder and how the finds
 * become removal targets. Most tests build a small home in a temporary folder, scan it and compare
 * whole lists, so order counts as well as content; others hand literal text or tables straight to
 * the parsing and matching functions. Items carry what the scan saw of each file, and
 * checkedTargets holds that against the disk later, so its tests change files between the two
 * calls. The tests with network shares run in a mount namespace of their own.
 */
#include "privacy/PrivacyScanner.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <unordered_set>

#include <gtest/gtest.h>

#include "common/Paths.h"
#include "common/PlaceTable.h"
#include "common/testing/DeadMount.h"
#include "common/testing/SlowShare.h"
#include "common/testing/TempFolder.h"

namespace corvand {
namespace {

using testing::TempFolder;
namespace fs = std::filesystem;
using Kind = PrivacyItem::Kind;

// Makes missing parent folders and replaces a file that is already there. The stream is a
// temporary, closed at the end of its statement, so the text is written out before a scan reads
// the size. The default text gives a 4-byte file, never an empty one.
void write(const std::string& path, const std::string& text = "data") {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << text;
}

// Keeps the item's file order but drops the folders, so expectations need not repeat the temporary
// path.
std::vector<std::string> names(const PrivacyItem& item) {
    std::vector<std::string> out;
    for (const auto& file : item.files) out.emplace_back(lastPathComponent(file.path));
    return out;
}

// Five profile-like sources are laid out, but only two items may come back: history of Default and
// cookies of Profile 1. The linked History and the System Profile must add nothing.
TEST(PrivacyScanner, ChromiumProfilesNamesAndFiles) {
    TempFolder home("privacy");
    const std::string chrome = home.path(".config/google-chrome");
    // Only Profile 1 has a name here, so it is shown as "Work"; Default has an entry without one
    // and falls back to its folder name.
    write(chrome + "/Local State", R"({"profile":{"info_cache":{"Profile 1":{"name":"Work"},"Default":{"x":1}}}})");
    write(chrome + "/Default/History");
    write(chrome + "/Default/History-wal");
    write(chrome + "/Default/History-shm");
    // A journal whose own database is absent. It is still expected in the list, after History and
    // its two companions.
    write(chrome + "/Default/Shortcuts-journal");
    // Cookies are placed in the Network subfolder, yet the item's id below names the profile
    // folder, not this one.
    write(chrome + "/Profile 1/Network/Cookies");
    write(chrome + "/Profile 1/Network/Cookies-journal");
    // A real file in a folder that looks like a profile; the count of 2 below shows that this
    // folder is not listed.
    write(chrome + "/System Profile/History");
    write(home.path("elsewhere"));
    fs::create_directories(chrome + "/Profile 2");
    // The link points to an existing file outside the profile. If the scan followed it, Profile 2
    // would appear as a third item.
    fs::create_symlink(home.path("elsewhere"), chrome + "/Profile 2/History");

    const auto items = PrivacyScanner::scan(home.root());
    // An ASSERT, because the lines below index items[0] and items[1].
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].browser, "Google Chrome");
    EXPECT_EQ(items[0].profile, "Default");
    EXPECT_EQ(items[0].kind, Kind::history);
    EXPECT_EQ(names(items[0]), (std::vector<std::string>{"History", "History-wal", "History-shm", "Shortcuts-journal"}));
    EXPECT_GT(items[0].bytes, 0);
    EXPECT_EQ(items[1].profile, "Work");
    EXPECT_EQ(items[1].kind, Kind::cookies);
    EXPECT_EQ(names(items[1]), (std::vector<std::string>{"Cookies", "Cookies-journal"}));
    // The id is built from browser, profile folder path and kind. It holds the path rather than
    // the shown name "Work", and a second scan of the same home must give the same id.
    EXPECT_EQ(items[1].id(), "Google Chrome|" + chrome + "/Profile 1|Cookies & site data");
    EXPECT_EQ(PrivacyScanner::scan(home.root())[1].id(), items[1].id());

    // One target per file, in the item's order. The expected size comes from the stamp taken by
    // the scan, not from a new look at the disk.
    const auto targets = PrivacyScanner::targets(items[0]);
    ASSERT_EQ(targets.size(), 4u);
    for (size_t i = 0; i < targets.size(); ++i) {
        EXPECT_EQ(targets[i].path, items[0].files[i].path);
        EXPECT_EQ(targets[i].method, RemovalMethod::trash);
        EXPECT_EQ(targets[i].reason, "Google Chrome browsing & download history (Default)");
        EXPECT_EQ(targets[i].expectedBytes, items[0].files[i].stamp.size);
    }
}

// A browser folder linked onto a share that does not answer, and a profile folder linked onto another: the scan
// returns without waiting for either, passes each over with one note naming its share, and lists the other browsers.
TEST(PrivacyScanner, BrowserFoldersLinkedOntoSharesThatDoNotAnswerArePassedOver) {
    // The body adds mounts, so it runs only once insideOwnNamespace is true. Otherwise the test
    // hands over to runInOwnMountNamespace and ends here.
    if (!testing::insideOwnNamespace()) return testing::runInOwnMountNamespace();
    TempFolder home("privacy-dead");
    testing::DeadMounts dead;
    const fs::path nas = fs::path(home.root()) / "mnt/nas";
    const fs::path profiles = fs::path(home.root()) / "mnt/profiles";
    dead.add(nas, "fuse.sshfs");
    dead.add(profiles, "fuse.sshfs");
    fs::create_directories(home.path(".config"));
    // Here the whole browser folder is the link, so all of Google Chrome is passed over. Further
    // down only one Chromium profile is a link, and Chromium's local Default must still be listed.
    fs::create_directory_symlink(nas / "google-chrome", home.path(".config/google-chrome"));
    const std::string chromium = home.path(".config/chromium");
    write(chromium + "/Default/History");
    fs::create_directory_symlink(profiles / "Profile 1", chromium + "/Profile 1");
    const std::string firefox = home.path(".mozilla/firefox");
    write(firefox + "/profiles.ini", "[Profile0]\nName=default\nIsRelative=1\nPath=a.default\n");
    write(firefox + "/a.default/cookies.sqlite");

    std::vector<std::string> notes;
    // The place table is made after both mounts are added. The notes come back through the
    // pointer, apart from the items.
    const auto items = PrivacyScanner::scan(PlaceTable::forHome(home.root()), &notes);
    std::vector<std::string> listed;
    for (const PrivacyItem& item : items) listed.push_back(item.browser + "|" + item.profile);
    EXPECT_EQ(listed, (std::vector<std::string>{"Chromium|Default", "Firefox|default"}));
    // The names in the notes are the last components of the mount folders, "nas" and "profiles",
    // and the notes follow the order of the browsers.
    EXPECT_EQ(notes, (std::vector<std::string>{
                         "Google Chrome profiles on \u201cnas\u201d weren\u2019t checked: it isn\u2019t responding.",
                         "Chromium profiles on \u201cprofiles\u201d weren\u2019t checked: it isn\u2019t responding."}));
}

// A browser folder linked onto a share that answered when first listed and then stopped: the next scan returns, passes
// the browser over with one note naming the share, and lists the other browsers.
TEST(PrivacyScanner, ABrowserFolderOnAShareThatStoppedIsPassedOver) {
    if (!testing::insideOwnNamespace()) return testing::runInOwnMountNamespace();
    TempFolder home("privacy-stops");
    const fs::path served = fs::path(home.root()) / "served";
    // The profile is written into the local folder behind the share, before the share is mounted
    // over mnt/nas.
    write((served / "google-chrome/Default/History").string());
    const fs::path nas = fs::path(home.root()) / "mnt/nas";
    testing::SlowShare share(served, nas, std::chrono::microseconds(0), "fuse.sshfs");
    // Where the mount cannot be made, the test is skipped rather than failed.
    if (!share.mounted()) GTEST_SKIP() << "the share could not be mounted";
    fs::create_directories(home.path(".config"));
    fs::create_directory_symlink(nas / "google-chrome", home.path(".config/google-chrome"));
    write(home.path(".config/chromium/Default/History"));
    // Made once, while the share still answers, and used for both scans. The second scan therefore
    // has to notice the silence without the help of a new table.
    const PlaceTable places = PlaceTable::forHome(home.root());
    const auto listed = [&](std::vector<std::string>& notes) {
        std::vector<std::string> found;
        for (const PrivacyItem& item : PrivacyScanner::scan(places, &notes)) found.push_back(item.browser);
        return found;
    };
    std::vector<std::string> notes;
    // The control run: Chrome is found through the link while the share answers, so its absence
    // below can only come from stopAnswering.
    EXPECT_EQ(listed(notes), (std::vector<std::string>{"Google Chrome", "Chromium"}));
    EXPECT_TRUE(notes.empty());

    share.stopAnswering();
    // Emptied so that the comparison below sees the second scan's notes alone.
    notes.clear();
    EXPECT_EQ(listed(notes), (std::vector<std::string>{"Chromium"}));
    EXPECT_EQ(notes, (std::vector<std::string>{
                         "Google Chrome profiles on \u201cnas\u201d weren\u2019t checked: it isn\u2019t responding."}));
}

// Five profiles are declared, and two may be listed. Profile2 climbs out with "../..", Profile3
// names the same outside folder by its absolute path, and Profile4 has no folder on disk. The
// order differs from the file's: a.default comes first although its section is written after
// b.work.
TEST(PrivacyScanner, FirefoxProfilesComeFromProfilesIniAndStayInsideTheFolder) {
    TempFolder home("privacy");
    const std::string firefox = home.path(".mozilla/firefox");
    write(firefox + "/profiles.ini",
          "[General]\nStartWithLastProfile=1\n\n[Profile1]\nName=work\nIsRelative=1\nPath=b.work\n\n"
          "[Profile0]\nName=default-release\nIsRelative=1\nPath=a.default\n\n"
          "[Profile2]\nName=escape\nIsRelative=1\nPath=../../victim\n\n"
          "[Profile3]\nName=absolute\nIsRelative=0\nPath=" + home.path("victim") + "\n\n"
          "[Profile4]\nName=gone\nPath=c.missing\n");
    // A write-ahead log alone, without cookies.sqlite, is enough to make an item.
    write(firefox + "/a.default/cookies.sqlite-wal");
    write(firefox + "/b.work/cookies.sqlite");
    // This database must not show up: the work profile is expected to give one item, of cookies,
    // holding cookies.sqlite only.
    write(firefox + "/b.work/places.sqlite");
    // The file really exists at the place both escaping profiles point to, so following either of
    // them would raise the count above 2.
    write(home.path("victim/cookies.sqlite"));
    const auto items = PrivacyScanner::scan(home.root());
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].profile, "default-release");
    EXPECT_EQ(names(items[0]), std::vector<std::string>{"cookies.sqlite-wal"});
    EXPECT_EQ(items[1].profile, "work");
    EXPECT_EQ(items[1].kind, Kind::cookies);
    EXPECT_EQ(names(items[1]), std::vector<std::string>{"cookies.sqlite"});
}

// Tests the path rule on strings alone; nothing under /h has to exist. Relative paths with a "."
// or ".." part are refused, even "./x", which would stay inside. An absolute path counts only when
// it is not marked relative and lies below the data folder; the data folder itself is refused.
TEST(PrivacyScanner, ProfileFolderTable) {
    const std::string data = "/h/.mozilla/firefox";
    struct Case {
        FirefoxProfile profile;
        std::optional<std::string> folder;
    };
    const Case cases[] = {
        {{"a", "x.default", true}, data + "/x.default"},
        {{"a", "Profiles/x", true}, data + "/Profiles/x"},
        {{"a", "../x", true}, std::nullopt},
        {{"a", "x/../../y", true}, std::nullopt},
        {{"a", "./x", true}, std::nullopt},
        {{"a", "/etc", true}, std::nullopt},
        {{"a", "/etc", false}, std::nullopt},
        {{"a", data + "/z", false}, data + "/z"},
        {{"a", data, false}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PrivacyScanner::firefoxProfileFolder(c.profile, data), c.folder) << c.profile.path;
}

// Malformed input gives fewer entries, not an error. A wrong JSON shape yields an empty map, and a
// name that is not a string (3) drops that entry while "A" stays.
TEST(PrivacyScanner, LocalStateAndProfilesIniEdgeCases) {
    EXPECT_TRUE(PrivacyScanner::chromiumProfileNames("").empty());
    EXPECT_TRUE(PrivacyScanner::chromiumProfileNames("[1,2]").empty());
    EXPECT_TRUE(PrivacyScanner::chromiumProfileNames(R"({"profile":{"info_cache":[]}})").empty());
    EXPECT_EQ(PrivacyScanner::chromiumProfileNames(R"({"profile":{"info_cache":{"A":{"name":"N"},"B":{"name":3}}}})"),
              (std::map<std::string, std::string>{{"A", "N"}}));
    // Profile0 has no Path and is dropped. Profile1 has no Name, so its path "p" becomes its name.
    const auto profiles = PrivacyScanner::firefoxProfiles("[Profile0]\nName=n\n[Profile1]\nPath=p\nIsRelative=0\n");
    ASSERT_EQ(profiles.size(), 1u);
    EXPECT_EQ(profiles[0].name, "p");
    EXPECT_FALSE(profiles[0].relative);
}

// Matches a set of running names against the items' browsers. Names count as wholes: "firefox-esr"
// is known, but "firefox-wrapper" is not taken for Firefox because of its beginning. Firefox is
// expected before Google Chrome although the items list Chrome first.
TEST(PrivacyScanner, RunningBrowsersByExecutableIdentifierOrFlatpakId) {
    std::vector<PrivacyItem> items(3);
    items[0].browser = "Google Chrome";
    items[0].identifier = "google-chrome";
    items[1].browser = "Firefox";
    items[1].identifier = "firefox";
    items[2] = items[0]; // a second profile of the same browser is named once
    struct Case {
        std::unordered_set<std::string> running; // lower-cased, as the running-application reader gives them
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {{}, {}},
        {{"bash", "firefox-esr", "chrome"}, {"Firefox", "Google Chrome"}},
        {{"org.mozilla.firefox"}, {"Firefox"}},     // the Flatpak
        {{"google-chrome"}, {"Google Chrome"}},     // its desktop-file id, from the unit it runs in
        {{"com.google.chrome"}, {"Google Chrome"}}, // the Flatpak id, lower-cased
        {{"brave", "chromium"}, {}},                // running, but no item of theirs is asked about
        {{"firefox-wrapper", "chrome-sandbox-x"}, {}},
    };
    for (const Case& c : cases) {
        std::string label;
        for (const auto& name : c.running) label += name + " ";
        EXPECT_EQ(PrivacyScanner::runningBrowsers(items, c.running), c.expected) << label;
    }
    // The lookup goes by identifier, so "Brave" finds nothing. This ASSERT also guards the
    // dereference on the next line.
    ASSERT_NE(PrivacyScanner::browserIdentified("brave-browser"), nullptr);
    EXPECT_TRUE(PrivacyScanner::runs(*PrivacyScanner::browserIdentified("brave-browser"), {"com.brave.browser"}));
    EXPECT_EQ(PrivacyScanner::browserIdentified("Brave"), nullptr);
}

// A database and its companion files are moved together or not at all. A change to History or
// History-wal holds back both, while Visited Links and Cookies still go.
TEST(PrivacyScanner, CheckedTargetsKeepADatabaseWithItsSiblings) {
    struct Case {
        const char* name;
        std::function<void(const std::string& profile)> change; // after the scan
        std::vector<std::string> moved;                          // file names that become targets, in order
    };
    // Growing the file from 4 to 8 bytes makes it differ from the size recorded by the scan.
    const auto append = [](const std::string& path) { std::ofstream(path, std::ios::app) << "more"; };
    const std::vector<Case> cases = {
        {"unchanged", [](const std::string&) {}, {"History", "History-wal", "Visited Links", "Cookies"}},
        {"database changed", [&](const std::string& p) { append(p + "/History"); },
         {"Visited Links", "Cookies"}},
        {"write-ahead log changed", [&](const std::string& p) { append(p + "/History-wal"); },
         {"Visited Links", "Cookies"}},
        {"a sibling appeared", [](const std::string& p) { write(p + "/Cookies-journal"); },
         {"History", "History-wal", "Visited Links"}},
        {"a file is gone", [](const std::string& p) { fs::remove(p + "/Visited Links"); },
         {"History", "History-wal", "Cookies"}},
        {"replaced by another file", [](const std::string& p) {
             // The path stays the same, but the file behind it is new and 13 bytes long instead of
             // 4.
             fs::remove(p + "/Cookies");
             write(p + "/Cookies", "other content");
         },
         {"History", "History-wal", "Visited Links"}},
    };
    // Each case gets its own home, so one case's change cannot reach the next.
    for (const Case& c : cases) {
        TempFolder home("privacy");
        const std::string profile = home.path(".config/chromium/Default");
        for (const char* name : {"History", "History-wal", "Visited Links", "Cookies"}) write(profile + "/" + name);
        const auto items = PrivacyScanner::scan(home.root());
        ASSERT_EQ(items.size(), 2u) << c.name;
        c.change(profile);
        const PrivacyTargets checked = PrivacyScanner::checkedTargets(items);
        std::vector<std::string> moved;
        for (const RemovalTarget& target : checked.targets) moved.push_back(target.name);
        EXPECT_EQ(moved, c.moved) << c.name;
        // All four scanned files must be accounted for, either as targets or as left out,
        // including one that is gone. A Cookies-journal that appears after the scan is not
        // counted, since no item holds it.
        EXPECT_EQ(checked.targets.size() + checked.leftOut.size(), 4u) << c.name;
        // No file may be in both lists.
        for (const std::string& path : checked.leftOut)
            EXPECT_EQ(std::count(moved.begin(), moved.end(), std::string(lastPathComponent(path))), 0) << c.name;
    }
}

// A log may be moved alone as long as its database is absent. Once the database is there again,
// the log belongs to it and is left out, though the log itself did not change.
TEST(PrivacyScanner, CheckedTargetsOfALogWithoutItsDatabase) {
    TempFolder home("privacy");
    const std::string firefox = home.path(".mozilla/firefox");
    // With neither Name nor IsRelative given, the path is still found inside the Firefox folder.
    write(firefox + "/profiles.ini", "[Profile0]\nPath=a.default\n");
    write(firefox + "/a.default/cookies.sqlite-wal");
    auto items = PrivacyScanner::scan(home.root());
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(PrivacyScanner::checkedTargets(items).targets.size(), 1u);
    write(firefox + "/a.default/cookies.sqlite"); // the browser made its database again since
    // Uses the items from before the database was written; a new scan would list both files and
    // miss the point.
    const PrivacyTargets checked = PrivacyScanner::checkedTargets(items);
    EXPECT_TRUE(checked.targets.empty());
    EXPECT_EQ(checked.leftOut, std::vector<std::string>{firefox + "/a.default/cookies.sqlite-wal"});
}

} // namespace
} // namespace corvand
