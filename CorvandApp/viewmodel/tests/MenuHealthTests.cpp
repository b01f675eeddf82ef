// The tray panel's verdict and suggestion: each rule list as a table of situations, and the store's members over
// its own published state with an injected clock.

#include <gtest/gtest.h>

#include "viewmodel/MenuHealth.h"
#include "viewmodel/tests/StoreFixture.h"

using namespace vellumin;
using namespace vellumin::testing;
using corvand::MemoryPressure;

namespace {

// A fixed present, in seconds. Every age in these tests is subtracted from it, so the results do
// not depend on the real clock.
constexpr double kNow = 2'000'000'000;
constexpr double kDay = 86'400;

// A situation: defaults are a healthy computer (both readings, CPU 20 %, pressure Fine, half the disk free, a complete
// check an hour old, a cleanup a day ago).
struct Situation {
    // These say whether a reading exists at all. `cpuLoad` is passed on even when `cpu` is false,
    // which lets a case offer a figure that must be ignored.
    bool cpu = true, memory = true;
    double cpuLoad = 20;
    MemoryPressure pressure = MemoryPressure::normal;
    VolumeInfo disk{"/", "Computer", 100, 50, 50}; // the startup volume
    // When false, no report is built and the four fields below have no effect.
    bool report = true;
    int matches = 0;
    double reportAge = 3'600;
    bool cancelled = false;
    int64_t checked = 10;
    // Seconds since the last cleanup; empty means there has never been one.
    std::optional<double> cleanupAge = kDay;
};

// Both answers come from the same facts, so each table reads the half it is about.
struct Evaluated {
    MenuHealth health;
    MenuRecommendation recommendation;
};

// Turns a situation into the facts the two rule lists take. Ages become points in time: a report
// age of 3,600 gives the date 1,999,996,400. No store is involved, so a case depends on nothing
// but its own values.
Evaluated evaluate(const Situation& s) {
    corvand::MonitorSample m;
    m.cpuAvailable = s.cpu, m.memoryAvailable = s.memory, m.cpu = s.cpuLoad;
    std::optional<corvand::GuardReport> report;
    if (s.report) {
        report.emplace();
        report->date = kNow - s.reportAge;
        report->checked = s.checked;
        report->cancelled = s.cancelled;
        // Paths and rule names are made up; the expected texts below speak only of whether there
        // are matches and how many.
        for (int i = 0; i < s.matches; ++i)
            report->matches.push_back({"/opt/x" + std::to_string(i), {"rule"}, {}, 1});
    }
    std::optional<double> lastCleanup;
    if (s.cleanupAge)
        lastCleanup = kNow - *s.cleanupAge;
    const HealthFacts facts{m, s.pressure, s.disk, report, lastCleanup, kNow};
    return {menuHealthOf(facts), menuRecommendationOf(facts)};
}

// Starts from the healthy defaults, so a case spells out only what differs and any other verdict
// than the healthy one comes from that change.
Situation with(std::function<void(Situation&)> change) {
    Situation s;
    change(s);
    return s;
}

} // namespace

