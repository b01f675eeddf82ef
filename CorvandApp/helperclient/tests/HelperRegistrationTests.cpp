// Registration against a fake systemd manager on a private bus: the calls in their order, the status read back, and
// a refusal reported with systemd's own text.

#include <gtest/gtest.h>

#include <optional>

#include "FakeHelperBus.h"
#include "helperclient/HelperRegistration.h"
#include "testing/EventLoop.h"

namespace vellumin {
namespace {

using testing::FakeHelperBus;

// Gives each test its own bus with the fake manager already served, and turns the asynchronous
// calls into ones that return a value by running the event loop until the callback has come. The
// manager starts with no units, so a test sets the unit's state before it acts.
class HelperRegistrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!bus.ready())
            GTEST_SKIP() << "no dbus-daemon to run a private bus";
        ASSERT_TRUE(bus.serveSystemd());
    }
    HelperStatus status() {
        std::optional<HelperStatus> read;
        readHelperStatus(bus.endpoint(), &context, [&](HelperStatus s) { read = s; });
        EXPECT_TRUE(testing::waitUntil([&] { return read.has_value(); }));
        return read.value_or(HelperStatus::notFound);
    }
    // Takes either registerHelper or unregisterHelper, which share one signature.
    std::optional<std::string> changeWith(decltype(&registerHelper) operation) {
        // The outer optional says whether the callback ran, the inner one holds its error. With a
        // single optional, success and a callback that never came would look the same.
        std::optional<std::optional<std::string>> result;
        operation(bus.endpoint(), &context, [&](std::optional<std::string> e) { result = std::move(e); });
        EXPECT_TRUE(testing::waitUntil([&] { return result.has_value(); }));
        // The fallback is a text, not none, so a missing answer cannot pass for success in a test
        // that expects std::nullopt.
        return result.value_or("no answer");
    }
    FakeHelperBus bus;
    QObject context;
    const QString unit = helperUnitName();
};

TEST(HelperStatusFromState, OnlyEnabledStatesCountAsRegistered) {
    const std::pair<const char*, HelperStatus> cases[] = {
        {"enabled", HelperStatus::enabled},        {"enabled-runtime", HelperStatus::enabled},
        {"disabled", HelperStatus::notRegistered}, {"masked", HelperStatus::notRegistered},
        {"static", HelperStatus::notRegistered},   {"linked", HelperStatus::notRegistered},
        {"", HelperStatus::notRegistered},
    };
    for (const auto& [state, expected] : cases)
        EXPECT_EQ(helperStatusFromUnitFileState(QString::fromLatin1(state)), expected) << state;
}

// No state was set, so the fake answers with a file-not-found error, which has to read as notFound
// rather than notRegistered.
TEST_F(HelperRegistrationTest, AMissingUnitFileIsNotFound) {
    EXPECT_EQ(status(), HelperStatus::notFound);
}

// The unit goes from masked to disabled to enabled in the fake. The list of calls also holds the
// two status reads, one before and one after the change, so their place in it proves the order.
TEST_F(HelperRegistrationTest, RegisteringUnmasksEnablesAndReloadsThenReadsEnabled) {
    bus.manager.states[unit] = "masked";
    EXPECT_EQ(status(), HelperStatus::notRegistered);
    EXPECT_EQ(changeWith(&registerHelper), std::nullopt);
    EXPECT_EQ(status(), HelperStatus::enabled);
    // The first false asks systemd for a lasting change rather than one until the next boot; the
    // second, where there is one, tells it not to replace conflicting links.
    EXPECT_EQ(bus.manager.calls,
              (std::vector<QString>{"GetUnitFileState " + unit, "UnmaskUnitFiles " + unit + " false",
                                    "EnableUnitFiles " + unit + " false false", "Reload", "GetUnitFileState " + unit}));
}

TEST_F(HelperRegistrationTest, RemovingDisablesMasksAndReloads) {
    bus.manager.states[unit] = "enabled";
    EXPECT_EQ(changeWith(&unregisterHelper), std::nullopt);
    // The state is read straight from the fake, so no GetUnitFileState shows up in the calls
    // compared next.
    EXPECT_EQ(bus.manager.states[unit], "masked");
    EXPECT_EQ(bus.manager.calls, (std::vector<QString>{"DisableUnitFiles " + unit + " false",
                                                       "MaskUnitFiles " + unit + " false false", "Reload"}));
}

// The refused disable must be the only call: going on to mask or reload would add entries to the
// list. The status is read after that comparison, so its own call does not disturb it.
TEST_F(HelperRegistrationTest, ARefusalStopsAtTheFirstCallWithSystemdsText) {
    bus.manager.states[unit] = "enabled";
    bus.manager.refuse = true;
    EXPECT_EQ(changeWith(&unregisterHelper), "Access denied");
    EXPECT_EQ(bus.manager.calls, (std::vector<QString>{"DisableUnitFiles " + unit + " false"}));
    EXPECT_EQ(status(), HelperStatus::enabled);
}

// Without a bus (a machine with no system bus) every call still ends: not found, and a change fails.
TEST(HelperRegistrationWithoutBus, EveryCallEndsWhenTheConnectionIsNotUp) {
    QObject context;
    // QtDBus has no connection under this name, so looking it up gives one that is not connected.
    const HelperEndpoint nowhere{QStringLiteral("vellumin-no-such-connection"), 0};
    std::optional<HelperStatus> read;
    readHelperStatus(nowhere, &context, [&](HelperStatus s) { read = s; });
    // ASSERT ends the test here if no answer came, because the next line dereferences the
    // optional.
    ASSERT_TRUE(testing::waitUntil([&] { return read.has_value(); }));
    EXPECT_EQ(*read, HelperStatus::notFound);
    for (auto operation : {&registerHelper, &unregisterHelper}) {
        std::optional<std::optional<std::string>> result;
        operation(nowhere, &context, [&](std::optional<std::string> e) { result = std::move(e); });
        ASSERT_TRUE(testing::waitUntil([&] { return result.has_value(); }));
        EXPECT_EQ(*result, "There is no connection to the system bus.");
    }
}

} // namespace
} // namespace vellumin
