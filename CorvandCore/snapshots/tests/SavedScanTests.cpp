/*
 * Pins the behaviour of a saved scan from the building of its fields to its text and back. A
 * hand-made or built scan goes through encodeSavedScan() or writeSavedScan(), the text through
 * decodeSavedScan(), and validate() then judges the fields that came back. Many tests start from
 * the same small scan and damage either its fields or its encoded text, so the values in that scan
 * and the exact spelling of the text are shared by the cases below. Long lists of entries, and a
 * run in which threads cannot start, check that the work done in pieces gives the same bytes and
 * the same errors.
 */
#include <gtest/gtest.h>

#include <string>

#include <system_error>
#include <thread>

#include "common/Paths.h"
#include "common/testing/ThreadsCannotStart.h"
#include "common/StorageError.h"
#include "snapshots/SavedScan.h"
#include "tree/testing/TreeBuilder.h"

using namespace corvand;

namespace {

// Turns a refusal into its message. An empty result means that no StorageError was thrown; an
// exception of another type is not caught here and ends the test that called this.
std::string failure(const std::function<void()>& action) {
    try {
        action();
    } catch (const StorageError& error) {
        return error.message();
    }
    return {};
}

// The base of most tests: two files of 10 and 2 bytes, matching the total of 12 and the count of
// 2. One entry has an identity and one has none, and the second path holds quotes that the writer
// must escape. The reading cases search the encoded text for pieces such as "total":12, so a value
// changed here must be changed there too.
SavedScan small() {
    SavedScan scan;
    scan.id = "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D";
    scan.date = 1714558830.75; // 2024-05-01T10:20:30.75Z
    scan.root = "/a";
    scan.onDisk = true;
    scan.total = 12;
    scan.fileCount = 2;
    scan.entries = {{"/a/b", 10, false, "1:2:1700000000.0"}, {"/a/c \"q\"", 2, false, std::nullopt}};
    scan.warnings = std::vector<std::string>{};
    scan.warningCount = 0;
    return scan;
}

} // namespace

// The bytes are fixed exactly: keys in alphabetical order, slashes written as \/, no spaces, and
// the date cut to whole seconds. The second entry shows that a missing identity leaves its key
// out, while an empty list of warnings is still written as [].
TEST(SavedScan, WritesTheGoldenBytes) {
    EXPECT_EQ(encodeSavedScan(small()),
              "{\"date\":\"2024-05-01T10:20:30Z\",\"entries\":[{\"bytes\":10,\"directory\":false,\"identity\":"
              "\"1:2:1700000000.0\",\"path\":\"\\/a\\/b\"},{\"bytes\":2,\"directory\":false,\"path\":\"\\/a\\/c "
              "\\\"q\\\"\"}],\"fileCount\":2,\"id\":\"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D\",\"onDisk\":true,"
              "\"root\":\"\\/a\",\"total\":12,\"version\":1,\"warningCount\":0,\"warnings\":[]}");
    // Unset warnings and an unset count drop their keys altogether instead of being written as
    // null. fileCount stays 2 with no entries left, since the writer puts down the stored number
    // and does not count the list.
    SavedScan bare = small();
    bare.warnings.reset();
    bare.warningCount.reset();
    bare.entries.clear();
    EXPECT_EQ(encodeSavedScan(bare), "{\"date\":\"2024-05-01T10:20:30Z\",\"entries\":[],\"fileCount\":2,\"id\":"
                                     "\"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D\",\"onDisk\":true,\"root\":\"\\/a\","
                                     "\"total\":12,\"version\":1}");
}

