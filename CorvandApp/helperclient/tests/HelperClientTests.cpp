// The helper client against a fake helper on a private bus: the checks before anything is sent, the one body, the
// one time-out over the probe and the request, and the first event winning.

#include <gtest/gtest.h>

#include <optional>

#include "FakeHelperBus.h"
#include "helperclient/HelperClient.h"
#include "testing/EventLoop.h"

namespace vellumin {
namespace {

using namespace std::chrono_literals;
using testing::FakeHelperBus;

class HelperClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!bus.ready())
            GTEST_SKIP() << "no dbus-daemon to run a private bus";
    }
    // Runs one call to completion and returns how it ended; counts how often `done` ran.
    HelperAnswer run(std::chrono::milliseconds timeout, HelperRequest request, HelperEndpoint endpoint = {}) {
        if (endpoint.connectionName.isEmpty())
            endpoint = bus.endpoint();
        std::optional<HelperAnswer> answer;
        callHelper(endpoint, timeout, std::move(request), &context, [&](HelperAnswer a) {
            ++finishes;
            answer = std::move(a);
        });
        EXPECT_TRUE(testing::waitUntil([&] { return answer.has_value(); }));
        return answer.value_or(HelperAnswer{});
    }
    FakeHelperBus bus;
    QObject context;
    int finishes = 0;
};

const HelperRequest scan{QStringLiteral("ScanSystemJunk"), {}};

// The application waits for an operation as long as the helper may take over it: a password typed at polkit's prompt
// and then the whole work of the call. A shorter wait would mark a removal "unknown" that the helper then completes.
TEST(HelperClientTimeOuts, AnOperationOutwaitsThePromptAndTheWork) {
    EXPECT_GT(helperOperationTimeout, corvand::HelperLimits::authorisation + corvand::HelperLimits::work);
}

TEST_F(HelperClientTest, ProbesTheVersionThenSendsTheOneRequestAndReturnsItsReply) {
    ASSERT_TRUE(bus.serveHelper());
    bus.helper.reply = QStringLiteral(R"([{"path":"/var/cache/x"}])");
    const HelperAnswer answer = run(2s, {QStringLiteral("RemoveSystemJunk"), {QStringLiteral("[1]")}});
    EXPECT_TRUE(answer.ok) << answer.error;
    EXPECT_EQ(answer.reply, R"([{"path":"/var/cache/x"}])");
    EXPECT_EQ(bus.helper.calls, (std::vector<QString>{"Version", "RemoveSystemJunk [1]"}));
    EXPECT_EQ(finishes, 1);
}

// An older helper answers another version (a helper of the last version cannot list snapshots nor say that a scan
// stopped); a helper whose polkit refused the caller (an inactive or remote session) answers an empty one. Either way
// nothing but the probe is sent, and each says what happened.
TEST_F(HelperClientTest, AProbeThatDoesNotMatchGetsNothingElse) {
    const std::pair<QString, const char*> cases[] = {{QStringLiteral("1"), HelperTexts::needsUpdate},
                                                     {QStringLiteral("2"), HelperTexts::needsUpdate},
                                                     {QString(), HelperTexts::notAllowed}};
    ASSERT_TRUE(bus.serveHelper());
    for (const auto& [version, text] : cases) {
        bus.helper.version = version;
        bus.helper.calls.clear();
        const HelperAnswer answer = run(2s, scan);
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.error, text) << version.toStdString();
        EXPECT_EQ(bus.helper.calls, (std::vector<QString>{"Version"}));
    }
}

TEST_F(HelperClientTest, AnOwnerOfAnotherUidIsNeverSentAnything) {
    ASSERT_TRUE(bus.serveHelper());
    HelperEndpoint endpoint = bus.endpoint();
    endpoint.ownerUid += 1; // the fake runs as the test's uid, so this is "not root" in production terms
    const HelperAnswer answer = run(2s, scan, endpoint);
    EXPECT_EQ(answer.error, HelperTexts::unavailable);
    EXPECT_TRUE(bus.helper.calls.empty());
}

TEST_F(HelperClientTest, AMissingHelperReportsTheBusErrorUnchanged) {
    const HelperAnswer answer = run(2s, scan);
    EXPECT_FALSE(answer.ok);
    EXPECT_NE(answer.error.find("com.ferolt.corvand.helper"), std::string::npos) << answer.error;
    EXPECT_EQ(finishes, 1);
}

TEST_F(HelperClientTest, ARefusalReportsTheHelpersErrorText) {
    ASSERT_TRUE(bus.serveHelper());
    bus.helper.errorName = QStringLiteral("org.freedesktop.DBus.Error.AccessDenied");
    const HelperAnswer answer = run(2s, scan);
    EXPECT_EQ(answer.error, "Request refused by the fake.");
}

// The time-out counts from the start, so it covers a slow probe and the request together; what comes later is dropped.
struct Silence {
    const char* name;
    bool versionSilent, requestSilent;
    std::optional<std::chrono::milliseconds> delay;
    size_t callsSeen;
};

class HelperClientSilence : public HelperClientTest, public ::testing::WithParamInterface<Silence> {};

TEST_P(HelperClientSilence, EndsOnceWithNoResponseAndIgnoresLateReplies) {
    const Silence& c = GetParam();
    ASSERT_TRUE(bus.serveHelper());
    bus.helper.versionSilent = c.versionSilent;
    bus.helper.silent = c.requestSilent;
    bus.helper.delay = c.delay;
    const HelperAnswer answer = run(300ms, scan);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.error, HelperTexts::noResponse);
    // Let a late reply arrive: it must not finish the call a second time.
    testing::spin(700ms);
    EXPECT_EQ(finishes, 1);
    EXPECT_EQ(bus.helper.calls.size(), c.callsSeen);
}

INSTANTIATE_TEST_SUITE_P(Cases, HelperClientSilence,
                         ::testing::Values(Silence{"probeNeverAnswered", true, false, std::nullopt, 1},
                                           Silence{"requestNeverAnswered", false, true, std::nullopt, 2},
                                           Silence{"requestAnsweredLate", false, false, 600ms, 2}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(HelperClientTest, AReplyInsideTheTimeOutWins) {
    ASSERT_TRUE(bus.serveHelper());
    bus.helper.delay = 100ms;
    bus.helper.reply = QStringLiteral("[]");
    const HelperAnswer answer = run(2s, scan);
    EXPECT_TRUE(answer.ok) << answer.error;
    testing::spin(300ms);
    EXPECT_EQ(finishes, 1);
}

TEST_F(HelperClientTest, ACallWhoseContextIsGoneNeverAnswers) {
    ASSERT_TRUE(bus.serveHelper());
    bus.helper.delay = 100ms;
    int answers = 0;
    {
        QObject shortLived;
        callHelper(bus.endpoint(), 300ms, scan, &shortLived, [&](HelperAnswer) { ++answers; });
    }
    testing::spin(500ms);
    EXPECT_EQ(answers, 0);
}

} // namespace
} // namespace vellumin
