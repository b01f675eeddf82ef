// The one gate every removal passes, whatever feature staged it: the safety policy on resolved paths when an item is
// staged and again when it moves, the last-copy rule at the moment of the move, and the journal lock that keeps the
// folder's readers away from a run in progress.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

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
