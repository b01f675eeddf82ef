// The snapshot listing through a fake helper on a private bus: only a list of snapshot names is believed.

#include <gtest/gtest.h>

#include <optional>

#include "FakeHelperBus.h"
#include "helperclient/HelperSnapshotList.h"
#include "testing/EventLoop.h"

namespace vellumin {
namespace {

using namespace std::chrono_literals;
using Names = std::optional<std::vector<std::string>>;
using testing::FakeHelperBus;

class HelperSnapshotListTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!bus.ready())
            GTEST_SKIP() << "no dbus-daemon to run a private bus";
        ASSERT_TRUE(bus.serveHelper());
    }
    // Spins the event loop until the callback has run. The outer optional means "no answer yet",
    // the inner one "no list"; a wait that runs out records a failure and also returns nullopt.
    Names list(std::chrono::milliseconds timeout = 30s) {
        std::optional<Names> names;
        listLocalSnapshotsWithHelper(bus.endpoint(), &context, [&](Names n) { names = std::move(n); }, timeout);
        EXPECT_TRUE(testing::waitUntil([&] { return names.has_value(); }));
        return names.value_or(Names{});
    }
    FakeHelperBus bus;
    QObject context;
};

// An empty list is an answer and differs from nullopt. One bad entry costs the whole reply: the
// valid name beside "No permissions." is not kept.
TEST_F(HelperSnapshotListTest, TheHelpersNamesAreTheList) {
    const struct {
        const char* reply;
        Names names;
    } cases[] = {
        {R"(["2026-12-01-080005","2026-12-02-091011"])",
         std::vector<std::string>{"2026-12-01-080005", "2026-12-02-091011"}},
        {"[]", std::vector<std::string>{}},
        {R"(["2026-12-01-080005","No permissions."])", std::nullopt},
        {"number,date\n3,2026-12-01 08:00:05\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        // The same fake helper serves the whole table, so without this the exact comparison below
        // would also see earlier cases' calls.
        bus.helper.calls.clear();
        bus.helper.replies[QStringLiteral("ListLocalSnapshots")] = QString::fromUtf8(c.reply);
        EXPECT_EQ(list(), c.names) << c.reply;
        EXPECT_EQ(bus.helper.calls, (std::vector<QString>{"Version", "ListLocalSnapshots"})) << c.reply;
    }
}

TEST_F(HelperSnapshotListTest, AFailedOrSilentCallListsNothing) {
    bus.helper.errorName = QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod");
    EXPECT_EQ(list(), std::nullopt);
    // Cleared so that the second half meets silence and not the error again.
    bus.helper.errorName.clear();
    bus.helper.silent = true;
    // The short limit makes the silent call end without the default 30 s.
    EXPECT_EQ(list(300ms), std::nullopt);
}

} // namespace
} // namespace vellumin
