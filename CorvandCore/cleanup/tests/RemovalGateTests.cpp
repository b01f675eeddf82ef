// The one gate every removal passes, whatever feature staged it: the safety policy on resolved paths when an item is
// staged and again when it moves, the last-copy rule at the moment of the move, and the journal lock that keeps the
// folder's readers away from a run in progress.

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <map>
#include <string>
#include <vector>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "cleanup/CopyGuard.h"
#include "cleanup/JournalFolder.h"
#include "cleanup/RemovalEngine.h"
#include "cleanup/SafetyPolicy.h"
#include "cleanup/tests/CleanupTesting.h"
#include "common/Paths.h"
#include "common/PlaceTable.h"
#include "common/testing/TempFolder.h"
#include "startup/StartupScanner.h"

using namespace corvand;
using namespace corvand::testing;
namespace fs = std::filesystem;

namespace {

constexpr const char* kProtected = "This is a system, account or Vellumin location.";
constexpr const char* kInTrash = "This item is already in the Trash.";

// A home reached through a link, as a user whose $HOME and $XDG_DATA_HOME name a linked folder has it: the scan and
// the staged items carry the resolved paths below `real`. The all-users autostart folder is the temporary
// "etc/xdg/autostart".
struct LinkedHome {
    TempFolder temp{"gate"};
    std::string real = temp.path("disk/home");
    std::string linked = temp.path("home");
    std::string allUsers = temp.path("etc/xdg");
    std::string support;

    LinkedHome() {
        fs::create_directories(real + "/.local/share/Trash/files");
        fs::create_directories(real + "/.local/share/Trash/info");
        fs::create_directories(real + "/.local/share/Corvand/Snapshots");
        fs::create_directories(real + "/.config/systemd/user");
        fs::create_directories(real + "/.config/autostart");
        fs::create_directories(real + "/Documents/.Trash-1000");
        fs::create_directories(allUsers + "/autostart");
        fs::create_directory_symlink(real, linked);
        support = real + "/.local/share/Corvand";
    }

