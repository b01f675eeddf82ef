// Which paths are Vellumin's own: its settings, support folder, caches and anything named for its identifier.

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "common/OwnFiles.h"

using namespace corvand;

// The lookup function stands in for the environment, so the result doesn't depend on the variables
// of whoever runs the test. A data home named by the variable is added to the default one: both
// /data/Corvand and ~/.local/share/Corvand count as own.
TEST(OwnFiles, SettingsSupportCachesAndNamesAreOwn) {
    const OwnFiles own = OwnFiles::forHome("/home/u/", [](const char* name) -> std::optional<std::string> {
        if (std::string_view(name) == "XDG_DATA_HOME") return "/data";
        if (std::string_view(name) == "XDG_CACHE_HOME") return "relative/cache"; // ignored
        return std::nullopt;
    });
    // A name has to match in full up to a separator, and case counts. The identifier followed by
    // ".json" or ".preview" matches, while "corvandx" doesn't; "Corvand-Preview" matches, while
    // "CorvandTools" doesn't. Loosening this to a plain prefix test would claim other programs'
    // files.
    const std::pair<const char*, bool> cases[] = {
        {"/home/u/.config/com.ferolt.corvand.json", true},
        {"/home/u/.config/com.ferolt.corvand.json.damaged-20260102-030405", true},
        {"/home/u/.config/com.ferolt.corvand.preview.qa.ab12.json", true},
        {"/home/u/.local/share/Corvand", true},
        {"/home/u/.local/share/Corvand/Snapshots/x.json", true},
        {"/home/u/.local/share/Corvand-Preview", true},
        {"/data/Corvand/junk-1.json", true},
        {"/home/u/.cache/Vellumin/qtshadercache", true},
        {"/home/u/.cache/com.ferolt.corvand", true},
        {"/etc/com.ferolt.corvand.helper.conf", true},
        {"/home/u/.config//com.ferolt.corvand.json/", true}, // standardised first
        {"/home/u/.config/com.ferolt.corvandx.json", false},
        {"/home/u/.config/com.ferolt.json", false},
        {"/home/u/.config/COM.FEROLT.CORVAND.json", false},
        {"/home/u/.local/share/CorvandTools", false},
        {"/home/u/.local/share", false},
        {"/home/u/.config/org.example.Notes", false},
        {"relative/cache/Vellumin", false},
        // The identifier is the program's name only where the program puts files by it.
        {"/home/u/Documents/com.ferolt.corvand.notes.txt", false},
        {"/home/u/Downloads/com.ferolt.corvand/setup.sh", false},
        {"/home/u/.config/other/com.ferolt.corvand.json", false},
        {"/home/u/.config/autostart/com.ferolt.corvand.desktop", true},
        {"/etc/systemd/system/com.ferolt.corvand.helper.service", true},
    };
    for (auto [path, expected] : cases) EXPECT_EQ(own.isOwn(path), expected) << path;
    // holdsOwn asks whether something own lies below a folder, and says no for an own folder
    // itself, even though isOwn accepts paths inside it. A caller that must spare both kinds has
    // to ask both questions.
    EXPECT_TRUE(own.holdsOwn("/home/u/.local/share"));
    EXPECT_TRUE(own.holdsOwn("/home/u"));
    EXPECT_FALSE(own.holdsOwn("/home/u/.local/share/Corvand"));
    EXPECT_FALSE(own.holdsOwn("/home/u/.config/org.example.Notes"));

    // A folder given to add is own together with everything below it, and its trailing slash makes
    // no difference to the match.
    OwnFiles extra;
    extra.add("/qa/Support/");
    EXPECT_TRUE(extra.isOwn("/qa/Support/journal.json"));
    EXPECT_FALSE(extra.isOwn("/qa/Other"));
}

// A config home the environment names but the program passes over (here a folder above the home) is still read by
// the session for its startup entries: the program's entries there are its own, anything else there is not.
TEST(OwnFiles, AConfigHomePassedOverStillHoldsTheProgramsEntries) {
    const OwnFiles own = OwnFiles::forHome("/home/u", [](const char* name) -> std::optional<std::string> {
        if (std::string_view(name) == "XDG_CONFIG_HOME") return "/home";
        return std::nullopt;
    });
    // Entries count directly in the named folder and in its autostart and systemd/user folders,
    // but not in some other subfolder such as /home/other. The default ~/.config keeps counting
    // beside it.
    const std::pair<const char*, bool> cases[] = {
        {"/home/autostart/com.ferolt.corvand.desktop", true},
        {"/home/systemd/user/com.ferolt.corvand.monitor.service", true},
        {"/home/com.ferolt.corvand.json", true},
        {"/home/autostart/org.example.Notes.desktop", false},
        {"/home/other/com.ferolt.corvand.json", false},
        {"/home/u/.config/autostart/com.ferolt.corvand.desktop", true},
    };
    for (auto [path, expected] : cases) EXPECT_EQ(own.isOwn(path), expected) << path;
}

TEST(OwnFiles, FoldersReachedThroughLinksAreResolved) {
    namespace fs = std::filesystem;
    // The process id keeps test runs going on at the same time out of each other's folders; the
    // removal that follows clears what an earlier process with the same id may have left.
    const fs::path root = fs::temp_directory_path() / ("own-files-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "real/home/.local/share/Corvand");
    fs::create_directories(root / "real/data/Corvand");
    fs::create_directory_symlink(root / "real/home", root / "home");
    fs::create_directory_symlink(root / "real/data", root / "data");
    const std::string linked = (root / "home").string(), data = (root / "data").string();
    // Both folders are handed over by their linked spelling, while the checks below ask by the
    // real one. They match only if forHome resolves the links itself.
    const OwnFiles own = OwnFiles::forHome(linked, [&](const char* name) -> std::optional<std::string> {
        if (std::string_view(name) == "XDG_DATA_HOME") return data;
        return std::nullopt;
    });
    // A scan reports the resolved paths.
    EXPECT_TRUE(own.isOwn((root / "real/data/Corvand/trash-1.json").string()));
    EXPECT_TRUE(own.isOwn((root / "real/home/.local/share/Corvand").string()));
    // No .config folder was created here, so resolving has to work from the part of the path that
    // exists and keep the rest as written.
    EXPECT_TRUE(own.isOwn((root / "real/home/.config/com.ferolt.corvand.json").string()));
    // Resolving the home doesn't widen the rule: the identifier in a Documents folder is still not
    // the program's.
    EXPECT_FALSE(own.isOwn((root / "real/home/Documents/com.ferolt.corvand.json").string()));
    // The checks above are EXPECT, not ASSERT, so a failed one still reaches this removal.
    // remove_all deletes links without following them.
    fs::remove_all(root);
}
