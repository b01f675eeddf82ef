// The report's limits, its saved form and the reader of "guard-last-check.json".

#include "signatures/GuardReport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>

#include <sys/stat.h>

#include "common/StorageError.h"
#include "common/testing/TempFolder.h"

namespace corvand {
namespace {

// A report inside all the limits, with every list filled, so that a test can break one field and
// know that this field alone decides the result. The date ends in .25, which a double holds
// exactly, and that keeps the text comparison below exact.
GuardReport sample() {
    GuardReport report;
    report.date = 1'800'000'000.25;
    report.version = "12";
    report.ruleCount = 4;
    report.checked = 3;
    report.skipped = 1;
    report.excluded = 2;
    report.locations = {"/opt", "/home/u/Downloads"};
    report.matches = {{"/home/u/Downloads/eicar.com", {"EICAR_Test_File", "Other"}, {1, 2, 68, 1.5, 2.5, 1}, 68}};
    report.issues = {{"/home/u/Downloads/big.iso", "Larger than the 128 MB per-file limit."}};
    return report;
}

// Turns the throwing check into a bool. A StorageError must be the one for an invalid report, and
// an exception of another type passes through and fails the test instead of counting as "not
// valid".
bool valid(const GuardReport& report) {
    try {
        report.validated();
        return true;
    } catch (const StorageError& error) {
        EXPECT_EQ(error, StorageError::invalid(kGuardReportInvalid));
        return false;
    }
}

// Walks one report through the conditions in turn, undoing each before the next, so each false has
// one cause: nothing checked, something skipped, cancelled, or stopped at the candidate limit.
TEST(GuardReport, Complete) {
    GuardReport report;
    report.checked = 1;
    EXPECT_TRUE(report.complete());
    report.checked = 0;
    EXPECT_FALSE(report.complete());
    report.checked = 5;
    report.skipped = 1;
    EXPECT_FALSE(report.complete());
    report.skipped = 0;
    report.cancelled = true;
    EXPECT_FALSE(report.complete());
    report.cancelled = false;
    report.limited = true;
    EXPECT_FALSE(report.complete());
}

// Each case changes a fresh sample, mostly in pairs around a limit: 50,000 checked files pass and
// 50,001 do not, a reason of 4,096 bytes passes and 4,097 does not. A match without signatures is
// allowed.
TEST(GuardReport, Limits) {
    struct Case {
        const char* name;
        std::function<void(GuardReport&)> change;
        bool valid;
    } cases[] = {
        {"sample", [](GuardReport&) {}, true},
        {"150 skipped, 100 kept", [](GuardReport& r) { r.skipped = 150; r.issues.resize(100, r.issues[0]); }, true},
        {"101 issues", [](GuardReport& r) { r.issues.resize(101, r.issues[0]); }, false},
        {"checked 50,000", [](GuardReport& r) { r.checked = 50'000; }, true},
        {"checked 50,001", [](GuardReport& r) { r.checked = 50'001; }, false},
        {"negative excluded", [](GuardReport& r) { r.excluded = -1; }, false},
        {"rule count 100,001", [](GuardReport& r) { r.ruleCount = 100'001; }, false},
        {"infinite date", [](GuardReport& r) { r.date = INFINITY; }, false},
        {"version 1,025 bytes", [](GuardReport& r) { r.version.assign(1025, 'v'); }, false},
        {"relative location", [](GuardReport& r) { r.locations.push_back("opt"); }, false},
        {"double slash", [](GuardReport& r) { r.locations.push_back("//opt"); }, false},
        {"dot dot", [](GuardReport& r) { r.locations.push_back("/opt/../etc"); }, false},
        {"129 locations", [](GuardReport& r) { r.locations.resize(129, "/opt"); }, false},
        {"bytes -1", [](GuardReport& r) { r.matches[0].bytes = -1; }, false},
        {"10,001 signatures", [](GuardReport& r) { r.matches[0].signatures.resize(10'001, "s"); }, false},
        {"signature 1,025 bytes", [](GuardReport& r) { r.matches[0].signatures[0].assign(1025, 's'); }, false},
        {"no signatures", [](GuardReport& r) { r.matches[0].signatures.clear(); }, true},
        {"reason 4,096", [](GuardReport& r) { r.issues[0].reason.assign(4096, 'r'); }, true},
        {"reason 4,097", [](GuardReport& r) { r.issues[0].reason.assign(4097, 'r'); }, false},
        {"issue path 4,097", [](GuardReport& r) { r.issues[0].path = "/" + std::string(4096, 'p'); }, false},
    };
    // The round trip is asked of the invalid cases too: toJson() has to bring an out-of-range
    // report within what fromJson() accepts, so saving one does not leave a file that cannot be
    // loaded.
    for (const auto& c : cases) {
        GuardReport report = sample();
        c.change(report);
        EXPECT_EQ(valid(report), c.valid) << c.name;
        // Whatever the report holds, what is written reads back.
        EXPECT_TRUE(GuardReport::fromJson(report.toJson())) << c.name;
    }
}

TEST(GuardReport, RoundTripsByteExact) {
    const GuardReport report = sample();
    const std::string json = report.toJson();
    // Dates are saved as seconds since 2001-01-01 UTC, which is 978,307,200 seconds after 1970:
    // 1,800,000,000.25 - 978,307,200 = 821,692,800.25. The key order and the absence of spaces are
    // part of the comparison.
    EXPECT_EQ(json,
              R"({"date":821692800.25,"version":"12","ruleCount":4,"checked":3,"skipped":1,"excluded":2,)"
              R"("cancelled":false,"limited":false,"locations":["/opt","/home/u/Downloads"],)"
              R"("matches":[{"path":"/home/u/Downloads/eicar.com","signatures":["EICAR_Test_File","Other"],)"
              R"("stamp":{"device":1,"inode":2,"size":68,"modified":1.5,"changed":2.5,"links":1},"bytes":68}],)"
              R"("issues":[{"path":"/home/u/Downloads/big.iso","reason":"Larger than the 128 MB per-file limit."}]})");
    EXPECT_EQ(GuardReport::fromJson(json), report);
}

TEST(GuardReport, Reader) {
    const std::string good = sample().toJson();
    // Changes the first occurrence of `from` in a good report. If the text is not there, find()
    // gives npos and replace() throws std::out_of_range, so a change in the written form fails the
    // test rather than leaving the input unaltered.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    // The reference date: 0 is 2001-01-01, not 1970.
    auto zero = GuardReport::fromJson(replaced(R"("date":821692800.25)", R"("date":0)"));
    ASSERT_TRUE(zero);
    EXPECT_EQ(zero->date, 978'307'200.0);

    EXPECT_TRUE(GuardReport::fromJson(replaced(R"("version")", R"("extra":[1,{}],"version")"))) << "unknown keys";
    EXPECT_TRUE(GuardReport::fromJson(replaced("/opt", R"(\/opt)"))) << "escaped slash";
    // From here each input has one defect: a date as text, a missing key, a number for a bool, a
    // string for a number, a renamed key inside the stamp, a count over its limit, a lost closing
    // brace, and an array at the top.
    EXPECT_FALSE(GuardReport::fromJson(replaced(R"("date":821692800.25)", R"("date":"2026-01-01T00:00:00Z")")));
    EXPECT_FALSE(GuardReport::fromJson(replaced(R"("checked":3,)", "")));
    EXPECT_FALSE(GuardReport::fromJson(replaced(R"("cancelled":false)", R"("cancelled":0)")));
    EXPECT_FALSE(GuardReport::fromJson(replaced(R"("bytes":68)", R"("bytes":"68")")));
    EXPECT_FALSE(GuardReport::fromJson(replaced(R"("links":1)", R"("link":1)")));
    EXPECT_FALSE(GuardReport::fromJson(replaced(R"("checked":3)", R"("checked":50001)")));
    EXPECT_FALSE(GuardReport::fromJson(good.substr(0, good.size() - 1)));
    EXPECT_FALSE(GuardReport::fromJson("[]"));
}

TEST(GuardReport, WriterFitsTheReader) {
    GuardReport report = sample();
    // Every list or value here is past what the reader takes, or holds bytes that JSON text cannot
    // carry. The writer shortens lists, lowers the count and drops the match whose path is 5,001
    // bytes long, so one bad entry does not cost the whole report.
    report.locations.resize(300, "/opt");
    report.issues.resize(140, report.issues[0]);
    report.matches.push_back({"/" + std::string(5000, 'm'), {"Long"}, {}, 1});
    report.matches.push_back({"/home/u/\xff\xfe.bin", {"Bytes"}, {}, 1});
    report.checked = 70'000;
    auto read = GuardReport::fromJson(report.toJson());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->locations.size(), GuardReport::kMaximumLocations);
    EXPECT_EQ(read->issues.size(), GuardReport::kMaximumIssues);
    EXPECT_EQ(read->checked, GuardReport::kMaximumChecked);
    ASSERT_EQ(read->matches.size(), 2u) << "the overlong path is left out, the rest kept";
    // 0xFF and 0xFE cannot occur in UTF-8, and each is written as its own U+FFFD. The saved path
    // is thus fit to show but no longer names the file on disk.
    EXPECT_EQ(read->matches[1].path, "/home/u/\uFFFD\uFFFD.bin");
}

TEST(GuardReport, SavedFileIsPrivateAndRestored) {
    testing::TempFolder tmp("guard-report");
    const std::string support = tmp.path("support/Corvand");
    // With nothing saved yet the reader returns an empty result instead of throwing.
    EXPECT_FALSE(readLastGuardReport(support));
    writeLastGuardReport(sample(), support);
    struct stat status {};
    ASSERT_EQ(::stat((support + "/guard-last-check.json").c_str(), &status), 0);
    // The file lists paths from the user's home, so only the owner may read or write it.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(readLastGuardReport(support), sample());

    // 8,388,608 spaces and two braces make 8,388,610 bytes, two more than 8 MiB.
    std::ofstream(support + "/guard-last-check.json", std::ios::trunc) << "{" << std::string(8'388'608, ' ') << "}";
    EXPECT_FALSE(readLastGuardReport(support)) << "over 8 MiB";
}

TEST(GuardLocation, StandardPlaces) {
    const auto places = GuardLocation::standard(PlaceTable::forHome("/nonexistent-home/u"), "/home/u/Downloads");
    // The bool marks places where only executable candidates are checked; elsewhere every regular
    // file counts. The vector comparison fixes the order as well as the contents.
    const std::vector<GuardLocation> expected = {
        {"/opt", true},
        {"/nonexistent-home/u/Applications", true},
        {"/etc/xdg/autostart", false},
        {"/etc/systemd/system", false},
        {"/nonexistent-home/u/.config/autostart", false},
        {"/nonexistent-home/u/.config/systemd/user", false},
        {"/home/u/Downloads", false},
    };
    EXPECT_EQ(places, expected);
    // An empty downloads path adds no place, so the seven above become six.
    EXPECT_EQ(GuardLocation::standard(PlaceTable::forHome("/nonexistent-home/u"), "").size(), 6u);
    // The config homes and the all-users folders wherever the variables put them: the one named and ~/.config, which
    // systemd's user manager reads whatever the session names, and a config home passed over all the same.
    const PlaceTable moved =
        PlaceTable::forHome("/nonexistent-home/u", [](const char* name) -> std::optional<std::string> {
            if (std::string_view(name) == "XDG_CONFIG_HOME") return "/nonexistent-home/u/dotcfg";
            // XDG_CONFIG_DIRS is a colon-separated list, and each entry gives its own autostart
            // folder in the order listed.
            if (std::string_view(name) == "XDG_CONFIG_DIRS") return "/nonexistent-etc/xdg:/etc/xdg";
            return std::nullopt;
        });
    const std::vector<GuardLocation> elsewhere = {
        {"/opt", true},
        {"/nonexistent-home/u/Applications", true},
        {"/nonexistent-etc/xdg/autostart", false},
        {"/etc/xdg/autostart", false},
        {"/etc/systemd/system", false},
        {"/nonexistent-home/u/dotcfg/autostart", false},
        {"/nonexistent-home/u/dotcfg/systemd/user", false},
        {"/nonexistent-home/u/.config/autostart", false},
        {"/nonexistent-home/u/.config/systemd/user", false},
    };
    EXPECT_EQ(GuardLocation::standard(moved, ""), elsewhere);
    const PlaceTable passedOver = PlaceTable::forHome("/nonexistent-home/u", [](const char* name) {
        return std::string_view(name) == "XDG_CONFIG_HOME" ? std::optional<std::string>("/") : std::nullopt;
    });
    // The odd config home "/" joins to "/autostart" and not "//autostart", a form the report's
    // limits refuse as a location. The default ~/.config comes before it here, whereas the usable
    // one above comes first.
    const std::vector<GuardLocation> both = {
        {"/opt", true},
        {"/nonexistent-home/u/Applications", true},
        {"/etc/xdg/autostart", false},
        {"/etc/systemd/system", false},
        {"/nonexistent-home/u/.config/autostart", false},
        {"/nonexistent-home/u/.config/systemd/user", false},
        {"/autostart", false},
        {"/systemd/user", false},
    };
    EXPECT_EQ(GuardLocation::standard(passedOver, ""), both);
}

} // namespace
} // namespace corvand