    // The store's context: the table of places made once from the variables, which name the linked folders.
    CleanupContext context() const {
        const PlaceTable places =
            PlaceTable::forHome(linked, [this](const char* name) -> std::optional<std::string> {
                const std::string_view n = name;
                if (n == "XDG_DATA_HOME") return linked + "/.local/share";
                if (n == "XDG_CONFIG_HOME") return linked + "/.config";
                if (n == "XDG_CONFIG_DIRS") return allUsers;
                return std::nullopt;
            });
        CleanupContext context = CleanupContext::forPlaces(places, std::nullopt, support);
        context.mounts = std::make_shared<const MountTable>(MountTable::read());
        context.now = [] { return int64_t{1'800'000'000}; };
        return context;
    }
};

// chmod 600 as a user does it, repeated until x's stamp shows it: the change time follows the kernel's coarse clock,
// which two calls in a row can outrun.
void changeMode(const std::string& path) {
    const FileStamp before = stampOf(path);
    do {
        ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
        ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    } while (stampOf(path) == before);
}

struct GateCase {
    const char* what;
    std::string path;
    const char* reason; // nullptr: allowed
};

} // namespace

TEST(RemovalGate, EveryProtectedKindIsRefusedWhenStagedAndAgainWhenItWouldMove) {
    LinkedHome home;
    const std::string& r = home.real;
    put(r + "/.local/share/Trash/files/b copy.bin", "copy");
    put(r + "/.local/share/Trash/info/b copy.bin.trashinfo", "[Trash Info]\nPath=/x/b copy.bin\n");
    fs::create_symlink("/dev/null", r + "/.config/systemd/user/x.service");
    put(r + "/.config/autostart/off.desktop", "[Desktop Entry]\nType=Application\nExec=/bin/true\nHidden=true\n");
    put(r + "/.config/autostart/quiet.desktop",
        "[Desktop Entry]\nType=Application\nExec=/bin/true\nX-GNOME-Autostart-enabled=false\n");
    put(r + "/.config/autostart/on.desktop", "[Desktop Entry]\nType=Application\nExec=/bin/true\n");
    // The entries turned off override all-users entries of their names: without them they would start.
    for (const char* name : {"off.desktop", "quiet.desktop"})
        put(home.allUsers + "/autostart/" + name, "[Desktop Entry]\nType=Application\nExec=/bin/true\n");
    put(home.support + "/trash-1.json", "[]");
    put(home.support + "/trash-1.json.log", "");
    put(home.support + "/trash-2.json.lock", "");
    put(home.support + "/notes.txt", "");
    put(home.support + "/Snapshots/2026-01-01.json", "{}");
    put(home.support + "/Snapshots/.mutation.lock", "");
    put(home.support + "/Snapshots/.snapshot-0F8E2A64-9B1C-4D3E-8F70-1A2B3C4D5E6F", "{");
    put(r + "/.config/com.ferolt.corvand.json", "{}");
    put(r + "/Documents/com.ferolt.corvand.notes.txt", "mine");
    put(r + "/Documents/.Trash-1000/kept.txt", "mine");

    const std::vector<GateCase> cases = {
        {"a Trash item reached through a linked data folder", r + "/.local/share/Trash/files/b copy.bin", kInTrash},
        {"a mask", r + "/.config/systemd/user/x.service", StartupScanner::kMaskKeepsItemOff},
        // A whole folder is told of as a folder, not as the entry inside it.
        {"a folder holding a mask", r + "/.config/systemd", StartupScanner::kFolderHoldsMask},
        {"the autostart folder holding a turned-off entry", r + "/.config/autostart",
         StartupScanner::kFolderHoldsOffEntry},
        {"an autostart entry with Hidden=true", r + "/.config/autostart/off.desktop",
         StartupScanner::kEntryKeepsItemOff},
        {"an autostart entry turned off", r + "/.config/autostart/quiet.desktop", StartupScanner::kEntryKeepsItemOff},
        {"a journal", home.support + "/trash-1.json", kProtected},
        {"a journal's progress log", home.support + "/trash-1.json.log", kProtected},
        {"a journal's lock", home.support + "/trash-2.json.lock", kProtected},
        {"any other file of the journal folder", home.support + "/notes.txt", kProtected},
        {"the program's own settings", r + "/.config/com.ferolt.corvand.json", kProtected},
        {"the snapshot library's lock", home.support + "/Snapshots/.mutation.lock", kProtected},
        {"a snapshot's staging file", home.support + "/Snapshots/.snapshot-0F8E2A64-9B1C-4D3E-8F70-1A2B3C4D5E6F",
         kProtected},
        // What the rules must not catch.
        {"an autostart entry that starts its program", r + "/.config/autostart/on.desktop", nullptr},
        {"a saved snapshot", home.support + "/Snapshots/2026-01-01.json", nullptr},
        {"a user's file named like the program", r + "/Documents/com.ferolt.corvand.notes.txt", nullptr},
        {"a folder named like a Trash away from a mount's top", r + "/Documents/.Trash-1000", nullptr},
    };
    const CleanupContext context = home.context();
    for (const GateCase& c : cases) {
        const SafetyVerdict verdict = SafetyPolicy::evaluate(c.path, RemovalMethod::trash, context);
        EXPECT_EQ(verdict.isAllowed(), c.reason == nullptr) << c.what;
        if (c.reason) {
            EXPECT_EQ(verdict.reason(), c.reason) << c.what;
        }
    }

    // The engine judges again at the move, whatever let the item into its targets: every refused item stays.
    std::vector<RemovalTarget> targets;
    for (const GateCase& c : cases)
        if (c.reason)
            targets.emplace_back(c.path, stampOf(c.path), RemovalMethod::trash, "test", 1);
    ScanControl control;
    const RemovalReport report =
        RemovalEngine::perform(targets, newJournalPath(home.temp.path(""), "trash-"), context, control);
    ASSERT_EQ(report.outcomes.size(), targets.size());
    size_t index = 0;
    for (const GateCase& c : cases) {
        if (!c.reason)
            continue;
        const RemovalOutcome& outcome = report.outcomes[index++];
        EXPECT_EQ(outcome.result.kind, RemovalResult::Kind::skipped) << c.what;
        EXPECT_EQ(outcome.result.text, c.reason) << c.what;
        EXPECT_TRUE(fs::exists(fs::symlink_status(c.path))) << c.what;
    }
    EXPECT_TRUE(fs::exists(r + "/.local/share/Trash/info/b copy.bin.trashinfo"));
}

namespace {

// A table of places for `home` with the variables `given`.
PlaceTable placesWith(const std::string& home, const std::map<std::string, std::string>& given) {
    return PlaceTable::forHome(home, [given](const char* name) -> std::optional<std::string> {
        if (const auto found = given.find(name); found != given.end())
            return found->second;
        return std::nullopt;
    });
}

// Judges every case when it is staged (the policy) and again at the move (the engine, one run of all the refused
// ones), which must skip each with the same text and leave it where it stands. One line per disagreement; empty when
// all agree.
std::string judgedAtBothDoors(const std::vector<GateCase>& cases, const CleanupContext& context,
                              const std::string& journalFolder) {
    std::string wrong;
    std::vector<RemovalTarget> targets;
    std::vector<const GateCase*> refused;
    for (const GateCase& c : cases) {
        const SafetyVerdict verdict = SafetyPolicy::evaluate(c.path, RemovalMethod::trash, context);
        const std::string expected = c.reason ? c.reason : "allowed";
        const std::string got = verdict.isAllowed() ? "allowed" : verdict.reason();
        if (got != expected)
            wrong += std::string(c.what) + ": staging said \"" + got + "\"\n";
        if (c.reason) {
            targets.emplace_back(c.path, stampOf(c.path), RemovalMethod::trash, "test", 1);
            refused.push_back(&c);
        }
    }
    ScanControl control;
    const RemovalReport report =
        RemovalEngine::perform(targets, newJournalPath(journalFolder, "trash-"), context, control);
    for (size_t i = 0; i < refused.size() && i < report.outcomes.size(); ++i) {
        const RemovalResult& result = report.outcomes[i].result;
        if (result.kind != RemovalResult::Kind::skipped || result.text != refused[i]->reason)
            wrong += std::string(refused[i]->what) + ": the move said \"" + result.text + "\"\n";
        if (!fs::exists(fs::symlink_status(refused[i]->path)))
            wrong += std::string(refused[i]->what) + ": moved\n";
    }
    if (report.outcomes.size() != refused.size())
        wrong += "the run reported " + std::to_string(report.outcomes.size()) + " outcomes\n";
    return wrong;
}

} // namespace

// A dotfiles manager's layout: ~/.config is a real folder, its systemd and autostart folders are links into
// ~/dotfiles, and a turned-off entry is a link into ~/dotfiles-stow. Each link, each file a switch leads to and each
// folder holding one is refused with the switch's reason, whichever spelling names it.
TEST(RemovalGate, StartupSwitchesAreKnownThroughTheLinksOfADotfilesManager) {
    TempFolder temp{"dotfiles"};
    const std::string home = temp.path("home");
    const std::string allUsers = temp.path("etc/xdg");
    fs::create_directories(home + "/.config");
    fs::create_directories(home + "/dotfiles/systemd/user");
    fs::create_directories(home + "/dotfiles/autostart");
    fs::create_directories(home + "/dotfiles-stow");
    fs::create_directories(allUsers + "/autostart");
    fs::create_directory_symlink(home + "/dotfiles/systemd", home + "/.config/systemd");
    fs::create_directory_symlink(home + "/dotfiles/autostart", home + "/.config/autostart");
    fs::create_symlink("/dev/null", home + "/dotfiles/systemd/user/masked.service");
    put(home + "/dotfiles/systemd/user/plain.service", "[Service]\nExecStart=/bin/true\n");
    put(home + "/dotfiles/autostart/agent.desktop", "[Desktop Entry]\nExec=/bin/true\nHidden=true\n");
    put(home + "/dotfiles-stow/baz.desktop", "[Desktop Entry]\nExec=/bin/true\nHidden=true\n");
    put(home + "/dotfiles-stow/notes.txt", "mine");
    fs::create_symlink("../../dotfiles-stow/baz.desktop", home + "/dotfiles/autostart/baz.desktop");
    // Both entries turned off override all-users entries of their names: without them those start at login.
    for (const char* name : {"agent.desktop", "baz.desktop"})
        put(allUsers + "/autostart/" + name, "[Desktop Entry]\nExec=/bin/true\n");
    const PlaceTable places = placesWith(home, {{"XDG_CONFIG_DIRS", allUsers}});
    const CleanupContext context = CleanupContext::forPlaces(places, std::nullopt, places.dataHome + "/Corvand");

    const std::vector<GateCase> cases = {
        {"the systemd folder, a link into dotfiles", home + "/.config/systemd", StartupScanner::kFolderHoldsMask},
        {"the autostart folder, a link into dotfiles", home + "/.config/autostart",
         StartupScanner::kFolderHoldsOffEntry},
        {"the unit folder named through the link", home + "/.config/systemd/user", StartupScanner::kFolderHoldsMask},
        {"a mask named through the link", home + "/.config/systemd/user/masked.service",
         StartupScanner::kMaskKeepsItemOff},
        {"the mask where it lies", home + "/dotfiles/systemd/user/masked.service", StartupScanner::kMaskKeepsItemOff},
        {"an override named through the link", home + "/.config/autostart/agent.desktop",
         StartupScanner::kEntryKeepsItemOff},
        {"a turned-off entry that is a link", home + "/.config/autostart/baz.desktop",
         StartupScanner::kEntryKeepsItemOff},
        {"the file that entry leads to", home + "/dotfiles-stow/baz.desktop", StartupScanner::kEntryKeepsItemOff},
        {"the folder holding that file", home + "/dotfiles-stow", StartupScanner::kFolderHoldsOffEntry},
        {"the dotfiles folder", home + "/dotfiles", StartupScanner::kFolderHoldsMask},
        {"an ordinary unit beside the mask", home + "/.config/systemd/user/plain.service", nullptr},
        {"a user's file beside the linked entry", home + "/dotfiles-stow/notes.txt", nullptr},
    };
    EXPECT_EQ(judgedAtBothDoors(cases, context, temp.path("")), "");
}

// XDG_CONFIG_HOME and XDG_DATA_HOME name links into a dotfiles folder: the links themselves, the places behind them
// and everything reached through them are refused as the places themselves are.
TEST(RemovalGate, HomesTheEnvironmentNamesThroughLinksAreRefusedInTheFormItGives) {
    TempFolder temp{"xdglinks"};
    const std::string home = temp.path("home");
    const std::string allUsers = temp.path("etc/xdg");
    const std::string config = home + "/dotfiles/config";
    const std::string data = home + "/dotfiles/data";
    fs::create_directories(config + "/systemd/user");
    fs::create_directories(config + "/autostart");
    fs::create_directories(data + "/Trash/files");
    fs::create_directories(data + "/Trash/info");
    fs::create_directories(data + "/Corvand");
    fs::create_directories(allUsers + "/autostart");
    fs::create_directory_symlink(config, home + "/cfglink");
    fs::create_directory_symlink(data, home + "/datalink");
    fs::create_symlink("/dev/null", config + "/systemd/user/a.service");
    put(config + "/systemd/user/b.service", "");
    put(config + "/autostart/agent.desktop", "[Desktop Entry]\nExec=/bin/true\nHidden=true\n");
    put(allUsers + "/autostart/agent.desktop", "[Desktop Entry]\nExec=/bin/true\n");
    put(config + "/com.ferolt.corvand.json", "{}");
    put(config + "/notes.conf", "mine");
    put(data + "/Trash/files/x", "old");
    put(data + "/Trash/info/x.trashinfo", "[Trash Info]\nPath=/x\n");
    put(data + "/Corvand/trash-1.json", "[]");
    put(data + "/notes.bin", "mine");
    const PlaceTable places = placesWith(home, {{"XDG_CONFIG_HOME", home + "/cfglink"},
                                                {"XDG_DATA_HOME", home + "/datalink"},
                                                {"XDG_CONFIG_DIRS", allUsers}});
    const CleanupContext context = CleanupContext::forPlaces(places, std::nullopt, places.dataHome + "/Corvand");

    const std::vector<GateCase> cases = {
        {"the link XDG_CONFIG_HOME names", home + "/cfglink", StartupScanner::kFolderHoldsMask},
        {"the link XDG_DATA_HOME names", home + "/datalink", kProtected},
        {"the settings through the link", home + "/cfglink/com.ferolt.corvand.json", kProtected},
        {"a mask through the link", home + "/cfglink/systemd/user/a.service", StartupScanner::kMaskKeepsItemOff},
        {"an empty-unit mask through the link", home + "/cfglink/systemd/user/b.service",
         StartupScanner::kMaskKeepsItemOff},
        {"an override through the link", home + "/cfglink/autostart/agent.desktop",
         StartupScanner::kEntryKeepsItemOff},
        {"the support folder through the link", home + "/datalink/Corvand", kProtected},
        {"a journal through the link", home + "/datalink/Corvand/trash-1.json", kProtected},
        {"the Trash through the link", home + "/datalink/Trash", kProtected},
        {"a Trash item through the link", home + "/datalink/Trash/files/x", kInTrash},
        {"the dotfiles folder holding both", home + "/dotfiles", kProtected},
        {"a user's file beside the settings", home + "/cfglink/notes.conf", nullptr},
        {"a user's file beside the support folder", home + "/datalink/notes.bin", nullptr},
    };
    EXPECT_EQ(judgedAtBothDoors(cases, context, temp.path("")), "");
}

// Runs `check` in a child process in its own mount namespace where `again` is a bind mount of `home`, and returns
// what it found wrong; nullopt when no such mount can be made here.
static std::optional<std::string> withHomeMountedTwice(const std::string& home, const std::string& again,
                                                       const std::function<std::string()>& check) {
    int channel[2];
    if (pipe(channel) != 0)
        return "no pipe";
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount(home.c_str(), again.c_str(), nullptr, MS_BIND, nullptr) != 0)
            _exit(77);
        std::string wrong;
        try {
            wrong = check();
        } catch (const std::exception& e) {
            wrong = std::string("exception: ") + e.what();
        }
        (void)!write(channel[1], wrong.data(), wrong.size());
        _exit(0);
    }
    close(channel[1]);
    std::string wrong;
    char buffer[4096];
    for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;)
        wrong.append(buffer, static_cast<size_t>(n));
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77)
        return std::nullopt;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return wrong + "the child did not finish";
    return wrong;
}

