// The table of places: the XDG base-directory rules, and folders reached through links resolved once.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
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
