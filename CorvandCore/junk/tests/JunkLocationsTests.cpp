// The junk places and path rules: the developer table, isJunkPath and isTrashItem as tables of paths, the per-mount
// Trash checks on real folders of another device, owners, in-use and targets.

#include <filesystem>
#include <memory>
#include <stdexcept>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "cleanup/tests/CleanupTesting.h"
#include "common/PlaceTable.h"
#include "common/testing/TempFolder.h"
#include "junk/JunkLocations.h"
#include "scan/MountTable.h"

using namespace corvand;
using namespace corvand::testing;
namespace fs = std::filesystem;

namespace {

// Pins down which paths the junk scanner may list and delete, and how. Most tests run on plain
// path texts against the context built here, a made-up home with an empty mount table, so no real
// disk layout affects them. Two tests build real folders, because links, owners, modes and devices
// can't be expressed in a path text. The later tests turn items into removal targets and check
// that the safety policy follows the same junk rule once it is installed into the context.
CleanupContext homeA() {
    CleanupContext context;
    context.home = "/home/a";
    context.homeTrash = "/home/a/.local/share/Trash";
    context.uid = 1000;
    context.mounts = std::make_shared<const MountTable>(MountTable::parse(""));
    return context;
}

// Two entries for one folder, or one inside another, would let the same files be listed twice, so
// the check throws for both. Nesting goes by whole path components: .cache/pipx begins with the
// text .cache/pip but isn't inside it, and passes.
TEST(JunkLocations, DeveloperTableIsDistinctAndNotNested) {
    EXPECT_NO_THROW(JunkScanner::developerLocations());
    EXPECT_THROW(JunkScanner::checkLocationTable({".cache/pip", ".cache/uv", ".cache/pip"}), std::logic_error);
    EXPECT_THROW(JunkScanner::checkLocationTable({".cargo/registry", ".cargo/registry/cache"}), std::logic_error);
    EXPECT_NO_THROW(JunkScanner::checkLocationTable({".cache/pip", ".cache/pipx"}));
}

TEST(JunkLocations, RootsAndExactItems) {
    EXPECT_EQ(JunkScanner::roots("/home/a"), (std::vector<std::string>{"/home/a/.cache"}));
    // The trailing slash is deliberate: the joined paths must still come out with a single slash,
    // or the lookups below would miss.
    const auto exact = JunkScanner::exactItems("/home/a/");
    // Equal sizes show that no two table entries collapse into one path when joined to the home.
    EXPECT_EQ(exact.size(), JunkScanner::developerLocations().size());
    EXPECT_TRUE(exact.count("/home/a/.npm/_cacache"));
    EXPECT_TRUE(exact.count("/home/a/.cargo/registry/cache"));
    EXPECT_FALSE(exact.count("/home/a/.cache/JetBrains"));
    EXPECT_FALSE(exact.count("/home/a/.cache/pypoetry"));
}

TEST(JunkLocations, LocationPatterns) {
    // The star stands for exactly one component. JetBrains/IDE/index fits, while JetBrains/index
    // is a component short and doesn't.
    const char* pattern = "/h/.cache/JetBrains/*/index";
    EXPECT_TRUE(JunkScanner::matchesLocation(pattern, "/h/.cache/JetBrains/IDE/index"));
    EXPECT_FALSE(JunkScanner::matchesLocation(pattern, "/h/.cache/JetBrains/IDE/index/x"));
    EXPECT_FALSE(JunkScanner::matchesLocation(pattern, "/h/.cache/JetBrains/index"));
    // Unlike matchesLocation, this also accepts what lies deeper than the match, so index/x passes
    // here and fails above. LocalHistory is a sibling of index and stays out.
    EXPECT_TRUE(JunkScanner::atOrBelowLocation(pattern, "/h/.cache/JetBrains/IDE/index/x"));
    EXPECT_FALSE(JunkScanner::atOrBelowLocation(pattern, "/h/.cache/JetBrains/IDE/LocalHistory"));
    // The reverse question: is this folder a strict ancestor of something the pattern can match?
    // IDE leads to IDE/index, but index itself doesn't, since it is already the location.
    EXPECT_TRUE(JunkScanner::leadsToLocation("/h/.cache/JetBrains", pattern));
    EXPECT_TRUE(JunkScanner::leadsToLocation("/h/.cache/JetBrains/IDE", pattern));
    EXPECT_FALSE(JunkScanner::leadsToLocation("/h/.cache/JetBrains/IDE/index", pattern));
    EXPECT_FALSE(JunkScanner::leadsToLocation("/h/.cache/pip", pattern));
}

// The rows come in near pairs, so that a rule made too wide or too narrow fails on one of them.
// Protected cache names compare without regard to case and end at a dot: com.apple.bird.x is
// refused with com.apple.bird. An exact item such as .npm/_cacache is junk as a whole, but not a
// path inside it, whereas folders below .cache generally qualify at any depth.
TEST(JunkLocations, IsJunkPathTable) {
    const CleanupContext context = homeA();
    const struct {
        const char* path;
        bool junk;
    } cases[] = {
        {"/home/a/.cache", false},
        {"/home/a/.cache/com.example.app/data", true},
        {"/home/a/.cache/COM.APPLE.BIRD", false},
        {"/home/a/.cache/com.apple.bird.x/y", false},
        {"/home/a/.cache/com.apple.akdx", true},
        {"/home/a/.cache/sessions/xfce4-session-host:0", false},
        {"/home/a/.cache/obexd", false},
        {"/home/a/.cache/Homebrew", true},
        {"/home/a/.npm/_cacache", true},
        {"/home/a/.npm/_cacache/x", false},
        {"/home/a/.npm", false},
        {"/home/a/.var/app/org.foo.Bar/cache", true},
        {"/home/a/.var/app/org.foo.Bar/cache/x", true},
        {"/home/a/.var/app/org.foo.Bar/data", false},
        {"/home/a/.local/state/nvim/log", true},
        {"/home/a/.local/state/wireplumber/logs/x", true},
        {"/home/a/.local/state/nvim/shada", false},
        {"/home/a/.local/state", false},
        {"/home/a/.xsession-errors.old", true},
        {"/home/a/.xsession-errors", false},
        {"/home/a/.local/share/xorg/Xorg.0.log.old", true},
        {"/home/a/.local/share/xorg/Xorg.0.log", false},
        {"/System/Volumes/Data/home/a/.cache/x", true},
        {"/home/a/Documents/x", false},
        {"/home/a", false},
        {"/home/a/.cacheOld/x", false},
        {"/home/a/.local/share/Trash/files/x.txt", true},
        {"/home/a/.local/share/Trash/files", false},
        {"/home/a/.local/share/Trash", false},
        {"/etc/passwd", false},
        // Tool folders that hold the user's own data besides their caches.
        {"/home/a/.cache/JetBrains", false},
        {"/home/a/.cache/JetBrains/IntelliJIdea2024.1", false},
        {"/home/a/.cache/JetBrains/IntelliJIdea2024.1/caches", true},
        {"/home/a/.cache/JetBrains/IntelliJIdea2024.1/index", true},
        {"/home/a/.cache/JetBrains/IntelliJIdea2024.1/index/x", true},
        {"/home/a/.cache/JetBrains/IntelliJIdea2024.1/log", true},
        {"/home/a/.cache/JetBrains/IntelliJIdea2024.1/LocalHistory", false},
        {"/home/a/.cache/JetBrains/IntelliJIdea2024.1/LocalHistory/changes", false},
        {"/home/a/.cache/pypoetry", false},
        {"/home/a/.cache/pypoetry/cache", true},
        {"/home/a/.cache/pypoetry/artifacts", true},
        {"/home/a/.cache/pypoetry/virtualenvs", false},
        {"/home/a/.cache/pypoetry/virtualenvs/app-py3.11", false},
        // Saved state whose name merely begins with "log".
        {"/home/a/.local/state/app/logins.json", false},
        {"/home/a/.local/state/app/logbook/x", false},
        {"/home/a/.local/state/app/logs", true},
        {"/home/a/.local/state/app/run.log", true},
        {"/home/a/.local/state/app/x/run.log", false},
        // Vellumin's own.
        {"/home/a/.cache/Vellumin/qtshadercache/x", false},
        {"/home/a/.cache/com.ferolt.corvand", false},
        {"/home/a/.cache/com.ferolt.corvand.preview/x", false},
        {"/home/a/.var/app/com.ferolt.corvand/cache/x", false},
        {"/home/a/.local/state/Vellumin/log", false},
        {"/home/a/.local/share/Corvand/junk-1.json", false},
        {"/home/a/.config/com.ferolt.corvand.json", false},
    };
    // The path is printed on failure, since the rows share one assertion and its line wouldn't
    // tell which rule broke.
    for (const auto& row : cases)
        EXPECT_EQ(JunkScanner::isJunkPath(row.path, context), row.junk) << row.path;
}

// The session's base folders and the folders holding one are never junk, under whatever spelling a cache folder
// reaches them: here a link in ~/.cache to the home, through which ~/.config and ~/.local are spelt as caches.
TEST(JunkLocations, ABaseFolderReachedThroughACacheIsNeverJunk) {
    // Real folders are needed here: the spelling .cache/dots/.config looks like an ordinary cache
    // path, and just the link on disk shows that it is the home's .config.
    TempFolder temp("junk-base");
    const fs::path home = fs::path(temp.root()) / "home";
    fs::create_directories(home / ".config/editor");
    fs::create_directories(home / ".local/share/app");
    fs::create_directories(home / ".local/bin");
    fs::create_directories(home / ".cache/org.plain");
    // The link points back at the home that contains it, so .cache/dots/.cache is the cache root
    // again and must be refused as well.
    fs::create_directory_symlink(home, home / ".cache/dots");
    CleanupContext context = homeA();
    context.home = home.string();
    context.homeTrash = (home / ".local/share/Trash").string();
    // The place table is built for the temporary home, so the protected base folders are the ones
    // created above and not those of homeA's /home/a.
    context.places = std::make_shared<const PlaceTable>(PlaceTable::forHome(home.string()));
    const struct {
        const char* relative;
        bool junk;
    } cases[] = {
        {".cache/org.plain", true},
        {".cache/dots/.config", false},
        {".cache/dots/.local", false},
        {".cache/dots/.local/share", false},
        {".cache/dots/.local/bin", false},
        {".cache/dots/.cache", false},
        {".cache/dots", true}, // the link itself: removing it leaves the home as it is
    };
    for (const auto& row : cases)
        EXPECT_EQ(JunkScanner::isJunkPath((home / row.relative).string(), context), row.junk) << row.relative;
}

// Only what lies below files counts, at any depth. The Trash folder itself, the info folder and
// its .trashinfo records are refused, and so is ~/.Trash, which isn't this context's Trash folder.
TEST(JunkLocations, TrashItems) {
    const CleanupContext context = homeA();
    EXPECT_FALSE(JunkScanner::isTrashItem("/home/a/.local/share/Trash", context));
    EXPECT_TRUE(JunkScanner::isTrashItem("/home/a/.local/share/Trash/files/x", context));
    EXPECT_TRUE(JunkScanner::isTrashItem("/home/a/.local/share/Trash/files/folder/y", context));
    EXPECT_FALSE(JunkScanner::isTrashItem("/home/a/.local/share/Trash/info/x.trashinfo", context));
    EXPECT_FALSE(JunkScanner::isTrashItem("/home/a/.local/share/Trash/info", context));
    EXPECT_FALSE(JunkScanner::isTrashItem("/home/a/.Trash/x", context));
}

// A per-mount Trash is trusted only when it passes the freedesktop checks. The "mount" is a folder of another device
// (/dev/shm) that the table calls a local disk.
TEST(JunkLocations, PerMountTrashFoldersPassTheChecks) {
    struct stat shm {}, tmp {};
    // The volume has to sit on another device than the temporary home to pass for a separate
    // mount. Where both share one device the test has nothing to work with and is skipped.
    if (::stat("/dev/shm", &shm) != 0 || ::stat("/tmp", &tmp) != 0 || shm.st_dev == tmp.st_dev)
        GTEST_SKIP() << "needs /dev/shm on a device other than /tmp";
    TempFolder temp{"junk-trash"};
    const std::string home = temp.path("home");
    fs::create_directories(home);
    // A writable array, because mkdtemp replaces the X characters in place. The volume path is
    // therefore copied from it after the call.
    char pattern[] = "/dev/shm/vellumin-vol-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string volume = pattern;
    // TempFolder doesn't cover /dev/shm, so this guard removes the volume, also when an ASSERT
    // returns early. The error_code overload keeps a failed removal from throwing out of the
    // destructor.
    struct Cleanup {
        std::string path;
        ~Cleanup() { std::error_code ignored; fs::remove_all(path, ignored); }
    } cleanup{volume};

    CleanupContext context = contextFor(home);
    // The text has the layout of a /proc mountinfo line: after the mount point and its options,
    // the dash introduces the type, ext4, and the source. The type and source make the folder look
    // like a disk, whatever really backs /dev/shm.
    context.mounts = std::make_shared<const MountTable>(
        MountTable::parse("30 1 8:1 / " + volume + " rw,relatime - ext4 /dev/sdb1 rw\n"));
    const std::string uid = std::to_string(context.uid);
    // Captures by reference, so each call sees the disk as it is then and also the mount table
    // swapped in at the end.
    const auto folders = [&] { return JunkScanner::trashFolders(context); };

    // Nothing there yet: ".Trash-<uid>" may be created later, ".Trash/<uid>" needs a sticky ".Trash".
    EXPECT_EQ(folders(), (std::vector<std::string>{home + "/.local/share/Trash", volume + "/.Trash-" + uid}));
    // The mode is set by a separate chmod because the umask would trim the one given at creation.
    // With 0777 the folder is open to all but has no sticky bit, so its per-user subfolder isn't
    // offered; 01777 adds the bit and the third entry appears.
    fs::create_directory(volume + "/.Trash");
    ::chmod((volume + "/.Trash").c_str(), 0777);
    EXPECT_EQ(folders().size(), 2u); // not sticky
    ::chmod((volume + "/.Trash").c_str(), 01777);
    EXPECT_EQ(folders(), (std::vector<std::string>{home + "/.local/share/Trash", volume + "/.Trash-" + uid,
                                                   volume + "/.Trash/" + uid})); // string order: '-' before '/'
    fs::remove(volume + "/.Trash");
    // The link's target is itself a sticky directory, so a check that followed the link would
    // accept it. The count staying at two proves that the link itself is examined.
    fs::create_directory(volume + "/elsewhere");
    ::chmod((volume + "/elsewhere").c_str(), 01777);
    fs::create_directory_symlink(volume + "/elsewhere", volume + "/.Trash");
    EXPECT_EQ(folders().size(), 2u); // a link is never trusted

    // ".Trash-<uid>" owned by someone else, or a link, is refused, and so are the items inside it.
    fs::create_directory(volume + "/.Trash-" + uid);
    // Changing the owner needs privilege on Linux, so the test stops here without it. The group
    // argument of -1 leaves the group as it is.
    ASSERT_EQ(::chown((volume + "/.Trash-" + uid).c_str(), context.uid + 1, static_cast<gid_t>(-1)), 0);
    EXPECT_EQ(folders(), (std::vector<std::string>{home + "/.local/share/Trash"}));
    // The item rule has to repeat the owner check: the path text alone looks like a proper Trash
    // item, as the accepted case further down shows.
    EXPECT_FALSE(JunkScanner::isTrashItem(volume + "/.Trash-" + uid + "/files/x", context));
    fs::remove(volume + "/.Trash-" + uid);
    fs::create_directory_symlink(volume + "/elsewhere", volume + "/.Trash-" + uid);
    EXPECT_EQ(folders().size(), 1u);
    // Removes the link and not its target. The real folder created next belongs to the running
    // user, and the same item path that was refused above is now accepted.
    fs::remove(volume + "/.Trash-" + uid);
    fs::create_directory(volume + "/.Trash-" + uid);
    EXPECT_TRUE(JunkScanner::isTrashItem(volume + "/.Trash-" + uid + "/files/x", context));
    EXPECT_TRUE(JunkScanner::isJunkPath(volume + "/.Trash-" + uid + "/files/x", context));

    // A read-only or pseudo mount has no Trash of ours.
    context.mounts = std::make_shared<const MountTable>(
        MountTable::parse("30 1 0:5 / " + volume + " rw,relatime - tmpfs tmpfs rw\n"));
    // The folders on disk are unchanged and valid; calling the mount tmpfs is enough to drop the
    // volume, which leaves the home Trash.
    EXPECT_EQ(folders().size(), 1u);
}

// The component after .var/app names the owner; otherwise the last component does. With nothing
// after .var/app the fallback gives "app", and the root has no component, so the result is empty.
TEST(JunkLocations, CacheOwnerIdentifier) {
    EXPECT_EQ(JunkScanner::cacheOwnerIdentifier("/home/a/.var/app/com.example.app/cache"), "com.example.app");
    EXPECT_EQ(JunkScanner::cacheOwnerIdentifier("/home/a/.cache/com.example.app"), "com.example.app");
    EXPECT_EQ(JunkScanner::cacheOwnerIdentifier("app/x/cache"), "cache"); // "app" without ".var" before it
    EXPECT_EQ(JunkScanner::cacheOwnerIdentifier("/home/a/.var/app"), "app");
    EXPECT_EQ(JunkScanner::cacheOwnerIdentifier("/"), "");
}

TEST(JunkLocations, InUseAndTargets) {
    JunkItem cache;
    // A running identifier also claims names that extend it at a dot, in any letter case:
    // com.example.app covers com.example.app.helper. The later com.example.apple continues without
    // a dot and is a different app.
    cache.path = "/home/a/.cache/com.example.app.helper";
    cache.category = "user-caches";
    cache.bytes = 7;
    EXPECT_TRUE(JunkScanner::isInUse(cache, {"com.example.app"}, {}));
    EXPECT_TRUE(JunkScanner::isInUse(cache, {"COM.Example.App"}, {}));
    cache.path = "/home/a/.cache/com.example.apple";
    EXPECT_FALSE(JunkScanner::isInUse(cache, {"com.example.app"}, {}));
    JunkItem log = cache;
    log.path = "/home/a/.local/state/com.example.app/log";
    log.category = "user-logs";
    // A log isn't held back by running apps, even though both its own name and its parent folder's
    // name are in the running list.
    EXPECT_FALSE(JunkScanner::isInUse(log, {"log", "com.example.app"}, {}));

    // Caches are deleted outright and matched by identity alone. Installers go to the Trash, with
    // identityOnly off.
    const RemovalTarget deleted = JunkScanner::target(cache);
    EXPECT_EQ(deleted.method, RemovalMethod::deletion);
    EXPECT_TRUE(deleted.identityOnly);
    EXPECT_EQ(deleted.reason, "App caches");
    EXPECT_EQ(deleted.name, "com.example.apple");
    EXPECT_EQ(deleted.expectedBytes, 7);
    JunkItem installer = cache;
    installer.category = "installers";
    EXPECT_EQ(JunkScanner::target(installer).method, RemovalMethod::trash);
    EXPECT_FALSE(JunkScanner::target(installer).identityOnly);
    EXPECT_EQ(JunkScanner::target(installer).reason, "Installers");
    // An unknown category must fall to the recoverable method with a general reason, never to
    // outright deletion.
    installer.category = "mystery";
    EXPECT_EQ(JunkScanner::target(installer).method, RemovalMethod::trash);
    EXPECT_EQ(JunkScanner::target(installer).reason, "Junk");
}

// The safety policy deletes outright only what the junk rule allows once it is installed.
TEST(JunkLocations, InstalledRuleGovernsPermanentDeletes) {
    // The context starts without a junk rule, and then even an ordinary cache path is refused for
    // deletion. After the install the same path is allowed, while the protected obexd and the
    // user's documents stay refused.
    CleanupContext context = homeA();
    EXPECT_FALSE(SafetyPolicy::evaluate("/home/a/.cache/x", RemovalMethod::deletion, context).isAllowed());
    JunkScanner::installJunkRule(context);
    EXPECT_TRUE(SafetyPolicy::evaluate("/home/a/.cache/x", RemovalMethod::deletion, context).isAllowed());
    EXPECT_FALSE(SafetyPolicy::evaluate("/home/a/.cache/obexd", RemovalMethod::deletion, context).isAllowed());
    EXPECT_FALSE(SafetyPolicy::evaluate("/home/a/Documents/x", RemovalMethod::deletion, context).isAllowed());
}

} // namespace