TEST(SavedScan, RoundTripsEveryFieldButTheFractionOfTheDate) {
    SavedScan scan = small();
    // The bytes e9, ff and 80 are not valid UTF-8 here, and a control byte and a line break
    // follow. File names on Linux may hold such bytes, so they must come back unchanged, as must
    // the identity text, whatever form its number has.
    scan.entries.push_back({std::string("/a/caf\xe9\xff\x80 \x01\n", 12), 3, false, "9:9:1e-05"});
    scan.entries.push_back({"/a/\xc3\xa9t\xc3\xa9", 4, true, std::nullopt});
    scan.warnings = std::vector<std::string>{"x", std::string("bad \xfe", 5)};
    // Seven warnings counted with only two texts kept is a legal state: the count may exceed the
    // texts.
    scan.warningCount = 7;
    // The golden texts above have no key for exclusions because their list is empty; here a filled
    // one must survive.
    scan.excluded = {"/a/gone"};
    const SavedScan back = decodeSavedScan(encodeSavedScan(scan));
    SavedScan expected = scan;
    // The text keeps whole seconds, so 1714558830.75 comes back as 1714558830.
    expected.date = 1714558830;
    EXPECT_EQ(back, expected);
    EXPECT_NO_THROW(back.validate());
    // Encoding the decoded scan gives the first text again even though the two dates differ by
    // 0.75 seconds, because that fraction never reached the text.
    EXPECT_EQ(encodeSavedScan(back), encodeSavedScan(scan));
}

// The time is given in nanoseconds and split into seconds and a nine-digit rest, so a rest of 7
// becomes 000000007. A false third argument puts an m before the seconds. Times before 1970 round
// down: -1 nanosecond is second -1 plus 999999999, written -1.999999999.
TEST(SavedScan, IdentityTexts) {
    EXPECT_EQ(savedIdentity(1, 2, true, 1'700'000'000'000'000'000), "1:2:1700000000.000000000");
    EXPECT_EQ(savedIdentity(1, 2, true, 1'700'000'000'000'000'007), "1:2:1700000000.000000007");
    EXPECT_EQ(savedIdentity(3, 4, false, 250'000'000), "3:4:m0.250000000");
    EXPECT_EQ(savedIdentity(3, 4, true, -1), "3:4:-1.999999999");
    // Identities of files written before: the one without a birth time names no file.
    EXPECT_TRUE(identifiesFile("1:2:1700000000.0"));
    EXPECT_FALSE(identifiesFile("1:2:0.0"));
    // A time of zero in the nine-digit form does name a file, unlike the short 0.0 of the line
    // before. The two differ only in their digits, so the check must not compare the time as a
    // number.
    EXPECT_TRUE(identifiesFile(savedIdentity(1, 2, true, 0)));
}

