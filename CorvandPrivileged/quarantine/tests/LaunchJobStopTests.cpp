/*
 * Runs SystemJunk::stopJob on files made by a CatalogFixture and a FakeSystemd that answers with
 * scripted states, triggers and links and records the calls made to it. Tests compare the error
 * text, where "" means success, and the recorded calls in exact order, since the order of stopping
 * and disabling is part of the contract. The remaining checks cover the unit name rules, the
 * record that stopJob returns and the text form of the link list. Script the fake before calling
 * stopJob, and read its calls afterwards.
 */
#include <gtest/gtest.h>

#include <map>

#include "CatalogFixture.h"
#include "FakeSystemd.h"

namespace corvand {
namespace {

using testing::CatalogFixture;
using testing::FakeSystemd;
using State = SystemdControl::UnitState;

// The error text of stopJob, or "" when it returned.
std::string stopOutcome(const std::string& path, FakeSystemd& systemd) {
    // Turning a throw into text lets one comparison cover success and failure. An errno failure is
    // expected to come back as the bare category message, without any prefix.
    try {
        SystemJunk::stopJob(path, systemd);
        return "";
    } catch (const std::exception& error) {
        return describeError(error);
    }
}

// The refusal must come before the first query, so even a harmless state call would fail this
// test.
TEST(LaunchJobStop, AutostartEntriesAreNeverHandedToSystemd) {
    CatalogFixture f;
    FakeSystemd systemd;
    EXPECT_EQ(stopOutcome(f.file("autostart/app.desktop", 10), systemd),
              "All-user autostart entries need session-specific removal. This item was kept; disable it in Startup "
              "Applications or use its vendor’s uninstaller.");
    EXPECT_TRUE(systemd.calls.empty());
}

TEST(LaunchJobStop, UnitNames) {
    // 1 + 246 + 8 characters make 255, the longest name accepted here; the extra "a" in the check
    // below makes 256, which is refused.
    const std::string good255 = "a" + std::string(246, 'b') + ".service";
    ASSERT_EQ(good255.size(), 255u);
    EXPECT_TRUE(isSafeUnitName(good255));
    EXPECT_FALSE(isSafeUnitName("a" + good255));
    for (const char* name : {"-x.service", ".x.service", "_x.service", "a b.service", "a@.service", "a\\x2d.service", ""})
        EXPECT_FALSE(isSafeUnitName(name)) << name;
    // Links and their folders may carry template instances and systemd's escapes, never a path or a hidden name.
    for (const char* name : {"getty@tty1.service.wants", "getty@tty1.service", "a\\x2db.mount", "dev-sda1:x.swap"})
        EXPECT_TRUE(isUnitLinkName(name)) << name;
    for (const char* name : {"", "..", ".wants", "-x.service", "a/b.service", "a b.service", "a\nb"})
        EXPECT_FALSE(isUnitLinkName(name)) << name;
    CatalogFixture f;
    FakeSystemd systemd;
    EXPECT_EQ(stopOutcome(f.file("system/-x.service", 10), systemd), "The startup item has no safe service name.");
    EXPECT_TRUE(systemd.calls.empty());
}

// The triggers (a socket, a timer) are stopped before the service, so neither can start it again meanwhile, and are
// disabled with it.
TEST(LaunchJobStop, Sequences) {
    constexpr const char* kNotConfirmed = "systemd did not confirm that the startup item stopped. Its file was preserved.";
    struct Case {
        const char* name;
        std::vector<State> states;
        std::vector<std::string> triggers;
        std::map<std::string, State> triggerStates;
        int failWith;
        std::string outcome;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"not loaded", {State::notLoaded}, {}, {}, 0, "", {"state a.service", "disable a.service", "state a.service"}},
        {"loaded and stopped", {State::active, State::inactive}, {}, {}, 0, "",
         {"state a.service", "triggers a.service", "stop a.service", "disable a.service", "state a.service"}},
        {"still running", {State::active}, {}, {}, 0, kNotConfirmed,
         {"state a.service", "triggers a.service", "stop a.service", "disable a.service", "state a.service"}},
        {"triggered by a socket and a timer",
         {State::active, State::inactive},
         {"a.socket", "a.timer"},
         {{"a.socket", State::active}, {"a.timer", State::notLoaded}},
         0,
         "",
         {"state a.service", "triggers a.service", "state a.socket", "stop a.socket", "state a.timer", "stop a.service",
          "disable a.service", "disable a.socket", "disable a.timer", "state a.service", "state a.socket",
          "state a.timer"}},
        {"an unsafe trigger name", {State::active}, {"a@b.socket"}, {}, 0,
         "A unit that starts this startup item has no safe name. Nothing was changed.",
         {"state a.service", "triggers a.service"}},
        {"systemd hangs", {State::active}, {}, {}, ETIMEDOUT, std::generic_category().message(ETIMEDOUT),
         {"state a.service"}},
    };
    // Each case gets a fresh fixture and fake, so neither files nor recorded calls carry over from
    // the case before.
    for (const auto& c : cases) {
        CatalogFixture f;
        FakeSystemd systemd;
        systemd.states = c.states;
        systemd.triggers = c.triggers;
        systemd.otherStates = c.triggerStates;
        systemd.failWith = c.failWith;
        EXPECT_EQ(stopOutcome(f.file("system/a.service", 10), systemd), c.outcome) << c.name;
        EXPECT_EQ(systemd.calls, c.calls) << c.name;
    }
}

// The links disabling removed come back with the file each pointed to: the service's own path, a trigger's file.
TEST(LaunchJobStop, RecordsTheTriggersAndTheRemovedLinks) {
    CatalogFixture f;
    const std::string unit = f.file("system/a.service", 10);
    FakeSystemd systemd;
    systemd.states = {State::active, State::inactive};
    systemd.triggers = {"a.socket"};
    // Links are scripted per unit, and the record must list the service's before the trigger's,
    // the same order in which the units are disabled.
    systemd.links = {{"a.service", {"/etc/systemd/system/multi-user.target.wants/a.service"}},
                     {"a.socket", {"/etc/systemd/system/sockets.target.wants/a.socket"}}};
    const StopRecord record = SystemJunk::stopJob(unit, systemd);
    EXPECT_EQ(record.triggers, std::vector<std::string>{"a.socket"});
    EXPECT_EQ(record.links,
              (std::vector<UnitLink>{{"/etc/systemd/system/multi-user.target.wants/a.service", unit},
                                     {"/etc/systemd/system/sockets.target.wants/a.socket",
                                      "/usr/lib/systemd/system/a.socket"}}));
}

// The text holds one link per line: absolute path, tab, target, newline. Only the target may be
// relative.
TEST(LaunchJobStop, LinkListsReadBackAndRefuseAnythingElse) {
    const std::vector<UnitLink> links{{"/etc/systemd/system/x.wants/a.service", "/etc/systemd/system/a.service"},
                                      {"/etc/systemd/system/alias.service", "/etc/systemd/system/a.service"},
                                      {"/etc/systemd/system/other.service", "a.service"}}; // a relative target
    EXPECT_EQ(parseUnitLinks(formatUnitLinks(links)), links);
    // Empty text is a valid list without links, which callers can tell apart from a refused one.
    EXPECT_EQ(parseUnitLinks(""), std::vector<UnitLink>{});
    // In order: no final newline, no tab, a relative link path, an empty target, a third field, a
    // control character, an empty path, and a path of 4097 characters.
    for (const std::string& bad : std::vector<std::string>{"/a\t/b", "/a/b\n", "a\t/b\n", "/a\t\n", "/a\t/b\t/c\n", "/a\x01\t/b\n",
                                  "\t/b\n", "/" + std::string(4096, 'a') + "\t/b\n"})
        EXPECT_FALSE(parseUnitLinks(bad)) << bad;
    // Each of the 257 lines is well formed, so the count alone causes the refusal, and the whole
    // list is refused rather than cut short.
    std::string many;
    for (int i = 0; i < 257; ++i) many += "/a\t/b\n";
    EXPECT_FALSE(parseUnitLinks(many));
}

// The limit is 1 MiB inclusive: 1,048,576 bytes pass and one more fails with EPERM before systemd
// is asked anything. Both stops share one fake, so the check for no calls has to stay between
// them.
TEST(LaunchJobStop, OversizedUnitFileFailsTheBoundedRead) {
    CatalogFixture f;
    FakeSystemd systemd;
    EXPECT_EQ(stopOutcome(f.file("system/a.service", 1'048'577), systemd), std::generic_category().message(EPERM));
    EXPECT_TRUE(systemd.calls.empty());
    EXPECT_EQ(stopOutcome(f.file("system/b.service", 1'048'576), systemd), "");
}

} // namespace
} // namespace corvand
