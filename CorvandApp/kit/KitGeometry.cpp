/*
 * The kit's layout and display rules as plain functions of numbers, apart from any widget. They
 * keep no state, so equal arguments give equal results. Sizes below zero are mostly raised to zero
 * before they are scaled, so a widget that has no size yet gets no negative lengths from them.
 */
#include "kit/KitGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vellumin::geometry {

double clampFraction(double fraction) {
    if (!(fraction > 0)) return 0; // negative and NaN
    return std::min(fraction, 1.0);
}

HeroMetrics heroMetrics(double width, bool compact, double height) {
    HeroMetrics m;
    m.narrow = width < kHeroNarrowBelow;
    m.spacing = m.narrow ? 22 : 40;
    m.titleSize = (compact || m.narrow) ? 32 : 40;
    m.horizontalInset = compact ? 28 : 40;
    m.verticalInset = compact ? 24 : 32;
    const double w = std::max(width, 0.0);
    // The share of the width stops growing at the cap: the full form gives 306 at 900 wide, but
    // 320 and not 340 at 1000.
    m.rightWidth = compact ? std::min(w * 0.32, 240.0) : std::min(w * 0.34, 320.0);
    m.artworkSize = compact ? 200 : 260;
    m.height = compact ? kHeroCompactHeight : height;
    return m;
}

double chipsRowWidth(const std::vector<double>& chipWidths, int count) {
    count = std::clamp(count, 0, static_cast<int>(chipWidths.size()));
    double total = 0;
    for (int i = 0; i < count; ++i) total += chipWidths[static_cast<size_t>(i)];
    // Gaps of 8 lie between chips only: widths 60, 70 and 80 make 210 + 16 = 226.
    if (count > 1) total += 8.0 * (count - 1);
    return total;
}

int visibleChipCount(const std::vector<double>& chipWidths, double available) {
    const int all = static_cast<int>(chipWidths.size());
    if (chipsRowWidth(chipWidths, all) <= available) return all;
    // Two chips remain even when they do not fit either, so the row can be wider than `available`.
    return std::min(all, 2);
}

WorkflowMetrics workflowMetrics(double readerWidth, int stepCount) {
    WorkflowMetrics m;
    const int n = std::max(stepCount, 0);
    // The divisor is at least 1, so no steps means no division by zero.
    m.stepWidth = std::max(readerWidth, 0.0) / std::max(n, 1);
    // One connector per boundary between steps: 900 wide with 3 steps gives steps of 300 and
    // connectors centred at 300 and 600, each 204 wide. Steps of 96 or less leave them no width.
    for (int i = 0; i + 1 < n; ++i) {
        m.connectors.push_back({.centerX = m.stepWidth * (i + 1), .centerY = 40,
                                .width = std::max(m.stepWidth - 96, 0.0)});
    }
    return m;
}

StepState stepState(int index, int active) {
    if (index < active) return StepState::done;
    if (index == active) return StepState::current;
    return StepState::later;
}

std::string stepNumber(int index) {
    char buffer[16];
    // Two digits are a minimum: index 0 gives "01" and index 99 gives "100".
    std::snprintf(buffer, sizeof buffer, "%02d", index + 1);
    return buffer;
}

OrbMetrics orbMetrics(double width, double height) {
    OrbMetrics m;
    // The shorter side rules, so the orb stays round. At 200 × 300 the side is 200 and the ticks
    // end at radius 99, just inside the half side of 100.
    const double s = std::max(std::min(width, height), 0.0);
    m.side = s;
    m.ringRadii[0] = 0.36 * s;
    m.ringRadii[1] = 0.41 * s;
    m.ringRadii[2] = 0.46 * s;
    m.tickOuterRadius = 0.495 * s;
    m.discDiameter = 0.66 * s;
    m.discGradientRadius = 0.72 * s;
    m.progressDiameter = 0.8 * s;
    m.textSpacing = 0.035 * s;
    m.textWidth = 0.56 * s;
    m.symbolSize = 0.058 * s;
    m.valueSize = 0.105 * s;
    // Captions stop shrinking at 11: a side of 200 would give 6.8.
    m.detailSize = std::max(0.034 * s, 11.0);
    return m;
}

