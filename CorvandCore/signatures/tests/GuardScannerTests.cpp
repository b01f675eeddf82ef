// The signature check over temporary trees with rules written here.

#include "signatures/GuardScanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <cstring>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/StorageError.h"
#include "common/testing/AccessTime.h"
#include "common/MountMap.h"
#include "common/testing/DeadMount.h"
#include "common/testing/SlowShare.h"
#include "common/testing/TempFolder.h"

namespace corvand {
namespace {

using testing::TempFolder;

constexpr const char* kMarker = "VELLUMIN-GUARD-TEST-MARKER";

// Two public rules look for the same marker, so a hit has to carry both names. The private rule is
// true for every file: if private rules were reported or counted, each file would match and the
// rule count would be 3.
const char* kRules = R"(
rule Marker { strings: $m = "VELLUMIN-GUARD-TEST-MARKER" condition: $m }
rule AlsoMarker { strings: $m = "VELLUMIN-GUARD-TEST-MARKER" condition: #m >= 1 }
private rule Hidden { condition: true }
)";

SignatureSource rules(const std::string& text = kRules) { return {text, "7", std::nullopt, "/test/signatures.yara"}; }

// The stream is a temporary, closed and flushed at the end of its statement, so the bytes are on
// file before the mode is set. The explicit chmod makes the mode exact, because a newly created
// file's mode depends on the umask.
void writeFile(const std::string& path, const std::string& bytes, mode_t mode = 0644) {
    std::ofstream(path, std::ios::binary) << bytes;
    ::chmod(path.c_str(), mode);
}

// Creates one level only, so a parent has to be made before its children.
void makeFolder(const std::string& path) { ::mkdir(path.c_str(), 0755); }

// Runs the check with the rules above and default settings. Without a `control` it uses a fresh
// one that nobody cancels, and progress is collected only when the caller passes a vector.
GuardReport run(const std::vector<GuardLocation>& locations, int64_t maximum = 50'000, const GuardScanSeams& seams = {},
                std::vector<GuardProgress>* progress = nullptr, const ScanControl* control = nullptr) {
    ScanControl own;
    return GuardScanner::check(rules(), locations, control ? *control : own, maximum,
                               [progress](const GuardProgress& p) {
                                   if (progress) progress->push_back(p);
                               },
                               seams);
}

// Keeps the report's own order, so tests that expect several paths sort the result before they
// compare it.
std::vector<std::string> matchedPaths(const GuardReport& report) {
    std::vector<std::string> paths;
    for (const auto& match : report.matches) paths.push_back(match.path);
    return paths;
}

TEST(GuardScanner, ChoosesCandidatesInExecutablePlaces) {
    TempFolder tmp("guard");
    const std::string apps = tmp.path("apps");
    makeFolder(apps);
    makeFolder(apps + "/sub");
    // The first bytes or an execute bit decide: "#!" is enough for a script even in a three-byte
    // file, while three bytes of an ELF header are not enough. "\x7f" and "ELF" are separate
    // literals because a hex escape takes in every hex digit after it, and E is one.
    struct Case {
        const char* name;
        std::string bytes;
        mode_t mode;
        bool candidate;
    } cases[] = {
        {"elf", std::string("\x7f" "ELF") + kMarker, 0644, true},
        {"script", std::string("#!/bin/sh\n# ") + kMarker, 0644, true},
        {"short-script", "#!x", 0644, true},
        {"exec-bit", std::string("plain ") + kMarker, 0755, true},
        {"one-byte-exec", "a", 0744, true},
        {"one-byte", "a", 0644, false},
        {"text", std::string("notes ") + kMarker, 0644, false},
        {"almost-elf", "\x7f" "EL", 0644, false},
    };
    for (const auto& c : cases) writeFile(apps + "/sub/" + c.name, c.bytes, c.mode);

    const GuardReport report = run({{apps, true}});
    int64_t candidates = 0;
    // A bool adds as 0 or 1. Five of the eight cases are candidates, which leaves three to be
    // excluded.
    for (const auto& c : cases) candidates += c.candidate;
    EXPECT_EQ(report.checked, candidates);
    EXPECT_EQ(report.excluded, static_cast<int64_t>(std::size(cases)) - candidates);
    auto paths = matchedPaths(report);
    std::sort(paths.begin(), paths.end());
    // Two of the five candidates hold no marker, and "text" holds it without being a candidate, so
    // three paths remain.
    EXPECT_EQ(paths, (std::vector<std::string>{apps + "/sub/elf", apps + "/sub/exec-bit", apps + "/sub/script"}));
    // The names come sorted and not in rule order: Marker is declared first but AlsoMarker is
    // listed first. Any of the three matches would do here, as all hold the same marker.
    EXPECT_EQ(report.matches[0].signatures, (std::vector<std::string>{"AlsoMarker", "Marker"}));
    EXPECT_EQ(report.ruleCount, 2);
    EXPECT_EQ(report.version, "7");

    // The same tree checking every file scans the text files too.
    const GuardReport all = run({{apps, false}});
    EXPECT_EQ(all.checked, static_cast<int64_t>(std::size(cases)));
    // The fourth match is "text", which the executable-only run left out.
    EXPECT_EQ(all.matches.size(), 4u);
}

// "Nothing is sent anywhere or changed": a check reads every file without moving its access time, which is the last
// use that old downloads and Large Files go by. Launchers are followed to their programs the same way.
TEST(GuardScanner, AChecksLeavesAccessTimesAlone) {
    TempFolder tmp("guard");
    // On a mount where reads leave the access time alone, the test would pass whatever the scanner
    // did, so it is skipped there.
    if (!testing::readsMarkFilesUsed(tmp.root())) GTEST_SKIP() << "reads do not mark files on this mount";
    const std::string downloads = tmp.path("Downloads"), autostart = tmp.path("autostart");
    makeFolder(downloads);
    makeFolder(autostart);
    writeFile(downloads + "/report.pdf", "plain bytes");
    writeFile(downloads + "/tool", std::string("#!/bin/sh\n# ") + kMarker, 0755);
    writeFile(tmp.path("agent"), std::string("#!/bin/sh\n# ") + kMarker, 0755);
    writeFile(autostart + "/agent.desktop", "[Desktop Entry]\nExec=" + tmp.path("agent") + "\n");
    const std::string files[] = {downloads + "/report.pdf", downloads + "/tool", tmp.path("agent"),
                                 autostart + "/agent.desktop"};
    // The times are set back after the last write and just before the check, so a different value
    // afterwards comes from the check's own reads.
    for (const auto& file : files) ASSERT_TRUE(testing::ageAccessTime(file)) << file;

    const GuardReport report = run({{downloads, false}, {autostart, false}});
    // Two files in Downloads, the launcher itself, and the program it names. That program lies
    // outside both places, so it is reached only through the Exec= line.
    EXPECT_EQ(report.checked, 4);
    EXPECT_EQ(report.matches.size(), 2u);
    for (const auto& file : files) EXPECT_EQ(testing::accessSeconds(file), testing::kOldAccessSeconds) << file;
}

TEST(GuardScanner, LocationsLinksAndDuplicates) {
    TempFolder tmp("guard");
    const std::string folder = tmp.path("folder");
    makeFolder(folder);
    writeFile(folder + "/hit", kMarker);
    ASSERT_EQ(::symlink((folder + "/hit").c_str(), (folder + "/link-to-hit").c_str()), 0);
    ASSERT_EQ(::symlink(folder.c_str(), tmp.path("linked-folder").c_str()), 0);
    // Opening a FIFO for reading normally blocks until a writer appears. A scanner that opened one
    // like a regular file would hang here, both inside a folder and as a place of its own.
    ASSERT_EQ(::mkfifo((folder + "/fifo").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(tmp.path("fifo-location").c_str(), 0600), 0);

    const GuardReport report = run({{tmp.path("missing"), false},
                                    {tmp.path("linked-folder"), false},
                                    {folder, false},
                                    {folder + "/hit", false},
                                    {tmp.path("fifo-location"), false}});
    // A place that is missing and a place that is a link are both left out of the list of
    // locations, but only the link gives an issue. A FIFO named as a place is still listed,
    // although it holds nothing to check.
    EXPECT_EQ(report.locations, (std::vector<std::string>{folder, folder + "/hit", tmp.path("fifo-location")}));
    ASSERT_EQ(report.issues.size(), 1u);
    EXPECT_EQ(report.issues[0].path, tmp.path("linked-folder"));
    EXPECT_EQ(report.issues[0].reason, GuardReason::kLinkLocation);
    EXPECT_EQ(report.skipped, 1);
    EXPECT_EQ(report.checked, 1) << "the file reached twice is handled once";
    EXPECT_EQ(report.excluded, 2) << "the link inside the folder and the FIFO location";
    EXPECT_EQ(matchedPaths(report), std::vector<std::string>{folder + "/hit"});
    EXPECT_FALSE(report.cancelled);
    EXPECT_FALSE(report.complete());
}

// A place whose path passes through a linked folder is never opened through the link, and its issue says so: a file
// or folder given as a location. The program a launcher names is another matter: the folders above it are resolved.
TEST(GuardScanner, PathsThroughLinkedFoldersSayLinksAreNotFollowed) {
    TempFolder tmp("guard");
    const std::string folder = tmp.path("folder"), linked = tmp.path("linked-folder"), units = tmp.path("systemd");
    makeFolder(folder);
    makeFolder(folder + "/sub");
    makeFolder(units);
    // Both files hold the marker, so if either were opened through the link it would show up among
    // the matches.
    writeFile(folder + "/hit", kMarker);
    writeFile(folder + "/sub/inner", kMarker);
    writeFile(folder + "/agent", kMarker);
    ASSERT_EQ(::symlink(folder.c_str(), linked.c_str()), 0);
    writeFile(units + "/agent.service", "[Service]\nExecStart=" + linked + "/agent\n");

    const GuardReport report = run({{linked + "/hit", false}, {linked + "/sub", false}, {units, false}});
    std::vector<std::pair<std::string, std::string>> issues;
    for (const auto& issue : report.issues) issues.emplace_back(issue.path, issue.reason);
    // The reason differs from the one for a place that is itself a link: here the last part of the
    // path is an ordinary file or folder and the link is above it.
    EXPECT_EQ(issues, (std::vector<std::pair<std::string, std::string>>{{linked + "/hit", GuardReason::kThroughLink},
                                                                        {linked + "/sub", GuardReason::kThroughLink}}));
    // The match is reported under the resolved folder, not under the linked path written in the
    // unit.
    EXPECT_EQ(matchedPaths(report), std::vector<std::string>{folder + "/agent"});
}

TEST(GuardScanner, CandidateLimit) {
    TempFolder tmp("guard");
    for (const char* name : {"a", "b", "c"}) writeFile(tmp.path(name), "#!/bin/sh\n");
    // Three candidates against a limit of two: the check stops with `limited` set, and the file
    // left over is not counted as skipped.
    const GuardReport report = run({{tmp.root(), true}}, 2);
    EXPECT_TRUE(report.limited);
    EXPECT_EQ(report.checked, 2);
    EXPECT_EQ(report.skipped, 0);
}

TEST(GuardScanner, SizeLimitOnSparseFiles) {
    TempFolder tmp("guard");
    // The limit is inclusive: a file of exactly the maximum size is scanned, and one more byte
    // makes it an issue. Both begin with the marker, so a scan of the larger one would show as a
    // second match.
    for (auto [name, size] : {std::pair{"exact", GuardScanner::kMaximumFileBytes},
                              std::pair{"over", GuardScanner::kMaximumFileBytes + 1}}) {
        const int fd = ::open(tmp.path(name).c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, kMarker, std::strlen(kMarker), 0), static_cast<ssize_t>(std::strlen(kMarker)));
        // Extending with ftruncate leaves a hole that reads as zeros, so the test needs hardly any
        // disk space for files this large.
        ASSERT_EQ(::ftruncate(fd, size), 0);
        ::close(fd);
    }
    const GuardReport report = run({{tmp.root(), false}});
    EXPECT_EQ(report.checked, 1);
    EXPECT_EQ(matchedPaths(report), std::vector<std::string>{tmp.path("exact")});
    ASSERT_EQ(report.issues.size(), 1u);
    EXPECT_EQ(report.issues[0].path, tmp.path("over"));
    EXPECT_EQ(report.issues[0].reason, GuardReason::kTooLarge);
}

TEST(GuardScanner, FileChangedDuringItsScanIsNotCounted) {
    TempFolder tmp("guard");
    writeFile(tmp.path("moving"), std::string(kMarker) + " and more bytes after it");
    GuardScanSeams seams;
    // The hook runs once a rule has matched, while the file is still being handled. Cutting it to
    // three bytes at that moment means the match no longer describes what is on disk, so the match
    // is dropped and the file is not counted as checked.
    seams.onMatch = [](const std::string& path) { ::truncate(path.c_str(), 3); };
    const GuardReport report = run({{tmp.root(), false}}, 50'000, seams);
    EXPECT_EQ(report.checked, 0);
    EXPECT_TRUE(report.matches.empty());
    ASSERT_EQ(report.issues.size(), 1u);
    EXPECT_EQ(report.issues[0].reason, GuardReason::kChanged);
}

TEST(GuardScanner, FollowsLaunchersToRegularFilesOnly) {
    TempFolder tmp("guard");
    const std::string units = tmp.path("systemd"), autostart = tmp.path("autostart"), elsewhere = tmp.path("else");
    makeFolder(units);
    makeFolder(autostart);
    makeFolder(elsewhere);
    makeFolder(elsewhere + "/folder");
    // Marked so that walking the folder named by folder.service would add a match.
    writeFile(elsewhere + "/folder/inside", kMarker);
    writeFile(elsewhere + "/miner", kMarker);
    writeFile(elsewhere + "/agent", kMarker);
    ASSERT_EQ(::symlink((elsewhere + "/agent").c_str(), (elsewhere + "/agent-link").c_str()), 0);
    // The leading "-" is a systemd prefix and not part of the path, and the arguments after the
    // program are dropped.
    writeFile(units + "/miner.service", "[Service]\nExecStart=-" + elsewhere + "/miner --pool x\n");
    writeFile(units + "/folder.service", "[Service]\nExecStart=" + elsewhere + "/folder\n");
    // A bare name gives no path to follow, so this unit adds no location, even though a file
    // called "miner" exists elsewhere.
    writeFile(units + "/relative.service", "[Service]\nExecStart=miner\n");
    writeFile(units + "/link.service", "[Service]\nExecStart=" + elsewhere + "/agent-link\n");
    // A quoted Exec= value is taken without its quotes, and the field code %U is left out.
    writeFile(autostart + "/agent.desktop", "[Desktop Entry]\nExec=\"" + elsewhere + "/agent\" %U\n");

    const GuardReport report = run({{units, false}, {autostart, false}});
    auto paths = matchedPaths(report);
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string>{elsewhere + "/agent", elsewhere + "/miner"}));
    EXPECT_EQ(std::count(report.locations.begin(), report.locations.end(), elsewhere + "/folder"), 0)
        << "a launcher naming a folder never turns into a walk";
    // The two places given, plus miner and agent. Neither the folder nor the link appears as a
    // location of its own.
    EXPECT_EQ(report.locations.size(), 4u);
}

TEST(GuardScanner, FollowUpsAreCapped) {
    TempFolder tmp("guard");
    const std::string units = tmp.path("systemd");
    makeFolder(units);
    // The programs lie outside the folder being checked, so each is reached through its unit or
    // not at all.
    for (int i = 0; i < 100; ++i) {
        const std::string program = tmp.path("program-" + std::to_string(i));
        writeFile(program, "x");
        writeFile(units + "/u" + std::to_string(i) + ".service", "[Service]\nExecStart=" + program + "\n");
    }
    const GuardReport report = run({{units, false}});
    EXPECT_EQ(report.locations.size(), 1u + GuardScanner::kMaximumFollowUps);
    // All 100 unit files are checked as ordinary files of the folder; the cap applies only to the
    // programs they name.
    EXPECT_EQ(report.checked, 100 + GuardScanner::kMaximumFollowUps);
    // Followed programs count as locations, so the cap also has to keep the list within what the
    // saved report accepts.
    EXPECT_TRUE(GuardReport::fromJson(report.toJson()));
    // The programs left out are said, so the check is not complete.
    EXPECT_EQ(report.skipped, 100 - GuardScanner::kMaximumFollowUps);
    ASSERT_FALSE(report.issues.empty());
    EXPECT_EQ(report.issues.front().reason, GuardReason::kNotFollowed);
    EXPECT_FALSE(report.complete());
}

TEST(GuardScanner, ProgressAndStop) {
    TempFolder tmp("guard");
    for (int i = 0; i < 5; ++i) writeFile(tmp.path("f" + std::to_string(i)), "data");
    std::vector<GuardProgress> progress;
    GuardReport report = run({{tmp.root(), false}}, 50'000, {}, &progress);
    ASSERT_GE(progress.size(), 2u);
    EXPECT_EQ(progress.front().checked, 1) << "the first checked file is reported at once";
    // The closing call has an empty path, which tells a listener that no file is in hand, and
    // carries the final count.
    EXPECT_EQ(progress.back().path, "");
    EXPECT_EQ(progress.back().checked, 5);
    EXPECT_TRUE(report.complete());

    ScanControl control;
    std::vector<GuardProgress> seen;
    GuardScanSeams none;
    // Cancelling from the first progress call leaves that file counted and takes no further one,
    // so the count is exactly one.
    report = GuardScanner::check(rules(), {{tmp.root(), false}}, control, 50'000,
                                 [&control](const GuardProgress&) { control.cancel(); }, none);
    EXPECT_TRUE(report.cancelled);
    EXPECT_EQ(report.checked, 1);
}

// A tree whose files finish scanning out of listing order: large files first, small ones after, with matches, links,
// FIFOs, an oversized file, non-candidates and launchers spread through it.
void writeMixedTree(const TempFolder& tmp) {
    const std::string tree = tmp.path("tree"), units = tmp.path("tree/systemd"), programs = tmp.path("programs");
    makeFolder(tree);
    makeFolder(units);
    makeFolder(programs);
    for (int folder = 0; folder < 4; ++folder) {
        const std::string sub = tree + "/d" + std::to_string(folder);
        makeFolder(sub);
        // The remainders overlap on purpose, so that size, marker, script header and execute bit
        // occur in many combinations. In each folder f0, f5, f10, f15 and f20 are the large files,
        // and the eight from f0 to f21 in steps of three hold the marker.
        for (int i = 0; i < 24; ++i) {
            const std::string name = sub + "/f" + std::to_string(i);
            const size_t size = i % 5 == 0 ? 3'000'000 : 40 + static_cast<size_t>(i);
            std::string bytes(size, static_cast<char>('a' + i % 26));
            // replace() removes only what is left after the middle, so a short file can grow to
            // hold the whole marker: f3 has 43 bytes, the 26-byte marker starts at 21, and the
            // file ends up with 47.
            if (i % 3 == 0) bytes.replace(bytes.size() / 2, std::strlen(kMarker), kMarker);
            if (i % 4 == 1) bytes.replace(0, 2, "#!");
            writeFile(name, bytes, i % 7 == 0 ? 0755 : 0644);
            if (i % 11 == 0) {
                // A failed ASSERT leaves only this helper, and works only in a function returning
                // void. The calling test therefore has to look for a fatal failure itself before
                // it goes on.
                ASSERT_EQ(::symlink(name.c_str(), (name + "-link").c_str()), 0);
            }
        }
        ASSERT_EQ(::mkfifo((sub + "/pipe").c_str(), 0600), 0);
    }
    const int fd = ::open((tree + "/d2/huge").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, GuardScanner::kMaximumFileBytes + 1), 0);
    ::close(fd);
    for (int i = 0; i < 6; ++i) {
        const std::string program = programs + "/p" + std::to_string(i);
        // The odd-numbered programs hold the marker, so three of the six followed programs match.
        // Their folder is outside the tree, which leaves the units as the only way to them.
        writeFile(program, i % 2 ? std::string(kMarker) : std::string("clean"), 0755);
        writeFile(units + "/u" + std::to_string(i) + ".service", "[Service]\nExecStart=" + program + " --x\n");
    }
}

// The places overlap: d1 is checked for executables first and then lies inside the whole tree, and
// d3/f5 is reached both by the walk and by name. The absent place and the link have to be handled
// alike in every run.
std::vector<GuardLocation> mixedLocations(const TempFolder& tmp) {
    return {{tmp.path("tree/d1"), true}, {tmp.path("tree"), false}, {tmp.path("absent"), false},
            {tmp.path("tree/d0/f0-link"), false}, {tmp.path("tree/d3/f5"), false}};
}

TEST(GuardScanner, ReportIsTheSameWhateverTheWorkerCount) {
    TempFolder tmp("guard");
    writeMixedTree(tmp);
    // Without its full tree the comparison would prove little, so the test ends if the helper
    // failed.
    if (HasFatalFailure()) return;
    struct Case {
        int64_t maximum; // the candidate limit: the report must stop at the same file
    } cases[] = {{50'000}, {30}, {1}};
    for (const auto& c : cases) {
        std::string expected;
        // The last run shares a budget smaller than most files: they take their turns, the report stays the same.
        for (const auto& [workers, budget] : {std::pair{1, 0}, {2, 0}, {8, 0}, {8, 3000}}) {
            GuardScanSeams seams;
            seams.workers = workers;
            // Zero stands for the scanner's own budget, as the last expectation of this loop
            // shows; 3000 is far below the 3,000,000 bytes of the large files.
            seams.memoryBudget = budget;
            std::atomic<int64_t> mostHeld = 0;
            seams.onHold = [&mostHeld](int64_t held) {
                // Keeps the highest value seen without a lock, since workers may report at the
                // same time. A failed exchange reloads `seen`, so the loop ends once this value is
                // stored or a higher one is already there.
                int64_t seen = mostHeld;
                while (held > seen && !mostHeld.compare_exchange_weak(seen, held)) {}
            };
            std::vector<GuardProgress> progress;
            GuardReport report = run(mixedLocations(tmp), c.maximum, seams, &progress);
            EXPECT_EQ(report.limited, c.maximum < 100) << workers;
            // Each file is reported after the ones before it; the closing call may repeat the last count.
            for (size_t i = 1; i + 1 < progress.size(); ++i) {
                // The counts must rise from one call to the next even with eight workers, so
                // results are reported in listing order and not as the scans happen to finish. The
                // loop stops before the last entry, which is the closing call.
                EXPECT_GT(progress[i].checked, progress[i - 1].checked) << workers;
                EXPECT_GE(progress[i].matches, progress[i - 1].matches) << workers;
            }
            ASSERT_FALSE(progress.empty());
            EXPECT_EQ(progress.back().path, "");
            EXPECT_EQ(progress.back().checked, report.checked);
            // The time of the check differs from run to run and is the one field that may, so it
            // is cleared before the text is compared.
            report.date = 0;
            const std::string json = report.toJson();
            // The first run, with one worker, sets the expected text for this limit; the later
            // runs have to give the same bytes, including the order of matches and issues.
            if (expected.empty()) {
                expected = json;
                if (c.maximum == 50'000) {
                    // The tree really holds what the comparison is about.
                    EXPECT_GT(report.matches.size(), 20u);
                    EXPECT_EQ(report.issues.size(), 2u) << "the linked location and the huge file";
                    EXPECT_GT(report.excluded, 8);
                    // Two folders, the single file d3/f5 and the six programs named by units. The
                    // absent place and the linked one are not in the list.
                    EXPECT_EQ(report.locations.size(), 2u + 1u + 6u);
                }
            } else {
                EXPECT_EQ(json, expected) << workers << " workers, limit " << c.maximum << ", budget " << budget;
            }
            // A single large file needs more than the small budget, yet the amount held may not
            // pass it.
            EXPECT_LE(mostHeld, budget > 0 ? budget : GuardScanner::kMemoryBudget) << workers;
        }
    }
}

TEST(GuardScanner, CancellingStopsEveryWorkerCount) {
    TempFolder tmp("guard");
    // Every file ends with the marker, so the number of matches has to equal the number of files
    // checked at whatever point the check stops.
    for (int i = 0; i < 120; ++i) writeFile(tmp.path("f" + std::to_string(i)), std::string(20'000, 'x') + kMarker);
    for (int workers : {1, 2, 8}) {
        GuardScanSeams seams;
        seams.workers = workers;
        // From the checking thread: nothing after the first reported file is taken.
        ScanControl first;
        GuardReport report = GuardScanner::check(rules(), {{tmp.root(), false}}, first, 50'000,
                                                 [&first](const GuardProgress&) { first.cancel(); }, seams);
        EXPECT_TRUE(report.cancelled) << workers;
        EXPECT_EQ(report.checked, 1) << workers;
        EXPECT_EQ(report.matches.size(), 1u) << workers;

        // From a worker, in the middle of a scan: the check ends early, and what it counted is consistent.
        ScanControl middle;
        std::atomic<int> matchCalls{0};
        seams.onMatch = [&](const std::string&) {
            // The increment is atomic, so exactly one call sees the value 20 and cancels, however
            // many workers are matching at once.
            if (++matchCalls == 20) middle.cancel();
        };
        report = GuardScanner::check(rules(), {{tmp.root(), false}}, middle, 50'000, {}, seams);
        EXPECT_TRUE(report.cancelled) << workers;
        EXPECT_LT(report.checked, 120) << workers;
        // A file whose scan was cut off by the stop counts neither as checked nor as skipped. If
        // it were counted without its match, these two numbers would differ.
        EXPECT_EQ(static_cast<int64_t>(report.matches.size()), report.checked) << workers;
        EXPECT_EQ(report.skipped, 0) << workers;
    }
}

TEST(GuardScanner, FilesChangingUnderTheWorkers) {
    TempFolder tmp("guard");
    const std::string folder = tmp.path("folder");
    makeFolder(folder);
    writeFile(tmp.path("replacement"), "other");
    // Four ways a file can change under an open descriptor. The replacement is hard-linked and
    // then renamed over the file, so the path leads to a different inode in one step, and the
    // "replacement" file stays available for the second round.
    struct Case {
        const char* name;
        std::function<void(const std::string&)> change;
    } cases[] = {
        {"truncated", [](const std::string& path) { ::truncate(path.c_str(), 3); }},
        {"removed", [](const std::string& path) { ::unlink(path.c_str()); }},
        {"replaced", [&tmp](const std::string& path) { ::link(tmp.path("replacement").c_str(), (path + ".new").c_str());
                                                       ::rename((path + ".new").c_str(), path.c_str()); }},
        {"appended", [](const std::string& path) { std::ofstream(path, std::ios::app) << "more"; }},
    };
    for (int workers : {1, 8}) {
        for (const auto& c : cases) {
            for (int i = 0; i < 30; ++i) writeFile(folder + "/steady" + std::to_string(i), kMarker);
            const std::string moving = folder + "/" + c.name;
            // This file has to hold the marker, because the change is made from the match hook and
            // would otherwise not happen.
            writeFile(moving, std::string(kMarker) + " and more bytes after it");
            GuardScanSeams seams;
            seams.workers = workers;
            seams.onMatch = [&](const std::string& path) {
                if (path == moving) c.change(path);
            };
            const GuardReport report = run({{folder, false}}, 50'000, seams);
            // Only the steady files count, with one worker or eight: a change to one file must not
            // disturb the results of the others scanned beside it.
            EXPECT_EQ(report.checked, 30) << c.name << " with " << workers;
            EXPECT_EQ(report.matches.size(), 30u) << c.name << " with " << workers;
            ASSERT_EQ(report.issues.size(), 1u) << c.name << " with " << workers;
            EXPECT_EQ(report.issues[0].path, moving);
            EXPECT_EQ(report.issues[0].reason, GuardReason::kChanged);
            // The changed file has another name in each case. Left in place it would be scanned in
            // the next one and raise the count from 30 to 31.
            std::filesystem::remove_all(folder);
            makeFolder(folder);
        }
    }
}

TEST(GuardScanner, RulesThatCannotRun) {
    ScanControl control;
    // Returns the message of the error, or "no error" when none is thrown, so a missing failure
    // appears as a plain text mismatch. The list of places is empty, so the rules alone have to
    // cause the error.
    auto failure = [&](const std::string& text) -> std::string {
        try {
            GuardScanner::check(rules(text), {}, control, 10, {});
        } catch (const StorageError& error) {
            return error.message();
        }
        return "no error";
    };
    // rfind with position 0 tests only the start of the text. The compiler's own wording after the
    // line number is left open, so it may vary.
    EXPECT_EQ(failure("rule broken { condition: }").rfind(std::string(kRulesDidNotCompile) + "Line 1: ", 0), 0u);
    EXPECT_EQ(failure("private rule p { condition: true }"), kNoPublicRules);
    // An include ends as a compile failure, so rule text cannot pull in another file from the
    // disk.
    EXPECT_EQ(failure("include \"/etc/passwd\" rule a { condition: true }").rfind(kRulesDidNotCompile, 0), 0u);
}

TEST(GuardScanner, LauncherPrograms) {
    using GuardScanner::LauncherKind;
    using Programs = std::vector<std::string>;
    // Units and autostart entries differ: a unit gives the program of each ExecStart= line, once
    // per path, with prefixes such as "-@" removed; an autostart entry gives only its first Exec=,
    // and a leading "-" stays part of the name. ExecStartPre= and TryExec= are other keys, and an
    // empty ExecStart= adds nothing.
    struct Case {
        const char* text;
        LauncherKind kind;
        Programs programs;
    } cases[] = {
        {"[Service]\nExecStart=/usr/bin/x --y\n", LauncherKind::unit, {"/usr/bin/x"}},
        {"ExecStart=-@/opt/a b\nExecStart=/opt/second\nExecStartPre=/opt/pre\nExecStart=/opt/a\n", LauncherKind::unit,
         {"/opt/a", "/opt/second"}},
        {"  ExecStart=\"/opt/with space\" x", LauncherKind::unit, {"/opt/with space"}},
        {"ExecStart=\nExecStart=/bin/true\n", LauncherKind::unit, {"/bin/true"}},
        {"Exec=/usr/bin/app %U\r\nExec=/usr/bin/other\n", LauncherKind::autostart, {"/usr/bin/app"}},
        {"Exec=-/usr/bin/app", LauncherKind::autostart, {"-/usr/bin/app"}},
        {"TryExec=/x\nName=x\n", LauncherKind::autostart, {}},
        {"", LauncherKind::unit, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(GuardScanner::launcherPrograms(c.text, c.kind), c.programs) << c.text;
}

// On a merged-/usr system /bin is the system's own link into /usr: a unit's ExecStart=/bin/true is followed as
// /usr/bin/true, with no issue, and every ExecStart= line is followed; a program file that is itself a link, where the
// link and its folders belong to a trusted account, is checked where it leads.
TEST(GuardScanner, LaunchersThroughSystemLinksAreFollowedWhereTheyLead) {
    TempFolder tmp("guard");
    const std::string usrBin = tmp.path("usr/bin"), bin = tmp.path("bin"), units = tmp.path("systemd");
    makeFolder(tmp.path("usr"));
    makeFolder(usrBin);
    makeFolder(units);
    // The target is relative, so it resolves from the folder that holds the link and stays inside
    // the temporary tree, as /bin does on a real system.
    ASSERT_EQ(::symlink("usr/bin", bin.c_str()), 0);
    writeFile(usrBin + "/true", kMarker);
    writeFile(usrBin + "/second", kMarker);
    writeFile(usrBin + "/target", kMarker);
    ASSERT_EQ(::symlink("target", (usrBin + "/alias").c_str()), 0);
    // Both lines go through the linked folder, so the test covers a link above the program; the
    // alias in the other unit covers a link in the last part of the path.
    writeFile(units + "/a.service", "[Service]\nExecStart=" + bin + "/true\nExecStart=" + bin + "/second --x\n");
    writeFile(units + "/b.service", "[Service]\nExecStart=" + bin + "/alias\n");

    GuardScanSeams seams;
    seams.trustedOwner = ::geteuid(); // the test's own files stand for root's
    const GuardReport report = run({{units, false}}, 50'000, seams);
    auto paths = matchedPaths(report);
    std::sort(paths.begin(), paths.end());
    // All three are named by their real paths under usr/bin, including the target in place of the
    // alias.
    EXPECT_EQ(paths, (std::vector<std::string>{usrBin + "/second", usrBin + "/target", usrBin + "/true"}));
    // The message after << is evaluated only when the expectation fails, so front() is not called
    // on an empty list.
    EXPECT_TRUE(report.issues.empty()) << report.issues.front().path << ": " << report.issues.front().reason;
    EXPECT_TRUE(report.complete());
}

// A launcher program that is a link (ExecStart=/usr/bin/python3, a link to python3.11) is never a silent gap: it is
// checked where it leads when the link and every folder on the way belong to a trusted account, and otherwise the
// report says "Symbolic-link locations are not followed." for it and the check is not complete.
TEST(GuardScanner, ALauncherProgramThatIsALinkIsCheckedWhereItLeadsOrReported) {
    TempFolder tmp("guard");
    const std::string usr = tmp.path("usr"), usrBin = tmp.path("usr/bin"), units = tmp.path("systemd");
    makeFolder(usr);
    makeFolder(usrBin);
    makeFolder(units);
    writeFile(usrBin + "/python3.11", kMarker);
    const std::string link = usrBin + "/python3";
    ASSERT_EQ(::symlink("python3.11", link.c_str()), 0);
    writeFile(units + "/tool.service", "[Service]\nExecStart=" + link + " -m tool\n");

    // Trusted: followed to python3.11, no issue, complete.
    GuardScanSeams trusted;
    // The current user owns every file made here, so naming that account as trusted meets the
    // ownership rule without needing root.
    trusted.trustedOwner = ::geteuid();
    const GuardReport followed = run({{units, false}}, 50'000, trusted);
    EXPECT_EQ(matchedPaths(followed), std::vector<std::string>{usrBin + "/python3.11"});
    EXPECT_TRUE(followed.issues.empty());
    EXPECT_TRUE(followed.complete());

    // Not trusted: the link is reported, nothing behind it is checked, and the check is not complete. Run as root,
    // the link is handed to another account (root may); run as a user, the user's own link is not root's.
    const bool root = ::geteuid() == 0;
    if (root) {
        // lchown changes the owner of the link itself; chown would follow it and change python3.11
        // instead.
        ASSERT_EQ(::lchown(link.c_str(), 65534, 65534), 0);
    }
    // An ASSERT that fails in here leaves only the lambda, so the test goes on with its next step.
    const auto expectReported = [&](const GuardReport& report) {
        EXPECT_TRUE(matchedPaths(report).empty());
        ASSERT_EQ(report.issues.size(), 1u);
        EXPECT_EQ(report.issues[0].path, link);
        EXPECT_EQ(report.issues[0].reason, GuardReason::kLinkLocation);
        EXPECT_FALSE(report.complete());
    };
    expectReported(run({{units, false}}));
    if (!root) return; // a folder owned by another account needs root to set up

    // A root-owned link in a folder another account owns could be swapped by that account: not followed either.
    ASSERT_EQ(::lchown(link.c_str(), 0, 0), 0);
    // The folder handed over is usr, one level above the one that holds the link. The link and
    // usr/bin are root's again, so this passes only if the whole chain of folders is examined.
    ASSERT_EQ(::chown(usr.c_str(), 65534, 65534), 0);
    expectReported(run({{units, false}}));
    ASSERT_EQ(::chown(usr.c_str(), 0, 0), 0);
    // With the owner restored the same check is complete, which shows that ownership alone caused
    // the refusal.
    EXPECT_TRUE(run({{units, false}}).complete());
}

// A Downloads folder on a share that does not answer, and a startup entry naming a program there: neither is asked;
// each is reported as not checked, and the rest of the check runs.
TEST(GuardScannerDeadMount, PlacesAndProgramsOnAShareThatDoesNotAnswerAreReported) {
    // Run normally, the test starts itself again in its own mount namespace and returns that
    // result, so the mounts it makes do not reach the rest of the system.
    if (!testing::insideOwnNamespace()) return testing::runInOwnMountNamespace();
    TempFolder tmp("guard-dead");
    testing::DeadMounts dead;
    const std::string share = tmp.path("nas");
    dead.add(share, "fuse.sshfs");
    const std::string autostart = tmp.path("autostart");
    makeFolder(autostart);
    // The entry itself is on a local folder and can be read; only the program it names is on the
    // share.
    writeFile(autostart + "/agent.desktop", "[Desktop Entry]\nExec=" + share + "/bin/agent\n");
    // This launcher holds the marker in its own text, so finding it proves that the check went on
    // after the share was passed over.
    writeFile(autostart + "/marked.desktop", std::string("[Desktop Entry]\nExec=/bin/true\n") + kMarker + "\n");

    const GuardReport report = run({{share + "/Downloads", false}, {autostart, false}});
    const auto reported = [&](const std::string& path) {
        // Looks for the pair of path and reason among the issues without fixing their number or
        // order.
        return std::any_of(report.issues.begin(), report.issues.end(), [&](const GuardIssue& issue) {
            return issue.path == path && issue.reason == std::string(GuardReason::kNotAnswering);
        });
    };
    EXPECT_TRUE(reported(share + "/Downloads"));
    EXPECT_TRUE(reported(share + "/bin/agent"));
    EXPECT_EQ(matchedPaths(report), std::vector<std::string>{autostart + "/marked.desktop"});
}

// A folder holding a share (a NAS mounted in the home) that stops answering, after the program saw it answer: before
// the check, or during it, the moment the check has read a file there. The check returns: the share is passed over
// with one issue naming it, nothing on it counts as checked, and the walk goes on to the local files.
TEST(GuardScannerStoppedShare, AShareThatStopsAnsweringIsPassedOverAndTheWalkGoesOn) {
    if (!testing::insideOwnNamespace())
        return testing::runInOwnMountNamespace(testing::OwnMounts::fuse, std::chrono::seconds(120),
                                               "the check waited on the share that stopped answering");
    using namespace std::chrono_literals;
    struct Case {
        const char* name;
        bool duringCheck;
    };
    // The first case has the share silent before the check starts, the second while the check is
    // already reading files on it. Both have to end in the same report.
    for (const Case& c : {Case{"stopped before the check", false}, Case{"stopped during the check", true}}) {
        SCOPED_TRACE(c.name);
        TempFolder tmp("guard-stopped");
        const std::string home = tmp.path("home");
        const std::string served = tmp.path("served");
        makeFolder(home);
        makeFolder(served);
        makeFolder(served + "/sub");
        for (const char* name : {"/a.bin", "/b.bin", "/sub/c.bin"})
            writeFile(served + name, std::string("x ") + kMarker);
        writeFile(home + "/local.bin", std::string("x ") + kMarker);
        const std::string nas = home + "/nas";
        // Declared after `tmp`, so it is destroyed first and the share is dealt with before the
        // temporary folder is removed.
        testing::SlowShare share(served, nas, 0us, "fuse.sshfs");
        if (!share.mounted()) GTEST_SKIP() << "the share could not be mounted";
        {
            const MountMap mounts = MountMap::current();
            const MountInfo* holder = mounts.holderOf(nas);
            ASSERT_NE(holder, nullptr);
            // Confirms that the share worked at first. Otherwise both cases would only repeat the
            // test above, where the share is dead from the start.
            ASSERT_TRUE(mounts.answers(*holder)) << "the share answers at first";
        }
        GuardScanSeams seams;
        // With one worker no other file on the share is being scanned at the moment it stops.
        seams.workers = 1;
        if (c.duringCheck)
            seams.onMatch = [&](const std::string& path) {
                // The trailing slash limits this to files below the mount, so a match in local.bin
                // does not stop the share.
                if (path.starts_with(nas + "/")) share.stopAnswering();
            };
        else
            share.stopAnswering();

        const GuardReport report = run({{home, false}}, 50'000, seams);
        EXPECT_EQ(matchedPaths(report), std::vector<std::string>{home + "/local.bin"});
        // Only local.bin counts. In the second case a file on the share had already matched when
        // the share stopped, and that match is dropped along with the rest.
        EXPECT_EQ(report.checked, 1);
        // The share holds three files but gives one issue, under its mount point, so a large share
        // does not fill the list.
        ASSERT_EQ(report.issues.size(), 1u);
        EXPECT_EQ(report.issues[0].path, nas);
        EXPECT_EQ(report.issues[0].reason, std::string(GuardReason::kNotAnswering));
        EXPECT_FALSE(report.complete());
    }
}

} // namespace
} // namespace corvand