// The home mounted a second time (a bind mount in a private mount namespace of a child): the program's places and
// the switches reached through it meet the verdicts they meet in the home, when staged and at the move, and the
// engine makes no Trash in them.
TEST(RemovalGate, ASecondMountOfTheHomeMeetsTheSameVerdicts) {
    if (geteuid() != 0)
        GTEST_SKIP() << "a bind mount needs root";
    TempFolder temp{"again"};
    const std::string home = temp.path("home");
    const std::string again = temp.path("again");
    fs::create_directories(home + "/.config/systemd/user");
    fs::create_directories(home + "/.local/share/Trash/files");
    fs::create_directories(home + "/.local/share/Trash/info");
    fs::create_directories(home + "/.local/share/Corvand");
    fs::create_directories(home + "/Documents");
    fs::create_directories(again);
    fs::create_symlink("/dev/null", home + "/.config/systemd/user/masked.service");
    put(home + "/.config/com.ferolt.corvand.json", "{}");
    put(home + "/.local/share/Corvand/trash-1.json", "[]");
    put(home + "/.local/share/Trash/files/x", "old");
    put(home + "/.local/share/Trash/info/x.trashinfo", "[Trash Info]\nPath=/x\n");
    put(home + "/Documents/notes.txt", "mine");

    const auto found = withHomeMountedTwice(home, again, [&] {
        std::string wrong;
        const PlaceTable places = PlaceTable::forHome(home);
        CleanupContext context = CleanupContext::forPlaces(places, std::nullopt, home + "/.local/share/Corvand");
        context.mounts = std::make_shared<const MountTable>(MountTable::read());
        const std::vector<GateCase> cases = {
            {"the home", again, kProtected},
            {"the support folder", again + "/.local/share/Corvand", kProtected},
            {"a journal", again + "/.local/share/Corvand/trash-1.json", kProtected},
            {"the Trash", again + "/.local/share/Trash", kProtected},
            {"a Trash item", again + "/.local/share/Trash/files/x", kInTrash},
            {"the settings", again + "/.config/com.ferolt.corvand.json", kProtected},
            {"a mask", again + "/.config/systemd/user/masked.service", StartupScanner::kMaskKeepsItemOff},
            {"a user's file", again + "/Documents/notes.txt", nullptr},
        };
        wrong = judgedAtBothDoors(cases, context, temp.path(""));
        if (fs::exists(again + "/.Trash-" + std::to_string(geteuid())) ||
            fs::exists(home + "/.Trash-" + std::to_string(geteuid())))
            wrong += "the run made a Trash on the second mount\n";
        return wrong;
    });
    if (!found)
        GTEST_SKIP() << "no bind mount can be made in a private mount namespace here";
    EXPECT_EQ(*found, "");
}

