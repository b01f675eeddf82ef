// The places the toolkit looks at while the program starts, beside a share that never answers (a FUSE mount whose
// daemon never replies) and one that answers slowly, each in a mount namespace of the test's own.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "common/MountMap.h"
#include "common/Paths.h"
#include "common/PlaceTable.h"
#include "common/ToolkitPlaces.h"
#include "common/testing/DeadMount.h"
#include "common/testing/SlowShare.h"
#include "common/testing/TempFolder.h"

using namespace corvand;
using namespace corvand::testing;
namespace fs = std::filesystem;

namespace {

constexpr const char* kCacheSaid =
    "Your cache folder %P is on \u201cnas\u201d, which isn\u2019t responding: fonts are looked up without it until "
    "Vellumin is restarted.";

// `text` with each "%P" replaced by `path`.
std::string with(std::string text, const std::string& path) {
    for (size_t at = text.find("%P"); at != std::string::npos; at = text.find("%P", at + path.size()))
        text.replace(at, 2, path);
    return text;
}

} // namespace

// Each place the toolkit reads, as a variable names it or as its default, on a share that does not answer: the
// variable is changed so the toolkit looks elsewhere, and the notice names the place and its share. On a share that
// answers, however slowly, nothing is changed and nothing said.
TEST(ToolkitPlaces, PlacesOnAShareThatDoesNotAnswerAreTakenFromTheToolkitsEnvironment) {
    if (!insideOwnNamespace()) return runInOwnMountNamespace();
    TempFolder tmp("toolkit-places");
    const fs::path root = tmp.root();
    fs::create_directories(root / "office-backing/cache");
    fs::create_directories(root / "office-backing/share");
    SlowShare office(root / "office-backing", root / "office", std::chrono::milliseconds(20), "fuse.sshfs");
    if (!office.mounted()) GTEST_SKIP() << "no FUSE mount here";
    DeadMounts dead;
    const fs::path nas = root / "nas";
    dead.add(nas, "fuse.sshfs");
    const fs::path home = root / "home";
    fs::create_directories(home / ".config");
    fs::create_directories(root / "local-share");
    // A home whose ~/.cache leads onto the share.
    const fs::path linkedHome = root / "linked-home";
    fs::create_directories(linkedHome);
    fs::create_directory_symlink(nas / "cache", linkedHome / ".cache");

    using Variables = std::map<std::string, std::string>;
    using Changes = std::vector<ToolkitPlaces::Change>;
    const std::string n = nas.string(), o = (root / "office").string(), h = home.string();
    struct Case {
        const char* name;
        fs::path home;
        Variables variables;
        Changes changes;
        std::string notice;
    };
    const Case cases[] = {
        {"the cache home on the share: the default", home, {{"XDG_CACHE_HOME", n + "/cache"}},
         {{"XDG_CACHE_HOME", n + "/cache", h + "/.cache"}}, with(kCacheSaid, n + "/cache")},
        {"the config and data homes on the share",
         home,
         {{"XDG_CONFIG_HOME", n + "/config"}, {"XDG_DATA_HOME", n + "/data"}},
         {{"XDG_CONFIG_HOME", n + "/config", h + "/.config"}, {"XDG_DATA_HOME", n + "/data", h + "/.local/share"}},
         "Your settings folder " + n +
             "/config is on \u201cnas\u201d, which isn\u2019t responding: font and interface settings are read "
             "without it until Vellumin is restarted. Your data folder " +
             n +
             "/data is on \u201cnas\u201d, which isn\u2019t responding: fonts, icons and file types are looked up "
             "without it until Vellumin is restarted."},
        {"two data folders of all users on the share: left out",
         home,
         {{"XDG_DATA_DIRS", n + "/share:" + root.string() + "/local-share:" + n + "/more"}},
         {{"XDG_DATA_DIRS", n + "/share:" + root.string() + "/local-share:" + n + "/more",
           root.string() + "/local-share"}},
         "The data folders " + n + "/share and " + n +
             "/more of all users are on \u201cnas\u201d, which isn\u2019t responding: fonts, icons and file types are "
             "looked up without them until Vellumin is restarted."},
        {"the only settings folder of all users on the share: the default", home,
         {{"XDG_CONFIG_DIRS", n + "/xdg"}}, {{"XDG_CONFIG_DIRS", n + "/xdg", "/etc/xdg"}},
         "The settings folder " + n +
             "/xdg of all users is on \u201cnas\u201d, which isn\u2019t responding: interface settings are read "
             "without it until Vellumin is restarted."},
        {"the default cache home leads onto the share: a private folder", linkedHome, {},
         {{"XDG_CACHE_HOME", std::nullopt, root.string() + "/private/cache"}}, with(kCacheSaid, "~/.cache")},
        {"every place on a slow share that answers: nothing",
         home,
         {{"XDG_CACHE_HOME", o + "/cache"},
          {"XDG_CONFIG_HOME", o + "/config"},
          {"XDG_DATA_HOME", o + "/data"},
          {"XDG_DATA_DIRS", o + "/share:/usr/share"},
          {"XDG_CONFIG_DIRS", o + "/xdg"}},
         {},
         ""},
        {"nothing set, a local home: nothing", home, {}, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto started = std::chrono::steady_clock::now();
        const ToolkitPlaces places = ToolkitPlaces::forEnvironment(
            [&](const char* name) -> std::optional<std::string> {
                const auto found = c.variables.find(name);
                if (found == c.variables.end()) return std::nullopt;
                return found->second;
            },
            c.home.string(), MountMap::current(), [&] { return (root / "private").string(); });
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << "bounded by the probe";
        EXPECT_EQ(places.changes, c.changes);
        EXPECT_EQ(places.notice, c.notice);
    }
    EXPECT_GT(office.answered(), 0) << "the slow share was asked, and answered";
}

// At start, in this process: the toolkit sees a cache home and a list of data folders without the share, while the
// program's own judgement of places, the table of places, keeps the login's values.
TEST(ToolkitPlaces, TheToolkitSeesLocalPlacesAndTheTableOfPlacesTheLogins) {
    if (!insideOwnNamespace()) return runInOwnMountNamespace();
    TempFolder tmp("toolkit-start");
    DeadMounts dead;
    const fs::path nas = fs::path(tmp.root()) / "nas";
    dead.add(nas, "fuse.sshfs");
    const fs::path home = fs::path(tmp.root()) / "home";
    fs::create_directories(home / ".config");
    const std::string cache = (nas / "cache").string(), dataDirs = (nas / "share").string() + ":/usr/share";
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    setenv("XDG_DATA_DIRS", dataDirs.c_str(), 1);
    for (const char* unset : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CONFIG_DIRS", "XDG_STATE_HOME"})
        unsetenv(unset);

    const auto started = std::chrono::steady_clock::now();
    const ToolkitPlaces places = ToolkitPlaces::applyToProcess();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << "bounded by the probe";

    EXPECT_EQ(std::string(std::getenv("XDG_CACHE_HOME")), (home / ".cache").string());
    EXPECT_EQ(std::string(std::getenv("XDG_DATA_DIRS")), "/usr/share");
    EXPECT_EQ(std::getenv("XDG_CONFIG_HOME"), nullptr) << "a place that answers is left as it is";
    EXPECT_EQ(std::getenv("XDG_DATA_HOME"), nullptr);
    EXPECT_EQ(places.notice,
              with(kCacheSaid, cache) + " The data folder " + (nas / "share").string() +
                  " of all users is on \u201cnas\u201d, which isn\u2019t responding: fonts, icons and file types are "
                  "looked up without it until Vellumin is restarted.");

    EXPECT_EQ(loginVariable("XDG_CACHE_HOME"), cache);
    EXPECT_EQ(loginVariable("XDG_DATA_DIRS"), dataDirs);
    EXPECT_EQ(loginVariable("XDG_CONFIG_HOME"), std::nullopt);
    EXPECT_EQ(loginVariable("HOME"), home.string());
    EXPECT_EQ(PlaceTable::processVariable()("XDG_CACHE_HOME"), cache);
    const PlaceTable table = PlaceTable::current();
    EXPECT_EQ(table.cacheHome, cache) << "the program judges the login's cache home";
    EXPECT_EQ(table.dataDirs, (std::vector<std::string>{(nas / "share").string(), resolvedRoot("/usr/share")}));

    // A second call changes nothing more: the login's values stay the ones kept.
    const ToolkitPlaces again = ToolkitPlaces::applyToProcess();
    EXPECT_EQ(again.changes, places.changes);
    EXPECT_EQ(loginVariable("XDG_CACHE_HOME"), cache);
}
