// The helper's real polkit and systemd clients against stand-ins on the private bus.

#include <gtest/gtest.h>

#include "FakeBusServices.h"
#include "HelperFixture.h"
#include "protocol/HelperIdentity.h"

namespace corvand {
namespace {

using namespace std::chrono_literals;
using Status = PrivilegedResult::Status;
using testing::FakePolkit;
using testing::FakeSystemd;
using testing::HelperService;
constexpr const char* kName = HelperService::kName;

// Three calls make three questions, in call order: "Version" asks for the read action, the removal
// for the clean action and the quarantine for the startup action. Each question must carry the bus
// name of the test's own client, so an answer belongs to the connection that made the call.
TEST_F(HelperService, PolkitDecidesEveryCallForTheCallersBusName) {
    // The startup action is left out of this list, which is why the quarantine further down comes
    // back refused while the removal goes through.
    FakePolkit polkit(bus->address(), {HelperIdentity::readAction, HelperIdentity::cleanAction});
    ASSERT_TRUE(polkit.ready());
    ASSERT_TRUE(start({"--authoriser", "polkit"}));
    EXPECT_EQ(client->call(kName, "Version"), corvand::HelperIdentity::version);
    const std::string cache = file("cache/gone", 100);
    const auto removed = decodeResults(remove(cache));
    ASSERT_TRUE(removed && removed->size() == 1);
    EXPECT_EQ((*removed)[0].status, Status::removed);
    const std::string unit = file("system/vendor.service", 100);
    const auto quarantined = decodeResult(client->call(kName, "QuarantineLaunchJob", "s", encode(request(unit))));
    ASSERT_TRUE(quarantined);
    EXPECT_EQ(quarantined->status, Status::refused);
    EXPECT_EQ(quarantined->detail, HelperInput::kNotAuthorizedDetail);
    EXPECT_EQ(access(unit.c_str(), F_OK), 0);

    const auto questions = polkit.questions();
    // This has to be an ASSERT: the loop below indexes questions 0 to 2 and would read past the
    // end of a shorter list.
    ASSERT_EQ(questions.size(), 3u);
    const std::string caller = client->uniqueName();
    const std::pair<std::string, uint32_t> expected[] = {
        {HelperIdentity::readAction, 0}, {HelperIdentity::cleanAction, 1}, {HelperIdentity::startupAction, 1}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(questions[i].subjectKind, "system-bus-name");
        EXPECT_EQ(questions[i].subjectName, caller);
        EXPECT_EQ(questions[i].action, expected[i].first);
        EXPECT_EQ(questions[i].flags, expected[i].second) << "user interaction only for changes";
    }
}

// No FakePolkit is made here, so nothing on the private bus answers for polkit. The helper must
// then refuse: "Version" gives an empty string, the removal gives one refused result, and the file
// stays where it was.
TEST_F(HelperService, WithoutPolkitEveryCallIsRefused) {
    ASSERT_TRUE(start({"--authoriser", "polkit"}));
    EXPECT_EQ(client->call(kName, "Version"), "");
    const std::string cache = file("cache/keep", 100);
    const auto refused = decodeResults(remove(cache));
    ASSERT_TRUE(refused && refused->size() == 1);
    EXPECT_EQ((*refused)[0].detail, HelperInput::kNotAuthorizedDetail);
    EXPECT_EQ(access(cache.c_str(), F_OK), 0);
}

// A quarantined service must not come back in the same boot: its socket is stopped before it, both are disabled, and
// systemd reloads once the file is gone. A restore puts the file and both links back and reloads again.
TEST_F(HelperService, QuarantineStopsTheServiceAndItsTriggersAndRestorePutsTheirLinksBack) {
    // SetUp makes "system" but not these two folders, so they must exist before the links are
    // created inside them.
    const std::string wants = root + "/system/multi-user.target.wants", sockets = root + "/system/sockets.target.wants";
    mkdir(wants.c_str(), 0755);
    mkdir(sockets.c_str(), 0755);
    const std::string unit = file("system/vendor.service", 100);
    const std::string serviceLink = wants + "/vendor.service", socketLink = sockets + "/vendor.socket";
    symlink(unit.c_str(), serviceLink.c_str());
    symlink("/usr/lib/systemd/system/vendor.socket", socketLink.c_str());
    FakeSystemd systemd(bus->address(), /*loaded=*/true, /*hang=*/false,
                        {.triggers = {"vendor.socket"},
                         .links = {{"vendor.service", {serviceLink}}, {"vendor.socket", {socketLink}}}});
    ASSERT_TRUE(systemd.ready());
    ASSERT_TRUE(start({"--systemd", "bus"}));

    const auto quarantined = decodeResult(client->call(kName, "QuarantineLaunchJob", "s", encode(request(unit))));
    ASSERT_TRUE(quarantined);
    ASSERT_EQ(quarantined->status, Status::quarantined) << quarantined->detail;
    // The whole list is compared, so an extra, missing or reordered query fails the test as well.
    // Stopping the socket before the service matters because a live socket could start the service
    // again. Each StopUnit is followed by a GetUnit for the same unit, and both units are looked
    // up once more between the disabling and the reload.
    const std::vector<std::string> stopCalls{"GetUnit vendor.service",        "GetUnit vendor.service",
                                             "GetUnit vendor.socket",         "GetUnit vendor.socket",
                                             "StopUnit vendor.socket",        "GetUnit vendor.socket",
                                             "StopUnit vendor.service",       "GetUnit vendor.service",
                                             "DisableUnitFiles vendor.service", "DisableUnitFiles vendor.socket",
                                             "GetUnit vendor.service",        "GetUnit vendor.socket",
                                             "Reload"};
    EXPECT_EQ(systemd.calls(), stopCalls);
    EXPECT_EQ(access(serviceLink.c_str(), F_OK), -1);
    EXPECT_EQ(access(socketLink.c_str(), F_OK), -1);

    // The restore is given nothing but the quarantine location, yet its answer must name the
    // unit's original path.
    const auto restored = decodeResult(client->call(kName, "RestoreLaunchJob", "s", *quarantined->location));
    ASSERT_TRUE(restored);
    // A successful restore also carries the status `removed`; the detail "Restored" is what tells
    // it from a removal.
    EXPECT_EQ(*restored, (PrivilegedResult{.path = unit, .status = Status::removed, .detail = "Restored"}));
    EXPECT_EQ(access(unit.c_str(), F_OK), 0);
    // readlink adds no terminator, so the buffer starts zeroed and its last byte is held back.
    char target[4096] = {};
    ASSERT_GT(readlink(serviceLink.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), unit);
    // The second target may be shorter than the first, whose tail would otherwise stay in the
    // string.
    std::fill(std::begin(target), std::end(target), '\0');
    ASSERT_GT(readlink(socketLink.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), "/usr/lib/systemd/system/vendor.socket");
    EXPECT_EQ(systemd.calls().back(), "Reload");
    // The quarantine made 13 calls, so 14 here means that the restore added its Reload and nothing
    // else.
    EXPECT_EQ(systemd.calls().size(), stopCalls.size() + 1);
}

// With a limit of 300 ms, a systemd that hangs must end as a failed result rather than a call
// without an answer. The detail says the job may already have stopped, because a timeout leaves
// the outcome of the request unknown.
TEST_F(HelperService, AHungSystemdFailsTheQuarantineAndFreesTheGate) {
    FakeSystemd systemd(bus->address(), /*loaded=*/true, /*hang=*/true);
    ASSERT_TRUE(systemd.ready());
    ASSERT_TRUE(start({"--systemd", "bus", "--systemd-limit-ms", "300"}));
    const std::string unit = file("system/vendor.service", 100);
    const auto quarantined = decodeResult(client->call(kName, "QuarantineLaunchJob", "s", encode(request(unit))));
    ASSERT_TRUE(quarantined);
    EXPECT_EQ(quarantined->status, Status::failed);
    EXPECT_EQ(quarantined->detail, "Quarantine did not complete; the job may already have stopped. Connection timed out");
    EXPECT_EQ(access(unit.c_str(), F_OK), 0);
    // This second change shows that the gate was released: if the failed quarantine still held it,
    // the removal would be refused as busy and not carried out.
    const std::string cache = file("cache/gone", 100);
    const auto removed = decodeResults(remove(cache));
    ASSERT_TRUE(removed && removed->size() == 1);
    EXPECT_EQ((*removed)[0].status, Status::removed);
}

} // namespace
} // namespace corvand