TEST(SavedScan, ReadingRules) {
    const std::string good = encodeSavedScan(small());
    struct Case {
        const char* name;
        std::string text;
        std::string error; // empty: reads
    };
    // Replaces the first occurrence only. If the searched text is gone, find() gives npos and
    // replace() throws std::out_of_range, so a case that no longer matches the encoding fails
    // loudly instead of testing the undamaged text.
    const auto swap = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    // Never the parser's wording: which part is damaged, or that the file is no saved scan at all.
    const std::string damaged = "The saved scan is damaged";
    const std::string brokenText = "The saved scan is damaged: it ends early or holds broken text.";
    // The expected errors separate two situations: a text that starts with a saved scan's keys and
    // then breaks is damaged, while another object, an array or plain text is no saved scan at
    // all. Entries are counted from 1 in the messages, so removing the directory key of the entry
    // with 2 bytes is reported at file 2. The oversized number has twenty digits, more than a
    // signed 64-bit integer can hold.
    const std::vector<Case> cases = {
        {"lower-case id", swap("0A1B2C3D", "0a1b2c3d"), ""},
        {"null warnings", swap("\"warnings\":[]", "\"warnings\":null"), ""},
        {"null count", swap("\"warningCount\":0", "\"warningCount\":null"), ""},
        {"unknown key", swap("{\"date\"", "{\"zz\":[[[1]]],\"date\""), ""},
        {"fraction in total", swap("\"total\":12", "\"total\":12.5"), "The saved scan is damaged in its total size."},
        {"missing root", swap("\"root\":\"\\/a\",", ""), "The saved scan is damaged: its scanned folder is missing."},
        {"date with fraction", swap("10:20:30Z", "10:20:30.5Z"), "The saved scan is damaged in its date."},
        {"impossible date", swap("2024-05-01", "2024-02-30"), "The saved scan is damaged in its date."},
        {"id not a UUID", swap("0A1B2C3D-", "0A1B2C3D+"), "The saved scan is damaged in its identifier."},
        {"truncated", good.substr(0, good.size() / 2), damaged},
        {"a path never closed", good.substr(0, good.find("\\/a\\/b")), brokenText},
        {"trailing text", good + "x", brokenText},
        {"not an object", "[]", kSnapshotNotSavedScan},
        {"plain text", "Shopping list: milk", kSnapshotNotSavedScan},
        {"a string never closed", "{\"note\":\"hello", kSnapshotNotSavedScan},
        {"another object", R"({"name":"x","size":3})", kSnapshotNotSavedScan},
        {"bytes out of range", swap("\"bytes\":10", "\"bytes\":99999999999999999999"),
         "The saved scan is damaged in its list of files, at file 1."},
        {"entry without directory", swap("\"bytes\":2,\"directory\":false,", "\"bytes\":2,"),
         "The saved scan is damaged in its list of files, at file 2."},
        // Skipped without recursion: deep nesting where it is ignored costs nothing, and where an entry is due it fails.
        {"deep nesting ignored", swap("{\"date\"", "{\"zz\":" + std::string(100000, '[') + std::string(100000, ']') + ",\"date\""),
         ""},
        {"deep nesting in entries", swap("\"entries\":[", "\"entries\":[" + std::string(100000, '[') + std::string(100000, ']') + ","),
         "The saved scan is damaged in its list of files, at file 1."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string error = failure([&] { decodeSavedScan(c.text); });
        // An empty expectation needs a branch of its own, because the comparison below looks only
        // at the beginning of the message and an empty beginning would match any error. That
        // prefix comparison lets the truncated case accept any message that starts with the
        // general words for damage.
        if (c.error.empty())
            EXPECT_EQ(error, "");
        else
            EXPECT_EQ(error.substr(0, c.error.size()), c.error);
    }
    // A null list reads as no list, which stays distinct from the empty list that [] gives.
    EXPECT_EQ(decodeSavedScan(swap("\"warnings\":[]", "\"warnings\":null")).warnings, std::nullopt);
}

// Both limits are inclusive: two entries pass a limit of 2 and fail a limit of 1, and 1024
// warnings pass where 1025 fail. The count of warnings is raised along with the texts, since a
// count below them is invalid in its own right.
TEST(SavedScan, EntryAndWarningLimits) {
    SavedScan scan = small();
    const std::string two = encodeSavedScan(scan);
    EXPECT_EQ(decodeSavedScan(two, 2).entries.size(), 2u);
    EXPECT_EQ(failure([&] { decodeSavedScan(two, 1); }), kSnapshotTooManyEntries);

    scan.warnings = std::vector<std::string>(1024, "w");
    scan.warningCount = 1024;
    EXPECT_EQ(decodeSavedScan(encodeSavedScan(scan)).warnings->size(), 1024u);
    scan.warnings->push_back("w");
    scan.warningCount = 1025;
    EXPECT_EQ(failure([&] { decodeSavedScan(encodeSavedScan(scan)); }), kSnapshotTooManyWarnings);
}

TEST(SavedScan, FullSizeEntryLimit) {
    SavedScan scan = small();
    // With / as the root, short paths such as /f0 lie under it. The total of 12 and the file count
    // of 2 are left as they were, and validate() still accepts the scan, so it does not compare
    // them with the entries.
    scan.root = "/";
    scan.entries.clear();
    for (int i = 0; i < kSnapshotDefaultEntryLimit; ++i)
        scan.entries.push_back({"/f" + std::to_string(i), i, false, std::nullopt});
    const SavedScan back = decodeSavedScan(encodeSavedScan(scan));
    EXPECT_EQ(back.entries.size(), static_cast<size_t>(kSnapshotDefaultEntryLimit));
    // A scan this large is written in pieces: they must join into the entries in their order.
    EXPECT_EQ(back.entries, scan.entries);
    EXPECT_NO_THROW(back.validate());
    // One entry past the default limit is enough to be refused.
    scan.entries.push_back({"/last", 1, false, std::nullopt});
    EXPECT_EQ(failure([&] { decodeSavedScan(encodeSavedScan(scan)); }), kSnapshotTooManyEntries);
}

TEST(SavedScan, Validation) {
    struct Case {
        const char* name;
        std::function<void(SavedScan&)> change;
        std::string error;
    };
    // Faults in the scan's own fields give kSnapshotInvalid, and faults in an entry give
    // kSnapshotInvalidPaths. The path /ab begins with the text of the root /a without lying inside
    // it, so a plain prefix test would wrongly let it through. The path with a NUL needs its
    // explicit length of 5, or the string would end at /a/ and test a trailing slash instead.
    const std::vector<Case> cases = {
        {"valid", [](SavedScan&) {}, ""},
        {"count above texts", [](SavedScan& s) { s.warnings = {{"a", "b"}}; s.warningCount = 3; }, ""},
        {"count below texts", [](SavedScan& s) { s.warnings = {{"a", "b"}}; s.warningCount = 1; }, kSnapshotInvalid},
        {"version 2", [](SavedScan& s) { s.version = 2; }, kSnapshotInvalid},
        {"relative root", [](SavedScan& s) { s.root = "a"; }, kSnapshotInvalid},
        {"root with dot", [](SavedScan& s) { s.root = "/a/."; }, kSnapshotInvalid},
        {"negative total", [](SavedScan& s) { s.total = -1; }, kSnapshotInvalid},
        {"long warning", [](SavedScan& s) { s.warnings = {{std::string(16385, 'w')}}; s.warningCount = 1; },
         kSnapshotInvalid},
        {"entry equal to root", [](SavedScan& s) { s.entries[0].path = "/a"; }, ""},
        {"sibling prefix", [](SavedScan& s) { s.entries[0].path = "/ab"; }, kSnapshotInvalidPaths},
        {"trailing slash", [](SavedScan& s) { s.entries[0].path = "/a/b/"; }, kSnapshotInvalidPaths},
        {"dot dot", [](SavedScan& s) { s.entries[0].path = "/a/x/../b"; }, kSnapshotInvalidPaths},
        {"repeated", [](SavedScan& s) { s.entries[1].path = s.entries[0].path; }, kSnapshotInvalidPaths},
        {"negative bytes", [](SavedScan& s) { s.entries[0].bytes = -1; }, kSnapshotInvalidPaths},
        {"identity 257", [](SavedScan& s) { s.entries[0].identity = std::string(257, 'i'); }, kSnapshotInvalidPaths},
        {"identity 256", [](SavedScan& s) { s.entries[0].identity = std::string(256, 'i'); }, ""},
        {"root slash", [](SavedScan& s) { s.root = "/"; s.entries[0].path = "/z"; }, ""},
        {"path with NUL", [](SavedScan& s) { s.entries[0].path = std::string("/a/\0x", 5); }, kSnapshotInvalidPaths},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh scan for each case keeps one change from leaking into the next.
        SavedScan scan = small();
        c.change(scan);
        EXPECT_EQ(failure([&] { scan.validate(); }), c.error);
    }
}

// A scan is partial when it has a positive count of warnings or, with no count set, at least one
// text. Neither needs the other: a count of 2 without texts is enough, and with both unset the
// scan is complete.
TEST(SavedScan, Partial) {
    SavedScan scan = small();
    EXPECT_FALSE(scan.partial());
    scan.warningCount.reset();
    scan.warnings = {{"x"}};
    EXPECT_TRUE(scan.partial());
    scan.warnings.reset();
    EXPECT_FALSE(scan.partial());
    scan.warningCount = 2;
    EXPECT_TRUE(scan.partial());
}

TEST(SavedScan, BuildsFromAScanWithLimitsAndExclusions) {
    // The tree has seven nodes, the root, two folders and four files, and only the files become
    // entries.
    corvand::testing::TreeBuilder builder("/r");
    auto* docs = builder.folder(builder.root(), "docs");
    builder.file(docs, "a.txt", 100);
    builder.file(docs, "b.txt", 50);
    auto* cache = builder.folder(builder.root(), "cache");
    builder.file(cache, "c.bin", 7);
    builder.file(builder.root(), "top", 1);
    auto tree = builder.finish();
    const ScanResult result = ScanResult::make(tree, tree->root(), 0, {"one warning"}, false, std::nullopt);

    const SavedScan all = buildSavedScan(result, false);
    EXPECT_EQ(all.entries.size(), 4u);
    EXPECT_EQ(all.total, tree->root()->logical());
    EXPECT_EQ(all.fileCount, 4);
    EXPECT_EQ(all.warnings, std::vector<std::string>{"one warning"});
    EXPECT_EQ(all.warningCount, 1);
    EXPECT_TRUE(all.excluded.empty());
    EXPECT_NO_THROW(all.validate());
    for (const auto& entry : all.entries)
        EXPECT_TRUE(entry.identity.has_value());

    // Excluding a folder leaves out everything below it: without the 100 and 50 bytes of docs, 7 +
    // 1 = 8 bytes in two files remain. The totals are those of the kept files, and the excluded
    // path is recorded in the scan.
    const SavedScan some = buildSavedScan(result, false, {}, {"/r/docs"});
    EXPECT_EQ(some.entries.size(), 2u);
    EXPECT_EQ(some.total, 8);
    EXPECT_EQ(some.fileCount, 2);
    EXPECT_EQ(some.excluded, std::vector<std::string>{"/r/docs"});

    // The first number bounds the entries, so 4 just fits. The second bounds the visited nodes,
    // folders included: 5 is too few for seven nodes although only four of them are files. The
    // third refuses the same scan at 20 and accepts it at 1000.
    EXPECT_NO_THROW(buildSavedScan(result, false, {4, 100, 1000}));
    EXPECT_EQ(failure([&] { buildSavedScan(result, false, {3, 100, 1000}); }), kSnapshotOverLimits);
    EXPECT_EQ(failure([&] { buildSavedScan(result, false, {4, 5, 1000}); }), kSnapshotTooManyNodes);
    EXPECT_EQ(failure([&] { buildSavedScan(result, false, {4, 100, 20}); }), kSnapshotOverLimits);

    ScanControl stopped;
    stopped.cancel();
    EXPECT_THROW(buildSavedScan(result, false, {}, {}, &stopped), Cancelled);
}

TEST(SavedScan, RefusesToBuildWhatItCouldNotRead) {
    corvand::testing::TreeBuilder builder("/r");
    auto* folder = builder.root();
    std::string path = "/r";
    // Each round adds 201 bytes to a start of 2, so the loop ends after 21 folders at 4223 bytes,
    // and the file below them has a path of 4225.
    while (path.size() < 4096) {
        folder = builder.folder(folder, std::string(200, 'd'));
        path += "/" + std::string(200, 'd');
    }
    builder.file(folder, "f", 1);
    auto tree = builder.finish();
    const ScanResult result = ScanResult::make(tree, tree->root(), 0, {std::string(20000, 'w')}, false, std::nullopt);
    // The scan also carries a warning of 20000 bytes, longer than validate() accepts, yet the
    // error that comes out is the one about the path.
    EXPECT_EQ(failure([&] { buildSavedScan(result, false); }), kSnapshotPathTooLong);
}

TEST(SavedScan, StandardPathsAgreeWithTheNormalisedForm) {
    for (const char* path : {"/", "/a", "/a/b", "/a/", "/a//b", "/a/./b", "/a/../b", "/.", "/..", "/a/.", "/a/..",
                             "/.hidden", "/a/..b", "/a/b.", "//"}) {
        SCOPED_TRACE(path);
        SavedScan scan = small();
        scan.root = path;
        // The entries of the small scan lie under /a and would be refused under a root such as
        // /a/b, which would hide the verdict on the root itself.
        scan.entries.clear();
        // The expectation is computed rather than listed: validate() must accept exactly those
        // roots that normalizedPath() leaves unchanged. Names that merely contain dots, such as
        // ..b, stand beside real . and .. components to catch a check that looks only for the
        // characters.
        const bool standard = corvand::normalizedPath(path) == path;
        EXPECT_EQ(failure([&] { scan.validate(); }).empty(), standard);
    }
}

namespace {

// A scan of `count` files 15 folders deep whose names hold what the writer escapes: quotes, backslashes, control
// bytes, accented letters and bytes that are not UTF-8; every third file has no identity.
SavedScan deepScan(int count) {
    SavedScan scan = small();
    scan.root = "/r";
    scan.date = 1714558830; // whole seconds, as the text keeps it
    scan.entries.clear();
    static const std::string kOdd[] = {"caf\xc3\xa9", std::string("\xff\xfe", 2), "say \"hi\"", "back\\slash",
                                       std::string("tab\tnew\nline\x01", 13), "plain"};
    // The odd names shift by one every 97 files, so neighbours share their folders for a while and
    // the pattern repeats after 582 files. File 100, for example, has 100 / 97 = 1 and takes the
    // second name, the two bytes that are not UTF-8, at level 0.
    for (int i = 0; i < count; ++i) {
        std::string path = "/r";
        for (int level = 0; level < 15; ++level)
            path += "/level-" + std::to_string(level) + "-" + kOdd[(i / 97 + level) % 6];
        // The number at the end makes each path unique, as validate() demands, and lets a test
        // find a given file in the encoded text.
        path += "/f" + std::to_string(i);
        scan.entries.push_back({path, i, false,
                                i % 3 ? std::optional<std::string>("1:" + std::to_string(i) + ":1.000000000")
                                      : std::nullopt});
    }
    return scan;
}

// The text between "entries":[ and the closing ] of a saved scan's text.
std::string entriesText(const std::string& text) {
    // The searched key with its colon and bracket is 11 characters long. The end is found by the
    // key that follows in alphabetical order. A path cannot imitate either mark, because quotes
    // inside a path are written with a backslash.
    const size_t start = text.find("\"entries\":[") + 11;
    return text.substr(start, text.find("],\"fileCount\"") - start);
}

} // namespace

TEST(SavedScan, DeepOddNamesRoundTripThroughManyPieces) {
    const SavedScan scan = deepScan(20'000);
    const std::string text = encodeSavedScan(scan);
    // Written one entry at a time, the same bytes: pieces join with nothing lost or repeated at their seams.
    std::string expected;
    for (const SavedEntry& entry : scan.entries) {
        SavedScan one = small();
        one.entries = {entry};
        expected += (expected.empty() ? "" : ",") + entriesText(encodeSavedScan(one));
    }
    // EXPECT_TRUE on a comparison, not EXPECT_EQ, keeps a failure from printing texts of several
    // megabytes.
    EXPECT_TRUE(entriesText(text) == expected);
    std::string pieces;
    // The sink gets the text in order as views and appends each one at once; together they must
    // equal what encodeSavedScan() returns.
    writeSavedScan(scan, [&](std::string_view piece) { pieces.append(piece); });
    EXPECT_TRUE(pieces == text);

    const SavedScan back = decodeSavedScan(text);
    EXPECT_TRUE(back == scan);
    EXPECT_NO_THROW(back.validate());
    EXPECT_TRUE(encodeSavedScan(back) == text);
}

// Threads that cannot start (no room for their stacks) leave the work to the calling thread: the same scan and text.
TEST(SavedScan, BuildingAndWritingWithoutThreadsGiveTheSameResult) {
    corvand::testing::TreeBuilder builder("/r");
    // 40 folders of 1000 files make 40,000 entries.
    for (int d = 0; d < 40; ++d) {
        FileNode* folder = builder.folder(builder.root(), "d" + std::to_string(d));
        for (int f = 0; f < 1000; ++f) builder.file(folder, "f" + std::to_string(f), 10 + f);
    }
    auto tree = builder.finish();
    const ScanResult result = ScanResult::make(tree, tree->root(), 0, {}, false, std::nullopt);
    // The reference scan and its text must be made before the guard below exists, since the guard
    // stays in force until the end of the test.
    SavedScan threaded = buildSavedScan(result, true);
    const std::string text = encodeSavedScan(threaded);

    corvand::testing::ThreadsCannotStart noThreads;
    ASSERT_THROW(std::jthread([] {}), std::system_error); // the failure is real
    SavedScan alone = buildSavedScan(result, true);
    // The identifier and the date belong to the single build, so they are made equal before the
    // rest is compared.
    alone.id = threaded.id;
    alone.date = threaded.date;
    EXPECT_TRUE(alone == threaded);
    std::string written;
    writeSavedScan(threaded, [&](std::string_view piece) { written.append(piece); });
    EXPECT_TRUE(written == text);
}

TEST(SavedScan, ABrokenStringInALongListIsReportedAtItsOwnFile) {
    const std::string good = encodeSavedScan(deepScan(20'000));
    // "\q" is no escape JSON knows; a path holding it cannot be read.
    const auto breakPath = [](std::string text, int file) {
        // The closing quote is part of the searched text, so looking for file 900 cannot stop at
        // file 9000.
        const std::string end = "\\/f" + std::to_string(file) + "\"";
        // The insertion point is one character before the end of the match, which puts the bad
        // escape inside the string, just ahead of its closing quote.
        text.insert(text.find(end) + end.size() - 1, "\\q");
        return text;
    };
    const auto dropDirectory = [](std::string text, int file) {
        const std::string end = "\\/f" + std::to_string(file) + "\"";
        // Keys are in alphabetical order, so an entry's directory key stands before its path.
        // Searching backwards from the path therefore finds the key of the same entry. The erased
        // piece, comma included, is 18 characters long, and what is left is still well-formed
        // JSON.
        const size_t at = text.rfind(",\"directory\":false", text.find(end));
        return text.erase(at, 18);
    };
    struct Case {
        const char* name;
        std::string text;
        int64_t limit;
        std::string error;
    };
    const std::string atFile = "The saved scan is damaged in its list of files, at file ";
    // File numbers in the names start at 0 and those in the messages at 1, so breaking f9000 is
    // reported at file 9001. The earliest damage in the list wins, whichever kind it is and in
    // whichever order the text was changed. With a limit of 1000 the broken file 101 comes before
    // the entry that would exceed the limit, so the damage is reported and not the limit.
    const std::vector<Case> cases = {
        {"two broken paths", breakPath(breakPath(good, 19'000), 9'000), kSnapshotDefaultEntryLimit,
         atFile + "9001."},
        {"broken path, later entry without directory", dropDirectory(breakPath(good, 12'000), 19'500),
         kSnapshotDefaultEntryLimit, atFile + "12001."},
        {"entry without directory, later broken path", breakPath(dropDirectory(good, 10'000), 19'500),
         kSnapshotDefaultEntryLimit, atFile + "10001."},
        {"broken path before the entry limit", breakPath(good, 100), 1000, atFile + "101."},
        {"broken path, then a damaged file count",
         [&] {
             // The broken path is in the last of the 20,000 entries and the wrong type of
             // fileCount comes right after the list; the list is still the part that gets named.
             std::string text = breakPath(good, 19'999);
             return text.replace(text.find("\"fileCount\":2"), 13, "\"fileCount\":\"2\"");
         }(),
         kSnapshotDefaultEntryLimit, atFile + "20000."},
        {"broken path in a list given again",
         [&] {
             // The broken list is put ahead of the good one under the same key. Its damage must be
             // reported, even though an intact list follows.
             std::string text = good;
             const std::string broken = "\"entries\":[" + entriesText(breakPath(good, 7)) + "],";
             return text.insert(text.find("\"entries\":["), broken);
         }(),
         kSnapshotDefaultEntryLimit, atFile + "8."},
    };
    for (const Case& c : cases) {
        std::string error;
        try {
            decodeSavedScan(c.text, c.limit);
        } catch (const StorageError& e) {
            error = e.message();
        }
        EXPECT_EQ(error, c.error) << c.name;
    }
}
