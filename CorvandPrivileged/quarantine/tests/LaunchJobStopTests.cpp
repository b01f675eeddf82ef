#include <gtest/gtest.h>

#include "CatalogFixture.h"
#include "FakeSystemd.h"

namespace corvand {
namespace {

using testing::CatalogFixture;
using testing::FakeSystemd;
using State = SystemdControl::UnitState;

// The error text of stopJob, or "" when it returned.
std::string stopOutcome(const std::string& path, FakeSystemd& systemd) {
    try {
        SystemJunk::stopJob(path, systemd);
        return "";
    } catch (const std::exception& error) {
        return describeError(error);
    }
}

TEST(LaunchJobStop, AutostartEntriesAreNeverHandedToSystemd) {
    CatalogFixture f;
    FakeSystemd systemd;
    EXPECT_EQ(stopOutcome(f.file("autostart/app.desktop", 10), systemd),
              "All-user autostart entries need session-specific removal. This item was kept; disable it in Startup "
              "Applications or use its vendor’s uninstaller.");
    EXPECT_TRUE(systemd.calls.empty());
}

TEST(LaunchJobStop, UnitNames) {
    const std::string good255 = "a" + std::string(246, 'b') + ".service";
    ASSERT_EQ(good255.size(), 255u);
    EXPECT_TRUE(isSafeUnitName(good255));
    EXPECT_FALSE(isSafeUnitName("a" + good255));
    for (const char* name : {"-x.service", ".x.service", "_x.service", "a b.service", "a@.service", "a\\x2d.service", ""})
        EXPECT_FALSE(isSafeUnitName(name)) << name;
    CatalogFixture f;
    FakeSystemd systemd;
    EXPECT_EQ(stopOutcome(f.file("system/-x.service", 10), systemd), "The startup item has no safe service name.");
    EXPECT_TRUE(systemd.calls.empty());
}

TEST(LaunchJobStop, Sequences) {
    struct Case {
        const char* name;
        std::vector<State> states;
        int failWith;
        std::string outcome;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"not loaded", {State::notLoaded}, 0, "", {"state a.service", "disable a.service", "state a.service"}},
        {"loaded and stopped", {State::active, State::inactive}, 0, "",
         {"state a.service", "stop a.service", "disable a.service", "state a.service"}},
        {"still running", {State::active}, 0,
         "systemd did not confirm that the startup item stopped. Its file was preserved.",
         {"state a.service", "stop a.service", "disable a.service", "state a.service"}},
        {"systemd hangs", {State::active}, ETIMEDOUT, std::generic_category().message(ETIMEDOUT), {"state a.service"}},
    };
    for (const auto& c : cases) {
        CatalogFixture f;
        FakeSystemd systemd;
        systemd.states = c.states;
        systemd.failWith = c.failWith;
        EXPECT_EQ(stopOutcome(f.file("system/a.service", 10), systemd), c.outcome) << c.name;
        EXPECT_EQ(systemd.calls, c.calls) << c.name;
    }
}

TEST(LaunchJobStop, OversizedUnitFileFailsTheBoundedRead) {
    CatalogFixture f;
    FakeSystemd systemd;
    EXPECT_EQ(stopOutcome(f.file("system/a.service", 1'048'577), systemd), std::generic_category().message(EPERM));
    EXPECT_TRUE(systemd.calls.empty());
    EXPECT_EQ(stopOutcome(f.file("system/b.service", 1'048'576), systemd), "");
}

} // namespace
} // namespace corvand
