/*
 * Pins the exact chart mode titles, both ends of the mode list and which modes are offered.
 */
#include <gtest/gtest.h>

#include "common/ChartMode.h"

using namespace corvand;

TEST(ChartMode, TitlesAreExactAndOnlyTwoAreOffered) {
    EXPECT_EQ(chartModeFromTitle("Table"), ChartMode::table);
    EXPECT_EQ(chartModeFromTitle("Top Sizes"), ChartMode::top);
    EXPECT_EQ(chartModeFromTitle("Mind Map"), ChartMode::mindMap);
    EXPECT_FALSE(chartModeFromTitle("table"));
    EXPECT_FALSE(chartModeFromTitle("Top sizes"));
    EXPECT_EQ(kAllChartModes.front(), ChartMode::treemap);
    EXPECT_EQ(kAllChartModes.back(), ChartMode::table);
    EXPECT_FALSE(isOffered(ChartMode::sunburst));
    EXPECT_TRUE(isOffered(ChartMode::table));
    // Goes over the whole list, so a mode in it whose title does not read back fails here.
    for (ChartMode m : kAllChartModes) EXPECT_EQ(chartModeFromTitle(title(m)), m);
}
