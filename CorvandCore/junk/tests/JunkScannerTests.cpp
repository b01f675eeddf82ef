// The junk scan over a temporary home built here, and the re-checks around a clean-up.

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "cleanup/tests/CleanupTesting.h"
#include "common/testing/DeadMount.h"
#include "common/testing/TempFolder.h"
#include "common/Paths.h"
#include "common/PlaceTable.h"
#include "junk/JunkLocations.h"
#include "junk/JunkScanner.h"
#include "junk/tests/FakeProcessTable.h"
#include "scan/MountTable.h"

using namespace corvand;
using namespace corvand::testing;
namespace fs = std::filesystem;

namespace {

// The scan tests count ages back from this fixed moment, handed over as options.now, so a file
// dated 100 days old stays 100 days old whatever day the tests run.
constexpr double kNow = 1'800'000'000;
constexpr double kDay = 86'400;

// A failed call ends only this helper: the assertion marks the test as failed, but the calling
// test runs on. Fractions of a second are dropped, so later comparisons can use whole seconds.
void setTimes(const std::string& path, double when) {
    // The first entry is the access date and the second the modification date. Both are set, so
    // that neither one makes the file look newer than the test wants.
    const timespec times[2] = {{static_cast<time_t>(when), 0}, {static_cast<time_t>(when), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Replaces the folder at `path` with a new one holding one file; the new folder exists before the old one goes, so
// its inode cannot be the old one's reused.
void replaceFolder(const std::string& path) {
    fs::create_directories(path + ".new");
    // In the preflight test the old folder also holds just a 5,000-byte file named x, so the swap
    // keeps names and sizes alike and a check must notice that the folder itself is another one.
    put(path + ".new/x", std::string(5'000, 'n'));
    fs::remove_all(path);
    // A rename keeps the inode, so the folder now at the path is the one made above and not the
    // one that was scanned.
    fs::rename(path + ".new", path);
}

void putFile(const std::string& path, size_t bytes) {
    // Tests name files deep inside folders that do not exist yet; folders already there are
    // accepted, so calls can share parents.
    fs::create_directories(fs::path(path).parent_path());
    put(path, std::string(bytes, 'j'));
}

class JunkScan : public ::testing::Test {
protected:
    // Declared before the home because members are initialised in this order and the home's path
    // is taken from it.
    TempFolder temp{"junk-scan"};
    std::string home = temp.path("home");
    CleanupContext context;
    JunkScanner::ScanOptions options;
    // Each test gets a fresh fixture, so a control cancelled in one test does not stop the scans
    // of another.
    ScanControl control;

    void SetUp() override {
        fs::create_directories(home);
        context = contextFor(home);
        // The table is parsed from an empty text instead of being read from the system, so the
        // mounts of the machine running the tests add no places to the scan.
        context.mounts = std::make_shared<const MountTable>(MountTable::parse(""));
        options.now = kNow;
        options.recent = {{"/nowhere", 0}}; // never the machine's list
        // The helper's cache folder is named com.example.app.helper, not exactly this identifier,
        // and is still expected to be in use: an identifier followed by a dotted suffix matches
        // too.
        options.running = {"com.example.app"};
        options.appNames = {{"com.example.app", "Example"}, {"org.foo.Bar", "Foo Bar"}};
        options.processes = std::make_shared<FakeProcessTable>(); // never the machine's processes
    }

    // Places that must be listed stand beside near misses that must not, so a rule that is too
    // wide fails the test as surely as one that is too narrow. The expected list and the counts in
    // the category test depend on every entry here.
    void buildHome() {
        putFile(home + "/.cache/com.example.app.helper/blob", 20'000); // in use
        putFile(home + "/.cache/org.other/blob", 30'000);
        putFile(home + "/.cache/pip/wheels/w", 40'000);              // developer
        putFile(home + "/.cache/sessions/xfce4-session-x", 5'000);   // protected
        putFile(home + "/.cache/.hidden/x", 5'000);
        fs::create_directories(home + "/.cache/empty");              // measures 0: not listed
        putFile(home + "/.cache/shared/big", 2'000'000);             // all of it hard-linked outside
        fs::create_directories(home + "/Documents");
        // With a second name in Documents, deleting the cache folder would free none of the file's
        // bytes, so the folder measures 0 and is left out although it holds 2,000,000 bytes.
        fs::create_hard_link(home + "/.cache/shared/big", home + "/Documents/keep");
        putFile(home + "/.cache/half/own", 3'000'000);
        putFile(home + "/.cache/half/linked", 2'000'000);
        // Only this part of the folder is shared: 3,000,000 bytes would be freed by deleting it,
        // while about 5,000,000 are allocated.
        fs::create_hard_link(home + "/.cache/half/linked", home + "/Documents/also");
        putFile(home + "/.var/app/org.foo.Bar/cache/x", 8'000);
        // An application folder without a cache folder inside gives no candidate, whatever else it
        // holds.
        putFile(home + "/.var/app/org.nocache.App/data/x", 8'000);
        putFile(home + "/.local/state/nvim/log", 9'000);
        // Lies beside the log and has the same size, so only its name keeps it off the list.
        putFile(home + "/.local/state/nvim/shada", 9'000);
        putFile(home + "/.xsession-errors.old", 1'000);
        putFile(home + "/.npm/_cacache/index", 10'000);
        putFile(home + "/.local/share/Trash/files/gone.txt", 11'000);
        // The expected list has the trashed file alone; its info record is not an item of its own.
        putFile(home + "/.local/share/Trash/info/gone.txt.trashinfo", 50);
        putFile(home + "/Downloads/tool.deb", 12'000);
        putFile(home + "/Downloads/report.iso", 12'000);
        setTimes(home + "/Downloads/report.iso", kNow - 200 * kDay); // an installer, never an old download
        putFile(home + "/Downloads/old.pdf", 13'000);
        setTimes(home + "/Downloads/old.pdf", kNow - 100 * kDay);
        putFile(home + "/Downloads/recent.pdf", 13'000);
        // Ten days against the 100 of old.pdf puts the two files on either side of the age limit.
        setTimes(home + "/Downloads/recent.pdf", kNow - 10 * kDay);
        putFile(home + "/Downloads/.secret", 13'000);
        setTimes(home + "/Downloads/.secret", kNow - 100 * kDay);
        putFile(home + "/Downloads/seen.pdf", 13'000);
        setTimes(home + "/Downloads/seen.pdf", kNow - 100 * kDay);
        // The file's own dates say 100 days, but the recent list says it was opened 10 days ago.
        // The later use wins, so it is not an old download.
        options.recent = {{home + "/Downloads/seen.pdf", kNow - 10 * kDay}};
        fs::create_directories(home + "/project/.git/objects");
        // The largest of the plain decoys: a repository's objects inside a project are not junk
        // however big they are.
        putFile(home + "/project/.git/objects/pack", 50'000);
    }

    // Keys the items by their path below the home, so ".cache/pip" stands for the full path. Every
    // item must lie below the home, since the prefix is cut by length and not compared. The map
    // also sorts the names, which lets tests compare them with a fixed list whatever order the
    // scan gave.
    std::map<std::string, JunkItem> byName(const JunkReport& report) {
        std::map<std::string, JunkItem> out;
        for (const auto& item : report.items())
            out[item.path.substr(home.size() + 1)] = item;
        return out;
    }
};

TEST_F(JunkScan, EmptyHomeGivesNoGroupsAndOneProgress) {
    std::vector<JunkProgress> seen;
    const JunkReport report = JunkScanner::scan(context, options, control, [&](const JunkProgress& p) {
        seen.push_back(p);
    });
    EXPECT_TRUE(report.groups.empty());
    EXPECT_TRUE(report.skipped.empty());
    ASSERT_EQ(seen.size(), 1u);
    // The first report comes while places are still being listed, before the number to measure is
    // known, so its total is 0. With no candidates no further report follows.
    EXPECT_EQ(seen[0].total, 0);
    EXPECT_EQ(seen[0].current, "Listing locations");
}

TEST_F(JunkScan, FindsEachCategoryWithOwnersSelectionAndSharedSizes) {
    buildHome();
    std::mutex lock;
    int reports = 0, lastChecked = 0;
    const JunkReport report = JunkScanner::scan(context, options, control, [&](const JunkProgress& p) {
        // Measuring can run on several workers, so the counters are guarded in case two of them
        // report at once.
        std::lock_guard guard(lock);
        ++reports;
        // Reports may arrive out of step with their counts, so the highest is kept rather than the
        // last one received.
        lastChecked = std::max(lastChecked, p.checked);
    });
    auto items = byName(report);
    std::vector<std::string> names;
    for (const auto& [name, item] : items)
        names.push_back(name + " " + item.category);
    // An exact comparison, so it also proves what is absent: the protected session cache, hidden
    // entries, shada, the recent and recently opened downloads, and the project.
    EXPECT_EQ(names, (std::vector<std::string>{
                         ".cache/com.example.app.helper user-caches", ".cache/half user-caches",
                         ".cache/org.other user-caches", ".cache/pip developer",
                         ".local/share/Trash/files/gone.txt trash", ".local/state/nvim/log user-logs",
                         ".npm/_cacache developer", ".var/app/org.foo.Bar/cache user-caches",
                         ".xsession-errors.old user-logs", "Downloads/old.pdf old-downloads",
                         "Downloads/report.iso installers", "Downloads/tool.deb installers"}));
    EXPECT_EQ(reports, 15); // "Listing locations" and one per candidate measured (14, two of them measure 0)
    // The 12 listed items plus .cache/empty and .cache/shared, which are measured before they are
    // dropped for having nothing to free.
    EXPECT_EQ(lastChecked, 14);

    const JunkItem& helper = items[".cache/com.example.app.helper"];
    EXPECT_TRUE(helper.inUse);
    // Being in use does not hide an item; it only leaves it unticked.
    EXPECT_FALSE(helper.selectedByDefault);
    EXPECT_EQ(helper.owner, "Example");
    EXPECT_TRUE(items[".cache/org.other"].selectedByDefault);
    // No known application has this identifier, and the raw folder name is not passed off as an
    // owner. Developer caches differ: pip below is named after its folder.
    EXPECT_EQ(items[".cache/org.other"].owner, std::nullopt);
    EXPECT_EQ(items[".cache/pip"].owner, "pip");
    EXPECT_EQ(items[".var/app/org.foo.Bar/cache"].owner, "Foo Bar");
    EXPECT_EQ(items[".local/state/nvim/log"].owner, std::nullopt);
    EXPECT_FALSE(items["Downloads/tool.deb"].selectedByDefault);
    // The date is formatted by the scanner's own function, so the check holds whatever way that
    // function writes dates.
    EXPECT_EQ(items["Downloads/old.pdf"].note, "Last used " + JunkScanner::shortDate(kNow - 100 * kDay));

    // Hard links shared with files outside are not reclaimable, and a large shared part is remarked.
    const JunkItem& half = items[".cache/half"];
    EXPECT_GE(half.bytes, 3'000'000);
    // Disk blocks round the 3,000,000 own bytes up: with 4,096-byte blocks they take 733 blocks,
    // or 3,002,368 bytes. The margin allows for that and for the folder itself, while counting the
    // linked 2,000,000 would overshoot it by far.
    EXPECT_LT(half.bytes, 3'100'000);
    EXPECT_GE(half.allocated, 5'000'000);
    ASSERT_TRUE(half.note.has_value());
    // Only the wording after the size is checked, because the exact number of shared bytes depends
    // on the file system's blocks.
    EXPECT_NE(half.note->find(" shared with other files"), std::string::npos);
    EXPECT_EQ(items[".cache/org.other"].note, std::nullopt);

    // Groups follow the table; items by size, largest first.
    std::vector<std::string> groups;
    for (const auto& group : report.groups)
        groups.push_back(group.id());
    EXPECT_EQ(groups, (std::vector<std::string>{"user-caches", "user-logs", "developer", "installers",
                                                "old-downloads", "trash"}));
    // The check fails only where a later item is larger than the one before it, so equal sizes may
    // stand in either order.
    EXPECT_TRUE(std::is_sorted(report.groups[0].items.begin(), report.groups[0].items.end(),
                               [](const JunkItem& a, const JunkItem& b) { return a.bytes > b.bytes; }));
}

// Only what the owners rebuild: an IDE's caches, index and log but never its local history; Poetry's cache and
// artifacts but never its virtual environments; logs by name and kind, never state that merely begins with "log".
// Nothing of Vellumin's own is ever listed.
TEST_F(JunkScan, TakesOnlyTheRebuildablePartsAndNothingOfItsOwn) {
    for (const char* file : {".cache/JetBrains/IntelliJIdea2024.1/caches/c", ".cache/JetBrains/IntelliJIdea2024.1/index/i",
                             ".cache/JetBrains/IntelliJIdea2024.1/log/idea.log",
                             ".cache/JetBrains/IntelliJIdea2024.1/LocalHistory/changes.storageData",
                             ".cache/JetBrains/PyCharm2023.3/caches/c", ".cache/JetBrains/PyCharm2023.3/tmp/t",
                             ".cache/pypoetry/cache/repositories/r", ".cache/pypoetry/artifacts/a/b.whl",
                             ".cache/pypoetry/virtualenvs/app-py3.11/lib/x", ".local/state/app/logins.json",
                             ".local/state/app/logbook.db", ".local/state/app/logs/today", ".local/state/app/run.log",
                             ".local/state/app/log", ".local/state/app/old.log/x",
                             ".cache/Vellumin/qtshadercache-x86_64-little_endian-lp64/s",
                             ".cache/com.ferolt.corvand/x", ".cache/com.ferolt.corvand.preview/x",
                             ".var/app/com.ferolt.corvand/cache/x", ".local/state/Vellumin/log",
                             ".local/share/Corvand/junk-1.json", ".config/com.ferolt.corvand.json"})
        putFile(home + "/" + file, 6'000);
    // Puts the program's own data folder inside the scanned home, where the scan could come across
    // it.
    context.supportFolder = home + "/.local/share/Corvand";
    std::vector<std::string> names;
    // The map holds copies of the items, so it stays valid in the loop after the report it was
    // made from is gone.
    for (const auto& [name, item] : byName(JunkScanner::scan(context, options, control, nullptr)))
        names.push_back(name + " " + item.category + " " + item.owner.value_or("-"));
    // The JetBrains owner is the folder of the single product version, not the shared parent. A
    // folder named "log" or "logs" is taken whole and run.log as a file, but the folder old.log is
    // left although its name ends the same way.
    EXPECT_EQ(names, (std::vector<std::string>{
                         ".cache/JetBrains/IntelliJIdea2024.1/caches developer IntelliJIdea2024.1",
                         ".cache/JetBrains/IntelliJIdea2024.1/index developer IntelliJIdea2024.1",
                         ".cache/JetBrains/IntelliJIdea2024.1/log developer IntelliJIdea2024.1",
                         ".cache/JetBrains/PyCharm2023.3/caches developer PyCharm2023.3",
                         ".cache/pypoetry/artifacts developer pypoetry", ".cache/pypoetry/cache developer pypoetry",
                         ".local/state/app/log user-logs -", ".local/state/app/logs user-logs -",
                         ".local/state/app/run.log user-logs -"}));
}

TEST_F(JunkScan, OneWorkerAndTwoWorkersAgree) {
    buildHome();
    options.workers = 1;
    const JunkReport one = JunkScanner::scan(context, options, control, nullptr);
    options.workers = 2;
    const JunkReport two = JunkScanner::scan(context, options, control, nullptr);
    // Compares whole lists, so the order must match as well as the items: which worker finishes
    // first may not show in the result.
    EXPECT_EQ(one.items(), two.items());
}

// Measuring an old download must not mark it used: listing a folder sets its access date on mounts that record one,
// and that date is its last use, so the next scan would otherwise no longer offer it.
TEST_F(JunkScan, AnOldDownloadFolderStaysOldAfterBeingMeasured) {
    struct statvfs volume {};
    ASSERT_EQ(::statvfs(home.c_str(), &volume), 0);
    // On such a mount the date would stay put even if the scan did nothing to keep it, so the test
    // would prove nothing.
    if (volume.f_flag & ST_NOATIME)
        GTEST_SKIP() << "this mount records no access dates";
    putFile(home + "/Downloads/album/inner/photo.raw", 30'000);
    putFile(home + "/Downloads/album/notes.txt", 3'000);
    for (const char* path : {"/Downloads/album/inner", "/Downloads/album"})
        setTimes(home + path, kNow - 120 * kDay);
    struct stat before {};
    ASSERT_EQ(::lstat((home + "/Downloads/album").c_str(), &before), 0);
    // The first scan could find the folder and still spoil its date; only the second one would
    // then miss it.
    for (int scan = 0; scan < 2; ++scan) {
        auto items = byName(JunkScanner::scan(context, options, control, nullptr));
        // Must stop the test here, since looking up a missing name in the map below would quietly
        // insert an empty item.
        ASSERT_TRUE(items.count("Downloads/album")) << "scan " << scan;
        EXPECT_EQ(items["Downloads/album"].category, "old-downloads");
        // The two files inside, 30,000 and 3,000 bytes.
        EXPECT_GE(items["Downloads/album"].bytes, 33'000);
    }
    struct stat after {};
    ASSERT_EQ(::lstat((home + "/Downloads/album").c_str(), &after), 0);
    EXPECT_EQ(after.st_atim.tv_sec, before.st_atim.tv_sec);
}

TEST_F(JunkScan, WithoutContainersAndCancelled) {
    buildHome();
    options.includeContainers = false;
    auto items = byName(JunkScanner::scan(context, options, control, nullptr));
    EXPECT_FALSE(items.count(".var/app/org.foo.Bar/cache"));
    // Nothing here resets the control, so the cancelled scan comes last. The home is still full of
    // junk, so an empty result can only come from the cancelling.
    control.cancel();
    EXPECT_TRUE(JunkScanner::scan(context, options, control, nullptr).groups.empty());
}

TEST_F(JunkScan, UnreadablePlacesAreRecorded) {
    putFile(home + "/Downloads", 10); // a file where a folder belongs: listing fails with ENOTDIR
    // The text stands twice, in line with the two categories drawn from Downloads, installers and
    // old downloads: repeats are not merged.
    EXPECT_EQ(JunkScanner::scan(context, options, control, nullptr).skipped,
              (std::vector<std::string>{"Couldn’t read ~/Downloads", "Couldn’t read ~/Downloads"}));

    // A folder the user may not read, seen by an unprivileged user.
    fs::remove(home + "/Downloads");
    // Gives the closed folder something worth listing, so its contents would be found if it could
    // be read.
    putFile(home + "/.local/state/app/log", 10);
    ::chmod(temp.root().c_str(), 0755);
    // The user the child turns into must be able to enter the home, so that the state folder is
    // the only obstacle.
    fs::permissions(home, fs::perms::all);
    ::chmod((home + "/.local/state").c_str(), 0);
    // Hands the tree to that user. The state folder has mode 0, which shuts out even its owner,
    // though not root. Results are ignored because without root these calls fail, and the test is
    // then skipped below.
    for (const auto& entry : fs::recursive_directory_iterator(home, fs::directory_options::skip_permission_denied))
        ::lchown(entry.path().c_str(), 65534, 65534);
    ::lchown(home.c_str(), 65534, 65534);
    // The child answers by number: 0 for the expected list, 1 for any other and 77 when privileges
    // could not be dropped.
    const int status = inChild([&] {
        if (!dropPrivileges())
            return 77;
        CleanupContext child = context;
        child.uid = 65534;
        const auto skipped = JunkScanner::scan(child, options, control, nullptr).skipped;
        // Exactly one entry is expected: Downloads was removed above, and a missing folder is not
        // reported as unreadable.
        return skipped == std::vector<std::string>{"Couldn’t read ~/.local/state"} ? 0 : 1;
    });
    ::chmod((home + "/.local/state").c_str(), 0755);
    // The folder's permissions are restored before this early exit, so the temporary home can be
    // removed either way.
    if (status == 77)
        GTEST_SKIP() << "cannot drop privileges here";
    EXPECT_EQ(status, 0);
}

// A cache or state home the environment sets to the home, to /tmp or to a folder holding the user's folders is passed
// over for the default: the user's own files are never listed as caches or logs.
TEST_F(JunkScan, AMisplacedCacheOrStateHomeListsNoUserFile) {
    putFile(home + "/Projects/site/index.html", 20'000);
    putFile(home + "/Photos2019/beach.jpg", 20'000);
    putFile(home + "/notes.txt", 20'000);
    putFile(home + "/Documents/letter.odt", 20'000);
    // With the home taken as state home, webapp would look like a program's state folder and its
    // logs folder like junk.
    putFile(home + "/webapp/logs/access.log", 20'000);
    putFile(home + "/.cache/org.other/blob", 30'000);
    putFile(home + "/.local/state/nvim/log", 9'000);
    const std::string stuff = temp.path("stuff");
    // This folder is what marks the place as one that holds the user's folders.
    putFile(stuff + "/Documents/cv.odt", 20'000);
    putFile(stuff + "/old/x", 20'000);
    for (const std::string& folder : {home, std::string("/tmp"), stuff}) {
        const PlaceTable places =
            PlaceTable::forHome(home, [&](const char* name) -> std::optional<std::string> {
                // Both variables name the same folder; any other lookup finds nothing and leaves
                // its default in force. No variable of the machine is consulted.
                if (std::string_view(name) == "XDG_CACHE_HOME" || std::string_view(name) == "XDG_STATE_HOME")
                    return folder;
                return std::nullopt;
            });
        // One entry for each of the two variables.
        EXPECT_EQ(places.passedOver.size(), 2u) << folder;
        CleanupContext moved = context;
        moved.places = std::make_shared<const PlaceTable>(places);
        std::set<std::string> paths;
        for (const auto& item : JunkScanner::scan(moved, options, control, nullptr).items())
            paths.insert(item.path);
        // An exact set: the default places are still scanned, and nothing from the folder named in
        // the environment is added.
        EXPECT_EQ(paths, (std::set<std::string>{home + "/.cache/org.other", home + "/.local/state/nvim/log"}))
            << folder;
    }
}

// Xorg's old logs are taken from "xorg" in the data home the session follows, but only where that data home is fit to
// delete from: a data home named as the home or as a folder holding the user's folders keeps its "xorg" folder.
TEST_F(JunkScan, XorgLogsAreTakenOnlyFromADataHomeFitToDeleteFrom) {
    const std::string stuff = temp.path("stuff"), data = temp.path("data");
    putFile(stuff + "/Documents/cv.odt", 20'000);
    const struct {
        std::optional<std::string> dataHome;
        std::string xorg;
        bool taken;
    } cases[] = {
        {std::nullopt, home + "/.local/share/xorg", true},
        {data, data + "/xorg", true},
        {home, home + "/xorg", false},
        {stuff, stuff + "/xorg", false},
    };
    for (const auto& row : cases) {
        const std::string old = row.xorg + "/Xorg.0.log.old";
        putFile(old, 4'000);
        const PlaceTable places = PlaceTable::forHome(home, [&](const char* name) -> std::optional<std::string> {
            if (std::string_view(name) == "XDG_DATA_HOME") return row.dataHome;
            return std::nullopt;
        });
        // A data home unfit to delete from still stays in the table: with the variable naming the
        // home, dataHome is the home. Refusing its logs is therefore up to the scan and the path
        // rule checked below.
        ASSERT_EQ(places.dataHome, row.dataHome.value_or(home + "/.local/share"));
        CleanupContext moved = context;
        moved.places = std::make_shared<const PlaceTable>(places);
        std::set<std::string> paths;
        for (const auto& item : JunkScanner::scan(moved, options, control, nullptr).items())
            paths.insert(item.path);
        EXPECT_EQ(paths.contains(old), row.taken) << old;
        // Scan and path rule must agree, or a log could be listed and then refused, or allowed
        // without being listed.
        EXPECT_EQ(JunkScanner::isJunkPath(old, moved), row.taken) << old;
        fs::remove_all(row.xorg);
    }
}

// Whatever the table says, an account folder, an XDG user folder, the home and a folder holding one of them are
// never junk: neither listed by the scan nor allowed by the junk rule.
TEST_F(JunkScan, NoUserFolderIsJunkWhateverTheTableSays) {
    // Writing an empty file first creates the .config folder; the next line then fills in the
    // text.
    putFile(home + "/.config/user-dirs.dirs", 0);
    put(home + "/.config/user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/Photos2019\"\n");
    putFile(home + "/Photos2019/beach.jpg", 20'000);
    putFile(home + "/Documents/letter.odt", 20'000);
    putFile(home + "/Music/song.ogg", 20'000);
    putFile(home + "/Projects/site/index.html", 20'000);
    PlaceTable places = PlaceTable::forHome(home);
    // Set directly on the finished table, which bypasses the check that made forHome pass over
    // such a folder.
    places.cacheHome = home; // as an unchecked table would give it
    places.stateHome = home;
    CleanupContext unchecked = context;
    unchecked.places = std::make_shared<const PlaceTable>(places);
    auto items = byName(JunkScanner::scan(unchecked, options, control, nullptr));
    // One folder is protected only through user-dirs.dirs, the other two by their usual names.
    for (const char* own : {"Photos2019", "Documents", "Music"}) {
        EXPECT_FALSE(items.count(own)) << own;
        EXPECT_FALSE(JunkScanner::isJunkPath(home + "/" + own, unchecked)) << own;
    }
    EXPECT_FALSE(JunkScanner::isJunkPath(home, unchecked));
    EXPECT_FALSE(JunkScanner::isJunkPath(parentPath(home), unchecked));
    // With the home as cache home, Projects stands where ~/.cache/Projects normally would, and no
    // user folder rule names it.
    EXPECT_TRUE(JunkScanner::isJunkPath(home + "/Projects", unchecked)); // the check of the table is what keeps it
}

class JunkChecks : public JunkScan {
protected:
    // Runs a full scan on each call and returns a copy with the state of that moment, so a test
    // must take its items before it changes the files. When nothing matches, the test is marked
    // failed and goes on with an empty item.
    JunkItem scanned(const std::string& relative) {
        for (const auto& item : JunkScanner::scan(context, options, control, nullptr).items())
            if (item.path == home + "/" + relative)
                return item;
        ADD_FAILURE() << "not found: " << relative;
        return {};
    }
};

TEST_F(JunkChecks, PreflightSortsTheSelection) {
    putFile(home + "/.cache/com.late.app/x", 5'000);
    putFile(home + "/.local/state/a/log/x", 5'000);
    putFile(home + "/.local/state/b/log/x", 5'000);
    putFile(home + "/Downloads/changed.deb", 5'000);
    putFile(home + "/Downloads/deleted.deb", 5'000);
    // The application is not in the running list during this scan, so the item is recorded as not
    // in use; it starts only for the preflight.
    const JunkItem late = scanned(".cache/com.late.app");
    const JunkItem replacedLog = scanned(".local/state/a/log");
    const JunkItem grownLog = scanned(".local/state/b/log");
    const JunkItem changed = scanned("Downloads/changed.deb");
    const JunkItem deleted = scanned("Downloads/deleted.deb");
    JunkItem system;
    // The path does not exist, yet the item must come out ready: system items are passed on
    // without looking at the disk here.
    system.path = home + "/no/such/system.log";
    system.category = "system-logs";

    replaceFolder(home + "/.local/state/a/log");
    // The folder stays the same one and merely gains a file, as logs do, so the item must remain
    // ready.
    putFile(home + "/.local/state/b/log/more", 5'000);
    // For a single file, new contents are a change: it grows from 5,000 to 6,000 bytes after being
    // scanned.
    putFile(home + "/Downloads/changed.deb", 6'000);
    fs::remove(home + "/Downloads/deleted.deb");

    EXPECT_TRUE(JunkScanner::preflight({}, {}, {}).ready.empty());
    // Each item lands in one outcome, and within an outcome the order of the selection is kept,
    // which is why the checks below can use fixed positions.
    const JunkPreflight result =
        JunkScanner::preflight({system, late, replacedLog, grownLog, changed, deleted}, {"com.late.app"}, {});
    ASSERT_EQ(result.ready.size(), 2u);
    EXPECT_EQ(result.ready[0].path, system.path);
    EXPECT_EQ(result.ready[1].path, grownLog.path);
    ASSERT_EQ(result.targets.size(), 1u); // system items get no target
    EXPECT_EQ(result.targets[0].path, grownLog.path);
    ASSERT_EQ(result.inUse.size(), 1u);
    EXPECT_EQ(result.inUse[0].path, late.path);
    ASSERT_EQ(result.changed.size(), 2u);
    EXPECT_EQ(result.changed[0].path, replacedLog.path);
    EXPECT_EQ(result.changed[1].path, changed.path);
    ASSERT_EQ(result.gone.size(), 1u);
    EXPECT_EQ(result.gone[0].path, deleted.path);

    // Found while running and selected anyway: goes on to the target check.
    JunkItem already = late;
    already.inUse = true;
    // The user already saw that it was in use when choosing it, so it is not held back a second
    // time although the application still runs.
    EXPECT_EQ(JunkScanner::preflight({already}, {"com.late.app"}, {}).ready.size(), 1u);
}

TEST_F(JunkChecks, RefreshAndRemove) {
    putFile(home + "/.cache/app/x", 5'000);
    putFile(home + "/Downloads/old.txt", 5'000);
    setTimes(home + "/Downloads/old.txt", kNow - 100 * kDay);
    JunkItem cache = scanned(".cache/app");
    const JunkItem old = scanned("Downloads/old.txt");

    putFile(home + "/.cache/app/y", 50'000);
    // Measures again and also takes the new list of running applications, so both the size and the
    // in-use mark come out fresh.
    const auto grown = JunkScanner::refreshed(cache, {"app"}, {}, control);
    ASSERT_TRUE(grown.has_value());
    EXPECT_GT(grown->bytes, cache.bytes);
    EXPECT_TRUE(grown->inUse);
    fs::remove(home + "/.cache/app/x");
    fs::remove(home + "/.cache/app/y");
    // The folder itself still exists; having nothing left to free is enough to drop the item.
    EXPECT_FALSE(JunkScanner::refreshed(cache, {}, {}, control).has_value()); // empty now
    JunkItem archive;
    archive.path = home + "/no/such";
    archive.category = "deleted-users";
    // Items of this category come back unchanged, even with a path that does not exist.
    EXPECT_EQ(JunkScanner::refreshed(archive, {}, {}, control), archive);

    // Old downloads are the user's own files, so direct deletion is refused before anything is
    // touched.
    EXPECT_EQ(storageErrorOf([&] { JunkScanner::remove(old, context); }), "old.txt must be moved to the Trash instead.");
    EXPECT_TRUE(fs::exists(old.path));
    putFile(home + "/.cache/app/x", 10);
    replaceFolder(home + "/.cache/app");
    // The item still carries the identity from the first scan, so the new folder under the same
    // path is refused.
    EXPECT_EQ(storageErrorOf([&] { JunkScanner::remove(cache, context); }),
              "It was replaced after you reviewed it.");
    // Only a new scan takes on the replacement's identity; after it the removal goes through, and
    // an empty message means no error.
    cache = scanned(".cache/app");
    EXPECT_EQ(storageErrorOf([&] { JunkScanner::remove(cache, context); }), "");
    EXPECT_FALSE(fs::exists(home + "/.cache/app"));
}

} // namespace

// A Downloads folder on a network share that does not answer, and a disk (listed as a FAT stick) that does not answer
// where the per-mount Trash folders are looked for: the scan lists the home's junk, asks neither, and says one note
// for each.
TEST(JunkScanDeadMount, PlacesOnMountsThatDoNotAnswerArePassedOverWithANote) {
    // Outside its own mount namespace the test hands over and does nothing more, so the dead
    // mounts below stay out of the machine's own mounts.
    if (!insideOwnNamespace()) return runInOwnMountNamespace();
    TempFolder temp("junk-dead");
    // Declared after the temporary folder, so it is destroyed first, while the folder its mount
    // points lie in still exists.
    DeadMounts dead;
    const fs::path share = fs::path(temp.root()) / "share";
    const fs::path stick = fs::path(temp.root()) / "stick";
    dead.add(share, "fuse.sshfs");
    dead.add(stick, "fuse.dead");
    const std::string home = temp.path("home");
    putFile(home + "/.cache/org.other/blob", 30'000);
    fs::create_directories(home + "/.config");
    put(home + "/.config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"" + (share / "Downloads").string() + "\"\n");
    std::string listing;
    // Read after the dead mounts were added, so that they are in it.
    const MountTable real = MountTable::read();
    // Writes each mount back as a mountinfo line, such as "36 1 0:52 / /tmp/a/stick rw - vfat x
    // rw". Identifiers and devices stay real, so they still match what the system reports for a
    // path; only the stick's type is changed.
    for (const MountInfo& m : real.mounts())
        listing += std::to_string(m.id) + " 1 " + std::to_string(major(m.device)) + ":" +
                   std::to_string(minor(m.device)) + " / " + m.mountPoint + " rw - " +
                   (m.mountPoint == stick.string() ? std::string("vfat") : m.fileSystem) + " x rw\n";
    CleanupContext context = contextFor(home);
    context.mounts = std::make_shared<const MountTable>(MountTable::parse(listing));
    JunkScanner::ScanOptions options;
    options.now = kNow;
    options.recent = {{"/nowhere", 0}};
    options.processes = std::make_shared<FakeProcessTable>();
    ScanControl control;

    const JunkReport report = JunkScanner::scan(context, options, control, nullptr);
    std::set<std::string> paths;
    for (const JunkItem& item : report.items()) paths.insert(item.path);
    EXPECT_TRUE(paths.contains(home + "/.cache/org.other"));
    // An exact comparison: each silent mount gives one note, however many lookups would have led
    // to it.
    EXPECT_EQ(report.notes,
              (std::vector<std::string>{"Downloads on \u201cshare\u201d weren\u2019t checked: it isn\u2019t responding.",
                                        "Trash folders on \u201cstick\u201d weren\u2019t checked: it isn\u2019t "
                                        "responding."}));
}
