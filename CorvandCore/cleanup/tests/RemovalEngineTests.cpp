// The removal engine over real temporary trees: the journal's exact bytes, its writes before and after every item, a
// writer that fails at write k, keepers, swapped and unreadable items, and the freed figure as measured.

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "cleanup/JournalFolder.h"
#include "cleanup/RemovalEngine.h"
#include "common/testing/TempFolder.h"
#include "records/DurableRecord.h"
#include "cleanup/DirectoryReview.h"
#include "scan/MountTable.h"
#include "trash/TrashInfo.h"

#include "CleanupTesting.h"

using namespace corvand;
using namespace corvand::testing;

namespace {

class Engine : public ::testing::Test {
protected:
    TempFolder temp{"engine"};
    std::string home = temp.path("home");
    std::string journal = temp.path("support/trash-1.json");
    CleanupContext context;
    ScanControl control;
    std::vector<std::string> writes; // every journal written, in order

    void SetUp() override {
        std::filesystem::create_directories(home + "/work");
        std::filesystem::create_directories(temp.path("support"));
        context = contextFor(home);
    }

    RemovalTarget file(const std::string& name, const std::string& bytes = "data",
                       RemovalMethod method = RemovalMethod::trash) {
        const std::string path = home + "/work/" + name;
        put(path, bytes);
        return RemovalTarget(path, stampOf(path), method, "Selected in Explore", 4096);
    }

