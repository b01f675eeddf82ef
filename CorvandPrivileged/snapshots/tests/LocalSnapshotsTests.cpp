/*
 * Checks snapshot names, the parsing of snapper's listing, deletion by name and the JSON list of
 * names, without a real snapper. The pure functions get literal input. The functions that start a
 * program get a shell script from a temporary folder, which appends its arguments to a log before
 * it acts. The tests can so compare the results and also the exact commands, their order and their
 * number.
 */
#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>

#include "common/testing/TempFolder.h"
#include "snapshots/LocalSnapshots.h"

namespace corvand {
namespace {

using Status = PrivilegedResult::Status;
using namespace std::chrono_literals;

TEST(LocalSnapshots, Names) {
    EXPECT_TRUE(isSnapshotName("2026-12-15-081252"));
    // Each entry breaks the fixed shape in its own way: a one-digit month, a seventh time digit, a
    // wrong separator, a leading path, nothing at all, a trailing newline, non-ASCII bytes in
    // place of the last digit, and colons in the time.
    for (const char* name : {"2026-1-15-081252", "2026-12-15-0812521", "2026-12-15T081252", "/x/2026-12-15-081252",
                             "", "2026-12-15-081252\n", "2026-12-15-08125\xd9\xa1", "2026-12-15-08:12:52"})
        EXPECT_FALSE(isSnapshotName(name)) << name;
}

TEST(LocalSnapshots, ParsesSnapperListing) {
    const auto snapshots = parseSnapperList("number,date\n0,\n1,2026-12-15 08:12:52\n2,2026-12-15 08:12:52\r\n"
                                            "x,2026-12-15 08:12:52\n3,2026-12-1 08:12:52\n-4,2026-12-15 08:12:52\n"
                                            "99999999999999999999,2026-12-15 08:12:52\n5,2026-12-16 00:00:01");
    ASSERT_EQ(snapshots.size(), 2u);
    EXPECT_EQ(snapshots[0].number, 1);
    EXPECT_EQ(snapshots[0].name, "2026-12-15-081252");
    EXPECT_EQ(snapshots[1].number, 5);
    EXPECT_EQ(snapshots[1].name, "2026-12-16-000001");
}

// A snapper of our own: a script that answers the listing from a file and logs every run.
struct FakeSnapper {
    testing::TempFolder temp{"snapper"};
    SnapperTool tool;
    explicit FakeSnapper(const std::string& deleteBehaviour) {
        // 4 and 5 share one second, so a single name has to resolve to two numbers; 6 has a name
        // of its own.
        std::ofstream(temp.path("list")) << "number,date\n0,\n4,2026-12-15 08:12:52\n5,2026-12-15 08:12:52\n"
                                            "6,2026-12-16 00:00:01\n";
        // In the listing call "list" is the fourth argument, after three options. "delete -- 4 5"
        // has "5" there and "delete -- 6" has nothing, so both reach deleteBehaviour. The stream
        // closes at the end of this statement, before anything runs the script.
        std::ofstream(temp.path("snapper")) << "#!/bin/sh\necho \"$@\" >> " << temp.path("log") << "\n"
                                            << "if [ \"$4\" = list ]; then cat " << temp.path("list") << "; exit 0; fi\n"
                                            << deleteBehaviour << "\n";
        // A file made by ofstream has no execute permission, and without it the script could not
        // be started.
        chmod(temp.path("snapper").c_str(), 0755);
        tool.program = temp.path("snapper");
        // Short, so that a script that hangs costs a test little time; listLimit keeps its
        // default.
        tool.deleteLimit = 300ms;
    }
    std::string log() const {
        std::ifstream in(temp.path("log"));
        return {std::istreambuf_iterator<char>(in), {}};
    }
};

TEST(LocalSnapshots, DeletesEverySnapshotOfADate) {
    FakeSnapper snapper("exit 0");
    const auto results = SystemJunk::deleteLocalSnapshots(
        {"2026-12-15-081252", "2026-12-15T081252", "2026-01-01-000000", "2026-12-16-000001"}, snapper.tool);
    ASSERT_EQ(results.size(), 4u);
    EXPECT_EQ(results[0], (PrivilegedResult{.path = "2026-12-15-081252", .status = Status::removed}));
    EXPECT_EQ(results[1].detail, "Not a snapshot date.");
    EXPECT_EQ(results[2].status, Status::refused);
    EXPECT_EQ(results[2].detail, "There is no local snapshot of this date.");
    EXPECT_EQ(results[3].status, Status::removed);
    // One listing serves all four names. The malformed and the unlisted name start no delete, and
    // 4 and 5 go in one run.
    EXPECT_EQ(snapper.log(), "--utc --iso --csvout list --columns number,date\ndelete -- 4 5\ndelete -- 6\n");
}

TEST(LocalSnapshots, FailuresOfTheTool) {
    FakeSnapper failing("exit 4");
    auto results = SystemJunk::deleteLocalSnapshots({"2026-12-15-081252"}, failing.tool);
    EXPECT_EQ(results[0].status, Status::failed);
    EXPECT_EQ(results[0].detail, "snapper exited with 4");

    FakeSnapper hanging("sleep 100");
    const auto started = std::chrono::steady_clock::now();
    results = SystemJunk::deleteLocalSnapshots({"2026-12-15-081252", "2026-12-16-000001"}, hanging.tool);
    // Two names at 300 ms each take about 0.6 s; the bound leaves room for a slow machine yet
    // stays far below the script's 100 s.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_EQ(results[0].detail, "snapper did not finish in time.");
    EXPECT_EQ(results[1].detail, "snapper did not finish in time.");

    // A listing that cannot start counts as empty, so a well-formed name is refused, not failed.
    SnapperTool missing{.program = "/nonexistent/snapper"};
    results = SystemJunk::deleteLocalSnapshots({"2026-12-15-081252", "bad"}, missing);
    EXPECT_EQ(results[0].status, Status::refused);
    EXPECT_EQ(results[0].detail, "There is no local snapshot of this date.");
    EXPECT_EQ(results[1].detail, "Not a snapshot date.");
}

TEST(LocalSnapshots, OnlyTheFirstFiveHundredNamesAreAnswered) {
    SnapperTool missing{.program = "/nonexistent/snapper"};
    // The result can be shorter than the input: the 501st name gets no entry.
    EXPECT_EQ(SystemJunk::deleteLocalSnapshots(std::vector<std::string>(501, "x"), missing).size(), 500u);
}

// The helper lists as root what snapper refuses to list for a user: each name once, in snapper's order.
TEST(LocalSnapshots, ListsEachNameOnce) {
    FakeSnapper snapper("exit 0");
    EXPECT_EQ(SystemJunk::listLocalSnapshots(snapper.tool),
              (std::vector<std::string>{"2026-12-15-081252", "2026-12-16-000001"}));
    EXPECT_EQ(snapper.log(), "--utc --iso --csvout list --columns number,date\n");

    FakeSnapper refusing("exit 0");
    // Reopening the file replaces its text but keeps its mode, so no second chmod is needed.
    std::ofstream(refusing.temp.path("snapper")) << "#!/bin/sh\necho 'No permissions.'\nexit 1\n";
    EXPECT_TRUE(SystemJunk::listLocalSnapshots(refusing.tool).empty());
    EXPECT_TRUE(SystemJunk::listLocalSnapshots({.program = "/nonexistent/snapper"}).empty());

    FakeSnapper hanging("exit 0");
    std::ofstream(hanging.temp.path("snapper")) << "#!/bin/sh\nsleep 100\n";
    hanging.tool.listLimit = 300ms;
    EXPECT_TRUE(SystemJunk::listLocalSnapshots(hanging.tool).empty());
}

TEST(LocalSnapshots, ListedNamesCrossTheBusAsAStrictArray) {
    const std::vector<std::string> names{"2026-12-15-081252", "2026-12-16-000001"};
    EXPECT_EQ(encodeSnapshotNames(names), R"(["2026-12-15-081252","2026-12-16-000001"])");
    EXPECT_EQ(encodeSnapshotNames({}), "[]");
    EXPECT_EQ(decodeSnapshotNames(encodeSnapshotNames(names)), names);
    // An empty array is a valid answer and differs from nullopt; one bad element rejects the whole
    // array. In the raw string, \n is a JSON escape that becomes a newline only when decoded.
    const struct {
        std::string body;
        std::optional<std::vector<std::string>> names;
    } cases[] = {
        {"[]", std::vector<std::string>{}},
        {R"(["2026-12-15-081252","2026-12-15-081252"])", std::vector<std::string>{"2026-12-15-081252"}},
        {R"(["2026-12-15-081252","2026-12-15T081252"])", std::nullopt}, // one is not a name
        {R"(["2026-12-15-081252\n"])", std::nullopt},
        {R"(["2026-12-15-081252",7])", std::nullopt},
        {R"([null])", std::nullopt},
        {R"({"names":[]})", std::nullopt},
        {R"("2026-12-15-081252")", std::nullopt},
        {R"(["2026-12-15-081252")", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(decodeSnapshotNames(c.body), c.names) << c.body;
    // The limit counts entries before repeats are dropped: 10,000 equal names pass and collapse to
    // one, while 10,001 are rejected.
    std::vector<std::string> many(kMaximumListedNames, "2026-12-15-081252");
    EXPECT_EQ(decodeSnapshotNames(encodeSnapshotNames(many)), std::vector<std::string>{"2026-12-15-081252"});
    many.push_back("2026-12-15-081252");
    EXPECT_EQ(decodeSnapshotNames(encodeSnapshotNames(many)), std::nullopt);
}

} // namespace
} // namespace corvand
