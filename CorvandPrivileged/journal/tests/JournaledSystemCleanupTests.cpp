/*
 * Drives JournaledSystemCleanup::perform with a scripted helper and a real journal in a temporary
 * folder. answering() reads the journal's statuses back from disk before it replies, so a batch
 * that left before it was journalled shows up in statusesWhenSent. logged() puts a recording
 * flush, which a test can make fail, under the progress log. The reply to a body is picked by the
 * length of sent, which keeps growing across runs within a test, so a test that scripts a fresh
 * list of replies after a send has to clear sent first.
 */
#include <gtest/gtest.h>

#include <fstream>

#include <unistd.h>

#include "common/testing/TempFolder.h"
#include "journal/JournaledSystemCleanup.h"
#include "protocol/WireJson.h"
#include "records/DurableRecord.h"

namespace corvand {
namespace {

using Status = PrivilegedResult::Status;

// Device 7 and inode 42 are the values the journal text in
// EveryOutcomeIsJournalledAndTheRunGoesOnAfterRefusals expects, there as strings.
PrivilegedRequest request(const std::string& path) { return {.path = path, .device = 7, .inode = 42}; }

struct JournalFixture : ::testing::Test {
    testing::TempFolder temp{"journal"};
    std::string journal = temp.path("support/system-1.json");
    std::vector<std::vector<std::string>> sent; // the paths of each body
    std::vector<std::vector<std::string>> statusesWhenSent; // the journal's statuses at each send
    std::vector<std::string> logFlushes;                     // what the progress log flushed, in order