// An ordinary folder reached through a second mount of the home lies on the home Trash's file system: it belongs in
// the home Trash, which no rename from that mount reaches, so it stays where it is with a text naming its home
// spelling, and no Trash folder is made at the top of that mount (the home itself). The same folder through the home's
// own mount goes to the home Trash.
TEST(RemovalGate, AnItemOnASecondMountOfTheHomeNeverGetsATrashOfItsOwn) {
    if (geteuid() != 0)
        GTEST_SKIP() << "a bind mount needs root";
    TempFolder temp{"twice"};
    const std::string home = temp.path("home");
    const std::string again = temp.path("again");
    fs::create_directories(home + "/.local/share/Trash/files");
    fs::create_directories(home + "/.local/share/Trash/info");
    fs::create_directories(home + "/.local/share/Corvand");
    fs::create_directories(home + "/Projects/old");
    fs::create_directories(again);
    put(home + "/Projects/old/a.txt", "old work");
    const std::string ownTrash = "/.Trash-" + std::to_string(geteuid());
    const auto found = withHomeMountedTwice(home, again, [&] {
        std::string wrong;
        const PlaceTable places = PlaceTable::forHome(home);
        CleanupContext context = CleanupContext::forPlaces(places, std::nullopt, home + "/.local/share/Corvand");
        context.mounts = std::make_shared<const MountTable>(MountTable::read());
        const std::string item = again + "/Projects/old";
        ScanControl control;
        const RemovalReport report = RemovalEngine::perform(
            {RemovalTarget(item, stampOf(item), RemovalMethod::trash, "test", 1)},
            newJournalPath(home + "/.local/share/Corvand", "trash-"), context, control);
        const std::string expected = "This item is in your home folder, reached here through a second mount (" +
                                     again + "), where the Trash can’t take it. Move it to the Trash as " + home +
                                     "/Projects/old.";
        if (report.outcomes.size() != 1 || report.outcomes[0].result.succeeded() ||
            report.outcomes[0].result.text != expected)
            wrong += "through the second mount: \"" +
                     (report.outcomes.empty() ? std::string() : report.outcomes[0].result.text) + "\"\n";
        if (!fs::exists(item + "/a.txt"))
            wrong += "the item left the second mount\n";
        if (fs::exists(fs::symlink_status(home + ownTrash)))
            wrong += "a Trash folder was made in the home\n";
        const std::string spelt = home + "/Projects/old";
        const RemovalReport direct = RemovalEngine::perform(
            {RemovalTarget(spelt, stampOf(spelt), RemovalMethod::trash, "test", 1)},
            newJournalPath(home + "/.local/share/Corvand", "trash-"), context, control);
        if (direct.outcomes.size() != 1 || direct.outcomes[0].result.kind != RemovalResult::Kind::trashed ||
            !fs::exists(home + "/.local/share/Trash/files/old/a.txt"))
            wrong += "through the home: \"" +
                     (direct.outcomes.empty() ? std::string() : direct.outcomes[0].result.text) + "\"\n";
        return wrong;
    });
    if (!found)
        GTEST_SKIP() << "no bind mount can be made in a private mount namespace here";
    EXPECT_EQ(*found, "");
}

