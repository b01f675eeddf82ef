// The application's reading of snapper's listing and of snapshot names, as tables.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "helperclient/LocalSnapshotNames.h"

namespace vellumin {
namespace {

// A name is the row's UTC date with the space turned into a hyphen and the colons dropped:
// "2026-12-01 08:00:05" becomes "2026-12-01-080005". The header and row 0, which has no date, give
// no name. Two snapshots taken in the same second share one name, so a name can stand for several
// numbers.
TEST(LocalSnapshotNames, ListsEachUtcNameOnceInSnappersOrder) {
    const struct {
        const char* name;
        std::string output;
        std::vector<std::string> names;
    } cases[] = {
        {"headerAndRows",
         "number,date\n0,\n1,2026-12-01 08:00:05\n2,2026-12-02 09:10:11\n",
         {"2026-12-01-080005", "2026-12-02-091011"}},
        {"sameSecondTwice", "number,date\n3,2026-12-01 08:00:05\n4,2026-12-01 08:00:05\n", {"2026-12-01-080005"}},
        // snapper never ends lines with CR; a row that does is not one the helper would resolve either.
        {"crLineEnds", "number,date\r\n5,2026-12-01 08:00:05\r\n", {}},
        {"noTrailingNewline", "number,date\n6,2026-12-01 08:00:05", {"2026-12-01-080005"}},
        {"liveSystemOnly", "number,date\n0,\n", {}},
        {"notSnapperAtAll", "No permissions.\n", {}},
        {"empty", "", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(localSnapshotNames(c.output), c.names) << c.name;
}

// The time is in seconds since 1970 in UTC: 2026-12-01 is day 20788, and 20788 * 86400 + 8 * 3600
// + 5 = 1796112005. The first moment of 1970 gives 0, a valid time, which is why a refusal has to
// be nullopt and not zero.
TEST(LocalSnapshotNames, OnlyRealMomentsInTheExactShapeAreNames) {
    const struct {
        std::string name;
        std::optional<std::time_t> time;
    } cases[] = {
        {"2026-12-01-080005", 1796112005},
        {"1970-01-01-000000", 0},
        {"2024-02-29-235959", 1709251199},
        {"2026-02-29-120000", std::nullopt},   // not a leap year
        {"2026-13-01-000000", std::nullopt},   // month 13
        {"2026-12-01-246000", std::nullopt},   // hour 24
        {"2026-12-01-080005\n", std::nullopt}, // trailing newline
        {"2026-12-01-080005\r", std::nullopt},
        {" 2026-12-01-080005", std::nullopt},
        {"2026-1-01-080005", std::nullopt},   // one-digit month
        {"2026-12-01-08000", std::nullopt},   // five time digits
        {"2026-12-01-0800050", std::nullopt}, // over-long
        {"x2026-12-01-080005", std::nullopt},
        {"٢٠٢٦-١٢-٠١-٠٨٠٠٠٥", std::nullopt},     // Arabic-Indic digits
        {"２０２６-12-01-080005", std::nullopt}, // full-width digits
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(snapshotTime(c.name), c.time) << c.name;
}

TEST(LocalSnapshotNames, ASnapperThatCannotRunListsNothing) {
    corvand::SnapperTool tool;
    // The runner is still the default one here, so this covers a program that cannot be started at
    // all.
    tool.program = "/nonexistent/snapper";
    EXPECT_TRUE(listLocalSnapshots(tool).empty());
    tool.run = [](const std::vector<std::string>& argv, const corvand::ChildOptions& options) {
        // The arguments and the parser depend on each other: --utc because names are UTC, and the
        // CSV columns in the order number, date. Changing one without the other would leave the
        // rows unreadable or the names shifted.
        EXPECT_EQ(argv, (std::vector<std::string>{"/nonexistent/snapper", "--utc", "--iso", "--csvout", "list",
                                                  "--columns", "number,date"}));
        EXPECT_TRUE(options.captureOutput);
        return corvand::ChildOutcome{corvand::ChildOutcome::Kind::exited, 0, "number,date\n7,2026-12-01 08:00:05\n"};
    };
    EXPECT_EQ(listLocalSnapshots(tool), (std::vector<std::string>{"2026-12-01-080005"}));
    // The same good listing with exit status 1 gives nothing: output counts only when the command
    // succeeded.
    tool.run = [](const std::vector<std::string>&, const corvand::ChildOptions&) {
        return corvand::ChildOutcome{corvand::ChildOutcome::Kind::exited, 1, "number,date\n7,2026-12-01 08:00:05\n"};
    };
    EXPECT_TRUE(listLocalSnapshots(tool).empty());
}

// Snapshots 3 and 4 share a second and so one name, while 9 and 12 have a name each. The tests
// below use the pair to check that a name is treated as all of its snapshots.
constexpr const char* kListing = "number,date\n0,\n3,2026-12-01 08:00:05\n4,2026-12-01 08:00:05\n"
                                 "9,2026-12-02 09:00:00\n12,2026-12-03 10:00:00\n";

// Resolving stops at the first name without a snapshot and keeps what came before it. In the
// second case 9 is found, 2026-12-04-000000 is not, and 2026-12-03-100000 is left out although the
// listing has it as number 12. The order of the names is the order of the numbers in the command.
TEST(SnapshotBatch, ResolvesNamesInOrderUpToTheFirstThatHasNoSnapshot) {
    const struct {
        const char* name;
        std::vector<std::string> asked;
        std::vector<std::string> command;
        std::optional<std::string> unresolved;
    } cases[] = {
        {"twoNamesThreeSnapshots",
         {"2026-12-01-080005", "2026-12-03-100000"},
         {"/usr/bin/pkexec", "/usr/bin/snapper", "delete", "--", "3", "4", "12"},
         std::nullopt},
        {"stopsAtAnUnlistedName",
         {"2026-12-02-090000", "2026-12-04-000000", "2026-12-03-100000"},
         {"/usr/bin/pkexec", "/usr/bin/snapper", "delete", "--", "9"},
         "2026-12-04-000000"},
        // A name that is not a snapshot name never reaches the command, even when its digits match a listed date.
        {"malformedFirst", {"2026-12-01-080005 ", "2026-12-02-090000"}, {}, "2026-12-01-080005 "},
        {"optionLike", {"--all"}, {}, "--all"},
        {"nothingAsked", {}, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        const SnapshotBatch batch = snapshotBatch(c.asked, kListing);
        // A batch without numbers gives an empty command, not a delete without arguments.
        EXPECT_EQ(batch.command({}), c.command) << c.name;
        EXPECT_EQ(batch.unresolved, c.unresolved) << c.name;
        // The numbers are grouped by name, one group for each name, and not one entry per
        // snapshot: the first case has two names but three numbers, 3 and 4 in one group and 12 in
        // the other.
        EXPECT_EQ(batch.names.size(), batch.numbers.size()) << c.name;
    }
    EXPECT_TRUE(snapshotBatch({"2026-12-01-080005"}, "").unresolved); // a listing that could not be read
}

// Runs a batch against a fake runner that answers the deletion with `deletion` and later listings with `after`.
std::vector<SnapshotDeletion> runBatch(const SnapshotBatch& batch, corvand::ChildOutcome deletion,
                                       std::optional<std::string> after, std::vector<std::vector<std::string>>& runs) {
    SnapshotTools tools;
    tools.snapper.run = [&](const std::vector<std::string>& argv, const corvand::ChildOptions& options) {
        runs.push_back(argv);
        // The first argument tells the two kinds of run apart: the deletion goes through pkexec,
        // while the listing starts snapper directly and needs no administrator.
        if (argv.front() == "/usr/bin/pkexec") {
            EXPECT_FALSE(options.captureOutput);
            EXPECT_EQ(options.limit, tools.adminLimit);
            return deletion;
        }
        // Without `after` the listing itself fails with status 1, so the batch has nothing to
        // judge a failed deletion by.
        return after ? corvand::ChildOutcome{corvand::ChildOutcome::Kind::exited, 0, *after}
                     : corvand::ChildOutcome{corvand::ChildOutcome::Kind::exited, 1, ""};
    };
    return deleteSnapshotBatch(batch, tools);
}

// Exit status 0 confirms every name without a second look, hence one run. Statuses 126 and 127 are
// pkexec's own for a dismissed prompt and a missing authorisation, so nothing was started and no
// listing is needed either. After other ends a second run lists the snapshots, and a name is
// confirmed when none of its numbers is left, even if the command was killed.
TEST(SnapshotBatch, OneAdministratorRunAndOnlyProvenDeletionsConfirmed) {
    using Kind = SnapshotDeletion::Kind;
    using Child = corvand::ChildOutcome;
    // Resolves to the groups 3, 4 and 9. With only 4 left in the listing, the first name is
    // uncertain and the second confirmed.
    const SnapshotBatch batch = snapshotBatch({"2026-12-01-080005", "2026-12-02-090000"}, kListing);
    const SnapshotDeletion confirmed{Kind::confirmed, {}};
    const SnapshotDeletion uncertain{Kind::uncertain, "Snapshot command did not confirm completion."};
    const struct {
        const char* name;
        Child::Kind kind; // how the administrator's run ended (it prints nothing)
        int status;
        std::optional<std::string> after;
        std::vector<SnapshotDeletion> ends;
        size_t runs;
    } cases[] = {
        {"exitZero", Child::Kind::exited, 0, std::nullopt, {confirmed, confirmed}, 1},
        {"promptDismissed", Child::Kind::exited, 126, kListing,
         std::vector<SnapshotDeletion>(2, {Kind::notStarted, "The administrator authentication was cancelled."}), 1},
        {"notAuthorised", Child::Kind::exited, 127, kListing,
         std::vector<SnapshotDeletion>(
             2, {Kind::notStarted, "The administrator authentication failed or is not available."}),
         1},
        {"noPkexec", Child::Kind::notStarted, 2, kListing,
         std::vector<SnapshotDeletion>(2, {Kind::notStarted, "Could not prepare the snapshot command."}), 1},
        // snapper stopped after the first name's two snapshots: the listing shows which are gone.
        {"failedHalfway",
         Child::Kind::exited,
         1,
         "number,date\n0,\n9,2026-12-02 09:00:00\n",
         {confirmed, uncertain},
         2},
        // One of the first name's two snapshots is still there: not confirmed.
        {"oneOfTwoLeft", Child::Kind::exited, 1, "number,date\n4,2026-12-01 08:00:05\n", {uncertain, confirmed}, 2},
        {"timedOutAndNoListing", Child::Kind::timedOut, 0, std::nullopt, {uncertain, uncertain}, 2},
        {"killed", Child::Kind::signalled, 9, "number,date\n0,\n", {confirmed, confirmed}, 2},
    };
    for (const auto& c : cases) {
        std::vector<std::vector<std::string>> runs;
        EXPECT_EQ(runBatch(batch, Child{c.kind, c.status, {}}, c.after, runs), c.ends) << c.name;
        // An assertion that ends the test, because front() below must not be called on an empty
        // vector.
        ASSERT_EQ(runs.size(), c.runs) << c.name;
        EXPECT_EQ(runs.front(),
                  (std::vector<std::string>{"/usr/bin/pkexec", "/usr/bin/snapper", "delete", "--", "3", "4", "9"}))
            << c.name;
    }
    std::vector<std::vector<std::string>> runs;
    // An empty batch ends before any process is started, so the administrator is not asked for
    // nothing.
    EXPECT_TRUE(runBatch(snapshotBatch({}, kListing), {Child::Kind::exited, 0, ""}, kListing, runs).empty());
    EXPECT_TRUE(runs.empty());
}

// Real child processes: a stand-in pkexec that runs its command (or refuses with the status in its "refuse" file) and a
// stand-in snapper that lists and deletes the snapshots of a listing file, stopping at a number it cannot delete.
class SnapshotBatchProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs that run at the same time out of each other's files.
        dir = std::filesystem::temp_directory_path() / ("snapshot-batch-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        // With exec the command takes the shell's place, so its exit status is the one the caller
        // sees from pkexec.
        script("pkexec", R"sh(#!/bin/sh
d=$(dirname "$0")
[ -f "$d/refuse" ] && exit "$(cat "$d/refuse")"
exec "$@"
)sh");
        // The word "list" is the fourth argument because three options precede it. Numbers are
        // deleted one by one, so a failure leaves the earlier ones gone and the later ones
        // untouched. The patterns match the whole number: "^1," does not hit the row of 12.
        script("snapper", R"sh(#!/bin/sh
d=$(dirname "$0")
if [ "$4" = list ]; then cat "$d/listing"; exit 0; fi
[ "$1" = delete ] && [ "$2" = -- ] || exit 2
shift 2
for n in "$@"; do
  grep -qx "$n" "$d/stuck" && exit 1
  grep -q "^$n," "$d/listing" || exit 1
  grep -v "^$n," "$d/listing" > "$d/listing.new"; mv "$d/listing.new" "$d/listing"
done
)sh");
        // Only the program paths are replaced; the runner stays the default, so real processes are
        // started.
        tools.pkexec = (dir / "pkexec").string();
        tools.snapper.program = (dir / "snapper").string();
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    void script(const std::string& name, const std::string& text) {
        // The temporary stream is closed at the end of this statement. That matters because Linux
        // refuses to execute a file that is still open for writing.
        std::ofstream(dir / name) << text;
        chmod((dir / name).c_str(), 0755);
    }
    void write(const std::string& name, const std::string& text) { std::ofstream(dir / name) << text; }
    std::filesystem::path dir;
    SnapshotTools tools;
};

TEST_F(SnapshotBatchProcessTest, DeletesThroughTheRealProcessesAndJudgesAFailureByTheListing) {
    using Kind = SnapshotDeletion::Kind;
    const std::vector<std::string> names{"2026-12-01-080005", "2026-12-02-090000", "2026-12-03-100000"};
    const struct {
        const char* name;
        std::optional<std::string> refuse;    // pkexec's exit status
        std::string stuck;                    // a number snapper cannot delete
        std::optional<std::string> meanwhile; // the listing between planning and deleting
        std::vector<Kind> ends;
        std::string left; // the listing afterwards
    } cases[] = {
        {"allDeleted",
         std::nullopt,
         "",
         std::nullopt,
         {Kind::confirmed, Kind::confirmed, Kind::confirmed},
         "number,date\n0,\n"},
        // snapper stops at 9; 12 is never reached.
        {"stuckOnTheSecond",
         std::nullopt,
         "9",
         std::nullopt,
         {Kind::confirmed, Kind::uncertain, Kind::uncertain},
         "number,date\n0,\n9,2026-12-02 09:00:00\n12,2026-12-03 10:00:00\n"},
        // 9 went away by itself before the run: snapper fails on it, but that snapshot is gone all the same.
        {"vanishedMeanwhile",
         std::nullopt,
         "",
         "number,date\n0,\n3,2026-12-01 08:00:05\n4,2026-12-01 08:00:05\n12,2026-12-03 10:00:00\n",
         {Kind::confirmed, Kind::confirmed, Kind::uncertain},
         "number,date\n0,\n12,2026-12-03 10:00:00\n"},
        {"refusedByPolkit", "126", "", std::nullopt, {Kind::notStarted, Kind::notStarted, Kind::notStarted}, kListing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The files outlast a case and the scripts change the listing, so each case writes its
        // state anew.
        write("listing", kListing);
        // With nothing stuck this is one blank line, which matches no number.
        write("stuck", c.stuck + "\n");
        std::filesystem::remove(dir / "refuse");
        if (c.refuse)
            write("refuse", *c.refuse);
        // A listing that fails becomes "", which resolves no names, and the assertion below then
        // ends the test.
        const SnapshotBatch batch = snapshotBatch(names, snapperListing(tools.snapper).value_or(""));
        ASSERT_EQ(batch.names, names);
        // Changed after the batch was planned, so the command still names 3, 4, 9 and 12. In
        // "vanishedMeanwhile" snapper deletes 3 and 4, fails on 9 and never reaches 12; the new
        // listing holds only 12, so only the third name is uncertain.
        if (c.meanwhile)
            write("listing", *c.meanwhile);
        std::vector<Kind> ends;
        for (const SnapshotDeletion& end : deleteSnapshotBatch(batch, tools))
            ends.push_back(end.kind);
        EXPECT_EQ(ends, c.ends);
        std::ifstream in(dir / "listing");
        // Compares the file itself, so the reported ends are checked against what was really
        // deleted.
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.left);
    }
}

} // namespace
} // namespace vellumin
