#include <gtest/gtest.h>

#include <filesystem>
#include <pwd.h>

#include "HelperFixture.h"
#include "protocol/HelperIdentity.h"
#include "service/HelperService.h"

namespace corvand {
namespace {

using namespace std::chrono_literals;
using Status = PrivilegedResult::Status;
using testing::BusClient;
using testing::HelperService;
using testing::Process;
constexpr const char* kName = HelperService::kName;

TEST_F(HelperService, AnswersEveryMethod) {
    ASSERT_TRUE(start({"--snapper", snapper("exit 0")}));
    EXPECT_EQ(client->call(kName, "Version"), corvand::HelperIdentity::version);

    const std::string cache = file("cache/com.example.app", 20000);
    const std::string scanned = client->call(kName, "ScanSystemJunk");
    const auto items = decodeSystemItems(scanned);
    ASSERT_TRUE(items);
    // A scan that finished within its limit says nothing more than its items.
    EXPECT_EQ(decodeSystemScan(scanned), SystemScanReply{.items = *items}) << scanned;
    ASSERT_EQ(items->size(), 1u);
    EXPECT_EQ((*items)[0].path, cache);
    EXPECT_EQ((*items)[0].category, SystemCategory::systemCaches);

    const auto removed = decodeResults(remove(cache));
    ASSERT_TRUE(removed && removed->size() == 1);
    EXPECT_EQ((*removed)[0].status, Status::removed);
    EXPECT_GE((*removed)[0].bytes, 20000);
    EXPECT_EQ(access(cache.c_str(), F_OK), -1);

    const std::string unit = file("system/vendor.service", 300);
    const auto quarantined = decodeResult(client->call(kName, "QuarantineLaunchJob", "s", encode(request(unit))));
    ASSERT_TRUE(quarantined);
    EXPECT_EQ(quarantined->status, Status::quarantined) << quarantined->detail;
    EXPECT_EQ(quarantined->bytes, 300);
    ASSERT_TRUE(quarantined->location);
    // The helper's own records list what it holds, whether or not the application heard the answer.
    EXPECT_EQ(decodeQuarantinedPaths(client->call(kName, "ListQuarantinedLaunchJobs")),
              std::vector<std::string>{*quarantined->location});
    const auto restored = decodeResult(client->call(kName, "RestoreLaunchJob", "s", *quarantined->location));
    ASSERT_TRUE(restored);
    EXPECT_EQ(*restored, (PrivilegedResult{.path = unit, .status = Status::removed, .detail = "Restored"}));
    EXPECT_EQ(decodeQuarantinedPaths(client->call(kName, "ListQuarantinedLaunchJobs")), std::vector<std::string>{});

    const auto deleted = decodeResults(client->callStrings(kName, "DeleteLocalSnapshots", {"2026-12-15-081252", "x"}));
    ASSERT_TRUE(deleted && deleted->size() == 2);
    EXPECT_EQ((*deleted)[0].status, Status::removed);
    EXPECT_EQ((*deleted)[1].detail, "Not a snapshot date.");

    const std::string lines = log();
    EXPECT_NE(lines.find("log remove " + cache + ": removed \n"), std::string::npos) << lines;
    EXPECT_NE(lines.find("log quarantine " + unit + ": quarantined\n"), std::string::npos);
    EXPECT_NE(lines.find("log restore " + *quarantined->location + ": removed\n"), std::string::npos);
    EXPECT_NE(lines.find("log delete snapshots 2: 1 removed\n"), std::string::npos);
    // Reading needs an active session; changes ask for a password.
    EXPECT_NE(lines.find("authorise com.ferolt.corvand.helper.read\n"), std::string::npos);
    EXPECT_NE(lines.find("authorise com.ferolt.corvand.helper.clean-system-junk interactive\n"), std::string::npos);
    EXPECT_NE(lines.find("authorise com.ferolt.corvand.helper.manage-startup-items interactive\n"), std::string::npos);
    EXPECT_NE(lines.find("authorise com.ferolt.corvand.helper.delete-snapshots interactive\n"), std::string::npos);
    EXPECT_EQ(lines.find("no-sender"), std::string::npos);
}

// snapper's default configuration lets only root list snapshots; the helper lists them for the application as a read:
// no password, no gate, and a snapper that cannot list gives no names.
TEST_F(HelperService, ListsLocalSnapshotsAsARead) {
    ASSERT_TRUE(start({"--snapper", snapper("exit 0")}));
    EXPECT_EQ(client->call(kName, "ListLocalSnapshots"), R"(["2026-12-15-081252"])");
    EXPECT_EQ(decodeSnapshotNames(client->call(kName, "ListLocalSnapshots")),
              std::vector<std::string>{"2026-12-15-081252"});
    EXPECT_EQ(log(), "authorise com.ferolt.corvand.helper.read\nauthorise com.ferolt.corvand.helper.read\n");
    helper.reset();

    ASSERT_TRUE(start({"--snapper", "/nonexistent/snapper"}));
    EXPECT_EQ(client->call(kName, "ListLocalSnapshots"), "[]");
}

TEST_F(HelperService, InvalidInputGetsTheFixedRepliesWithoutAuthorisationOrLog) {
    ASSERT_TRUE(start());
    const std::string cache = file("cache/keep", 100);
    const auto valid = request(cache);
    const std::string invalidQuarantine = R"({"path":"","status":"refused","detail":"Invalid request.","bytes":0})";
    struct Case {
        const char* method;
        std::string body;
        std::string reply;
    };
    const Case cases[] = {
        {"RemoveSystemJunk", encode(std::vector<PrivilegedRequest>(129, valid)), "[]"},
        {"RemoveSystemJunk", R"([{"path":"/x","device":1.5,"inode":2}])", "[]"},
        {"RemoveSystemJunk", R"([{"path":"/x","device":"1","inode":2}])", "[]"},
        {"RemoveSystemJunk", "[" + encode(valid) + R"(,{"path":"/x","device":-1,"inode":2}])", "[]"},
        {"RemoveSystemJunk", R"([{"path":"/x\u0000y","device":1,"inode":2}])", "[]"},
        {"RemoveSystemJunk", "[" + encode(PrivilegedRequest{.path = "/" + std::string(4096, 'a')}) + "]", "[]"},
        {"RemoveSystemJunk", "[" + encode(valid) + std::string(4'000'000, ' ') + "]", "[]"},
        {"QuarantineLaunchJob", R"({"path":"/x","device":1,"inode":2,"size":0.5})", invalidQuarantine},
        {"QuarantineLaunchJob", encode(valid) + std::string(65'536, ' '), invalidQuarantine},
        {"QuarantineLaunchJob", "[]", invalidQuarantine},
        {"RestoreLaunchJob", "/" + std::string(4096, 'a'), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(client->call(kName, c.method, "s", c.body), c.reply) << c.method;
    EXPECT_EQ(client->callStrings(kName, "DeleteLocalSnapshots", std::vector<std::string>(129, "2026-12-15-081252")), "");
    EXPECT_EQ(client->callStrings(kName, "DeleteLocalSnapshots", {std::string(65, '1')}), "");
    EXPECT_EQ(access(cache.c_str(), F_OK), 0);
    EXPECT_EQ(log(), "");
}

TEST_F(HelperService, UnauthorisedCallsAreRefusedResults) {
    for (const char* answer : {"deny", "error"}) {
        ASSERT_TRUE(start({"--authoriser", answer})) << answer;
        const std::string cache = file("cache/keep", 100);
        const std::string unit = file("system/vendor.service", 100);
        EXPECT_EQ(client->call(kName, "Version"), "");
        EXPECT_EQ(client->call(kName, "ScanSystemJunk"), "[]");
        EXPECT_EQ(client->call(kName, "ListLocalSnapshots"), "[]");
        const auto refused = [&](const std::string& path) {
            return PrivilegedResult{.path = path, .status = Status::refused,
                                    .detail = std::string(HelperInput::kNotAuthorizedDetail)};
        };
        EXPECT_EQ(decodeResults(remove(cache)), std::vector{refused(cache)});
        EXPECT_EQ(decodeResult(client->call(kName, "QuarantineLaunchJob", "s", encode(request(unit)))), refused(unit));
        EXPECT_EQ(decodeResult(client->call(kName, "RestoreLaunchJob", "s", "/x")), refused("/x"));
        EXPECT_EQ(decodeResults(client->callStrings(kName, "DeleteLocalSnapshots", {"2026-12-15-081252"})),
                  std::vector{refused("2026-12-15-081252")});
        EXPECT_EQ(access(cache.c_str(), F_OK), 0);
        EXPECT_EQ(access(unit.c_str(), F_OK), 0);
        helper.reset();
    }
}

TEST_F(HelperService, BusyGateRefusesOtherChangesAtOnceWhileReadingGoesOn) {
    ASSERT_TRUE(start({"--snapper", snapper("sleep 3"), "--snapper-limit-ms", "20000"}));
    const std::string cache = file("cache/keep", 10000);
    std::string slow;
    std::thread deletion([&] {
        BusClient other(bus->address());
        slow = other.callStrings(kName, "DeleteLocalSnapshots", {"2026-12-15-081252"});
    });
    while (access(temp.path("snapper-started").c_str(), F_OK) != 0) std::this_thread::sleep_for(10ms);

    const auto busy = decodeResults(remove(cache));
    ASSERT_TRUE(busy && busy->size() == 1);
    EXPECT_EQ((*busy)[0], (PrivilegedResult{.path = cache, .status = Status::refused,
                                            .detail = std::string(HelperInput::kBusyDetail)}));
    EXPECT_EQ(access(cache.c_str(), F_OK), 0);
    const auto items = decodeSystemItems(client->call(kName, "ScanSystemJunk"));
    ASSERT_TRUE(items);
    EXPECT_EQ(items->size(), 1u);
    EXPECT_EQ(client->call(kName, "Version"), corvand::HelperIdentity::version);
    deletion.join();
    const auto deleted = decodeResults(slow);
    ASSERT_TRUE(deleted && deleted->size() == 1);
    EXPECT_EQ((*deleted)[0].status, Status::removed);
    EXPECT_NE(log().find("log remove " + cache + ": refused " + std::string(HelperInput::kBusyDetail)),
              std::string::npos);
}

// A call's time limit runs from polkit's answer, its wait for a worker included: a removal queued behind busy workers
// past its limit refuses what it had not begun, so every call ends by the limit after its authorisation however busy
// the helper is, and the application's wait covers it.
TEST_F(HelperService, TheLimitRunsFromTheAuthorisationWhileACallWaitsForAWorker) {
    const std::string release = temp.path("release");
    const std::string holding = temp.path("holding-snapper");
    std::ofstream(holding) << "#!/bin/sh\ntouch " << temp.path("listing-") << "$$\nwhile [ ! -e " << release
                           << " ]; do sleep 0.02; done\necho number,date\n";
    chmod(holding.c_str(), 0755);
    ASSERT_TRUE(start({"--snapper", holding, "--snapper-limit-ms", "60000", "--call-limit-ms", "200"}));
    const std::string cache = file("cache/queued", 100);

    // Every one of the helper's four workers lists snapshots until released.
    constexpr int kWorkers = 4;
    std::vector<std::thread> listings;
    for (int i = 0; i < kWorkers; ++i)
        listings.emplace_back([&] { BusClient(bus->address()).call(kName, "ListLocalSnapshots"); });
    const auto listing = [&] {
        int count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(temp.root()))
            count += entry.path().filename().string().starts_with("listing-");
        return count;
    };
    const auto guard = std::chrono::steady_clock::now() + 60s;
    while (listing() < kWorkers && std::chrono::steady_clock::now() < guard) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(listing(), kWorkers);

    const std::string answer = client->callWhenTaken(kName, "RemoveSystemJunk", encode(std::vector{request(cache)}), [&] {
        std::this_thread::sleep_for(400ms); // authorised before this began: its 200 ms have passed once it ends
        std::ofstream{release};
    });
    for (auto& thread : listings) thread.join();
    const auto results = decodeResults(answer);
    ASSERT_TRUE(results && results->size() == 1) << answer;
    EXPECT_EQ((*results)[0].status, Status::refused);
    EXPECT_EQ((*results)[0].detail, "Not attempted: the helper's time limit for this request passed.");
    EXPECT_EQ(access(cache.c_str(), F_OK), 0);
}

TEST_F(HelperService, AHungToolAnswersFailedAndFreesTheGate) {
    ASSERT_TRUE(start({"--snapper", snapper("sleep 100"), "--snapper-limit-ms", "300"}));
    const auto deleted = decodeResults(client->callStrings(kName, "DeleteLocalSnapshots", {"2026-12-15-081252"}));
    ASSERT_TRUE(deleted && deleted->size() == 1);
    EXPECT_EQ((*deleted)[0].status, Status::failed);
    EXPECT_EQ((*deleted)[0].detail, "snapper did not finish in time.");

    const std::string cache = file("cache/gone", 100);
    const auto removed = decodeResults(remove(cache));
    ASSERT_TRUE(removed && removed->size() == 1);
    EXPECT_EQ((*removed)[0].status, Status::removed);
}

TEST_F(HelperService, ExitsWhenIdleButNeverDuringAChange) {
    ASSERT_TRUE(start({"--snapper", snapper("sleep 1"), "--snapper-limit-ms", "20000", "--check-ms", "20"}));
    EXPECT_EQ(client->call(kName, "Version"), corvand::HelperIdentity::version);
    writeClock(60'000); // exactly a minute since the last call: not yet
    EXPECT_FALSE(helper->exitStatus(300ms));

    std::string slow;
    std::thread deletion([&] {
        BusClient other(bus->address());
        slow = other.callStrings(kName, "DeleteLocalSnapshots", {"2026-12-15-081252"});
    });
    while (access(temp.path("snapper-started").c_str(), F_OK) != 0) std::this_thread::sleep_for(10ms);
    writeClock(600'000); // long idle by the clock, but a change is running
    EXPECT_FALSE(helper->exitStatus(300ms));
    deletion.join();
    EXPECT_NE(slow, "");
    EXPECT_FALSE(helper->exitStatus(300ms)); // the call just ended at 600,000

    writeClock(660'001);
    EXPECT_EQ(helper->exitStatus(5s), 0);
}

// Reading needs no password, so anyone at the screen can send as many reads as they like. The helper, run here as a
// user of its own allowed only a few threads, must answer each (or say it is too busy) and keep serving.
TEST_F(HelperService, AFloodOfReadsLeavesTheHelperServing) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the helper as another user";
    for (int i = 0; i < 50; ++i) file("cache/app" + std::to_string(i), 100);
    // The bus lets only known users connect; "nobody" runs nothing else here, so the limit is the helper's alone.
    const passwd* nobody = getpwnam("nobody");
    if (!nobody) GTEST_SKIP() << "no user \"nobody\"";
    ASSERT_TRUE(start({}, testing::Unprivileged{.uid = nobody->pw_uid, .gid = nobody->pw_gid, .processes = 40}))
        << log();

    std::vector<std::string> answers[2];
    std::thread floods[2];
    for (size_t i = 0; i < 2; ++i)
        floods[i] = std::thread([&, i] { answers[i] = BusClient(bus->address()).callMany(kName, "ScanSystemJunk", 60); });
    for (auto& flood : floods) flood.join();
    for (const auto& list : answers) {
        for (const auto& answer : list) {
            if (answer == "<error: org.freedesktop.DBus.Error.LimitsExceeded>") continue;
            const auto items = decodeSystemItems(answer);
            ASSERT_TRUE(items) << answer;
            EXPECT_EQ(items->size(), 50u);
        }
    }

    EXPECT_FALSE(helper->exitStatus(0ms)) << log();
    EXPECT_EQ(client->call(kName, "Version"), corvand::HelperIdentity::version);
    const auto items = decodeSystemItems(client->call(kName, "ScanSystemJunk"));
    ASSERT_TRUE(items);
    EXPECT_EQ(items->size(), 50u);
}

// A call can reach the helper just as it finds itself idle. It gives up its name first, so later callers go to a new
// helper, and still answers every call that reached it before ending.
TEST_F(HelperService, AnswersACallThatArrivesAsItGoesIdle) {
    ASSERT_TRUE(start({"--check-ms", "20", "--idle-gate", temp.path("go")}));
    writeClock(60'001); // a minute after start-up, with no call in between
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (log().find("idle\n") == std::string::npos && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    const std::string answer = client->callWhenQueued(kName, "Version", [&] { std::ofstream(temp.path("go")) << ""; });
    EXPECT_EQ(answer, corvand::HelperIdentity::version);
    EXPECT_EQ(helper->exitStatus(120s), 0);
    EXPECT_EQ(client->call(kName, "Version"), "<error: org.freedesktop.DBus.Error.ServiceUnknown>");
}

TEST_F(HelperService, RefusesToStartWithoutAServiceName) {
    Process missing({VELLUMIN_TEST_HELPER, "--address", bus->address(), "--root", root, "--service"},
                    temp.path("helper.log"));
    EXPECT_EQ(missing.exitStatus(5s), 64);
}

// A scan or a removal that reaches the call limit answers at once with what it has: the scan its items so far, saying
// that it stopped (the log says so too), the removal a refusal for what it had not begun.
TEST_F(HelperService, CallsStopAtTheirTimeLimit) {
    ASSERT_TRUE(start({"--call-limit-ms", "0"}));
    const std::string cached = file("cache/app", 5000);
    const std::string scanned = client->call(kName, "ScanSystemJunk");
    EXPECT_EQ(decodeSystemScan(scanned), SystemScanReply{.stopped = true}) << scanned;
    const auto results = decodeResults(remove(cached));
    ASSERT_TRUE(results);
    ASSERT_EQ(results->size(), 1u);
    EXPECT_EQ((*results)[0].status, PrivilegedResult::Status::refused);
    EXPECT_EQ((*results)[0].detail, "Not attempted: the helper's time limit for this request passed.");
    EXPECT_EQ(access(cached.c_str(), F_OK), 0);
    EXPECT_NE(log().find("log scan stopped at its time limit with 0 items"), std::string::npos) << log();
}

TEST(HelperIdleRule, ExitsOnlyWhenNothingRunsAndAMinuteHasPassed) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point last(1000s);
    EXPECT_FALSE(helperIsIdle(0, false, last, last + 60s, 60s));
    EXPECT_TRUE(helperIsIdle(0, false, last, last + 60s + 1ms, 60s));
    EXPECT_FALSE(helperIsIdle(1, false, last, last + 600s, 60s));
    EXPECT_FALSE(helperIsIdle(0, true, last, last + 600s, 60s));
}

} // namespace
} // namespace corvand