TEST(RemovalGate, TheLastCopyIsJudgedAtTheMomentEachTargetMoves) {
    struct Case {
        const char* what;
        std::function<void(const std::string& other)> meanwhile; // done to the copy left out, after staging
        bool splitGroups; // the copies were found by two searches: one saw only the queued two
        bool refused;
    };
    const Case cases[] = {
        {"the other copy stands unchanged", [](const std::string&) {}, false, false},
        {"the other copy was deleted while the alert was open", [](const std::string& p) { fs::remove(p); }, false,
         true},
        {"the other copy was edited", [](const std::string& p) { put(p, "edited!"); }, false, true},
        {"two searches of one content: judged as one group", [](const std::string&) {}, true, false},
    };
    for (const Case& c : cases) {
        TempFolder temp("copies");
        const std::string home = temp.path("home");
        fs::create_directories(home + "/A");
        fs::create_directories(home + "/B");
        const std::string x = home + "/A/x.bin", y = home + "/A/y.bin", z = home + "/B/z.bin";
        for (const std::string& p : {x, y, z})
            put(p, "same bytes");
        auto all = std::make_shared<CopyGroup>(CopyGroup{CopyGroup::Kind::duplicate, "h1", "z.bin", {}});
        for (const std::string& p : {x, y, z})
            all->members.push_back({p, stampOf(p)});
        std::vector<CopyGroupPtr> remembered{all};
        if (c.splitGroups) {
            // Scan of A alone: its group holds only x and y; the search of the home added z.
            auto onlyA = std::make_shared<CopyGroup>(CopyGroup{CopyGroup::Kind::duplicate, "h1", "x.bin", {}});
            for (const std::string& p : {x, y})
                onlyA->members.push_back({p, stampOf(p)});
            remembered = mergeCopyGroups({onlyA, all});
        }
        std::vector<RemovalTarget> targets;
        for (const std::string& p : {x, y})
            targets.emplace_back(p, stampOf(p), RemovalMethod::trash, "Duplicate copy", 10);
        c.meanwhile(z);

        CleanupContext context = contextFor(home);
        context.supportFolder = temp.path("support");
        fs::create_directories(context.supportFolder);
        RemovalEngine::RunOptions options;
        options.copiesOf = {remembered, remembered};
        ScanControl control;
        const RemovalReport report = RemovalEngine::perform(targets, newJournalPath(context.supportFolder, "trash-"),
                                                            context, control, options);
        ASSERT_EQ(report.outcomes.size(), 2u) << c.what;
        for (const RemovalOutcome& outcome : report.outcomes) {
            if (c.refused) {
                EXPECT_EQ(outcome.result.kind, RemovalResult::Kind::skipped) << c.what;
                // The refusal names the path: every copy shares the file name.
                EXPECT_EQ(outcome.result.text, lastCopyRefusalText(*remembered.front(), outcome.target.path))
                    << c.what;
                EXPECT_TRUE(fs::exists(outcome.target.path)) << c.what;
            } else {
                EXPECT_EQ(outcome.result.kind, RemovalResult::Kind::trashed) << c.what << ": " << outcome.result.text;
            }
        }
    }
}

