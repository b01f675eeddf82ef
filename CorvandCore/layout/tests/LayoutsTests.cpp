/*
 * Checks Layouts::partition in two ways: against rectangles worked out by hand, and on random
 * weights against properties that hold for every correct tiling. Rect::inset is checked
 * separately. The tests share no state, so their order does not matter.
 */
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "layout/Layouts.h"

using namespace corvand;

TEST(Partition, Examples) {
    struct Case {
        std::vector<double> weights;
        Rect rect;
        std::vector<Rect> expected;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // An expected `{}` is the all-zero Rect. In the first case the weights 3 and 1 share an area
    // of 4, giving widths 3 and 1 at height 1.
    const std::vector<Case> cases = {
        {{3, 1}, {0, 0, 4, 1}, {{0, 0, 3, 1}, {3, 0, 1, 1}}},
        {{0, 5}, {0, 0, 4, 1}, {{}, {0, 0, 4, 1}}},
        {{1, 1}, {-1, -2, 2, 4}, {{-1, -2, 2, 2}, {-1, 0, 2, 2}}}, // taller than wide: strips along the bottom
        {{2, std::nan("")}, {0, 0, 2, 2}, {{}, {}}},               // a NaN total
        {{1, 2}, {0, 0, 4, 0}, {{}, {}}},                           // no height
        {{0, 0}, {0, 0, 4, 4}, {{}, {}}},                           // nothing to share
        {{1, inf}, {0, 0, 4, 4}, {{}, {}}},                         // no finite total
        {{}, {0, 0, 1, 1}, {}},
    };
    for (const Case& c : cases) {
        const auto rects = Layouts::partition(c.weights, c.rect);
        // Must stop the test on a mismatch, since the loop below indexes both lists by the same i.
        ASSERT_EQ(rects.size(), c.expected.size());
        for (size_t i = 0; i < rects.size(); ++i) {
            EXPECT_DOUBLE_EQ(rects[i].x, c.expected[i].x) << i;
            EXPECT_DOUBLE_EQ(rects[i].y, c.expected[i].y) << i;
            EXPECT_DOUBLE_EQ(rects[i].width, c.expected[i].width) << i;
            EXPECT_DOUBLE_EQ(rects[i].height, c.expected[i].height) << i;
        }
    }
}

TEST(Partition, TilesTheRectangleProportionally) {
    // The fixed seed repeats the same weights on every run, so a failure can be reproduced.
    std::mt19937 random(11);
    for (int round = 0; round < 50; ++round) {
        std::vector<double> weights(1 + random() % 30);
        for (double& w : weights) w = 1 + random() % 1000;
        // Sorting through reverse iterators leaves the largest weight first, the order callers
        // use.
        std::sort(weights.rbegin(), weights.rend());
        const Rect rect{-5, -3, 10, 6};
        const auto rects = Layouts::partition(weights, rect);
        double total = 0, area = 0;
        for (double w : weights) total += w;
        for (size_t i = 0; i < rects.size(); ++i) {
            const Rect& r = rects[i];
            // 60 is the area of the 10 × 6 rectangle: a weight of 3 in a total of 12 must get 15.
            EXPECT_NEAR(r.width * r.height, weights[i] / total * 60, 1e-9);
            EXPECT_GE(r.minX(), rect.minX() - 1e-9);
            EXPECT_GE(r.minY(), rect.minY() - 1e-9);
            EXPECT_LE(r.maxX(), rect.maxX() + 1e-9);
            EXPECT_LE(r.maxY(), rect.maxY() + 1e-9);
            area += r.width * r.height;
            for (size_t j = 0; j < i; ++j) { // no two cells overlap
                const Rect& o = rects[j];
                // Zero for cells that share an edge, negative for cells apart; only a positive
                // overlap on both axes is a real one.
                const double overlapX = std::min(r.maxX(), o.maxX()) - std::max(r.minX(), o.minX());
                const double overlapY = std::min(r.maxY(), o.maxY()) - std::max(r.minY(), o.minY());
                EXPECT_FALSE(overlapX > 1e-9 && overlapY > 1e-9) << i << " overlaps " << j;
            }
        }
        // With no overlaps and nothing outside the rectangle, a full sum also rules out gaps.
        EXPECT_NEAR(area, 60, 1e-9);
    }
}

TEST(Rect, Inset) {
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ((Rect{0, 0, 4, 2}.inset(0.5, 0.25)), (Rect{0.5, 0.25, 3, 1.5}));
    // An inset beyond half a side collapses that side at its middle.
    EXPECT_EQ((Rect{0, 0, 0.06, 2}.inset(0.05, 0.05)), (Rect{0.03, 0.05, 0, 1.9}));
}
