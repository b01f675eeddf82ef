#pragma once
// What the System Health panel shows and where it goes, as plain values computed from the store's readings, so the
// texts, meters and geometry are tested without widgets.

#include <optional>
#include <string>

#include <QPoint>
#include <QRect>
#include <QSize>

#include "monitor/MemoryPressure.h"
#include "monitor/SystemSampler.h"
#include "viewmodel/VolumeInfo.h"

namespace vellumin::tray {

inline constexpr int kPanelWidth = 360;

// The panel's height: the wanted height is the screen's usable height − 30 but at least 400 (790 without a screen),
// limited to 700 with connected drives and 620 without.
int panelHeight(std::optional<int> screenHeight, bool drives);

// Where the panel's top-left corner goes: under the tray icon when the icon is in the upper half of the screen, above
// it otherwise, centred on it, kept inside `screen`. Without an icon position: the screen's top-right corner.
QPoint panelPosition(const QRect& icon, const QRect& screen, QSize panel);

// A card's big figure, its sub-line and its meter (none: the meter stays empty).
struct CardTexts {
    std::string figure, detail;
    std::optional<double> fraction;
};

CardTexts storageCard(const std::optional<VolumeInfo>& startup);
CardTexts memoryCard(const corvand::MonitorSample& m, corvand::MemoryPressure pressure);
// `processors`: how many the system reports for this process.
CardTexts cpuCard(const corvand::MonitorSample& m, int processors);
// A network rate ("1.5 KB/s"; negative rates show as 0, fractions are dropped), or "Reading…" without a reading.
std::string networkRate(const corvand::MonitorSample& m, double rate);

// The width of a meter's fill: `width` × the fraction within 0…1; none, a negative value or not-a-number give 0.
double meterFill(std::optional<double> fraction, double width);

} // namespace vellumin::tray
