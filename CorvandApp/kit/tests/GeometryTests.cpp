/*
 * Pins down the pure arithmetic behind the kit's views: font choice, layout metrics, opacities,
 * clock text and digit positions. No widget is created; each test feeds numbers to a function and
 * compares the result, often from a table of cases. The cases sit on both sides of a threshold or
 * at odd inputs such as NaN, zero and negatives, so a moved breakpoint or a lost clamp shows up.
 * Values that come out of a multiplication are mostly compared with EXPECT_DOUBLE_EQ, which allows
 * for rounding.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "kit/KitGeometry.h"
#include "kit/Typography.h"

namespace vellumin {
namespace {

using namespace geometry;

// The switch to the larger face comes at exactly 18: 17.9 still gets dmSans. Monospaced ignores
// the size, while rounded and serif follow the same threshold as standard. NaN must land on the
// small face, as it would with a plain "size >= 18" test, since comparisons with NaN are false.
TEST(FontChoice, SizeAndDesignPickTheFace) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double size;
        FontDesign design;
        FontFace face;
    } cases[] = {
        {17.9, FontDesign::standard, FontFace::dmSans},   {18, FontDesign::standard, FontFace::manrope},
        {40, FontDesign::standard, FontFace::manrope},    {11, FontDesign::standard, FontFace::dmSans},
        {24, FontDesign::monospaced, FontFace::systemMonospace}, {12, FontDesign::monospaced, FontFace::systemMonospace},
        {24, FontDesign::rounded, FontFace::manrope},     {24, FontDesign::serif, FontFace::manrope},
        {12, FontDesign::rounded, FontFace::dmSans},      {nan, FontDesign::standard, FontFace::dmSans},
    };
    for (const auto& c : cases) EXPECT_EQ(faceFor(c.size, c.design), c.face) << c.size;
}

TEST(FontChoice, MonospacedTextGetsAFixedPitchFamily) {
    const QStringList fallbacks = {"DejaVu Sans Mono", "Liberation Mono", "Noto Mono"};
    const struct {
        const char* system;
        QStringList fixedPitch; // the installed families the font database reports as fixed pitch
        const char* chosen;
    } cases[] = {
        {"Noto Sans Mono", {"DejaVu Sans Mono", "Liberation Mono", "Noto Mono"}, "DejaVu Sans Mono"},
        {"Noto Sans Mono", {"Noto Mono", "Liberation Mono"}, "Liberation Mono"}, // the list's order, not the machine's
        {"Noto Sans Mono", {"Noto Mono"}, "Noto Mono"},
        {"Hack", {"Hack", "DejaVu Sans Mono"}, "Hack"},                          // a fixed-pitch system font stands
        {"Noto Sans Mono", {}, "Noto Sans Mono"},                                // nothing better: the system's choice
        {"", {"Liberation Mono"}, "Liberation Mono"},
    };
    for (const auto& c : cases) {
        // The callback stands in for the font database, so the result does not depend on the fonts
        // installed on the machine running the test.
        const QString chosen = chooseFixedPitchFamily(c.system, fallbacks, [&](const QString& family) {
            return c.fixedPitch.contains(family);
        });
        EXPECT_EQ(chosen.toStdString(), c.chosen) << c.system;
    }
}

TEST(FontChoice, PointSizeDrawsOnePixelPerDesignPoint) {
    // A point is 1/72 inch, so 13 pixels at 96 DPI are 13 × 72 / 96 = 9.75 points, and at 72 DPI
    // the two units are equal.
    EXPECT_DOUBLE_EQ(qtPointSize(13, 96), 9.75);
    EXPECT_DOUBLE_EQ(qtPointSize(13, 72), 13);
    EXPECT_DOUBLE_EQ(qtPointSize(13, 0), 9.75);   // an unknown DPI counts as 96
    EXPECT_DOUBLE_EQ(qtPointSize(-4, 72), 1);     // never zero or negative
    EXPECT_EQ(qtWeight(FontWeight::semibold), QFont::DemiBold);
    EXPECT_EQ(qtWeight(FontWeight::medium), QFont::Medium);
}

// NaN has to be caught on its own, since it passes through simple comparisons; it counts as 0, so
// a fraction with no meaning shows as empty. Infinity clamps to 1 like any other large value.
TEST(Fraction, ClampsToTheUnitRange) {
    const struct {
        double in, out;
    } cases[] = {{0, 0}, {0.25, 0.25}, {1, 1}, {1.7, 1}, {-0.2, 0}, {std::numeric_limits<double>::quiet_NaN(), 0},
                 {std::numeric_limits<double>::infinity(), 1}};
    for (const auto& c : cases) EXPECT_EQ(clampFraction(c.in), c.out) << c.in;
}

TEST(HeroGeometry, BreakpointCompactFormAndRightElement) {
    const struct {
        double width;
        bool compact;
        bool narrow;
        double spacing, title, insetH, insetV, right, height;
    } cases[] = {
        {850, false, false, 40, 40, 40, 32, 289, 400},
        {849.9, false, true, 22, 32, 40, 32, 849.9 * 0.34, 400},
        {1400, false, false, 40, 40, 40, 32, 320, 400},    // the right element stops at 320
        {600, true, true, 22, 32, 28, 24, 192, 330},
        {1400, true, false, 40, 32, 28, 24, 240, 330},     // compact: 32-point title and 330 high at any width
    };
    for (const auto& c : cases) {
        // The last argument is the regular height, which compact rows replace with 330. The width
        // decides narrow, with 850 itself still wide; spacing follows narrow, the insets follow
        // compact, and the title is 40 only when neither holds. In the regular form the right
        // element takes 0.34 of the width up to its cap: 850 × 0.34 = 289, while 1400 × 0.34 = 476
        // is cut to 320.
        const HeroMetrics m = heroMetrics(c.width, c.compact, 400);
        EXPECT_EQ(m.narrow, c.narrow) << c.width;
        EXPECT_EQ(m.spacing, c.spacing) << c.width;
        EXPECT_EQ(m.titleSize, c.title) << c.width;
        EXPECT_EQ(m.horizontalInset, c.insetH);
        EXPECT_EQ(m.verticalInset, c.insetV);
        EXPECT_DOUBLE_EQ(m.rightWidth, c.right) << c.width;
        EXPECT_EQ(m.height, c.height);
        EXPECT_EQ(m.artworkSize, c.compact ? 200 : 260);
    }
}

TEST(HeroGeometry, ChipsShowAllWhenTheyFitElseTheFirstTwo) {
    const std::vector<double> three = {100, 80, 60};
    // 100 + 80 + 60 = 240, plus two gaps of 8, makes 256. That exact width still fits all three
    // chips, and 255.9 does not.
    EXPECT_EQ(chipsRowWidth(three, 3), 256);
    EXPECT_EQ(visibleChipCount(three, 256), 3);
    EXPECT_EQ(visibleChipCount(three, 255.9), 2);
    EXPECT_EQ(visibleChipCount(three, 10), 2);              // neither fits: still the first two
    EXPECT_EQ(visibleChipCount({100, 80}, 10), 2);          // one or two chips always show in one row
    EXPECT_EQ(visibleChipCount({100}, 10), 1);
    EXPECT_EQ(visibleChipCount({}, 0), 0);
}

TEST(WorkflowGeometry, StepWidthsAndConnectors) {
    // Four steps over 800: each 200 wide, three connectors on the boundaries, 104 wide (17 clear of each tile).
    WorkflowMetrics m = workflowMetrics(800, 4);
    EXPECT_EQ(m.stepWidth, 200);
    ASSERT_EQ(m.connectors.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(m.connectors[i].centerX, 200.0 * (i + 1));
        EXPECT_EQ(m.connectors[i].centerY, 40);
        EXPECT_EQ(m.connectors[i].width, 104);
        // The tile sits in the middle of its step. For the first one the right edge is 100 + 31 =
        // 131 and the connector starts at 200 − 52 = 148, which leaves 17.
        const double tileRight = m.stepWidth * (i + 0.5) + kWorkflowTileSize / 2;
        EXPECT_EQ(m.connectors[i].centerX - m.connectors[i].width / 2 - tileRight, 17);
    }
    m = workflowMetrics(500, 1); // one step: centred in the full width, no connector
    EXPECT_EQ(m.stepWidth, 500);
    EXPECT_TRUE(m.connectors.empty());
    m = workflowMetrics(500, 0); // none: no connector, the view keeps its height
    EXPECT_TRUE(m.connectors.empty());
    m = workflowMetrics(270, 3); // steps narrower than 96: connectors shrink to nothing
    ASSERT_EQ(m.connectors.size(), 2u);
    // A connector gets the step width less 96 (the tile's 62 and 17 on each side). Here 270 / 3 =
    // 90 would give −6, so it must be clamped to 0.
    EXPECT_EQ(m.connectors[0].width, 0);
    EXPECT_EQ(kWorkflowHeight, kWorkflowReaderHeight + kWorkflowTopMargin + 24);
}

TEST(WorkflowGeometry, StatesAndNumbers) {
    EXPECT_EQ(stepState(0, 1), StepState::done);
    EXPECT_EQ(stepState(1, 1), StepState::current);
    EXPECT_EQ(stepState(2, 1), StepState::later);
    // The active index may lie outside the steps: 4 is one past the last of four and marks them
    // all finished, and −1 means that none has begun.
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(stepState(k, 4), StepState::done);  // active at n or beyond: all done
        EXPECT_EQ(stepState(k, -1), StepState::later); // negative: all later
    }
    // Takes a zero-based index and shows it one-based, padded to two digits; a third digit is kept
    // rather than cut off.
    EXPECT_EQ(stepNumber(0), "01");
    EXPECT_EQ(stepNumber(9), "10");
    EXPECT_EQ(stepNumber(99), "100");
}

TEST(OrbGeometry, ScalesWithTheShorterSide) {
    const OrbMetrics m = orbMetrics(400, 200); // wider than high: S is the height
    EXPECT_EQ(m.side, 200);
    // Lengths are fractions of the side S = 200: the rings are 0.36, 0.41 and 0.46 of it, and the
    // disc is 0.66. A layout that used the width of 400 would double them all.
    EXPECT_DOUBLE_EQ(m.ringRadii[0], 72);
    EXPECT_DOUBLE_EQ(m.ringRadii[1], 82);
    EXPECT_DOUBLE_EQ(m.ringRadii[2], 92);
    EXPECT_DOUBLE_EQ(m.tickOuterRadius, 99);
    EXPECT_DOUBLE_EQ(m.discDiameter, 132);
    EXPECT_DOUBLE_EQ(m.progressDiameter, 160);
    EXPECT_DOUBLE_EQ(m.textWidth, 112);
    EXPECT_DOUBLE_EQ(m.valueSize, 21);
    EXPECT_DOUBLE_EQ(m.detailSize, 11); // 6.8 would be too small: never below 11
    // At 500 the detail size is 0.034 × 500 = 17, above the floor, so the scaling itself is
    // checked here.
    EXPECT_DOUBLE_EQ(orbMetrics(500, 500).detailSize, 17);
    EXPECT_EQ(tickLength(0), 6);
    EXPECT_EQ(tickLength(5), 6);
    EXPECT_EQ(tickLength(7), 3);
}

TEST(TileGeometry, ProportionsAndArtworkFallback) {
    // With a side of 100 each expected length reads as a percentage of the side, for example a
    // corner radius of 25%. The rotation is an angle and does not scale.
    const TileMetrics m = tileMetrics(100);
    EXPECT_DOUBLE_EQ(m.cornerRadius, 25);
    EXPECT_DOUBLE_EQ(m.innerRadius, 20);
    EXPECT_DOUBLE_EQ(m.slabDx, 7.5);
    EXPECT_DOUBLE_EQ(m.slabDy, 9.5);
    EXPECT_DOUBLE_EQ(m.symbolSize, 38);
    EXPECT_DOUBLE_EQ(m.shadowDy, 13);
    EXPECT_EQ(m.rotationDegrees, -11);
    EXPECT_GT(m.bleed, m.shadowDy + m.shadowBlur); // room for what reaches outside the square
    // The fallback takes 0.72 of the artwork's side: 260 × 0.72 = 187.2 and 200 × 0.72 = 144.
    EXPECT_DOUBLE_EQ(artworkFallbackSide(260), 187.2);
    EXPECT_DOUBLE_EQ(artworkFallbackSide(200), 144);
}

TEST(ButtonGeometry, OpacityAndTone) {
    const struct {
        bool enabled, pressed;
        double mac, hero;
    } cases[] = {{true, false, 1, 1}, {true, true, 0.72, 0.75}, {false, false, 0.42, 0.46}, {false, true, 0.42, 0.46}};
    // Disabled wins over pressed: the last two cases expect the same opacity whether or not the
    // button is held down.
    for (const auto& c : cases) {
        EXPECT_EQ(macButtonOpacity(c.enabled, c.pressed), c.mac);
        EXPECT_EQ(heroButtonOpacity(c.enabled, c.pressed), c.hero);
    }
    EXPECT_EQ(buttonTone(true, false), ButtonTone::primary);
    EXPECT_EQ(buttonTone(true, true), ButtonTone::primaryDanger);
    EXPECT_EQ(buttonTone(false, false), ButtonTone::plain);
    EXPECT_EQ(buttonTone(false, true), ButtonTone::plainDanger);
}

TEST(HeadingGeometry, SideBySideOnlyWhenBothFit) {
    // Title 200 + 14 + detail 100 = 314. With actions of 100 the text block has width − 140.
    EXPECT_TRUE(headingSideBySide(454, 100, true, 200, 100));
    EXPECT_FALSE(headingSideBySide(453, 100, true, 200, 100));
    // Without actions 20 is still taken off the width: 334 − 20 = 314 just fits, and 333 falls one
    // short.
    EXPECT_TRUE(headingSideBySide(334, 0, false, 200, 100));
    EXPECT_FALSE(headingSideBySide(333, 0, false, 200, 100));
}

TEST(ProgressGeometry, ElapsedClock) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {{0, "0:00"}, {7.9, "0:07"}, {59.99, "0:59"}, {60, "1:00"}, {765, "12:45"}, {4502, "75:02"},
                 {-3, "0:00"}, {std::numeric_limits<double>::quiet_NaN(), "0:00"}};
    // Seconds are cut, not rounded, so 59.99 stays at 0:59. Minutes do not roll over into hours:
    // 4502 = 75 × 60 + 2 gives 75:02. Negative and NaN inputs show as 0:00.
    for (const auto& c : cases) EXPECT_EQ(elapsedClock(c.seconds), c.text) << c.seconds;
}

TEST(ElapsedClock, TicksLandOnWholeSeconds) {
    const struct {
        int64_t elapsed;
        int wait;
    } cases[] = {{0, 1000}, {1, 999}, {960, 40}, {999, 1}, {1000, 1000}, {61'500, 500}, {-20, 20}};
    // The wait is the distance to the next multiple of 1000 ms: 61,500 leaves 500. On an exact
    // second it is a full 1000 rather than 0, which would redraw without pause. A start 20 ms in
    // the future waits those 20 to reach zero.
    for (const auto& c : cases) EXPECT_EQ(nextClockTick(c.elapsed), c.wait) << c.elapsed;
    // The redraw after the wait shows the next second, not the one before it.
    EXPECT_EQ(elapsedClock((960 + nextClockTick(960)) / 1000.0), "0:01");
}

TEST(TabularFigures, DigitsTakeEqualCellsOthersTheirOwnAdvance) {
    // "1.5%": the digits in cells of 10 (centred), "." 3 and "%" 12 at their own advance.
    const std::vector<double> offsets = tabularOffsets(u"1.5%", {4, 3, 8, 12}, 10);
    // One more offset than characters: the last is the total width, here 10 + 3 + 10 + 12 = 35.
    ASSERT_EQ(offsets.size(), 5u);
    EXPECT_DOUBLE_EQ(offsets[0], 3);  // (10 − 4) / 2
    // A digit's offset includes the shift that centres it in its cell, yet the next character
    // starts from the cell's edge at 10, not from where the digit's ink ends.
    EXPECT_DOUBLE_EQ(offsets[1], 10);
    EXPECT_DOUBLE_EQ(offsets[2], 14); // 13 + (10 − 8) / 2
    EXPECT_DOUBLE_EQ(offsets[3], 23);
    EXPECT_DOUBLE_EQ(offsets[4], 35);
    // Any two numbers of the same length are equally wide.
    EXPECT_EQ(tabularOffsets(u"111", {4, 4, 4}, 10).back(), tabularOffsets(u"888", {9, 9, 9}, 10).back());
    // Empty text still yields the closing offset, so back() is valid on the result and gives a
    // width of 0.
    EXPECT_EQ(tabularOffsets(u"", {}, 10), std::vector<double>{0});
}

} // namespace
} // namespace vellumin
