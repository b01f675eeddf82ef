/*
 * Feeds hand-written interface counters and times to NetworkRateTracker and checks the rates and
 * running totals that come back. The first test drives a single tracker through a sequence in
 * which a row builds on the baseline left by the rows before it. The second checks that totals
 * stop at their limit and outlive a reset.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "monitor/NetworkRateTracker.h"

using namespace corvand;

namespace {
using Counters = NetworkRateTracker::Counters;
using Rates = std::optional<std::pair<double, double>>;
}

TEST(NetworkRateTracker, RatesOnlyOverTrustedIntervals) {
    // An expected nullopt stands for an unusable reading, a pair of zeros for a usable one with no
    // valid interval behind it. At 35.5 eth0 gains 100 bytes and wlan0 10, so 110 bytes over 2 s
    // give 55 and the total goes from 2100 to 2210.
    struct Step {
        std::optional<Counters> counters;
        double time;
        Rates expected;
        int64_t received, sent; // totals after the step
    } steps[] = {
        {Counters{{"eth0", {1000, 500}}}, 10, std::pair{0.0, 0.0}, 0, 0},                     // no baseline
        {Counters{{"eth0", {3000, 900}}}, 12, std::pair{1000.0, 200.0}, 2000, 400},           // 2 s later
        {Counters{{"eth0", {9000, 900}}}, 12, std::pair{0.0, 0.0}, 2000, 400},                // same time
        {Counters{{"eth0", {9000, 1900}}}, 29.5, std::pair{0.0, 0.0}, 2000, 400},             // gap over 15 s
        {Counters{{"eth0", {9100, 1900}}}, 31.5, std::pair{50.0, 0.0}, 2100, 400},            // normal again
        {Counters{{"eth0", {9200, 1900}}, {"wlan0", {7, 7}}}, 33.5, std::pair{0.0, 0.0}, 2100, 400}, // came up
        {Counters{{"eth0", {9300, 2000}}, {"wlan0", {17, 7}}}, 35.5, std::pair{55.0, 50.0}, 2210, 500},
        {Counters{{"eth0", {10, 2000}}, {"wlan0", {20, 7}}}, 37.5, std::pair{0.0, 0.0}, 2210, 500}, // went back
        {std::nullopt, 39.5, std::nullopt, 2210, 500},                                        // unreadable
        {Counters{{"eth0", {20, 2000}}, {"wlan0", {20, 7}}}, 41.5, std::pair{0.0, 0.0}, 2210, 500},
        {Counters{{"eth0", {30, 2000}}, {"wlan0", {20, 7}}}, NAN, std::nullopt, 2210, 500},   // no time
        {Counters{{"eth0", {40, 2000}}, {"wlan0", {20, 7}}}, 45.5, std::pair{0.0, 0.0}, 2210, 500},
        {Counters{{"eth0", {190, 2000}}, {"wlan0", {20, 7}}}, 60.5, std::pair{10.0, 0.0}, 2360, 500}, // exactly 15 s
    };
    // The rows share this tracker, so moving or removing one changes what the later rows measure.
    NetworkRateTracker tracker;
    int index = 0;
    for (const auto& s : steps) {
        EXPECT_EQ(tracker.update(s.counters, s.time), s.expected) << "step " << index;
        EXPECT_EQ(tracker.received(), s.received) << "step " << index;
        EXPECT_EQ(tracker.sent(), s.sent) << "step " << index;
        ++index;
    }
}

TEST(NetworkRateTracker, TotalsSaturateAndSurviveReset) {
    NetworkRateTracker tracker;
    tracker.update(Counters{{"eth0", {0, 0}}}, 1);
    // This step is larger than a signed 64-bit total can hold, so the total must stop at INT64_MAX
    // instead of wrapping.
    tracker.update(Counters{{"eth0", {UINT64_MAX, 1}}}, 2);
    EXPECT_EQ(tracker.received(), INT64_MAX);
    tracker.reset();
    // The reset dropped the baseline, so the 4 bytes sent since the last reading (1 to 5) are not
    // counted; the next step from 5 to 9 is.
    EXPECT_EQ(tracker.update(Counters{{"eth0", {UINT64_MAX, 5}}}, 3), (Rates{std::pair{0.0, 0.0}}));
    EXPECT_EQ(tracker.update(Counters{{"eth0", {UINT64_MAX, 9}}}, 4), (Rates{std::pair{0.0, 4.0}}));
    EXPECT_EQ(tracker.received(), INT64_MAX);
    EXPECT_EQ(tracker.sent(), 5);
}
