// The table of places: the XDG base-directory rules, and folders reached through links resolved once.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/PlaceTable.h"

using namespace corvand;
namespace fs = std::filesystem;

namespace {

PlaceTable::Variable variables(std::map<std::string, std::string> values) {
    return [values = std::move(values)](const char* name) -> std::optional<std::string> {
        if (auto it = values.find(name); it != values.end()) return it->second;
        return std::nullopt;
    };
}

} // namespace

TEST(PlaceTable, DefaultsAndTheVariablesOfTheBaseDirectoryRules) {
    const PlaceTable defaults = PlaceTable::forHome("/nonexistent-home/u/");
    EXPECT_EQ(defaults.home, "/nonexistent-home/u");
    EXPECT_EQ(defaults.configHome, "/nonexistent-home/u/.config");
    EXPECT_EQ(defaults.dataHome, "/nonexistent-home/u/.local/share");
    EXPECT_EQ(defaults.cacheHome, "/nonexistent-home/u/.cache");
    EXPECT_EQ(defaults.stateHome, "/nonexistent-home/u/.local/state");
    EXPECT_EQ(defaults.trash, "/nonexistent-home/u/.local/share/Trash");
    EXPECT_EQ(defaults.configDirs, std::vector<std::string>{"/etc/xdg"});
    EXPECT_EQ(defaults.dataDirs, (std::vector<std::string>{"/usr/local/share", "/usr/share"}));

    const PlaceTable given = PlaceTable::forHome(
        "/nonexistent-home/u", variables({{"XDG_CONFIG_HOME", "/nonexistent-cfg/"},
                                          {"XDG_DATA_HOME", "/nonexistent-data"},
                                          {"XDG_CACHE_HOME", "relative/cache"}, // ignored
                                          {"XDG_STATE_HOME", ""},               // empty: the default
                                          {"XDG_CONFIG_DIRS", "relative:/nonexistent-a::/nonexistent-b/"},
                                          {"XDG_DATA_DIRS", "only/relative"}}));
    EXPECT_EQ(given.configHome, "/nonexistent-cfg");
    EXPECT_EQ(given.dataHome, "/nonexistent-data");
    EXPECT_EQ(given.trash, "/nonexistent-data/Trash");
    EXPECT_EQ(given.cacheHome, "/nonexistent-home/u/.cache");
    EXPECT_EQ(given.stateHome, "/nonexistent-home/u/.local/state");
    EXPECT_EQ(given.configDirs, (std::vector<std::string>{"/nonexistent-a", "/nonexistent-b"}));
    EXPECT_EQ(given.dataDirs, (std::vector<std::string>{"/usr/local/share", "/usr/share"}));

    // A prepared system tree carries the default all-users lists; given lists stand as they are.
    const PlaceTable rooted = PlaceTable::forHome("/nonexistent-home/u", {}, "/nonexistent-root");
    EXPECT_EQ(rooted.configDirs, std::vector<std::string>{"/nonexistent-root/etc/xdg"});
}