// Identical A/x, A/y and B/z; y and z are staged with the group a first search found; then x's metadata changes
// (chmod) and a second search of the same content finds x again with its new stamp. Merged in either order, x stands
// for the copy left, until its contents change or it goes.
TEST(RemovalGate, AKeeperFoundAgainAfterAMetadataChangeStandsUntilItReallyChanges) {
    struct Case {
        const char* what;
        bool searchedAgain;  // the second search recorded x after the chmod
        bool publishedFirst; // the second search's group comes first
        std::function<void(const std::string& x)> meanwhile; // done to x after the searches
        bool refused;
    };
    const Case cases[] = {
        {"searched again: the remembered group first", true, false, [](const std::string&) {}, false},
        {"searched again: the published group first", true, true, [](const std::string&) {}, false},
        {"not searched again: nothing vouches for the new stamp", false, false, [](const std::string&) {}, true},
        {"searched again, then edited", true, false, [](const std::string& x) { put(x, "other bytes"); }, true},
        {"searched again, then deleted", true, false, [](const std::string& x) { fs::remove(x); }, true},
    };
    for (const Case& c : cases) {
        TempFolder temp("metadata");
        const std::string home = temp.path("home");
        fs::create_directories(home + "/A");
        fs::create_directories(home + "/B");
        const std::string x = home + "/A/x.bin", y = home + "/A/y.bin", z = home + "/B/z.bin";
        for (const std::string& p : {x, y, z})
            put(p, "same bytes");
        const auto search = [&] {
            auto group = std::make_shared<CopyGroup>(CopyGroup{CopyGroup::Kind::duplicate, "h1", "x.bin", {}});
            for (const std::string& p : {x, y, z})
                group->members.push_back({p, stampOf(p)});
            return group;
        };
        const CopyGroupPtr remembered = search();
        changeMode(x);
        std::vector<CopyGroupPtr> groups{remembered};
        if (c.searchedAgain)
            groups.insert(c.publishedFirst ? groups.begin() : groups.end(), search());
        const std::vector<CopyGroupPtr> merged = mergeCopyGroups(groups);
        ASSERT_EQ(merged.size(), 1u) << c.what;
        c.meanwhile(x);

        std::vector<RemovalTarget> targets;
        for (const std::string& p : {y, z})
            targets.emplace_back(p, stampOf(p), RemovalMethod::trash, "Duplicate copy", 10);
        CleanupContext context = contextFor(home);
        context.supportFolder = temp.path("support");
        fs::create_directories(context.supportFolder);
        RemovalEngine::RunOptions options;
        options.copiesOf = {merged, merged};
        ScanControl control;
        const RemovalReport report = RemovalEngine::perform(targets, newJournalPath(context.supportFolder, "trash-"),
                                                            context, control, options);
        ASSERT_EQ(report.outcomes.size(), 2u) << c.what;
        for (const RemovalOutcome& outcome : report.outcomes) {
            if (c.refused) {
                EXPECT_EQ(outcome.result.kind, RemovalResult::Kind::skipped) << c.what;
                EXPECT_EQ(outcome.result.text, lastCopyRefusalText(*merged.front(), outcome.target.path)) << c.what;
                EXPECT_TRUE(fs::exists(outcome.target.path)) << c.what;
            } else {
                EXPECT_EQ(outcome.result.kind, RemovalResult::Kind::trashed) << c.what << ": " << outcome.result.text;
            }
        }
    }
}