    // A file that does not exist reads as an empty string, so statuses() needs no special case for
    // a run without a progress log.
    static std::string read(const std::string& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The statuses of the journal with its progress log folded in, line by line (the application's reader checks
    // each line's check as well; that is tested with it).
    std::vector<std::string> statuses() const {
        const std::string text = read(journal);
        std::vector<std::string> found;
        // Searches the text instead of parsing it, which relies on the journal's exact spacing
        // around the colon. The matches come in file order, so an item's index in found is also
        // the row number the log lines use.
        for (size_t at = 0; (at = text.find("\"status\" : \"", at)) != std::string::npos;) {
            // The searched text, from the key's opening quote to the value's, is 12 characters
            // long.
            at += 12;
            found.push_back(text.substr(at, text.find('"', at) - at));
        }
        const std::string log = read(journal + ".log");
        // A last line without its newline is not looked at, so a half-written append does not
        // count as progress.
        for (size_t at = 0, end; (end = log.find('\n', at)) != std::string::npos; at = end + 1) {
            const auto line = wirejson::parseStringObject(log.substr(at, end - at));
            // Folding stops at the first line that is not a log entry, and whatever follows it is
            // ignored too.
            if (!line || !line->contains("check") || !line->contains("row")) break;
            const size_t row = std::stoul(line->at("row"));
            // Later lines win: a row logged as "attempting" and then as "removed" ends up
            // "removed". A row beyond the journal's items is skipped.
            if (row < found.size() && line->contains("status")) found[row] = line->at("status");
        }
        return found;
    }
    bool logExists() const { return access((journal + ".log").c_str(), F_OK) == 0; }

    // Answers the n-th body with replies[n] applied to its paths.
    using Reply = std::function<std::string(const std::vector<std::string>&)>;
    // The returned function holds a pointer to the fixture and its own copy of the replies. With
    // fewer replies than bodies, at() throws, which perform sees as a failed send; the surplus
    // body is already in sent by then.
    JournaledSystemCleanup::Send answering(std::vector<Reply> replies) {
        return [this, replies](const std::string& body) {
            // Has to come before the reply is made: this is the state a crash during the send
            // would leave behind.
            statusesWhenSent.push_back(statuses());
            const auto decoded = decodeRequests(body);
            std::vector<std::string> paths;
            for (const auto& r : decoded.value_or(std::vector<PrivilegedRequest>{})) paths.push_back(r.path);
            sent.push_back(paths);
            return replies.at(sent.size() - 1)(paths);
        };
    }
    JournaledSystemCleanup::Options logged(size_t batchSize, std::function<int(std::string_view)> flush = {}) {
        JournaledSystemCleanup::Options options;
        options.batchSize = batchSize;
        // The seam returns 0 or an errno value. The name of the flush is recorded first, so a
        // flush that is made to fail is in logFlushes as well.
        options.logSeams.flush = [this, flush](int fd, std::string_view what) {
            logFlushes.emplace_back(what);
            if (flush) return flush(what);
            return fsync(fd) == 0 ? 0 : errno;
        };
        return options;
    }
};

// Every path of the body removed, freeing 4096 bytes each.
std::string removedAll(const std::vector<std::string>& paths) {
    std::vector<PrivilegedResult> results;
    for (const auto& p : paths) results.push_back({.path = p, .status = Status::removed, .bytes = 4096});
    return encode(results);
}

std::vector<PrivilegedRequest> requests(std::initializer_list<const char*> paths) {
    std::vector<PrivilegedRequest> all;
    for (const char* p : paths) all.push_back(request(p));
    return all;
}

TEST_F(JournalFixture, NoRequestsWriteNoJournal) {
    // With no replies scripted, a send would leave a trace in sent and fail the run, so the empty
    // report also means that the helper was not asked.
    const auto report = JournaledSystemCleanup::perform({}, journal, answering({}));
    EXPECT_TRUE(report.results.empty());
    EXPECT_FALSE(report.interruption);
    EXPECT_EQ(access(journal.c_str(), F_OK), -1);
}

TEST_F(JournalFixture, EveryOutcomeIsJournalledAndTheRunGoesOnAfterRefusals) {
    // Three items fit into the default batch size, so a single body carries them and a single
    // reply holds all three kinds of outcome.
    const auto report = JournaledSystemCleanup::perform(
        requests({"/var/cache/a", "/var/cache/b", "/var/cache/c"}), journal,
        answering({[](auto& p) {
            return encode(std::vector{
                PrivilegedResult{.path = p[0], .status = Status::removed, .bytes = 4096},
                PrivilegedResult{.path = p[1], .status = Status::refused,
                                 .detail = "Another system action is still running. This request was not queued."},
                PrivilegedResult{.path = p[2], .status = Status::failed, .detail = "Partly removed: x", .bytes = 10}});
        }}));
    EXPECT_FALSE(report.interruption);
    ASSERT_EQ(report.results.size(), 3u);
    EXPECT_EQ(sent, (std::vector<std::vector<std::string>>{{"/var/cache/a", "/var/cache/b", "/var/cache/c"}}));
    EXPECT_EQ(statusesWhenSent, (std::vector<std::vector<std::string>>{{"attempting", "attempting", "attempting"}}));
    // The reply said "failed" for c. That is a confirmed result, so the run is not interrupted,
    // but the item was partly removed and the journal calls it "unknown".
    EXPECT_EQ(statuses(), (std::vector<std::string>{"removed", "refused", "unknown"}));
    EXPECT_FALSE(logExists());
    const std::string text = read(journal);
    // Pins the bytes of the first object: keys in sorted order, two spaces per level, a space on
    // both sides of the colon, and numbers written as strings.
    const std::string head = "[\n  {\n    \"detail\" : \"\",\n    \"device\" : \"7\",\n    \"freedBytes\" : \"4096\",\n"
                             "    \"inode\" : \"42\",\n    \"method\" : \"system\",\n    \"original\" : \"/var/cache/a\",\n"
                             "    \"status\" : \"removed\"\n  },\n  {\n";
    EXPECT_EQ(text.substr(0, head.size()), head);
    // The zero can only belong to b, since a freed 4096 bytes and c freed 10.
    EXPECT_NE(text.find("\"freedBytes\" : \"0\""), std::string::npos);
}

// Each batch is durable as "attempting" before it leaves, earlier batches have their outcomes, later ones are still
// pending; the progress log takes one flush per batch and one at the end, whatever the number of items.
TEST_F(JournalFixture, BatchesLeaveOneAtATimeAfterOneFlushEach) {
    // Five items in batches of two make three bodies of 2, 2 and 1 items.
    const auto report = JournaledSystemCleanup::perform(
        requests({"/var/cache/a", "/var/cache/b", "/var/cache/c", "/var/cache/d", "/var/cache/e"}), journal,
        answering({removedAll, removedAll, removedAll}), logged(2));
    EXPECT_FALSE(report.interruption);
    EXPECT_EQ(report.results.size(), 5u);
    EXPECT_EQ(sent, (std::vector<std::vector<std::string>>{
                        {"/var/cache/a", "/var/cache/b"}, {"/var/cache/c", "/var/cache/d"}, {"/var/cache/e"}}));
    using S = std::vector<std::string>;
    EXPECT_EQ(statusesWhenSent, (std::vector<S>{{"attempting", "attempting", "pending", "pending", "pending"},
                                                {"removed", "removed", "attempting", "attempting", "pending"},
                                                {"removed", "removed", "removed", "removed", "attempting"}}));
    // The folder is flushed once, when the log is created. Three batches and the closing flush
    // then make four, which works because the outcomes of one batch share a flush with the
    // "attempting" lines of the next.
    EXPECT_EQ(logFlushes, (S{"log folder", "log", "log", "log", "log"}));
    EXPECT_EQ(statuses(), S(5, "removed"));
    EXPECT_FALSE(logExists());
}

TEST_F(JournalFixture, NoValidReplyStopsTheRun) {
    struct Case {
        const char* name;
        Reply second;
    };
    // Each entry is the reply to the second batch, whose paths are p[0] = /var/cache/dir/b.log and
    // p[1] = /var/cache/c. The first batch is answered properly every time.
    const Case cases[] = {
        {"refused batch", [](auto&) { return std::string("[]"); }},
        {"other path", [](auto& p) { return removedAll({p[0], "/var/cache/other"}); }},
        {"other order", [](auto& p) { return removedAll({p[1], p[0]}); }},
        {"one short", [](auto& p) { return removedAll({p[0]}); }},
        {"not JSON", [](auto&) { return std::string("{"); }},
        {"one too many", [](auto& p) { return removedAll({p[0], p[1], p[1]}); }},
        {"send fails", [](auto&) -> std::string { throw std::runtime_error("helper gone"); }},
    };
    // Both ways of keeping the journal have to end in the same record: first through the progress
    // log, then with every change written whole.
    for (const bool whole : {false, true}) {
        for (const auto& c : cases) {
            // Without this, the next case would start at the third reply of a list that has two.
            sent.clear();
            statusesWhenSent.clear();
            auto options = logged(2);
            if (whole)
                options.write = [](const std::string& bytes, const std::string& path) {
                    DurableRecord::write(bytes, path);
                };
            const auto report = JournaledSystemCleanup::perform(
                requests({"/var/cache/a", "/var/cache/x", "/var/cache/dir/b.log", "/var/cache/c", "/var/cache/e"}),
                journal, answering({removedAll, c.second}), options);
            // These are the first batch's results. In the "one short" case the reply does hold a
            // result for b.log, but a reply that fails the check is dropped as a whole.
            EXPECT_EQ(report.results.size(), 2u) << c.name;
            // The whole batch is unknown, and the text says how many items it held.
            EXPECT_EQ(report.interruption, "System cleanup stopped without a confirmed result for 2 items, starting "
                                           "with b.log. They may already have changed. Review their original paths "
                                           "before retrying.")
                << c.name;
            // The fifth item stays "pending" because the third batch is not sent after an invalid
            // reply.
            EXPECT_EQ(statuses(), (std::vector<std::string>{"removed", "removed", "unknown", "unknown", "pending"}))
                << c.name;
            EXPECT_EQ(sent.size(), 2u) << c.name;
            EXPECT_NE(read(journal).find("No valid reply was received. This item may already have changed."),
                      std::string::npos);
            EXPECT_FALSE(logExists()) << c.name;
        }
    }
}

TEST_F(JournalFixture, WholeJournalFailures) {
    // Fails the write numbered first and all later ones, as a full disk would. The counter is
    // shared because std::function copies its closure, and the copies have to count the same
    // writes.
    const auto failingFrom = [](int first) {
        auto count = std::make_shared<int>(0);
        return [first, count](const std::string& bytes, const std::string& path) {
            if (++*count >= first) throw std::system_error(ENOSPC, std::generic_category());
            DurableRecord::write(bytes, path);
        };
    };
    // With one item per batch, write 1 is the "pending" journal, write 2 marks a as "attempting"
    // and write 3 stores its outcome. failFrom therefore picks the stage at which the run breaks
    // off.
    const auto one = [&](int failFrom) {
        JournaledSystemCleanup::Options options;
        options.batchSize = 1;
        options.write = failingFrom(failFrom);
        return options;
    };
    const auto two = requests({"/var/cache/a", "/var/cache/b"});
    // Can serve all three runs: the first two send nothing, so the third still starts at the first
    // reply.
    const auto removing = answering({removedAll, removedAll});

    EXPECT_THROW(JournaledSystemCleanup::perform(two, journal, removing, one(1)), std::system_error);
    EXPECT_TRUE(sent.empty());

    auto report = JournaledSystemCleanup::perform(two, journal, removing, one(2));
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(report.interruption, "System cleanup stopped because its recovery record could not be saved. Review the "
                                   "record and original paths before retrying.");

    report = JournaledSystemCleanup::perform(two, journal, removing, one(3));
    EXPECT_EQ(sent.size(), 1u);
    // The helper confirmed the removal, so the caller gets the result even though the journal
    // could not take it.
    EXPECT_EQ(report.results.size(), 1u);
    EXPECT_EQ(report.interruption, "System cleanup stopped after an operation because its result could not be saved. "
                                   "Review the record and original paths before retrying.");

    // A reply that cannot be journalled adds the sentence about the record.
    sent.clear();
    // A batch of one gets the singular wording and is named without a count.
    report = JournaledSystemCleanup::perform(two, journal, answering({[](auto&) { return std::string("[]"); }}),
                                             one(3));
    EXPECT_EQ(report.interruption, "System cleanup stopped without a confirmed result for a. It may already have "
                                   "changed. Review the original path before retrying. Its recovery record could not "
                                   "be updated.");
}

TEST_F(JournalFixture, ProgressLogFailures) {
    const auto five = requests({"/var/cache/a", "/var/cache/b", "/var/cache/c", "/var/cache/d", "/var/cache/e"});
    // The n-th flush (1-based) of the log fails; the folder's flush is the first.
    const auto failingFlush = [](int n) {
        auto count = std::make_shared<int>(0);
        return [n, count](std::string_view) { return ++*count == n ? EIO : 0; };
    };

    // No log: nothing is sent and no journal is left.
    EXPECT_THROW(JournaledSystemCleanup::perform(five, journal, answering({}), logged(2, failingFlush(1))),
                 std::system_error);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(access(journal.c_str(), F_OK), -1);
    EXPECT_FALSE(logExists());

    // The first batch's "attempting" is not durable: it never leaves, and the record says nothing changed.
    auto report = JournaledSystemCleanup::perform(five, journal, answering({}), logged(2, failingFlush(2)));
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(report.interruption, "System cleanup stopped because its recovery record could not be saved. Review the "
                                   "record and original paths before retrying.");
    // A batch that did not leave cannot have changed anything, so its items read "pending" and not
    // "unknown".
    EXPECT_EQ(statuses(), std::vector<std::string>(5, "pending"));
    // Also checks that this run left a journal, which the run before it did not.
    EXPECT_EQ(unlink(journal.c_str()), 0);

    // The second batch's: the first batch's outcomes still reach the journal.
    report = JournaledSystemCleanup::perform(five, journal, answering({removedAll}), logged(2, failingFlush(3)));
    EXPECT_EQ(sent.size(), 1u);
    EXPECT_EQ(report.results.size(), 2u);
    EXPECT_EQ(report.interruption, "System cleanup stopped because its recovery record could not be saved. Review the "
                                   "record and original paths before retrying.");
    // c and d were about to be sent when the flush failed. They are "pending" again, while a and b
    // keep the outcomes the helper confirmed.
    EXPECT_EQ(statuses(), (std::vector<std::string>{"removed", "removed", "pending", "pending", "pending"}));
    EXPECT_FALSE(logExists());
}

} // namespace
} // namespace corvand
