/*
 * Checks how display names are gathered from folders of desktop entries, in which order those
 * folders are searched, which startup items lead to a given file, and which items a package's file
 * list covers. The tests of names and of packages lay real files and links in a TempFolder and
 * pass its paths in, while the tests of folder order and of items that start a file work on
 * made-up paths. No state passes from one test to the next.
 */
#include "startup/ApplicationNames.h"
#include "startup/StartupScanner.h"

#include <filesystem>
#include <fstream>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "common/testing/TempFolder.h"

namespace corvand {
namespace {

using testing::TempFolder;
namespace fs = std::filesystem;

// Makes the parent folders first, so a test can name a file in a folder that does not exist yet. A
// file already there is truncated and replaced.
void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

TEST(ApplicationNames, NamesRunningIdsFromTheFirstFolderThatHasThem) {
    TempFolder tmp{"appnames"};
    const fs::path user = tmp.path("user"), system = tmp.path("system");
    // The same id stands in two folders. The user folder is passed first below, so "Chat (mine)"
    // has to win over "Chat".
    write(user / "org.example.Chat.desktop", "[Desktop Entry]\nName=Chat (mine)\nExec=chat\n");
    write(system / "org.example.Chat.desktop", "[Desktop Entry]\nName=Chat\nExec=chat\n");
    write(system / "firefox.desktop", "[Desktop Entry]\nName=Firefox Web Browser\nName[de]=Firefox\n");
    write(system / "idle.desktop", "[Desktop Entry]\nName=Not running\n");
    write(system / "nameless.desktop", "[Desktop Entry]\nExec=nameless\n");
    write(system / "empty.desktop", "[Desktop Entry]\nName=\n");
    write(system / "other.txt", "[Desktop Entry]\nName=Not an entry\n");
    ASSERT_EQ(::mkfifo((system / "pipe.desktop").c_str(), 0600), 0); // never blocks the read
    fs::create_symlink(system / "firefox.desktop", system / "linked.desktop"); // links are not followed

    // The id is asked for as org.example.chat while the file is org.example.Chat.desktop: matching
    // ignores case and the result is keyed by the file's spelling. The folder that does not exist
    // is passed over without ending the search.
    const auto names = ApplicationNames::forIds(
        {user.string(), (tmp.path("missing")), system.string()},
        {"org.example.chat", "firefox", "nameless", "empty", "other", "pipe", "linked"});
    // "nameless" has no Name key and "empty" has a blank one, so neither gets a name. "other"
    // exists only as a .txt file, and idle.desktop is absent because its id was not asked for.
    const std::map<std::string, std::string> expected = {{"org.example.Chat", "Chat (mine)"},
                                                         {"firefox", "Firefox Web Browser"}};
    EXPECT_EQ(names, expected);
    EXPECT_TRUE(ApplicationNames::forIds({system.string()}, {}).empty());
}

TEST(ApplicationNames, StandardFoldersPutTheUsersOwnFirst) {
    const PlaceTable places =
        PlaceTable::forHome("/nonexistent-home/u", [](const char* name) -> std::optional<std::string> {
            if (std::string_view(name) == "XDG_DATA_HOME") return "/nonexistent-data/home";
            // The list holds an empty part and a relative one. Both are dropped, so only
            // /nonexistent-a and /nonexistent-b reach the result, in the order given.
            if (std::string_view(name) == "XDG_DATA_DIRS") return "/nonexistent-a::relative:/nonexistent-b";
            return std::nullopt;
        });
    const auto folders = ApplicationNames::standardFolders(places);
    // The order matters because forIds lets the first folder that has an id decide its name: the
    // user's data home, the user's Flatpak exports, the system's Flatpak exports, then the system
    // data folders.
    const std::vector<std::string> expected = {"/nonexistent-data/home/applications",
                                               "/nonexistent-data/home/flatpak/exports/share/applications",
                                               "/var/lib/flatpak/exports/share/applications",
                                               "/nonexistent-a/applications", "/nonexistent-b/applications"};
    EXPECT_EQ(folders, expected);
    // Without a lookup function the table falls back on .local/share in the home folder for the
    // user's data, and /usr/share comes last.
    const PlaceTable defaults = PlaceTable::forHome("/nonexistent-home/u");
    EXPECT_EQ(ApplicationNames::standardFolders(defaults).front(), "/nonexistent-home/u/.local/share/applications");
    EXPECT_EQ(ApplicationNames::standardFolders(defaults).back(), "/usr/share/applications");
}

TEST(StartupPersistence, FindsTheItemsThatStartAFile) {
    auto item = [](std::string label, std::string path, std::vector<std::string> arguments) {
        StartupItem i;
        i.label = std::move(label);
        i.path = std::move(path);
        i.arguments = std::move(arguments);
        return i;
    };
    // Any argument can match, not just the program, so the shell that is handed /opt//x/./miner is
    // found once that path is reduced to /opt/x/miner. The path miner2 merely shares a beginning
    // and miner/sub lies below the file, so neither counts.
    const std::vector<StartupItem> items = {
        item("miner.service", "/h/.config/systemd/user/miner.service", {"/opt/x/miner", "--pool"}),
        item("wrapped.service", "/h/.config/systemd/user/wrapped.service", {"/bin/sh", "/opt//x/./miner"}),
        item("relative.desktop", "/h/.config/autostart/relative.desktop", {"miner"}),
        item("sibling.service", "/h/.config/systemd/user/sibling.service", {"/opt/x/miner2"}),
        item("inside.service", "/h/.config/systemd/user/inside.service", {"/opt/x/miner/sub"}),
        item("self.service", "/h/.config/systemd/user/self.service", {"/bin/true"}),
    };
    // The path asked for is reduced too: /opt/x/../x/miner gives the same two items as
    // /opt/x/miner. An item's own file finds that item. A folder above the program finds nothing,
    // nor does the bare word "miner", although relative.desktop has it as an argument.
    const struct {
        std::string path;
        std::vector<std::string> labels;
    } cases[] = {
        {"/opt/x/miner", {"miner.service", "wrapped.service"}},
        {"/opt/x/../x/miner", {"miner.service", "wrapped.service"}},
        {"/h/.config/systemd/user/self.service", {"self.service"}},
        {"/opt/x", {}},
        {"miner", {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> labels;
        for (const StartupItem& i : StartupScanner::persistence(c.path, items)) labels.push_back(i.label);
        EXPECT_EQ(labels, c.labels) << c.path;
    }
}

TEST(StartupPackages, OnlyItemsForAllUsersAndSystemServicesListedByAPackageArePackaged) {
    TempFolder tmp{"dpkg"};
    const fs::path lists = tmp.path("info");
    write(lists / "base.list", "/.\n/etc\n/etc/systemd/system/cron.service\n/etc/xdg/autostart/panel.desktop\n");
    // Only files ending in .list are read as package lists, so local.service stays unpackaged
    // although this file names it.
    write(lists / "other.md5sums", "/etc/systemd/system/local.service\n");
    // sync.service is listed word for word but has user scope, so it stays unpackaged. The path
    // prefix.service.d only begins with the item's path, which is not enough.
    write(lists / "user.list", "/home/u/.config/systemd/user/sync.service\n/etc/systemd/system/prefix.service.d\n");
    fs::create_symlink(lists / "base.list", lists / "linked.list");
    auto item = [](std::string path, StartupItem::Scope scope) {
        StartupItem i;
        i.path = std::move(path);
        i.scope = scope;
        return i;
    };
    using Scope = StartupItem::Scope;
    std::vector<StartupItem> items = {item("/etc/systemd/system/cron.service", Scope::system),
                                      item("/etc/xdg/autostart/panel.desktop", Scope::allUsers),
                                      item("/etc/systemd/system/local.service", Scope::system),
                                      item("/etc/systemd/system/prefix.service", Scope::system),
                                      item("/home/u/.config/systemd/user/sync.service", Scope::user)};
    StartupScanner::markPackaged(items, lists.string());
    std::vector<bool> packaged;
    for (const StartupItem& i : items) packaged.push_back(i.packaged);
    EXPECT_EQ(packaged, (std::vector<bool>{true, true, false, false, false}));
    // Whole lines only; a blank line is a line like any other.
    const std::set<std::string_view> wanted = {"/etc/a", ""};
    // Hits come in the order of the text and repeats are kept: /etc/a is the second and the fifth
    // line with the blank line between them, while /etc/ab and /etc/a/b are different lines.
    EXPECT_EQ(StartupScanner::listedPaths("/etc/ab\n/etc/a\n\n/etc/a/b\n/etc/a", wanted),
              (std::vector<std::string>{"/etc/a", "", "/etc/a"}));
        std::vector<StartupItem> untouched = items;
    // The copy carries two flags that are already true, so they are cleared first; a list folder
    // that does not exist must then leave all of them false.
    for (StartupItem& i : untouched) i.packaged = false;
    StartupScanner::markPackaged(untouched, tmp.path("missing"));
    for (const StartupItem& i : untouched) EXPECT_FALSE(i.packaged);
}

} // namespace
} // namespace corvand