TEST(PlaceTable, LinkedFoldersResolveToTheirRealOnes) {
    const fs::path root = fs::temp_directory_path() / ("place-table-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "real/home");
    fs::create_directories(root / "dotfiles/config");
    fs::create_directory_symlink(root / "real/home", root / "home");
    fs::create_directory_symlink(root / "dotfiles/config", root / "real/home/.config");
    const PlaceTable places = PlaceTable::forHome((root / "home").string());
    EXPECT_EQ(places.home, (root / "real/home").string());
    EXPECT_EQ(places.configHome, (root / "dotfiles/config").string());
    EXPECT_EQ(places.dataHome, (root / "real/home/.local/share").string()); // not there yet: resolved by its folder
    fs::remove_all(root);
}

TEST(PlaceTable, CurrentReadsTheEnvironmentOnce) {
    const PlaceTable places = PlaceTable::current(variables({{"HOME", "/nonexistent-home/v"},
                                                             {"XDG_CONFIG_HOME", "/nonexistent-home/v/dotcfg"}}));
    EXPECT_EQ(places.home, "/nonexistent-home/v");
    EXPECT_EQ(places.configHome, "/nonexistent-home/v/dotcfg");
    // A relative $HOME is not a home: the passwd entry is.
    EXPECT_EQ(PlaceTable::current(variables({{"HOME", "relative"}})).home.front(), '/');
}

TEST(PlaceTable, LocatesHomeRelativePlacesInTheBaseFolders) {
    PlaceTable places = PlaceTable::forHome("/nonexistent-home/u");
    places.configHome = "/elsewhere/cfg";
    places.cacheHome = "/elsewhere/cache";
    const std::pair<const char*, const char*> cases[] = {
        {".config", "/elsewhere/cfg"},
        {".config/google-chrome", "/elsewhere/cfg/google-chrome"},
        {".configs/x", "/nonexistent-home/u/.configs/x"},
        {".cache/pip", "/elsewhere/cache/pip"},
        {".local/share/keyrings", "/nonexistent-home/u/.local/share/keyrings"},
        {".local/state/app/log", "/nonexistent-home/u/.local/state/app/log"},
        {".local", "/nonexistent-home/u/.local"},
        {"Documents", "/nonexistent-home/u/Documents"},
    };
    for (auto [relative, expected] : cases) EXPECT_EQ(places.locate(relative), expected) << relative;
}

// A base folder the environment names is judged by what the program does there. The cache and state homes, which it
// deletes from, must hold nothing else: the home, the root, a folder above the home, a system or shared folder, one
// holding the user's own folders, and one that is, holds or lies inside another base folder (as named or by default),
// ~/.local/bin or ~/bin is passed over for the default. The config and data homes, which the session reads, are
// followed wherever a session can use them: only the root, a folder above the home, and shared and system folders are
// passed over. The table says which variable and why.
TEST(PlaceTable, PassesOverABaseFolderThatIsNoPlaceForIt) {
    // Made in the test's working folder, not in /tmp: a folder all users share is itself no place for a base folder.
    const fs::path root = fs::current_path() / ("place-vet-" + std::to_string(::getpid()));
    fs::remove_all(root);
    const fs::path home = root / "home";
    fs::create_directories(home / "Documents");
    fs::create_directories(home / "data");
    fs::create_directories(home / ".config");
    fs::create_directories(root / "stuff/Documents");
    fs::create_directories(root / "drive/Music");
    fs::create_directories(root / "drive/cache");
    fs::create_directory_symlink(home, root / "homelink");
    {
        std::ofstream dirs(home / ".config/user-dirs.dirs");
        dirs << "XDG_MUSIC_DIR=\"" << (root / "drive/Music").string() << "\"\n";
    }
    const std::string h = home.string();
    // The test's home may itself lie in a shared folder: then that folder is refused as one above the home.
    const auto above = [&](const char* folder, const char* otherwise) {
        return h.starts_with(std::string(folder) + "/") ? "lies above your home folder" : otherwise;
    };
    struct Case {
        const char* variable;
        std::string value;
        std::string reason; // empty: taken
    };
    const Case cases[] = {
        {"XDG_CACHE_HOME", h, "is your home folder"},
        {"XDG_CACHE_HOME", h + "/", "is your home folder"},
        {"XDG_CACHE_HOME", (root / "homelink").string(), "is your home folder"},
        {"XDG_STATE_HOME", h, "is your home folder"},
        {"XDG_DATA_HOME", h, ""},
        {"XDG_CONFIG_HOME", h, ""},
        {"XDG_CONFIG_HOME", (root / "stuff").string(), ""},
        {"XDG_DATA_HOME", (root / "stuff").string(), ""},
        {"XDG_DATA_HOME", root.string(), "lies above your home folder"},
        {"XDG_CONFIG_HOME", "/", "is the root folder"},
        {"XDG_CONFIG_HOME", "/tmp", above("/tmp", "is a folder all users share")},
        {"XDG_DATA_HOME", "/var/tmp", above("/var/tmp", "is a folder all users share")},
        {"XDG_CACHE_HOME", h + "/.config", "is your settings folder ~/.config"},
        {"XDG_CACHE_HOME", h + "/.config/", "is your settings folder ~/.config"},
        {"XDG_CACHE_HOME", h + "/.config/editor", "lies inside your settings folder ~/.config"},
        {"XDG_CACHE_HOME", h + "/.local/share", "is your data folder ~/.local/share"},
        {"XDG_STATE_HOME", h + "/.local/share/logs", "lies inside your data folder ~/.local/share"},
        {"XDG_CACHE_HOME", h + "/.local/bin", "is your programs folder ~/.local/bin"},
        {"XDG_CACHE_HOME", h + "/bin/tmp", "lies inside your programs folder ~/bin"},
        {"XDG_STATE_HOME", h + "/.config/state", "lies inside your settings folder ~/.config"},
        {"XDG_STATE_HOME", h + "/.local", "holds your data folder ~/.local/share"},
        {"XDG_CACHE_HOME", h + "/.local/cache", ""},
        {"XDG_STATE_HOME", h + "/.local/state/mine", ""},
        {"XDG_CACHE_HOME", "/tmp", above("/tmp", "is a folder all users share")},
        {"XDG_STATE_HOME", "/tmp", above("/tmp", "is a folder all users share")},
        {"XDG_STATE_HOME", "/var/tmp", above("/var/tmp", "is a folder all users share")},
        {"XDG_CACHE_HOME", (root / "stuff").string(), "holds a Documents folder"},
        {"XDG_STATE_HOME", (root / "stuff").string(), "holds a Documents folder"},
        {"XDG_CACHE_HOME", root.string(), "lies above your home folder"},
        {"XDG_CACHE_HOME", "/", "is the root folder"},
        {"XDG_CACHE_HOME", h + "/Documents", "is your Documents folder"},
        {"XDG_CACHE_HOME", (root / "drive").string(), "holds your folder " + (root / "drive/Music").string()},
        {"XDG_DATA_HOME", "/usr/share", "is a system folder"},
        {"XDG_CONFIG_HOME", "/etc", "is a system folder"},
        {"XDG_CACHE_HOME", "/home", above("/home", "holds the folders of all users or their drives")},
        {"XDG_DATA_HOME", h + "/data", ""},
        {"XDG_CACHE_HOME", (root / "drive/cache").string(), ""},
    };
    const std::map<std::string, std::string PlaceTable::*> fields{{"XDG_CACHE_HOME", &PlaceTable::cacheHome},
                                                                 {"XDG_STATE_HOME", &PlaceTable::stateHome},
                                                                 {"XDG_DATA_HOME", &PlaceTable::dataHome},
                                                                 {"XDG_CONFIG_HOME", &PlaceTable::configHome}};
    const PlaceTable defaults = PlaceTable::forHome(h);
    for (const Case& c : cases) {
        const PlaceTable places = PlaceTable::forHome(h, variables({{c.variable, c.value}}));
        const std::string& field = places.*fields.at(c.variable);
        if (c.reason.empty()) {
            EXPECT_TRUE(places.passedOver.empty()) << c.variable << "=" << c.value;
            EXPECT_EQ(field, c.value) << c.variable;
            continue;
        }
        EXPECT_EQ(field, defaults.*fields.at(c.variable)) << c.variable << "=" << c.value;
        ASSERT_EQ(places.passedOver.size(), 1u) << c.variable << "=" << c.value;
        EXPECT_EQ(places.passedOver[0].variable, c.variable);
        EXPECT_EQ(places.passedOver[0].value, c.value);
        EXPECT_EQ(places.passedOver[0].reason, c.reason) << c.variable << "=" << c.value;
        EXPECT_EQ(places.passedOver[0].used, field);
    }
    // A cache home named at ~/.local holds the data and state homes; the state home's default lies inside the folder
    // other programs take for their caches, so it is not cleaned either.
    const PlaceTable local = PlaceTable::forHome(h, variables({{"XDG_CACHE_HOME", h + "/.local"}}));
    const std::vector<PlaceTable::PassedOver> bothPassed{
        {"XDG_CACHE_HOME", h + "/.local", "holds your data folder ~/.local/share", defaults.cacheHome, ""},
        {"XDG_STATE_HOME", "", "lies inside your cache folder ~/.local", defaults.stateHome,
         "lies inside your cache folder ~/.local"}};
    EXPECT_EQ(local.passedOver, bothPassed);
    EXPECT_EQ(local.cacheHome, defaults.cacheHome);
    EXPECT_TRUE(local.cacheHomeCleaned);
    EXPECT_FALSE(local.stateHomeCleaned);
    // The data home's Trash follows the data home the session reads; every config home named is a startup home, the
    // one passed over too.
    const PlaceTable moved = PlaceTable::forHome(h, variables({{"XDG_DATA_HOME", h}, {"XDG_CONFIG_HOME", h}}));
    EXPECT_EQ(moved.trash, h + "/Trash");
    EXPECT_EQ(moved.configHomes, (std::vector<std::string>{h, defaults.configHome}));
    EXPECT_TRUE(moved.passedOver.empty());
    EXPECT_EQ(moved.cacheHome, defaults.cacheHome); // ~/.cache lies in the home, which the config home is: still fit
    EXPECT_TRUE(moved.cacheHomeCleaned && moved.stateHomeCleaned);
    const PlaceTable rootConfig = PlaceTable::forHome(h, variables({{"XDG_CONFIG_HOME", "/"}}));
    EXPECT_EQ(rootConfig.configHomes, (std::vector<std::string>{defaults.configHome, "/"}));
    // A default that another base folder takes is no fit either: nothing is cleaned there, and the table says so.
    const PlaceTable settingsInCache = PlaceTable::forHome(
        h, variables({{"XDG_CONFIG_HOME", h + "/.cache"}, {"XDG_STATE_HOME", h + "/.config"}}));
    EXPECT_EQ(settingsInCache.configHome, h + "/.cache");
    EXPECT_EQ(settingsInCache.cacheHome, defaults.cacheHome);
    EXPECT_FALSE(settingsInCache.cacheHomeCleaned);
    EXPECT_EQ(settingsInCache.stateHome, defaults.stateHome);
    EXPECT_TRUE(settingsInCache.stateHomeCleaned);
    const std::vector<PlaceTable::PassedOver> expected{
        {"XDG_CACHE_HOME", "", "is your settings folder ~/.cache", defaults.cacheHome,
         "is your settings folder ~/.cache"},
        {"XDG_STATE_HOME", h + "/.config", "is your settings folder ~/.config", defaults.stateHome, ""}};
    EXPECT_EQ(settingsInCache.passedOver, expected);
    // The session's base folders are never a clean-up's candidate, nor is a folder holding one; a folder in one is.
    EXPECT_TRUE(defaults.isOrHoldsBaseFolder(h + "/.config"));
    EXPECT_TRUE(defaults.isOrHoldsBaseFolder(h + "/.local"));
    EXPECT_TRUE(defaults.isOrHoldsBaseFolder("/etc"));
    EXPECT_FALSE(defaults.isOrHoldsBaseFolder(h + "/.config/editor"));
    EXPECT_FALSE(defaults.isOrHoldsBaseFolder(h + "/.cache/pip"));
    EXPECT_TRUE(defaults.isOrHoldsBaseFolder((root / "homelink/.config").string())); // by identity
    fs::create_directory_symlink(home / ".config", home / ".cache-link");
    EXPECT_FALSE(defaults.isOrHoldsBaseFolder(h + "/.cache-link")); // a link: removing it leaves the folder
    // The user's own folders are known to the table, and no junk may hold them.
    EXPECT_TRUE(defaults.holdsUserFolder(h));
    EXPECT_TRUE(defaults.holdsUserFolder(h + "/Pictures"));
    EXPECT_TRUE(defaults.holdsUserFolder((root / "drive").string()));
    EXPECT_TRUE(defaults.holdsUserFolder("/"));
    EXPECT_FALSE(defaults.holdsUserFolder(h + "/.cache/pip"));
    EXPECT_FALSE(defaults.holdsUserFolder(h + "/Projects"));
    fs::remove_all(root);
}

// A second spelling the table cannot see by path: a bind mount of ~/.config or ~/.local named as the cache home is
// known by its device and inode, passed over, and never a clean-up's candidate. Run in a child with a mount namespace
// of its own, so the mounts vanish with it.
TEST(PlaceTable, ABindMountOfABaseFolderIsKnownByIdentity) {
    if (::geteuid() != 0) GTEST_SKIP() << "a bind mount needs root";
    const fs::path root = fs::current_path() / ("place-bind-" + std::to_string(::getpid()));
    fs::remove_all(root);
    const fs::path home = root / "home";
    fs::create_directories(home / ".config/editor");
    fs::create_directories(home / ".local/share/app");
    fs::create_directories(root / "elsewhere/config");
    fs::create_directories(root / "elsewhere/local");
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(out[0]);
        std::string said;
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount((home / ".config").c_str(), (root / "elsewhere/config").c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            ::mount((home / ".local").c_str(), (root / "elsewhere/local").c_str(), nullptr, MS_BIND, nullptr) != 0) {
            said = "skip";
        } else {
            const std::string h = home.string();
            const std::pair<std::string, std::string> cases[] = {
                {(root / "elsewhere/config").string(), "is your settings folder ~/.config"},
                {(root / "elsewhere/local").string(), "holds your data folder ~/.local/share"},
                {(root / "elsewhere/config/editor").string(), "lies inside your settings folder ~/.config"},
            };
            for (const auto& [value, reason] : cases) {
                const PlaceTable places = PlaceTable::forHome(h, variables({{"XDG_CACHE_HOME", value}}));
                if (places.cacheHome != h + "/.cache" || places.passedOver.empty() ||
                    places.passedOver[0].reason != reason)
                    said += value + " taken or passed over for another reason; ";
            }
            const PlaceTable defaults = PlaceTable::forHome(h);
            if (!defaults.isOrHoldsBaseFolder((root / "elsewhere/config").string()))
                said += "the bind mount of ~/.config is a candidate; ";
            if (!defaults.isOrHoldsBaseFolder((root / "elsewhere/local").string()))
                said += "the bind mount of ~/.local is a candidate; ";
            if (defaults.isOrHoldsBaseFolder((root / "elsewhere/config/editor").string()))
                said += "a folder in the bind mount is refused; ";
        }
        [[maybe_unused]] const ssize_t written = ::write(out[1], said.data(), said.size());
        ::_exit(0);
    }
    ::close(out[1]);
    std::string said;
    char buffer[512];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    fs::remove_all(root);
    if (said == "skip") GTEST_SKIP() << "no mount namespace of its own here";
    EXPECT_EQ(said, "");
}
