/*
 * Turns monitor and volume readings into the strings, meter fractions, height and position the
 * panel uses. The functions work only from their arguments and keep nothing between calls. While a
 * reading is absent the cards return a placeholder and no fraction, which meterFill turns into an
 * empty meter.
 */
#include "tray/PanelTexts.h"

#include <algorithm>
#include <cmath>

#include "common/Format.h"
#include "monitor/MonitorTexts.h"

namespace vellumin::tray {

namespace {

constexpr const char* kReading = "Reading…";

// A size with no-break spaces between number and unit, so a narrow card never puts the unit on a line of its own.
std::string unbroken(std::string size) {
    // The UTF-8 no-break space is two bytes, so the search resumes after both.
    for (size_t at = size.find(' '); at != std::string::npos; at = size.find(' ', at + 2)) size.replace(at, 1, "\u00a0");
    return size;
}

} // namespace

int panelHeight(std::optional<int> screenHeight, bool drives) {
    // The floor may exceed a small screen: 300 gives 400, and panelPosition then pins the top
    // edge.
    const int wanted = screenHeight ? std::max(*screenHeight - 30, 400) : 790;
    return std::min(wanted, drives ? 700 : 620);
}

QPoint panelPosition(const QRect& icon, const QRect& screen, QSize panel) {
    constexpr int gap = 6;
    QPoint at;
    if (!icon.isValid() || !screen.intersects(icon)) {
        // QRect::right() is the last pixel inside, hence the + 1: on a 1920-wide screen x is 1920
        // − 360 − 6 = 1554.
        at = QPoint(screen.right() + 1 - panel.width() - gap, screen.top() + gap);
    } else {
        const bool below = icon.y() + icon.height() / 2 < screen.y() + screen.height() / 2;
        at = QPoint(icon.x() + icon.width() / 2 - panel.width() / 2,
                    below ? icon.bottom() + 1 + gap : icon.top() - gap - panel.height());
    }
    // std::clamp needs low ≤ high; the inner max ensures that when the panel is larger than the
    // screen.
    at.setX(std::clamp(at.x(), screen.left(), std::max(screen.left(), screen.right() + 1 - panel.width())));
    at.setY(std::clamp(at.y(), screen.top(), std::max(screen.top(), screen.bottom() + 1 - panel.height())));
    return at;
}

CardTexts storageCard(const std::optional<VolumeInfo>& startup) {
    if (!startup)
        return {"Unavailable", "Waiting for disk readings", std::nullopt};
    return {corvand::formatBytes(startup->free) + " available", "of " + corvand::formatBytes(startup->total),
            corvand::usedShare(*startup)};
}

CardTexts memoryCard(const corvand::MonitorSample& m, corvand::MemoryPressure pressure) {
    CardTexts t{kReading, "Pressure: " + std::string(corvand::text(pressure)), std::nullopt};
    if (!m.memoryAvailable)
        return t;
    t.figure = unbroken(monitor::memoryBytes(m.memory)) + " of " + unbroken(monitor::memoryBytes(m.totalMemory));
    // A zero total would divide by zero; the figure still shows, without a fraction.
    if (m.totalMemory >= 1)
        t.fraction = static_cast<double>(m.memory) / static_cast<double>(m.totalMemory);
    return t;
}

CardTexts cpuCard(const corvand::MonitorSample& m, int processors) {
    CardTexts t{kReading, std::to_string(processors) + " cores", std::nullopt};
    if (!m.cpuAvailable)
        return t;
    t.figure = std::to_string(std::lround(m.cpu)) + "% load";
    t.fraction = m.cpu / 100;
    return t;
}

std::string networkRate(const corvand::MonitorSample& m, double rate) {
    if (!m.networkAvailable)
        return kReading;
    const double shown = std::isfinite(rate) && rate > 0 ? std::floor(rate) : 0;
    // Capped below the int64_t maximum, because converting a larger double is undefined.
    return corvand::formatBytes(static_cast<int64_t>(std::min(shown, 9.2e18))) + "/s";
}

double meterFill(std::optional<double> fraction, double width) {
    // std::clamp would pass not-a-number through, so it is caught first.
    if (!fraction || std::isnan(*fraction))
        return 0;
    return width * std::clamp(*fraction, 0.0, 1.0);
}

} // namespace vellumin::tray
