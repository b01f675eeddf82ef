/*
 * Checks when SpaceAlertPolicy raises a low-space or large-Trash alert and how the alerts are
 * worded. The policy is called through static functions that take the current time and the details
 * of the last alert as arguments, so the cases need no clock or stored state. The rows sit on both
 * sides of each limit.
 */
#include <gtest/gtest.h>

#include "monitor/SpaceAlertPolicy.h"

using namespace corvand;

namespace {
constexpr int64_t GB = 1'000'000'000;
constexpr double now = 2'000'000'000;
} // namespace

TEST(SpaceAlertPolicy, LowVolumes) {
    // A volume is low when under 10 % or under 15 GB is available; either is enough. A total of
    // zero or less is never low, which also avoids a share with no meaning.
    struct Case {
        int64_t available, total;
        bool low;
    } cases[] = {
        {0, 0, false},
        {0, -5, false},
        {20 * GB, 200 * GB, false},     // exactly 10 % and above 15 GB
        {20 * GB - 1, 200 * GB, true},  // one byte less: the share test
        {15 * GB, 100 * GB, false},     // exactly 15 GB at 15 %
        {15 * GB - 1, 100 * GB, true},  // the byte test
        {150 * GB, 2000 * GB, true},    // 7.5 %
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SpaceAlertPolicy::isLow(c.available, c.total), c.low) << c.available << " of " << c.total;
        // With no earlier alert, the alert must follow isLow exactly.
        EXPECT_EQ(SpaceAlertPolicy::lowSpace(c.available, c.total, std::nullopt, std::nullopt, now).has_value(),
                  c.low);
    }
}

TEST(SpaceAlertPolicy, RepeatsOnceADayUnlessHalved) {
    const int64_t total = 1000 * GB;
    // A few bytes of 1000 GB are low in every row, so the repeat rule alone decides. A day is
    // 86,400 s, inclusive. Within it, space must fall strictly below the integer half of the last
    // figure: for 41 that is 20, so 20 stays silent and 19 alerts. Without an alert time the last
    // figure is ignored.
    struct Case {
        int64_t available;
        std::optional<double> lastAlert;
        std::optional<int64_t> lastAvailable;
        bool alert;
    } cases[] = {
        {41, std::nullopt, 1, true},
        {41, now - 86'399, std::nullopt, false},
        {41, now - 86'400, std::nullopt, true},
        {20, now - 3600, 41, false}, // 41 / 2 is 20
        {19, now - 3600, 41, true},
        {19, now - 3600, 40, true},
        {30, now + 3600, 41, false}, // an alert "in the future": only the halving test
        {19, now + 3600, 41, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SpaceAlertPolicy::lowSpace(c.available, total, c.lastAlert, c.lastAvailable, now).has_value(),
                  c.alert)
            << c.available;
    const auto alert = SpaceAlertPolicy::lowSpace(2 * GB, total, std::nullopt, std::nullopt, now);
    EXPECT_EQ(alert->title, "Your computer is running low on space");
    EXPECT_EQ(alert->body, "2 GB available. Open Vellumin to find caches, old files and other things you can clear.");
}

TEST(SpaceAlertPolicy, LargeTrashAtMostWeekly) {
    EXPECT_FALSE(SpaceAlertPolicy::largeTrashAlert(5 * GB - 1, std::nullopt, now));
    EXPECT_TRUE(SpaceAlertPolicy::largeTrashAlert(5 * GB, std::nullopt, now));
    // One second short of the 604,800 s week stays silent, and so does a last alert dated in the
    // future.
    EXPECT_FALSE(SpaceAlertPolicy::largeTrashAlert(6 * GB, now - 604'799, now));
    EXPECT_FALSE(SpaceAlertPolicy::largeTrashAlert(6 * GB, now + 10, now));
    const auto alert = SpaceAlertPolicy::largeTrashAlert(6 * GB, now - 604'800, now);
    ASSERT_TRUE(alert);
    EXPECT_EQ(*alert, (SpaceAlert{"6 GB is waiting in the Trash",
                                  "Items in the Trash still use space. Open Vellumin to review and empty it."}));
}
