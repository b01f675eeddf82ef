/*
 * Pins the shell's layout numbers and label text by calling the geometry functions directly,
 * without building a widget. The sidebar and toolbar rules run as tables with rows on both sides
 * of the height or width limit, and a failure prints that row's height or width. Label and banner
 * rules are checked call by call, the banner against kStatusStripHeight so that its margins are
 * tied to the strip's real height.
 */
#include <gtest/gtest.h>

#include "shell/ShellGeometry.h"

using namespace vellumin;
using namespace vellumin::shell;

// The limit is exclusive and the height is not rounded: 839.9 is still compact, while 840 already
// gets the full sizes. A height of 0 also yields the compact set.
TEST(ShellGeometry, SidebarTurnsCompactBelow840) {
    struct Case {
        double height;
        bool compact;
        double brand, row, rowHeight, brandTop, brandBottom, sectionTop, sectionBottom;
    } cases[] = {
        {839, true, 70, 36, 46, 36, 10, 7, 5},
        {839.9, true, 70, 36, 46, 36, 10, 7, 5},
        {840, false, 86, 42, 54, 44, 20, 13, 9},
        {1200, false, 86, 42, 54, 44, 20, 13, 9},
        {0, true, 70, 36, 46, 36, 10, 7, 5},
    };
    for (const Case& c : cases) {
        const SidebarMetrics m = sidebarMetrics(c.height);
        EXPECT_EQ(m.compact, c.compact) << c.height;
        EXPECT_EQ(m.brandArtwork, c.brand) << c.height;
        EXPECT_EQ(m.rowArtwork, c.row) << c.height;
        EXPECT_EQ(m.rowHeight, c.rowHeight) << c.height;
        EXPECT_EQ(m.brandTop, c.brandTop) << c.height;
        EXPECT_EQ(m.brandBottom, c.brandBottom) << c.height;
        EXPECT_EQ(m.sectionTop, c.sectionTop) << c.height;
        EXPECT_EQ(m.sectionBottom, c.sectionBottom) << c.height;
    }
}

// The name filter needs both exploring and a width above 760, so 760 hides it and 761 shows it.
// Location and panel toggles depend on exploring alone and remain at 500. Stop and count follow
// the scan and a non-empty queue, even when not exploring.
TEST(ShellGeometry, ToolbarShowsWhatTheStateAsksFor) {
    struct Case {
        bool exploring;
        double width;
        bool scanning;
        int64_t queue;
        bool location, filter, stop, toggles, count;
    } cases[] = {
        {false, 1200, false, 0, false, false, false, false, false},
        {true, 1200, false, 0, true, true, false, true, false},
        {true, 760, false, 0, true, false, false, true, false},
        {true, 761, false, 0, true, true, false, true, false},
        {false, 1200, true, 3, false, false, true, false, true},
        {true, 500, true, 1, true, false, true, true, true},
    };
    for (const Case& c : cases) {
        const ToolbarItems items = toolbarItems(c.exploring, c.width, c.scanning, c.queue);
        EXPECT_EQ(items.location, c.location) << c.width;
        EXPECT_EQ(items.nameFilter, c.filter) << c.width;
        EXPECT_EQ(items.stopScan, c.stop) << c.width;
        EXPECT_EQ(items.panelToggles, c.toggles) << c.width;
        EXPECT_EQ(items.cleanupCount, c.count) << c.width;
    }
    EXPECT_TRUE(isExploring(Workspace::explore, true));
    EXPECT_FALSE(isExploring(Workspace::explore, false));
    EXPECT_FALSE(isExploring(Workspace::overview, true));
}

TEST(ShellGeometry, ReviewCleanupLabelCountsItems) {
    EXPECT_EQ(reviewCleanupLabel(0, "en_US"), "Review Cleanup");
    EXPECT_EQ(reviewCleanupLabel(1, "en_US"), "Review Cleanup, 1 item");
    EXPECT_EQ(reviewCleanupLabel(2, "en_US"), "Review Cleanup, 2 items");
    EXPECT_EQ(reviewCleanupLabel(1234, "en_US"), "Review Cleanup, 1,234 items");
}

TEST(ShellGeometry, BannerSitsInTheStatusStrip) {
    // A wide slot under the introduction: 650 wide, centred, 7 from the strip's top and bottom.
    BannerFrame f = bannerFrame(1224, kStatusStripHeight, true);
    EXPECT_EQ(f.width, 650);
    EXPECT_EQ(f.x, (1224 - 650) / 2.0);
    EXPECT_EQ(f.y, 7);
    EXPECT_EQ(f.y + f.height + 7, kStatusStripHeight);
    // In the workspace layout: at the slot's left, 16 in.
    f = bannerFrame(1224, kStatusStripHeight, false);
    EXPECT_EQ(f.width, 650);
    EXPECT_EQ(f.x, 16);
    // A narrow slot (the cleanup bar takes the rest of the strip): 16 from each side.
    f = bannerFrame(600, kStatusStripHeight, false);
    // The side margins win over the 650 cap here: 600 - 2 * 16 = 568.
    EXPECT_EQ(f.width, 568);
    EXPECT_EQ(f.x, 16);
    f = bannerFrame(20, kStatusStripHeight, true);
    // Two margins of 16 exceed the slot (20 - 32 = -12), so the width must stop at 0, not go
    // negative.
    EXPECT_EQ(f.width, 0);
}