TEST(RemovalGate, ARefreshOfTheRecordsDuringARunLeavesTheRunsJournalAndTrashRecordsAlone) {
    TempFolder temp("race");
    const std::string home = temp.path("home");
    fs::create_directories(home + "/Documents");
    const std::string item = home + "/Documents/report.pdf";
    put(item, "report");
    CleanupContext context = contextFor(home);
    context.supportFolder = temp.path("support");
    fs::create_directories(context.supportFolder);
    const std::string journal = newJournalPath(context.supportFolder, "trash-");

    // What a refresh of the recovery records and "Mark as Reviewed" do, right while the item is being moved: its
    // .trashinfo is written and its row reads "attempting".
    bool ran = false;
    std::vector<std::string> listedDuringRun;
    RemovalEngine::RunOptions options;
    options.trashSeams.beforeMove = [&] {
        ran = true;
        EXPECT_TRUE(journalRunInProgress(journal));
        clearInterruptedTrashMoves(context.supportFolder, context);
        archiveResolvedCleanupJournals(context.supportFolder);
        listedDuringRun = unfinishedCleanupJournals(context.supportFolder);
        markCleanupJournalsReviewed({journal}, context.supportFolder);
    };
    ScanControl control;
    const RemovalReport report = RemovalEngine::perform(
        {RemovalTarget(item, stampOf(item), RemovalMethod::trash, "test", 6)}, journal, context, control, options);
    ASSERT_TRUE(ran);
    ASSERT_EQ(report.outcomes.size(), 1u);
    ASSERT_EQ(report.outcomes[0].result.kind, RemovalResult::Kind::trashed) << report.outcomes[0].result.text;
    EXPECT_TRUE(listedDuringRun.empty()) << "a run in progress is not an interrupted cleanup";
    // The moved item keeps its record, so the desktop's Trash lists and restores it.
    const std::string moved = report.outcomes[0].result.text;
    EXPECT_TRUE(fs::exists(moved));
    EXPECT_TRUE(fs::exists(home + "/.local/share/Trash/info/" + std::string(lastPathComponent(moved)) + ".trashinfo"));
    // The journal finished where the run wrote it, and the lock is gone with the run.
    EXPECT_TRUE(fs::exists(journal));
    EXPECT_FALSE(journalRunInProgress(journal));
    EXPECT_FALSE(fs::exists(journalLockPath(journal)));
    EXPECT_EQ(classifyJournal(slurp(journal)), JournalState::finished);
}