// Where several rules apply to a situation, the expected text shows which one comes first. Limits
// are tried on both sides, so that moving one or swapping < and <= fails a case.
TEST(MenuHealth, TheFirstRuleThatAppliesGivesTheVerdict) {
    using L = MenuHealthLevel;
    // The name is printed with a failed expectation, as the loop gives no other hint of which row
    // it was.
    struct Case {
        const char* name;
        Situation situation;
        L level;
        std::string detail;
    };
    const Case cases[] = {
        {"healthy", {}, L::good, "Your computer has room to breathe."},
        {"guard matches win over critical pressure", with([](Situation& s) {
             s.matches = 2;
             s.pressure = MemoryPressure::critical;
         }),
         L::needsAttention, "Your last Guard check has matches to review."},
        {"9 of 100 available", with([](Situation& s) {
             // 9 of 100 is 9 %, below the limit of 10 %. The case of 10 of 100 further down sits
             // exactly on the limit and still counts as enough.
             s.disk = VolumeInfo{"/", "C", 100, 9, 9};
         }),
         L::needsAttention, "Your startup disk is running low on space."},
        {"root's reserve is no room for the user", with([](Situation& s) {
             // The 1000 are 500 used, 10 available and 490 reserved. Counting the reserve as room
             // would give 50 % and a good verdict; the 10 alone are far below the limit.
             s.disk = VolumeInfo{"/", "C", 1000, 10, 500, 490}; // df: 500 used, 10 available, 98 %
         }),
         L::needsAttention, "Your startup disk is running low on space."},
        {"10 of 100 is not low", with([](Situation& s) {
             s.disk = VolumeInfo{"/", "C", 100, 10, 10};
         }),
         L::good, "Your computer has room to breathe."},
        {"a disk without capacity is not low", with([](Situation& s) {
             // No share can be worked out from a capacity of 0, so such a disk must not raise the
             // warning.
             s.disk = VolumeInfo{"/", "C", 0, 0, 0};
         }),
         L::good, "Your computer has room to breathe."},
        {"critical pressure", with([](Situation& s) { s.pressure = MemoryPressure::critical; }), L::needsAttention,
         "Memory pressure is high right now."},
        {"no readings yet", with([](Situation& s) {
             // With both readings missing the verdict is "checking"; with just one missing, as in
             // the next case, it is "fair".
             s.cpu = s.memory = false;
             s.pressure = MemoryPressure::unknown;
         }),
         L::checking, "Reading your computer’s current activity…"},
        {"memory missing, CPU at 99", with([](Situation& s) {
             // A load of 99 would also meet the rule for a busy computer, so this case fixes that
             // the missing reading is reported first.
             s.memory = false;
             s.cpuLoad = 99;
         }),
         L::fair, "Some system readings are unavailable right now."},
        {"pressure unknown", with([](Situation& s) { s.pressure = MemoryPressure::unknown; }), L::fair,
         "Some system readings are unavailable right now."},
        {"CPU at exactly 90", with([](Situation& s) { s.cpuLoad = 90; }), L::good,
         "Your computer has room to breathe."},
        {"CPU at 90.1", with([](Situation& s) { s.cpuLoad = 90.1; }), L::fair,
         "Your computer is working hard right now."},
        {"elevated pressure", with([](Situation& s) { s.pressure = MemoryPressure::warning; }), L::fair,
         "Your computer is working hard right now."},
        {"never cleaned", with([](Situation& s) { s.cleanupAge.reset(); }), L::fair,
         "Ready for your first cleanup with Vellumin."},
        {"cleaned exactly 30 days ago", with([](Situation& s) { s.cleanupAge = 30 * kDay; }), L::good,
         "Your computer has room to breathe."},
        {"cleaned 30 days and a second ago", with([](Situation& s) { s.cleanupAge = 30 * kDay + 1; }), L::fair,
         "It has been a while since the last cleanup."},
    };
    for (const Case& c : cases) {
        const MenuHealth health = evaluate(c.situation).health;
        EXPECT_EQ(health.level, c.level) << c.name;
        EXPECT_EQ(health.detail, c.detail) << c.name;
    }
    EXPECT_EQ(title(L::needsAttention), "Needs attention");
    EXPECT_EQ(title(L::checking), "Checking");
}

