// The application's reading of snapper's listing and of snapshot names, as tables.

#include <gtest/gtest.h>

#include "helperclient/LocalSnapshotNames.h"

namespace vellumin {
namespace {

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
    tool.program = "/nonexistent/snapper";
    EXPECT_TRUE(listLocalSnapshots(tool).empty());
    tool.run = [](const std::vector<std::string>& argv, const corvand::ChildOptions& options) {
        EXPECT_EQ(argv, (std::vector<std::string>{"/nonexistent/snapper", "--utc", "--iso", "--csvout", "list",
                                                  "--columns", "number,date"}));
        EXPECT_TRUE(options.captureOutput);
        return corvand::ChildOutcome{corvand::ChildOutcome::Kind::exited, 0, "number,date\n7,2026-12-01 08:00:05\n"};
    };
    EXPECT_EQ(listLocalSnapshots(tool), (std::vector<std::string>{"2026-12-01-080005"}));
    tool.run = [](const std::vector<std::string>&, const corvand::ChildOptions&) {
        return corvand::ChildOutcome{corvand::ChildOutcome::Kind::exited, 1, "number,date\n7,2026-12-01 08:00:05\n"};
    };
    EXPECT_TRUE(listLocalSnapshots(tool).empty());
}

} // namespace
} // namespace vellumin
