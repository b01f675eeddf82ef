// The safety rules as a table of paths and verdicts, the protected locations, cloud services, removed paths and the
// parser of user-dirs.dirs.

#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "cleanup/RemovedPaths.h"
#include "cleanup/SafetyPolicy.h"
#include "common/UserDirs.h"
#include "cleanup/tests/CleanupTesting.h"
#include "common/testing/TempFolder.h"
#include "scan/MountTable.h"

using namespace corvand;

namespace {

// Pins down which paths cleanup may remove, by which method and with which refusal text. The
// context built here describes an invented account, and the main table passes its paths with it to
// SafetyPolicy::evaluate without creating anything on disk. The Trash test instead builds folders
// and a one-line mount table, because recognising a volume's Trash involves the real folder. The
// remaining tests cover the helpers on their own: the cloud lookup, the set of removed paths and
// the user-dirs parser. Tests that need different rules change their own copy of the context, so
// no state passes between them.
CleanupContext annContext() {
    CleanupContext context;
    context.home = "/home/ann";
    context.homeTrash = "/home/ann/.local/share/Trash";
    context.uid = 1000;
    // The application folder is refused as an exact path, and so is its parent /opt, while
    // /opt/vellumin/bin/vellumin below it is allowed.
    context.application = "/opt/vellumin";
    context.supportFolder = "/home/ann/.local/share/Corvand";
    // Bilder is refused because it is listed here. The table also expects /home/ann/Pictures to be
    // refused although it is not in this list, so the usual English names are held back whatever
    // the account's own folders are called.
    context.userFolders = {"/home/ann/Bilder", "/home/ann/Downloads"};
    return context;
}

// The reasons are written out in full, so a change of wording in the policy, down to the
// typographic apostrophe, has to be made here as well.
constexpr const char* kNotPlain = "The location isn’t a plain absolute path.";
// Expected only for the trash method: deleting the same old.zip from the Trash's files folder is
// allowed, since that is how the Trash is emptied.
constexpr const char* kInTrash = "This item is already in the Trash.";
constexpr const char* kProtected = "This is a system, account or Vellumin location.";
constexpr const char* kAccount = "This folder is part of your account. Choose items inside it instead.";
constexpr const char* kVcs = "This is part of a version-control repository. Remove the whole project instead.";
// Expected only for deletion. Moving /home/ann/notes.txt to the Trash is a different request and
// does not need the path to be junk.
constexpr const char* kNotJunk = "Only caches, logs and other regenerable junk can be removed without the Trash.";

// One row of the table: a path, the way it would be removed, and the whole verdict expected,
// including a refusal's reason or the warnings of an allowed move.
struct Case {
    std::string path;
    RemovalMethod method;
    SafetyVerdict verdict;
};

// Where several rules fit a path, the row fixes which one answers. Deleting
// /home/ann/.local/share/Trash/files, for example, must report the protected location and not the
// missing junk status, so the location rules have to come before the junk rule. Moving a rule in
// the policy can therefore fail rows whose path is still refused, only for another reason.
TEST(SafetyPolicy, VerdictsFollowTheRulesInOrder) {
    // "/home/ann/" has 10 characters, so with 4086 letters the path is exactly 4096 bytes long.
    // That is the longest length accepted.
    const std::string longPath = "/home/ann/" + std::string(4096 - 10, 'a');
    // One byte more, 4097, is refused as not being a plain path, which fixes the limit from both
    // sides.
    const std::string tooLong = longPath + "b";
    // The row with a NUL gives its length, 13, because a string built from the bare literal would
    // end at "/home/ann/a" and the NUL would never reach the policy. Repeated and trailing slashes
    // are tolerated, while "." and ".." components are refused outright and not resolved.
    const std::vector<Case> cases = {
        {"relative/x", RemovalMethod::trash, SafetyVerdict::denied(kNotPlain)},
        {"/home/ann/./x", RemovalMethod::trash, SafetyVerdict::denied(kNotPlain)},
        {"/home/ann/../bob/x", RemovalMethod::trash, SafetyVerdict::denied(kNotPlain)},
        {std::string("/home/ann/a\0b", 13), RemovalMethod::trash, SafetyVerdict::denied(kNotPlain)},
        {tooLong, RemovalMethod::trash, SafetyVerdict::denied(kNotPlain)},
        {longPath, RemovalMethod::trash, SafetyVerdict::allowed()},
        {"/home/ann//Downloads/x/", RemovalMethod::trash, SafetyVerdict::allowed()},
        // Trash items: emptying is a delete; the Trash folders themselves are protected.
        {"/home/ann/.local/share/Trash/files/old.zip", RemovalMethod::deletion, SafetyVerdict::allowed()},
        {"/home/ann/.local/share/Trash/files/old.zip", RemovalMethod::trash, SafetyVerdict::denied(kInTrash)},
        {"/home/ann/.local/share/Trash", RemovalMethod::deletion, SafetyVerdict::denied(kProtected)},
        {"/home/ann/.local/share/Trash/files", RemovalMethod::deletion, SafetyVerdict::denied(kProtected)},
        // A Trash's own records are not items in it.
        {"/home/ann/.local/share/Trash/info/old.zip.trashinfo", RemovalMethod::deletion,
         SafetyVerdict::denied(kProtected)},
        {"/home/ann/.local/share/Trash/expunged/old", RemovalMethod::deletion, SafetyVerdict::denied(kProtected)},
        // Vellumin's own files, whichever feature staged them.
        {"/home/ann/.config/com.ferolt.corvand.json", RemovalMethod::trash, SafetyVerdict::denied(kProtected)},
        {"/home/ann/.local/share/Corvand-Preview/x", RemovalMethod::trash, SafetyVerdict::denied(kProtected)},
        {"/home/ann/.cache/Vellumin/qtshadercache/x", RemovalMethod::deletion, SafetyVerdict::denied(kProtected)},
        // System, account and application locations.
        {"/", RemovalMethod::trash, SafetyVerdict::denied(kProtected)},
        {"/usr", RemovalMethod::trash, SafetyVerdict::denied(kProtected)},
        {"/lib64", RemovalMethod::trash, SafetyVerdict::denied(kProtected)},
        {"/proc/1/environ", RemovalMethod::trash, SafetyVerdict::denied(kProtected)},
        {"/dev/sda", RemovalMethod::trash, SafetyVerdict::denied(kProtected)},
        {"/home/ann", RemovalMethod::trash, SafetyVerdict::denied(kProtected)},
        {"/System/Volumes/Data/home/ann", RemovalMethod::trash, SafetyVerdict::denied(kProtected)},
        {"/opt", RemovalMethod::trash, SafetyVerdict::denied(kProtected)},
        {"/opt/vellumin", RemovalMethod::trash, SafetyVerdict::denied(kProtected)},
        {"/opt/vellumin/bin/vellumin", RemovalMethod::trash, SafetyVerdict::allowed()},
        {"/home/ann/.local/share/Corvand/trash-1.json", RemovalMethod::trash, SafetyVerdict::denied(kProtected)},
        {"/home/ann/.local/share/Corvand/Cleanup History/trash-2.json", RemovalMethod::trash,
         SafetyVerdict::denied(kProtected)},
        {"/home/ann/.local/share/Corvand", RemovalMethod::trash, SafetyVerdict::denied(kProtected)},
        {"/home/ann/.local/share/Corvand/Snapshots/a", RemovalMethod::trash, SafetyVerdict::allowed()},
        // The snapshot library's lock and staging files are the program's; what it lists is the user's.
        {"/home/ann/.local/share/Corvand/Snapshots/.mutation.lock", RemovalMethod::trash,
         SafetyVerdict::denied(kProtected)},
        {"/home/ann/.local/share/Corvand/Snapshots/.snapshot-0F8E2A64-9B1C-4D3E-8F70-1A2B3C4D5E6F",
         RemovalMethod::trash, SafetyVerdict::denied(kProtected)},
        {"/home/ann/.local/share/Corvand/Snapshots", RemovalMethod::trash, SafetyVerdict::denied(kProtected)},
        {"/usr/share/doc/x", RemovalMethod::trash, SafetyVerdict::allowed()},
        // Account folders: exactly, never what is inside.
        {"/home/ann/Downloads", RemovalMethod::trash, SafetyVerdict::denied(kAccount)},
        {"/home/ann/Bilder", RemovalMethod::trash, SafetyVerdict::denied(kAccount)},
        {"/home/ann/Pictures", RemovalMethod::trash, SafetyVerdict::denied(kAccount)},
        {"/home/ann/.local/state", RemovalMethod::trash, SafetyVerdict::denied(kAccount)},
        {"/home/ann/.local/share", RemovalMethod::trash, SafetyVerdict::denied(kProtected)}, // holds the support folder
        {"/home/ann/.cache", RemovalMethod::trash, SafetyVerdict::denied(kAccount)},
        {"/home/ann/.cache/thumbnails", RemovalMethod::trash, SafetyVerdict::allowed()},
        {"/home/ann/Downloads/setup.deb", RemovalMethod::trash, SafetyVerdict::allowed()},
        // Personal stores, at and below, and nothing beside them.
        {"/home/ann/.ssh", RemovalMethod::trash, SafetyVerdict::denied("Your SSH keys are managed with SSH.")},
        {"/home/ann/.ssh/id_ed25519", RemovalMethod::trash,
         SafetyVerdict::denied("Your SSH keys are managed with SSH.")},
        {"/home/ann/.sshx", RemovalMethod::trash, SafetyVerdict::allowed()},
        {"/home/ann/.local/share/keyrings/login.keyring", RemovalMethod::trash,
         SafetyVerdict::denied("Passwords and keys are managed in Passwords and Keys.")},
        {"/home/ann/.mozilla/firefox/x.default", RemovalMethod::trash,
         SafetyVerdict::denied("Firefox data is managed in Firefox.")},
        // A browser's folder and its profile folders stay; the history and cookie files inside a profile may go.
        {"/home/ann/.mozilla/firefox", RemovalMethod::trash, SafetyVerdict::denied("Firefox data is managed in Firefox.")},
        {"/home/ann/.mozilla/firefox/x.default/cookies.sqlite", RemovalMethod::trash, SafetyVerdict::allowed()},
        {"/home/ann/.config/google-chrome/Local State", RemovalMethod::trash,
         SafetyVerdict::denied("Google Chrome data is managed in Google Chrome.")},
        {"/home/ann/.config/google-chrome/Default/Network/Cookies", RemovalMethod::trash, SafetyVerdict::allowed()},
        {"/home/ann/.ssh/config.d/host", RemovalMethod::trash, SafetyVerdict::denied("Your SSH keys are managed with SSH.")},
        {"/home/ann/Pictures/Trip.PHOTOSLIBRARY/x", RemovalMethod::trash,
         SafetyVerdict::denied("Photos libraries are managed in Photos.")},
        // Version control: inside, not the folder itself, and case-sensitive.
        {"/home/ann/code/app/.git/objects/ab", RemovalMethod::trash, SafetyVerdict::denied(kVcs)},
        {"/home/ann/code/app/.git", RemovalMethod::trash, SafetyVerdict::allowed()},
        {"/home/ann/code/app/.GIT/x", RemovalMethod::trash, SafetyVerdict::allowed()},
        // Cloud folders: a warning for the Trash, never a permanent delete.
        {"/home/ann/Dropbox/report.pdf", RemovalMethod::trash,
         SafetyVerdict::allowed(
             {"Synced with Dropbox. Moving it to the Trash also removes it from your other devices."})},
        {"/home/ann/pCloudDrive", RemovalMethod::trash,
         SafetyVerdict::allowed(
             {"Synced with pCloud Drive. Moving it to the Trash also removes it from your other devices."})},
        {"/home/ann/Dropbox/report.pdf", RemovalMethod::deletion, SafetyVerdict::denied(kNotJunk)},
        {"/home/ann/notes.txt", RemovalMethod::deletion, SafetyVerdict::denied(kNotJunk)},
    };
    // annContext sets no isJunkPath, so the deletion rows that are allowed here owe it to lying in
    // the Trash's files folder and not to being junk.
    const CleanupContext context = annContext();
    for (const auto& c : cases) {
        const SafetyVerdict verdict = SafetyPolicy::evaluate(c.path, c.method, context);
        // The path is cut to 120 characters in the failure message, since two of the rows are over
        // four thousand bytes long.
        EXPECT_EQ(verdict, c.verdict) << c.path.substr(0, 120) << " " << rawValue(c.method) << " → "
                                      << verdict.reason();
    }
}

// Only the real Trash folders hold Trash items: the home Trash and the per-mount Trash of a mount that passes the
// freedesktop checks, and only what lies in their files/. A folder that merely carries a Trash's name anywhere else
// (here inside Documents) makes nothing deletable outright. The "mount" is a folder of /dev/shm that the table
// calls a local disk.
TEST(SafetyPolicy, OnlyTheFilesOfRealTrashFoldersAreTrashItems) {
    namespace fs = std::filesystem;
    // The volume and the temporary home have to lie on different devices, which is checked by
    // comparing st_dev. If either folder cannot be examined or both share a device, the test is
    // skipped and does not fail.
    struct stat shm {}, tmp {};
    if (::stat("/dev/shm", &shm) != 0 || ::stat("/tmp", &tmp) != 0 || shm.st_dev == tmp.st_dev)
        GTEST_SKIP() << "needs /dev/shm on a device other than /tmp";
    corvand::testing::TempFolder temp{"policy-trash"};
    const std::string home = temp.path("home");
    // mkdtemp replaces the X characters in place, so this has to be a writable array, and the name
    // can be copied into volume only after the call.
    char pattern[] = "/dev/shm/vellumin-vol-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string volume = pattern;
    // Removes the volume from a destructor, so it also goes when an ASSERT leaves the test early.
    // The error_code overload of remove_all is used because an exception must not escape a
    // destructor.
    struct Cleanup {
        std::string path;
        ~Cleanup() {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    } cleanup{volume};
    CleanupContext context = corvand::testing::contextFor(home);
    // A line in the format of /proc/self/mountinfo: mount id 30, parent 1, device 8:1, root "/",
    // the mount point and its options, then after the dash the type ext4, the source and the
    // superblock options. It is the only mount in the table.
    context.mounts = std::make_shared<const MountTable>(
        MountTable::parse("30 1 8:1 / " + volume + " rw,relatime - ext4 /dev/sdb1 rw\n"));
    const std::string uid = std::to_string(context.uid);
    // Builds look-alikes in Documents next to the real Trash folders. Only the containers are
    // made, not the items or any expunged folder, so the answers below cannot depend on the item
    // itself being there.
    for (const std::string& folder : {home + "/Documents/.Trash-" + uid + "/files", home + "/Documents/.Trash/" + uid +
                                      "/files", context.homeTrash + "/files", context.homeTrash + "/info",
                                      volume + "/.Trash-" + uid + "/files", volume + "/.Trash-" + uid + "/info"})
        fs::create_directories(folder);
    ::chmod((volume + "/.Trash-" + uid).c_str(), 0700);

    // True marks a path that lies below files/ of a real Trash, at any depth, as folder/inner
    // shows. A volume's Trash counts only directly at the mount point, so the same name under
    // elsewhere/ is false.
    const std::vector<std::pair<std::string, bool>> cases = {
        {home + "/Documents/.Trash-" + uid + "/report.pdf", false},
        {home + "/Documents/.Trash-" + uid + "/files/report.pdf", false},
        {home + "/Documents/.Trash/" + uid + "/files/report.pdf", false},
        {context.homeTrash + "/files/old.zip", true},
        {context.homeTrash + "/files/folder/inner", true},
        {context.homeTrash + "/info/old.zip.trashinfo", false},
        {context.homeTrash + "/expunged/1", false},
        {volume + "/.Trash-" + uid + "/files/a", true},
        {volume + "/.Trash-" + uid + "/info/a.trashinfo", false},
        {volume + "/.Trash-" + uid + "/expunged", false},
        {volume + "/elsewhere/.Trash-" + uid + "/files/a", false},
    };
    // Both questions must agree: with these paths, deletion is allowed exactly where isTrashItem
    // says yes. If the two drifted apart, a look-alike folder could become deletable without
    // passing through the Trash.
    for (const auto& [path, inTrash] : cases) {
        EXPECT_EQ(isTrashItem(path, context), inTrash) << path;
        EXPECT_EQ(SafetyPolicy::evaluate(path, RemovalMethod::deletion, context).isAllowed(), inTrash) << path;
        if (inTrash) {
            EXPECT_EQ(SafetyPolicy::evaluate(path, RemovalMethod::trash, context), SafetyVerdict::denied(kInTrash));
        }
    }
}

TEST(SafetyPolicy, DeletingNeedsJunkOutsideCloudFolders) {
    CleanupContext context = annContext();
    // The predicate deliberately calls Dropbox contents junk too. The second path matches both
    // patterns and is still refused, so the refusal can only come from the cloud rule, although it
    // carries the same text as the junk rule.
    context.isJunkPath = [](std::string_view path) {
        return path.find("/.cache/") != std::string_view::npos || path.find("/Dropbox/") != std::string_view::npos;
    };
    EXPECT_TRUE(SafetyPolicy::evaluate("/home/ann/.cache/pip/x", RemovalMethod::deletion, context).isAllowed());
    EXPECT_EQ(SafetyPolicy::evaluate("/home/ann/Dropbox/.cache/x", RemovalMethod::deletion, context),
              SafetyVerdict::denied(kNotJunk));
}

// The lookup compares whole folder names directly under the given home. MEGA itself matches,
// MEGAsync does not although it starts with the same letters, and a Dropbox in another user's home
// gives no service.
TEST(SafetyPolicy, CloudServiceByRoot) {
    EXPECT_EQ(SafetyPolicy::cloudService("/home/ann/Nextcloud/a/b", "/home/ann"), "Nextcloud");
    EXPECT_EQ(SafetyPolicy::cloudService("/home/ann/MEGA", "/home/ann"), "MEGA");
    EXPECT_EQ(SafetyPolicy::cloudService("/home/ann/MEGAsync/x", "/home/ann"), std::nullopt);
    EXPECT_EQ(SafetyPolicy::cloudService("/home/bob/Dropbox/x", "/home/ann"), std::nullopt);
}

TEST(RemovedPaths, CoversThePathAndWhatLiesBelow) {
    // /a/b/c is already covered by /a/b, so it does not appear among the roots. The third path
    // loses its /System/Volumes/Data prefix and is kept as /x.
    const RemovedPaths removed({"/a/b", "/a/b/c", "/System/Volumes/Data/x"});
    EXPECT_TRUE(removed.covers("/a/b"));
    EXPECT_TRUE(removed.covers("/a/b/c/d"));
    EXPECT_TRUE(removed.covers("/x/y"));
    EXPECT_FALSE(removed.covers("/a"));
    // Covering goes by path component: /a/bc begins with the characters of /a/b but is a sibling
    // of it.
    EXPECT_FALSE(removed.covers("/a/bc"));
    EXPECT_EQ(removed.roots(), (std::vector<std::string>{"/x", "/a/b"}));
    // A removed "/" covers only itself. Were it treated like other roots, each absolute path would
    // count as removed.
    const RemovedPaths root({"/"});
    EXPECT_TRUE(root.covers("/"));
    EXPECT_FALSE(root.covers("/home"));
    EXPECT_FALSE(RemovedPaths().covers("/"));
    EXPECT_TRUE(RemovedPaths().isEmpty());
}

TEST(UserDirs, ParsesTheFileAndRefusesWhatIsNotAFolderOfTheUser) {
    const std::string text = "# written by xdg-user-dirs-update\n"
                             "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                             "XDG_DOWNLOAD_DIR=\"$HOME/Herunter\\\"laden\"  # quoted\n"
                             "XDG_TEMPLATES_DIR=\"$HOME/\"\n"
                             "XDG_MUSIC_DIR=\"/srv/music/\"\n"
                             "XDG_VIDEOS_DIR=\"$HOME/../bob\"\n"
                             "XDG_PUBLICSHARE_DIR=relative\n"
                             "lower_dir=\"$HOME/x\"\n"
                             "XDG_PICTURES_DIR=\"$HOME/Bilder\" trailing\n"
                             "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
                             "XDG_DOCUMENTS_DIR=\"unterminated\n";
    // Of the two desktop lines the later one wins. The escaped quote is unescaped, the comment
    // after the closing quote is accepted, and /srv/music/ loses its last slash. Dropped are a
    // value that is just the home folder, one with "..", a relative one, the lower-case key, one
    // with text after the quote and one with no closing quote.
    const std::vector<UserDir> expected = {
        {"XDG_DESKTOP_DIR", "/home/ann/Schreibtisch"},
        {"XDG_DOWNLOAD_DIR", "/home/ann/Herunter\"laden"},
        {"XDG_MUSIC_DIR", "/srv/music"},
    };
    // The home is passed with a trailing slash here, which must not produce a double slash in the
    // results.
    EXPECT_EQ(parseUserDirs(text, "/home/ann/"), expected);
    EXPECT_TRUE(parseUserDirs("", "/home/ann").empty());
    // The explicit length carries the NUL inside the value to the parser, which must drop the
    // entry and not shorten it to /x.
    EXPECT_TRUE(parseUserDirs(std::string("XDG_A_DIR=\"/x\0y\"", 17), "/home/ann").empty());
    // A home that names no folder lends none to "$HOME" values (found by fuzzing: a NUL in the home reached a path).
    const std::string music = "XDG_MUSIC_DIR=\"$HOME/Music\"\nXDG_VIDEOS_DIR=\"/srv/videos\"\n";
    const std::vector<UserDir> absoluteOnly = {{"XDG_VIDEOS_DIR", "/srv/videos"}};
    // Three homes that cannot be used: one with NUL bytes, kept by its explicit length of 29, a
    // relative one and an empty one. Each loses only the $HOME entry, and the absolute /srv/videos
    // stays.
    for (const std::string& home : {std::string("/ome/IR=\"/srv/music\" # \0\0\0:ed", 29), std::string("relative"),
                                    std::string()})
        EXPECT_EQ(parseUserDirs(music, home), absoluteOnly) << home;
}

} // namespace