// Unlike the verdict, a suggestion also depends on how old and how complete the last check is. The
// same situations are built through evaluate(), and the whole recommendation is compared, its
// texts, icon and workspace included.
TEST(MenuHealth, TheFirstRuleThatAppliesGivesTheSuggestion) {
    // Ends in a space because each text about a check appends its own second sentence.
    const std::string checkIntro = "Guard runs the signature rules over app executables, startup items and downloads. ";
    struct Case {
        const char* name;
        Situation situation;
        MenuRecommendation expected;
    };
    const MenuRecommendation busy{"See what’s keeping your computer busy.",
                                  "Open the live monitor to see which processes are using CPU and memory.",
                                  "See processes", "waveform.path.ecg", Workspace::monitor};
    const MenuRecommendation freshCheck{"Time for a signature check.",
                                        checkIntro + "Run a fresh check to review the latest results.", "Check now",
                                        "checkmark.shield", Workspace::guardCheck};
    // What is suggested when no other rule applies, which makes it the expected answer for the
    // healthy defaults and for values lying just inside a limit.
    const MenuRecommendation snapshots{"Remember how it looks today.",
                                       "Save a snapshot of your scan and come back later to see exactly what changed.",
                                       "Snapshots", "camera", Workspace::snapshots};
    // A check may be 7 days old, 604,800 seconds, and one second more asks for a new one. A check
    // that was cancelled or looked at nothing counts as no fresh check, however recent it is.
    const Case cases[] = {
        {"healthy", {}, snapshots},
        {"matches",
         with([](Situation& s) {
             // The disk is at 1 % as well, so this row also shows that matches come before low
             // space.
             s.matches = 3;
             s.disk = VolumeInfo{"/", "C", 100, 1, 1};
         }),
         {"Review your signature matches.",
          "Guard found 3 files matching the signature rules. Review the paths and signatures before taking action.",
          "Review", "checkmark.shield", Workspace::guardCheck}},
        {"one match",
         with([](Situation& s) { s.matches = 1; }),
         {"Review your signature matches.",
          "Guard found 1 file matching the signature rules. Review the paths and signatures before taking action.",
          "Review", "checkmark.shield", Workspace::guardCheck}},
        {"low space before pressure",
         with([](Situation& s) {
             // Both low space and critical pressure apply; the suggestion about space wins.
             s.disk = VolumeInfo{"/", "C", 100, 9, 9};
             s.pressure = MemoryPressure::critical;
         }),
         {"Make a little room.",
          "Your startup disk has less than 10% available. Find files you no longer need and review them before "
          "cleanup.",
          "Free up", "sparkles", Workspace::clean}},
        {"critical pressure", with([](Situation& s) { s.pressure = MemoryPressure::critical; }), busy},
        {"elevated pressure", with([](Situation& s) { s.pressure = MemoryPressure::warning; }), busy},
        {"CPU above 90 with a reading", with([](Situation& s) { s.cpuLoad = 95; }), busy},
        {"CPU figure without a reading", with([](Situation& s) {
             // The load is above 90, but there is no reading behind it, so it must not lead to the
             // monitor.
             s.cpuLoad = 95;
             s.cpu = false;
         }),
         snapshots},
        {"no check yet",
         with([](Situation& s) { s.report = false; }),
         {"Time for a signature check.", checkIntro + "You have not run a check yet.", "Check now", "checkmark.shield",
          Workspace::guardCheck}},
        {"a check exactly 7 days old", with([](Situation& s) { s.reportAge = 7 * kDay; }), snapshots},
        {"a check 7 days and a second old", with([](Situation& s) { s.reportAge = 7 * kDay + 1; }), freshCheck},
        {"a cancelled check without matches", with([](Situation& s) { s.cancelled = true; }), freshCheck},
        {"a check of nothing", with([](Situation& s) { s.checked = 0; }), freshCheck},
        {"never cleaned",
         with([](Situation& s) { s.cleanupAge.reset(); }),
         {"A fresh start for your storage.",
          "Look for caches, old logs and developer leftovers. Choose what can go after you scan.", "Find junk",
          "sparkles", Workspace::clean}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(evaluate(c.situation).recommendation, c.expected) << c.name;
}

// Runs the same rules through a store, to show that it gathers the right facts from its published
// values and takes the time from the clock it was given.
TEST_F(StoreTest, TheStoreJudgesItsOwnState) {
    // The volume at "/" stands second and is half free, while the first has 1 % left. Judging the
    // first entry would give the wrong disk's state.
    volumeList = {VolumeInfo{"/home", "home", 100, 1, 1}, VolumeInfo{"/", "Computer", 100, 50, 50}};
    double clock = kNow;
    // The clock reads the local variable on each call, so assigning to `clock` later moves the
    // store's time without any waiting.
    configure = [&clock](AppStore::Options& o) { o.clock = [&clock] { return clock; }; };
    AppStore& s = makeStore();
    // A fresh store: no readings, pressure unknown, no check, never cleaned.
    EXPECT_EQ(s.menuHealth(), (MenuHealth{MenuHealthLevel::checking, "Reading your computer’s current activity…"}));
    // This store has also never been cleaned, so the answer shows that a missing check is
    // suggested before a first cleanup.
    EXPECT_EQ(s.menuRecommendation().action, "Check now");

    // The values are set directly, without running a monitor, a check or a cleanup. Together they
    // leave no rule to apply: both readings, normal pressure, a minute-old check of 4 files and a
    // cleanup one day ago.
    corvand::MonitorSample m;
    m.cpuAvailable = m.memoryAvailable = true;
    s.monitor.set(m);
    s.memoryPressure.set(MemoryPressure::normal);
    s.lastCleanup.set(kNow - kDay);
    corvand::GuardReport report;
    report.date = kNow - 60;
    report.checked = 4;
    s.guardReport.set(report);
    EXPECT_EQ(s.menuHealth().level, MenuHealthLevel::good);
    EXPECT_EQ(s.menuRecommendation().workspace, Workspace::snapshots);
    // The startup volume is the one at "/", wherever it stands in the list.
    s.volumes.set({VolumeInfo{"/home", "home", 100, 90, 90}, VolumeInfo{"/", "Computer", 100, 5, 5}});
    EXPECT_EQ(s.menuHealth().detail, "Your startup disk is running low on space.");
    // The clock moves on: a cleanup 31 days ago.
    s.volumes.set({VolumeInfo{"/", "Computer", 100, 50, 50}});
    // The cleanup stays at one day before kNow, so it is now 31 days old, past the limit of 30.
    // The disk is set back to half free first, since low space would otherwise still decide the
    // verdict. The check is over 30 days old by now too, which does not change the verdict.
    clock = kNow + 30 * kDay;
    EXPECT_EQ(s.menuHealth().detail, "It has been a while since the last cleanup.");
}
