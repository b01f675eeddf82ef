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

PrivilegedRequest request(const std::string& path) { return {.path = path, .device = 7, .inode = 42}; }

std::string reply(const std::string& path, Status status, const std::string& detail = "", int64_t bytes = 0) {
    return encode(std::vector{PrivilegedResult{.path = path, .status = status, .detail = detail, .bytes = bytes}});
}

struct JournalFixture : ::testing::Test {
    testing::TempFolder temp{"journal"};
    std::string journal = temp.path("support/system-1.json");
    std::vector<std::string> sent;
    std::vector<std::string> statusesWhenSent; // the journal's statuses at each send

    std::vector<std::string> statuses() const {
        std::ifstream in(journal);
        const std::string text{std::istreambuf_iterator<char>(in), {}};
        std::vector<std::string> found;
        for (size_t at = 0; (at = text.find("\"status\" : \"", at)) != std::string::npos;) {
            at += 12;
            found.push_back(text.substr(at, text.find('"', at) - at));
        }
        return found;
    }

    JournaledSystemCleanup::Send answering(std::vector<std::function<std::string(const std::string&)>> replies) {
        return [this, replies](const std::string& body) {
            statusesWhenSent.push_back(statuses().empty() ? "" : statuses()[sent.size()]);
            const auto decoded = decodeRequests(body);
            sent.push_back(decoded && decoded->size() == 1 ? (*decoded)[0].path : "<bad body>");
            return replies.at(sent.size() - 1)(sent.back());
        };
    }
};

TEST_F(JournalFixture, NoRequestsWriteNoJournal) {
    const auto report = JournaledSystemCleanup::perform({}, journal, answering({}));
    EXPECT_TRUE(report.results.empty());
    EXPECT_FALSE(report.interruption);
    EXPECT_EQ(access(journal.c_str(), F_OK), -1);
}

TEST_F(JournalFixture, EveryOutcomeIsJournalledAndTheRunGoesOnAfterRefusals) {
    const auto report = JournaledSystemCleanup::perform(
        {request("/var/cache/a"), request("/var/cache/b"), request("/var/cache/c")}, journal,
        answering({[](auto& p) { return reply(p, Status::removed, "", 4096); },
                   [](auto& p) { return reply(p, Status::refused, "Another system action is still running. This "
                                                                  "request was not queued."); },
                   [](auto& p) { return reply(p, Status::failed, "Partly removed: x", 10); }}));
    EXPECT_FALSE(report.interruption);
    ASSERT_EQ(report.results.size(), 3u);
    EXPECT_EQ(sent, (std::vector<std::string>{"/var/cache/a", "/var/cache/b", "/var/cache/c"}));
    EXPECT_EQ(statusesWhenSent, (std::vector<std::string>{"attempting", "attempting", "attempting"}));
    EXPECT_EQ(statuses(), (std::vector<std::string>{"removed", "refused", "unknown"}));
    std::ifstream in(journal);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    const std::string head = "[\n  {\n    \"detail\" : \"\",\n    \"device\" : \"7\",\n    \"freedBytes\" : \"4096\",\n"
                             "    \"inode\" : \"42\",\n    \"method\" : \"system\",\n    \"original\" : \"/var/cache/a\",\n"
                             "    \"status\" : \"removed\"\n  },\n  {\n";
    EXPECT_EQ(text.substr(0, head.size()), head);
    EXPECT_NE(text.find("\"freedBytes\" : \"0\""), std::string::npos);
}

TEST_F(JournalFixture, NoValidReplyStopsTheRun) {
    struct Case {
        const char* name;
        std::function<std::string(const std::string&)> second;
    };
    const Case cases[] = {
        {"refused batch", [](auto&) { return std::string("[]"); }},
        {"other path", [](auto&) { return reply("/var/cache/other", Status::removed); }},
        {"not JSON", [](auto&) { return std::string("{"); }},
        {"two results", [](auto& p) { return "[" + encode(PrivilegedResult{.path = p}) + "," +
                                             encode(PrivilegedResult{.path = p}) + "]"; }},
        {"send fails", [](auto&) -> std::string { throw std::runtime_error("helper gone"); }},
    };
    for (const auto& c : cases) {
        sent.clear();
        statusesWhenSent.clear();
        const auto report = JournaledSystemCleanup::perform(
            {request("/var/cache/a"), request("/var/cache/dir/b.log"), request("/var/cache/c")}, journal,
            answering({[](auto& p) { return reply(p, Status::removed); }, c.second}));
        EXPECT_EQ(report.results.size(), 1u) << c.name;
        EXPECT_EQ(report.interruption, "System cleanup stopped without a confirmed result for b.log. It may already "
                                       "have changed. Review the original path before retrying.")
            << c.name;
        EXPECT_EQ(statuses(), (std::vector<std::string>{"removed", "unknown", "pending"})) << c.name;
        EXPECT_EQ(sent.size(), 2u);
    }
    std::ifstream in(journal);
    EXPECT_NE(std::string(std::istreambuf_iterator<char>(in), {}).find(
                  "No valid reply was received. This item may already have changed."),
              std::string::npos);
}

TEST_F(JournalFixture, JournalFailures) {
    const auto failingFrom = [](int first) {
        auto count = std::make_shared<int>(0);
        return [first, count](const std::string& bytes, const std::string& path) {
            if (++*count >= first) throw std::system_error(ENOSPC, std::generic_category());
            DurableRecord::write(bytes, path);
        };
    };
    const std::vector<PrivilegedRequest> two{request("/var/cache/a"), request("/var/cache/b")};
    const auto removing = answering({[](auto& p) { return reply(p, Status::removed); },
                                     [](auto& p) { return reply(p, Status::removed); }});

    EXPECT_THROW(JournaledSystemCleanup::perform(two, journal, removing, failingFrom(1)), std::system_error);
    EXPECT_TRUE(sent.empty());

    auto report = JournaledSystemCleanup::perform(two, journal, removing, failingFrom(2));
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(report.interruption, "System cleanup stopped because its recovery record could not be saved. Review the "
                                   "record and original paths before retrying.");

    report = JournaledSystemCleanup::perform(two, journal, removing, failingFrom(3));
    EXPECT_EQ(sent.size(), 1u);
    EXPECT_EQ(report.results.size(), 1u);
    EXPECT_EQ(report.interruption, "System cleanup stopped after an operation because its result could not be saved. "
                                   "Review the record and original paths before retrying.");

    // A reply that cannot be journalled adds the sentence about the record.
    sent.clear();
    report = JournaledSystemCleanup::perform(two, journal, answering({[](auto&) { return std::string("[]"); }}),
                                             failingFrom(3));
    EXPECT_EQ(report.interruption, "System cleanup stopped without a confirmed result for a. It may already have "
                                   "changed. Review the original path before retrying. Its recovery record could not "
                                   "be updated.");
}

} // namespace
} // namespace corvand