double tickLength(int index) { return index % 5 == 0 ? 6 : 3; }

TileMetrics tileMetrics(double side) {
    TileMetrics m;
    const double s = std::max(side, 0.0);
    m.side = s;
    m.cornerRadius = 0.25 * s;
    m.innerRadius = 0.2 * s;
    m.slabDx = 0.075 * s;
    m.slabDy = 0.095 * s;
    m.symbolSize = 0.38 * s;
    m.shadowBlur = 0.13 * s;
    m.shadowDy = 0.13 * s;
    // The rotated square reaches (√2·cos(45° − 11°) − 1)/2 of its side beyond each edge; the slab and the shadow add
    // their offsets and the blur.
    const double rotation = (std::sqrt(2.0) * std::cos((45.0 - 11.0) * M_PI / 180.0) - 1.0) / 2.0 * s;
    // For a side of 100 this adds about 8.6 for the rotation, 13 for the larger offset and 26 for
    // twice the blur, then shadowDx, and rounds up so nothing painted is cut.
    m.bleed = std::ceil(rotation + std::max(m.slabDy, m.shadowDy) + 2 * m.shadowBlur + m.shadowDx);
    return m;
}

double artworkFallbackSide(double artworkSide) { return 0.72 * artworkSide; }

double macButtonOpacity(bool enabled, bool pressed) {
    if (!enabled) return 0.42;
    return pressed ? 0.72 : 1.0;
}

double heroButtonOpacity(bool enabled, bool pressed) {
    if (!enabled) return 0.46;
    return pressed ? 0.75 : 1.0;
}

ButtonTone buttonTone(bool primary, bool danger) {
    if (primary) return danger ? ButtonTone::primaryDanger : ButtonTone::primary;
    return danger ? ButtonTone::plainDanger : ButtonTone::plain;
}

bool headingSideBySide(double width, double actionsWidth, bool hasActions, double titleWidth, double detailWidth) {
    // With 800 wide and actions of 200, 560 remain: a title of 200 and a detail of 346 just fit
    // with their gap of 14.
    const double available = hasActions ? width - actionsWidth - 40 : width - 20;
    return titleWidth + 14 + detailWidth <= available;
}

int nextClockTick(int64_t elapsedMs) {
    if (elapsedMs < 0) return static_cast<int>(-elapsedMs);
    // Time left to the next whole second: 2300 gives 700. An exact second gives 1000, never 0, so
    // a timer set with it does not fire again at once.
    return static_cast<int>(1000 - elapsedMs % 1000);
}

std::string elapsedClock(double seconds) {
    if (!(seconds > 0)) seconds = 0;
    const auto whole = static_cast<long long>(std::floor(seconds));
    char buffer[32];
    // Minutes are not carried into hours: 75.9 gives "1:15" and 3725 gives "62:05".
    std::snprintf(buffer, sizeof buffer, "%lld:%02lld", whole / 60, whole % 60);
    return buffer;
}

namespace {
bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
} // namespace

// Digits are centred in cells of equal width, so a changing figure does not shift the text after
// it. For "1:" with advances 6 and 4 and a cell of 10 the offsets are 2, 10 and 14; the extra last
// entry is the total width. A character without an advance counts as 0 wide.
std::vector<double> tabularOffsets(const std::u16string& text, const std::vector<double>& advances, double digitCell) {
    std::vector<double> offsets;
    offsets.reserve(text.size() + 1);
    double x = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const double own = i < advances.size() ? advances[i] : 0;
        if (isDigit(text[i])) {
            offsets.push_back(x + (digitCell - own) / 2);
            x += digitCell;
        } else {
            offsets.push_back(x);
            x += own;
        }
    }
    offsets.push_back(x);
    return offsets;
}

} // namespace vellumin::geometry