    // A writer that records every write and fails the `failAt`-th (1-based) with `failure`.
    RemovalEngine::RunOptions recording(size_t failAt = 0, std::function<void()> failure = {}) {
        RemovalEngine::RunOptions options;
        options.now = [] { return int64_t{1'800'000'000}; };
        options.writeJournal = [this, failAt, failure](std::string_view bytes, const std::string& path) {
            if (writes.size() + 1 == failAt) {
                writes.emplace_back("<failed>");
                failure ? failure() : throw std::system_error(ENOSPC, std::generic_category(), "write");
            }
            DurableRecord::write(bytes, path);
            writes.emplace_back(bytes);
        };
        return options;
    }
};

TEST_F(Engine, NoTargetsWriteAnEmptyArray) {
    const RemovalReport report = RemovalEngine::perform({}, journal, context, control, recording());
    EXPECT_TRUE(report.outcomes.empty());
    EXPECT_FALSE(report.interruption);
    EXPECT_EQ(slurp(journal), "[\n\n]");
}

TEST_F(Engine, JournalRowsAreExactAndPassThroughEveryState) {
    const RemovalTarget a = file("a");
    const RemovalTarget gone = file("gone \"quoted\"");
    std::filesystem::remove(gone.path);
    const RemovalReport report = RemovalEngine::perform({a, gone}, journal, context, control, recording());
    ASSERT_EQ(report.outcomes.size(), 2u);
    EXPECT_EQ(report.outcomes[0].result, RemovalResult::trashed(context.homeTrash + "/files/a"));
    EXPECT_EQ(report.outcomes[1].result, RemovalResult::skipped("It’s no longer there."));
    EXPECT_FALSE(report.interruption);

    auto row = [](const RemovalTarget& t, const std::string& tail) {
        return "{\"date\":\"2027-01-15T08:00:00Z\"," + tail.substr(0, tail.find("|")) + "\"device\":\"" +
               std::to_string(t.stamp.device) + "\",\"expectedBytes\":\"4096\"," + tail.substr(tail.find("|") + 1) +
               "\"inode\":\"" + std::to_string(t.stamp.inode) + "\",\"method\":\"trash\",\"original\":\"" +
               (t.name == "a" ? t.path : t.path.substr(0, t.path.find('"')) + "\\\"quoted\\\"") +
               "\",\"reason\":\"Selected in Explore\",";
    };
    const std::string pendingA = row(a, "|") + "\"status\":\"pending\"}";
    const std::string pendingGone = row(gone, "|") + "\"status\":\"pending\"}";
    const std::string attemptingA = row(a, "|") + "\"status\":\"attempting\"}";
    const std::string trashedA =
        row(a, "|") + "\"status\":\"trashed\",\"trash\":\"" + context.homeTrash + "/files/a\"}";
    const std::string attemptingGone = row(gone, "|") + "\"status\":\"attempting\"}";
    const std::string skippedGone = row(gone, "\"detail\":\"It’s no longer there.\",|") + "\"status\":\"skipped\"}";
    const std::vector<std::string> expected = {
        "[\n" + pendingA + ",\n" + pendingGone + "\n]", "[\n" + attemptingA + ",\n" + pendingGone + "\n]",
        "[\n" + trashedA + ",\n" + pendingGone + "\n]", "[\n" + trashedA + ",\n" + attemptingGone + "\n]",
        "[\n" + trashedA + ",\n" + skippedGone + "\n]",
    };
    EXPECT_EQ(writes, expected);
    EXPECT_EQ(classifyJournal(slurp(journal)), JournalState::finished);
}

// A journal write failing at write k of a run of two items (1 + 2 × 2 = 5 writes).
TEST_F(Engine, AJournalWriteFailingAtWriteKStopsTheRunThere) {
    struct Case {
        size_t failAt;
        std::vector<RemovalResult::Kind> kinds; // outcome kinds, trashed or skipped
        const char* interruption;
        bool firstMoved;
        bool secondMoved;
    };
    using K = RemovalResult::Kind;
    const std::vector<Case> cases = {
        {2, {K::skipped, K::skipped}, kInterruptedRecord, false, false},
        {3, {K::trashed, K::skipped}, kInterruptedRecord, true, false},
        {4, {K::trashed, K::skipped}, kInterruptedRecord, true, false},
        {5, {K::trashed, K::trashed}, kRecordNotSaved, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("fail at write " + std::to_string(c.failAt));
        writes.clear();
        const RemovalTarget a = file("a" + std::to_string(c.failAt));
        const RemovalTarget b = file("b" + std::to_string(c.failAt));
        const RemovalReport report = RemovalEngine::perform({a, b}, journal, context, control, recording(c.failAt));
        ASSERT_EQ(report.outcomes.size(), 2u);
        EXPECT_EQ(report.outcomes[0].result.kind, c.kinds[0]);
        EXPECT_EQ(report.outcomes[1].result.kind, c.kinds[1]);
        if (c.kinds[1] == K::skipped) {
            EXPECT_EQ(report.outcomes[1].result.text, kNotAttempted);
        }
        EXPECT_EQ(report.interruption, c.interruption);
        EXPECT_EQ(std::filesystem::exists(a.path), !c.firstMoved);
        EXPECT_EQ(std::filesystem::exists(b.path), !c.secondMoved);
        EXPECT_EQ(writes.size(), c.failAt);
        EXPECT_EQ(slurp(journal), writes[c.failAt - 2]); // the last saved state stays on disk
    }
}

TEST_F(Engine, FirstWriteFailingThrowsAndTouchesNothing) {
    const RemovalTarget a = file("a");
    EXPECT_THROW(RemovalEngine::perform({a}, journal, context, control, recording(1)), std::system_error);
    EXPECT_TRUE(std::filesystem::exists(a.path));
    // A first write renamed into place but not flushed is not trusted either, and leaves no "pending" record.
    auto options = recording(1, [&] {
        DurableRecord::write("[\n\n]", journal);
        throw RecordNotFlushed(EIO, std::generic_category(), "flush");
    });
    writes.clear();
    EXPECT_THROW(RemovalEngine::perform({a}, journal, context, control, options), RecordNotFlushed);
    EXPECT_TRUE(std::filesystem::exists(a.path));
    EXPECT_FALSE(std::filesystem::exists(journal));
}

TEST_F(Engine, TheStepAfterTheJournalRunsOnlyOnceItIsSavedAndCanRefuseTheRun) {
    const RemovalTarget a = file("a");
    const RemovalTarget b = file("b");
    // Runs after the first save and before any item; its refusal closes every row "skipped" with its text.
    auto options = recording();
    size_t writesSeen = 99;
    options.afterJournal = [&]() -> std::optional<std::string> {
        writesSeen = writes.size();
        EXPECT_NE(slurp(journal).find("\"status\":\"pending\""), std::string::npos);
        return std::string("Stopping its launcher failed.");
    };
    RemovalReport report = RemovalEngine::perform({a, b}, journal, context, control, options);
    EXPECT_EQ(writesSeen, 1u);
    ASSERT_EQ(report.outcomes.size(), 2u);
    for (const RemovalOutcome& outcome : report.outcomes)
        EXPECT_EQ(outcome.result, RemovalResult::skipped("Stopping its launcher failed."));
    EXPECT_FALSE(report.interruption);
    EXPECT_TRUE(std::filesystem::exists(a.path) && std::filesystem::exists(b.path));
    EXPECT_EQ(slurp(journal).find("pending"), std::string::npos);
    EXPECT_NE(slurp(journal).find("\"status\":\"skipped\""), std::string::npos);

    // When the first save fails the step never runs; when it lets the run go on, the items are removed.
    bool ran = false;
    options = recording(1);
    options.afterJournal = [&]() -> std::optional<std::string> { ran = true; return std::nullopt; };
    writes.clear();
    EXPECT_THROW(RemovalEngine::perform({a}, journal, context, control, options), std::system_error);
    EXPECT_FALSE(ran);
    options = recording();
    options.afterJournal = [&]() -> std::optional<std::string> { ran = true; return std::nullopt; };
    writes.clear();
    report = RemovalEngine::perform({a}, journal, context, control, options);
    EXPECT_TRUE(ran);
    EXPECT_TRUE(report.outcomes.at(0).result.succeeded());
}

// A row renamed into place whose folder flush failed may vanish with a power loss: it is a failed write, and the item
// it announces is never touched.
TEST_F(Engine, AnUnflushedRowStopsTheRunLikeAFailedWrite) {
    for (size_t failAt : {2, 4}) {
        SCOPED_TRACE("unflushed write " + std::to_string(failAt));
        writes.clear();
        const RemovalTarget a = file("a" + std::to_string(failAt));
        const RemovalTarget b = file("b" + std::to_string(failAt));
        const RemovalReport report = RemovalEngine::perform(
            {a, b}, journal, context, control,
            recording(failAt, [] { throw RecordNotFlushed(EIO, std::generic_category(), "flush"); }));
        EXPECT_EQ(report.interruption, kInterruptedRecord);
        EXPECT_EQ(std::filesystem::exists(a.path), failAt == 2);
        EXPECT_TRUE(std::filesystem::exists(b.path));
        EXPECT_EQ(report.outcomes[1].result, RemovalResult::skipped(kNotAttempted));
    }
}

// The default journal: written whole when the run starts and ends, each change in between one line of its progress
// log flushed before the change is made. A flush that fails stops the run before the next change; a log that cannot
// be created (its folder not flushed) stops it before anything is touched.
TEST_F(Engine, TheProgressLogIsFlushedBeforeEveryChange) {
    std::vector<std::string> flushes;
    RemovalEngine::RunOptions options;
    options.journalSeams.flush = [&](int fd, std::string_view what) {
        flushes.emplace_back(what);
        return fsync(fd) == 0 ? 0 : errno;
    };
    const RemovalTarget a = file("a");
    const RemovalTarget b = file("b");
    const RemovalReport report = RemovalEngine::perform({a, b}, journal, context, control, options);
    EXPECT_FALSE(report.interruption);
    // The log's folder; "attempting a"; a's closing line with "attempting b"; b's closing line at the end.
    EXPECT_EQ(flushes, (std::vector<std::string>{"log folder", "log", "log", "log"}));
    EXPECT_FALSE(std::filesystem::exists(journalLogPath(journal))); // folded into the journal at the end
    const auto rows = parseJournalRows(slurp(journal));
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->at(0).at("status"), "trashed");
    EXPECT_EQ(rows->at(1).at("trash"), context.homeTrash + "/files/b");

    struct Case {
        size_t failAt; // the failing flush, 1-based: 1 the log's folder, then one per item, then the last closing line
        bool thrown;
        bool firstMoved;
        bool secondMoved = false;
    };
    for (const Case& c : {Case{1, true, false}, Case{2, false, false}, Case{3, false, true}, Case{4, false, true, true}}) {
        SCOPED_TRACE("failing flush " + std::to_string(c.failAt));
        const RemovalTarget x = file("x" + std::to_string(c.failAt));
        const RemovalTarget y = file("y" + std::to_string(c.failAt));
        const std::string path = temp.path("support/trash-f" + std::to_string(c.failAt) + ".json");
        size_t seen = 0;
        options.journalSeams.flush = [&](int, std::string_view) { return ++seen == c.failAt ? EIO : 0; };
        if (c.thrown) {
            EXPECT_THROW(RemovalEngine::perform({x, y}, path, context, control, options), std::system_error);
            EXPECT_FALSE(std::filesystem::exists(path));
        } else if (!c.secondMoved) {
            const RemovalReport stopped = RemovalEngine::perform({x, y}, path, context, control, options);
            EXPECT_EQ(stopped.interruption, kInterruptedRecord);
            EXPECT_EQ(stopped.outcomes[1].result, RemovalResult::skipped(kNotAttempted));
        } else {
            // Only the last closing line failed: the final whole journal records it, and the run is complete.
            const RemovalReport done = RemovalEngine::perform({x, y}, path, context, control, options);
            EXPECT_FALSE(done.interruption);
            const auto final = parseJournalRows(slurp(path));
            ASSERT_TRUE(final);
            EXPECT_EQ(final->at(1).at("status"), "trashed");
        }
        EXPECT_EQ(std::filesystem::exists(x.path), !c.firstMoved);
        EXPECT_EQ(std::filesystem::exists(y.path), !c.secondMoved);
    }
}

// A folder is measured before its review is compared, right before the move: a file written while a large folder
// is being measured makes the folder "changed", and nothing goes to the Trash unreviewed.
TEST_F(Engine, AFileWrittenWhileAFolderIsMeasuredKeepsTheFolderOutOfTheTrash) {
    const std::string folder = home + "/work/photos";
    std::filesystem::create_directories(folder);
    put(folder + "/a.jpg", "a");
    const RemovalTarget target =
        RemovalTarget(folder, stampOf(folder), RemovalMethod::trash, "Selected in Explore", 1).reviewingContents();
    RemovalEngine::RunOptions options;
    options.trashSeams.afterMeasure = [&] { put(folder + "/written-meanwhile.jpg", "new"); };
    const RemovalReport report = RemovalEngine::perform({target}, journal, context, control, options);
    ASSERT_EQ(report.outcomes.size(), 1u);
    EXPECT_EQ(report.outcomes[0].result, RemovalResult::skipped(kFolderChangedAfterReview));
    EXPECT_TRUE(std::filesystem::exists(folder + "/written-meanwhile.jpg"));
}

// Both of the run's last writes fail (the last closing line and the final whole journal): the record still reads as
// an unfinished run, and the report says so at once instead of calling the cleanup done.
TEST_F(Engine, ARecordThatCouldNotBeClosedIsReportedAtOnce) {
    const RemovalTarget x = file("x");
    const std::string path = temp.path("support/trash-unclosed.json");
    size_t seen = 0;
    RemovalEngine::RunOptions options;
    options.journalSeams.flush = [&](int, std::string_view) {
        if (++seen != 3)
            return 0;
        // The final whole write cannot take the journal's place either: a folder stands there now.
        std::filesystem::remove(path);
        std::filesystem::create_directories(path + "/blocked");
        return EIO;
    };
    const RemovalReport report = RemovalEngine::perform({x}, path, context, control, options);
    ASSERT_EQ(report.outcomes.size(), 1u);
    EXPECT_EQ(report.outcomes[0].result.kind, RemovalResult::Kind::trashed);
    EXPECT_EQ(report.interruption, kRecordNotSaved);
}

// A crash may come at any instant: between any two writes, or in the middle of an append (the log then ends with
// part of a line, or with bytes that were never written). At every such instant the journal and its log read back as
// an unfinished record whose rows are closed up to at most one "attempting" row, followed by "pending" rows, and
// they tell exactly the changes that were flushed before it.
TEST_F(Engine, ACrashAtAnyWriteLeavesARecordTheRecoveryReads) {
    const RemovalTarget a = file("a");
    const RemovalTarget gone = file("gone");
    std::filesystem::remove(gone.path);
    const RemovalTarget c = file("c");
    struct Moment {
        std::string journal;
        std::string log;
        bool aInPlace, cInPlace;
    };
    std::vector<Moment> moments; // the files as they stood after every flush of the run
    RemovalEngine::RunOptions options;
    options.now = [] { return int64_t{1'800'000'000}; };
    options.journalSeams.flush = [&](int fd, std::string_view) {
        const int result = fsync(fd) == 0 ? 0 : errno;
        moments.push_back({slurp(journal), slurp(journalLogPath(journal)), std::filesystem::exists(a.path),
                           std::filesystem::exists(c.path)});
        return result;
    };
    const RemovalReport report = RemovalEngine::perform({a, gone, c}, journal, context, control, options);
    ASSERT_FALSE(report.interruption);
    // The log's folder, then one flush an item: each item's "attempting" line goes out with the previous item's
    // closing line, and the last closing line at the end.
    ASSERT_EQ(moments.size(), 5u);

    // The statuses after each line of the log, as the run wrote them.
    const std::vector<std::vector<std::string>> afterLines = {
        {"pending", "pending", "pending"},    {"attempting", "pending", "pending"}, {"trashed", "pending", "pending"},
        {"trashed", "attempting", "pending"}, {"trashed", "skipped", "pending"},    {"trashed", "skipped", "attempting"},
        {"trashed", "skipped", "trashed"},
    };
    const std::vector<size_t> linesAtMoment = {0, 1, 3, 5, 6};
    // Nothing moves before the flush of its "attempting" line.
    EXPECT_TRUE(moments[1].aInPlace);
    EXPECT_FALSE(moments[2].aInPlace);
    EXPECT_TRUE(moments[3].cInPlace);
    EXPECT_FALSE(moments[4].cInPlace);
    auto lines = [](std::string_view bytes) { return static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '\n')); };
    const std::string folder = temp.path("recovered");
    const std::string copy = folder + "/trash-crash.json";
    auto statusesAfterCrash = [&](const std::string& journalBytes, const std::string& logBytes) {
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        put(copy, journalBytes);
        put(journalLogPath(copy), logBytes);
        const auto rows = readJournalRows(copy);
        std::vector<std::string> statuses;
        if (!rows)
            return statuses;
        for (const JournalRow& row : *rows)
            statuses.push_back(row.at("status"));
        // Listed as unfinished until every row is final (after the last item's flush the record is complete).
        const bool open = std::any_of(statuses.begin(), statuses.end(), [](const std::string& status) {
            return status == "pending" || status == "attempting";
        });
        EXPECT_EQ(unfinishedCleanupJournals(folder), open ? std::vector<std::string>{copy} : std::vector<std::string>{});
        return statuses;
    };
    for (size_t m = 0; m < moments.size(); ++m) {
        SCOPED_TRACE("after flush " + std::to_string(m + 1));
        const Moment& moment = moments[m];
        ASSERT_EQ(lines(moment.log), linesAtMoment[m]);
        EXPECT_EQ(statusesAfterCrash(moment.journal, moment.log), afterLines[linesAtMoment[m]]);
        EXPECT_EQ(statusesAfterCrash(moment.journal, moment.log + std::string(40, '\0')), afterLines[linesAtMoment[m]]);
        // Every cut inside the last write reads as the lines whole before the cut; a damaged byte as the lines
        // before the one it lies in. Never is an item "attempting" beside another, nor one whose line is damaged.
        const size_t before = m == 0 ? 0 : moments[m - 1].log.size();
        for (size_t cut = before; cut < moment.log.size(); ++cut) {
            SCOPED_TRACE("log cut at " + std::to_string(cut));
            const std::vector<std::string>& whole = afterLines[lines(std::string_view(moment.log).substr(0, cut))];
            EXPECT_EQ(statusesAfterCrash(moment.journal, moment.log.substr(0, cut)), whole);
            std::string torn = moment.log;
            torn[cut] = static_cast<char>(torn[cut] ^ 0x20); // a line whose bytes never reached the disk as written
            EXPECT_EQ(statusesAfterCrash(moment.journal, torn), whole);
        }
    }

    // After the final write, and at the instant between it and the log's removal, the record is finished, and the
    // history keeps the log with its journal.
    EXPECT_FALSE(std::filesystem::exists(journalLogPath(journal)));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    put(copy, slurp(journal));
    put(journalLogPath(copy), moments.back().log);
    EXPECT_TRUE(unfinishedCleanupJournals(folder).empty());
    EXPECT_EQ(archiveResolvedCleanupJournals(folder), 1);
    EXPECT_TRUE(std::filesystem::exists(folder + "/Cleanup History/trash-crash.json.log"));
    EXPECT_EQ(classifyJournal(slurp(journal)), JournalState::finished);
}

TEST_F(Engine, CancelledRunClosesEveryRowAsStopped) {
    const RemovalTarget a = file("a");
    const RemovalTarget b = file("b");
    control.cancel();
    std::vector<size_t> progressed;
    auto options = recording();
    options.progress = [&](size_t index, const RemovalTarget&) { progressed.push_back(index); };
    const RemovalReport report = RemovalEngine::perform({a, b}, journal, context, control, options);
    EXPECT_EQ(progressed, (std::vector<size_t>{0, 1}));
    for (const auto& outcome : report.outcomes)
        EXPECT_EQ(outcome.result, RemovalResult::skipped(kStoppedBeforeItem));
    EXPECT_EQ(writes.size(), 5u);
    EXPECT_TRUE(std::filesystem::exists(a.path));
}

TEST_F(Engine, SwappedChangedAndKeeperTargetsAreSkipped) {
    const RemovalTarget swapped = file("swapped");
    put(home + "/work/new", "another inode");
    std::rename((home + "/work/new").c_str(), swapped.path.c_str());
    const RemovalTarget edited = file("edited");
    put(edited.path, "edited after review");
    std::filesystem::create_directories(home + "/work/folder");
    put(home + "/work/folder/keeper");
    put(home + "/work/beside");
    const std::string folder = home + "/work/folder";
    const RemovalTarget holder(folder, stampOf(folder), RemovalMethod::trash, "r", 0);
    const RemovalTarget beside(home + "/work/beside", stampOf(home + "/work/beside"), RemovalMethod::trash, "r", 0);
    auto options = recording();
    options.keepers = {{folder + "/keeper", stampOf(folder + "/keeper")}};
    const RemovalReport report =
        RemovalEngine::perform({swapped, edited, holder, beside}, journal, context, control, options);
    EXPECT_EQ(report.outcomes[0].result, RemovalResult::skipped("It was replaced after you reviewed it."));
    EXPECT_EQ(report.outcomes[1].result,
              RemovalResult::skipped("It changed after you reviewed it. Scan again to review the new version."));
    EXPECT_EQ(report.outcomes[2].result, RemovalResult::skipped("Cleanup would remove a duplicate keeper."));
    EXPECT_TRUE(report.outcomes[3].result.succeeded());
    EXPECT_EQ(slurp(swapped.path), "another inode");
    EXPECT_TRUE(std::filesystem::exists(folder + "/keeper"));

    // A keeper that changed before an item stops that item with the keeper's text.
    put(folder + "/keeper", "edited keeper");
    const RemovalTarget later = file("later");
    const RemovalReport second = RemovalEngine::perform({later}, journal, context, control, options);
    EXPECT_EQ(second.outcomes[0].result,
              RemovalResult::skipped("A duplicate keeper is missing or changed: " + folder + "/keeper"));
}

// With the keepers of each target given, a target is checked against its own keepers (a changed keeper of another
// group stops only that group's copies), and a keeper inside a folder target is still found among many keepers whose
// names sort between the folder and its contents.
TEST_F(Engine, EachTargetIsCheckedAgainstItsOwnKeepers) {
    std::filesystem::create_directories(home + "/work/dir");
    for (const char* name : {"k1", "k2", "dir-k", "dir.k", "dir/k"})
        put(home + "/work/" + name, name);
    const RemovalTarget first = file("copy1"), second = file("copy2");
    const std::string dir = home + "/work/dir";
    const RemovalTarget holder(dir, stampOf(dir), RemovalMethod::trash, "r", 0);
    auto options = recording();
    for (const char* name : {"k1", "k2", "dir-k", "dir.k", "dir/k"})
        options.keepers.emplace(home + "/work/" + name, stampOf(home + "/work/" + name));
    options.keepersOf = {{home + "/work/k1"}, {home + "/work/k2"}, {}};
    put(home + "/work/k2", "edited keeper");
    const RemovalReport report = RemovalEngine::perform({first, second, holder}, journal, context, control, options);
    EXPECT_TRUE(report.outcomes[0].result.succeeded());
    EXPECT_EQ(report.outcomes[1].result,
              RemovalResult::skipped("A duplicate keeper is missing or changed: " + home + "/work/k2"));
    EXPECT_EQ(report.outcomes[2].result, RemovalResult::skipped("Cleanup would remove a duplicate keeper."));
    EXPECT_TRUE(std::filesystem::exists(second.path));
    EXPECT_TRUE(std::filesystem::exists(dir + "/k"));
}

TEST_F(Engine, IdentityOnlyTargetIsRemovedAfterAnEdit) {
    std::filesystem::create_directories(home + "/.cache/tool");
    const std::string path = home + "/.cache/tool/blob";
    put(path, "old");
    RemovalTarget junk(path, stampOf(path), RemovalMethod::deletion, "Caches", 0, true);
    put(path, "rewritten by its program");
    context.isJunkPath = [](std::string_view) { return true; };
    const RemovalReport report = RemovalEngine::perform({junk}, journal, context, control, recording());
    EXPECT_EQ(report.outcomes[0].result.kind, RemovalResult::Kind::deleted);
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(Engine, FreedIsWhatWasMeasuredNotTheQueuedSizes) {
    const RemovalTarget big = file("big", std::string(100'000, 'x'));
    const RemovalTarget linked = file("linked", std::string(50'000, 'y'));
    ASSERT_EQ(link(linked.path.c_str(), (home + "/outside-link").c_str()), 0);
    RemovalTarget linkedNow = linked;
    linkedNow.stamp = stampOf(linked.path);
    struct stat s {};
    ASSERT_EQ(stat(big.path.c_str(), &s), 0);
    const RemovalReport report = RemovalEngine::perform({big, linkedNow}, journal, context, control, recording());
    ASSERT_TRUE(report.outcomes[0].result.succeeded());
    ASSERT_TRUE(report.outcomes[1].result.succeeded());
    // The hard-linked file frees nothing while its other link stays; the queued 2 × 4096 count for nothing.
    EXPECT_EQ(report.freedBytes(), static_cast<int64_t>(s.st_blocks) * 512);
    EXPECT_EQ(report.removedPaths(), (std::vector<std::string>{big.path, linked.path}));
}

TEST_F(Engine, UnreadableItemIsAProblemNeverGone) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to make a folder the test user cannot enter";
    std::filesystem::create_directories(temp.path("closed"));
    put(temp.path("closed/secret"));
    const FileStamp stamp = stampOf(temp.path("closed/secret"));
    chmod(temp.path("closed").c_str(), 0700);
    chmod(temp.root().c_str(), 0755);
    const std::string target = temp.path("closed/secret");
    const int status = inChild([&]() -> int {
        if (!dropPrivileges())
            return 77;
        const RemovalResult result =
            RemovalEngine::remove(RemovalTarget(target, stamp, RemovalMethod::trash, "r", 0), context);
        if (result != RemovalResult::skipped("It couldn’t be checked: Permission denied."))
            return 1;
        const StampReading reading = readStamp(target);
        return reading.gone() ? 2 : 0;
    });
    if (status == 77)
        GTEST_SKIP() << "could not drop privileges";
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(std::filesystem::exists(target));
}

TEST_F(Engine, DeleteFailuresSayWhetherTheItemChanged) {
    // A refusal before anything was removed: the row says "failed".
    std::filesystem::create_directories(home + "/.cache/x");
    put(home + "/.cache/x/a");
    context.isJunkPath = [](std::string_view) { return true; };
    const std::string folder = home + "/.cache/x";
    const RemovalTarget ok(folder, stampOf(folder), RemovalMethod::deletion, "Caches", 0);
    const RemovalReport report = RemovalEngine::perform({ok}, journal, context, control, recording());
    EXPECT_EQ(report.outcomes[0].result.kind, RemovalResult::Kind::deleted);
    EXPECT_FALSE(std::filesystem::exists(folder));

    if (geteuid() != 0)
        GTEST_SKIP() << "the partial removal case needs root to make an undeletable entry";
    std::filesystem::create_directories(home + "/.cache/y/locked");
    put(home + "/.cache/y/a", std::string(10'000, 'a'));
    put(home + "/.cache/y/locked/b");
    chmod((home + "/.cache/y/locked").c_str(), 0555);
    for (const char* p : {"", "/home", "/home/.cache", "/home/.cache/y"})
        chown((temp.root() + p).c_str(), 65534, 65534);
    chown((home + "/.cache/y/a").c_str(), 65534, 65534);
    const std::string partial = home + "/.cache/y";
    const RemovalTarget target(partial, stampOf(partial), RemovalMethod::deletion, "Caches", 0);
    const std::string journalPath = temp.path("journal-partial.json");
    const int status = inChild([&]() -> int {
        if (!dropPrivileges())
            return 77;
        const RemovalReport r = RemovalEngine::perform({target}, journalPath, context, control, recording());
        if (r.outcomes[0].result.kind != RemovalResult::Kind::failed)
            return 1;
        if (r.outcomes[0].result.text.rfind("Partly removed (", 0) != 0)
            return 2;
        if (slurp(journalPath).find("\"status\":\"unknown\"") == std::string::npos)
            return 3;
        return 0;
    });
    if (status == 77)
        GTEST_SKIP() << "could not drop privileges";
    EXPECT_EQ(status, 0);
}

TEST_F(Engine, DeletingATrashItemDropsItsRecord) {
    const RemovalTarget a = file("a");
    const std::string inTrash = moveToTrash(a.path, a.stamp, context);
    const RemovalTarget empty(inTrash, stampOf(inTrash), RemovalMethod::deletion, "Trash", 0);
    const RemovalReport report = RemovalEngine::perform({empty}, journal, context, control, recording());
    EXPECT_EQ(report.outcomes[0].result.kind, RemovalResult::Kind::deleted);
    EXPECT_FALSE(std::filesystem::exists(context.homeTrash + "/info/a.trashinfo"));
}

} // namespace

namespace {

// A name that is not UTF-8 keeps the journal readable JSON with text for people, and its bytes come back whole.
TEST_F(Engine, ANameThatIsNotUtf8IsRecordedLosslessly) {
    const RemovalTarget latin = file("caf\xe9");
    const RemovalTarget bad = file("bad\xff\xfename.txt");
    const RemovalTarget plain = file("100% plain");
    const RemovalReport report = RemovalEngine::perform({latin, bad, plain}, journal, context, control, recording());
    EXPECT_TRUE(report.outcomes[0].result.succeeded());
    EXPECT_NE(slurp(journal).find("caf\xEF\xBF\xBD\""), std::string::npos);
    EXPECT_EQ(classifyJournal(slurp(journal)), JournalState::finished);
    EXPECT_EQ(parseTrashInfo(slurp(context.homeTrash + "/info/caf\xe9.trashinfo"))->path, latin.path);

    const auto rows = parseJournalRows(slurp(journal));
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 3u);
    EXPECT_EQ(rows->at(0).at("original"), latin.path);
    EXPECT_EQ(rows->at(0).at("trash"), context.homeTrash + "/files/caf\xe9");
    EXPECT_EQ(rows->at(1).at("original"), bad.path);
    EXPECT_EQ(rows->at(1).at("trash"), context.homeTrash + "/files/bad\xff\xfename.txt");
    EXPECT_EQ(rows->at(2).at("original"), plain.path);
    EXPECT_FALSE(rows->at(2).contains("originalRaw"));
    // Journals written before such names were kept whole read as they always did.
    EXPECT_EQ(parseJournalRows("[\n{\"original\":\"/a/caf\xEF\xBF\xBD\",\"status\":\"trashed\"}\n]")->at(0).at("original"),
              "/a/caf\xEF\xBF\xBD");
}

TEST_F(Engine, ARunKeepsOneTrashPerMount) {
    const std::string top = temp.path("usb");
    std::filesystem::create_directories(top);
    std::string table = slurp("/proc/self/mountinfo");
    table += "999999 1 8:99 / " + top + " rw - ext4 /dev/fake rw\n";
    context.mounts = std::make_shared<const MountTable>(MountTable::parse(table));
    const RemovalTarget homeA = file("a");
    put(top + "/b");
    put(top + "/c");
    const RemovalTarget usbB(top + "/b", stampOf(top + "/b"), RemovalMethod::trash, "r", 0);
    const RemovalTarget usbC(top + "/c", stampOf(top + "/c"), RemovalMethod::trash, "r", 0);
    const RemovalTarget homeD = file("d");
    const RemovalReport report =
        RemovalEngine::perform({homeA, usbB, usbC, homeD}, journal, context, control, recording());
    const std::string usbTrash = top + "/.Trash-" + std::to_string(geteuid()) + "/files/";
    EXPECT_EQ(report.outcomes[0].result, RemovalResult::trashed(context.homeTrash + "/files/a"));
    EXPECT_EQ(report.outcomes[1].result, RemovalResult::trashed(usbTrash + "b"));
    EXPECT_EQ(report.outcomes[2].result, RemovalResult::trashed(usbTrash + "c"));
    EXPECT_EQ(report.outcomes[3].result, RemovalResult::trashed(context.homeTrash + "/files/d"));
}

} // namespace
