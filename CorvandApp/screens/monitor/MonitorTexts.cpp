/*
 * Turns readings into the strings of the four metric cards and into chart points. Each card
 * function looks at the availability of its reading first and writes a dash or a waiting line when
 * there is none, so that a gap doesn't look like a zero. Nothing is kept between calls: the same
 * input gives the same texts.
 */
#include "monitor/MonitorTexts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/Format.h"
#include "common/FormatPercent.h"

namespace vellumin::monitor {
namespace {

// `b` is passed even to formats with one conversion, where C ignores surplus arguments. `format`
// may hold two conversions at most, both for doubles; text beyond 95 characters is cut off.
std::string printf1(const char* format, double a, double b = 0) {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, format, a, b);
    return buffer;
}

const std::string kDash = "\u2014";

} // namespace

std::string memoryBytes(int64_t bytes) {
    if (bytes <= 0) return "0 KB";
    static constexpr const char* kUnits[] = {"bytes", "KB", "MB", "GB", "TB", "PB"};
    double value = static_cast<double>(bytes);
    int unit = 0;
    // 536,870,912 is divided twice and gives "512 MB"; 1,610,612,736 is divided three times and
    // gives "1.5 GB". Stopping at 5 keeps the index inside kUnits.
    while (value >= 1024 && unit < 5) {
        value /= 1024;
        ++unit;
    }
    if (unit == 0) return std::to_string(bytes) + " bytes";
    return printf1(unit >= 3 ? "%.1f" : "%.0f", value) + " " + kUnits[unit];
}

MetricTexts cpuCard(const corvand::MonitorSample& m) {
    MetricTexts t;
    t.value = m.cpuAvailable ? printf1("%.1f%%", m.cpu) : kDash;
    t.detail = m.cpuAvailable ? printf1("%.1f%% user \u00b7 %.1f%% system", m.user, m.system) : "Waiting for CPU readings";
    t.footer = m.loadAvailable ? printf1("Load average %.2f", m.load) : "Load unavailable";
    return t;
}

MetricTexts memoryCard(const corvand::MonitorSample& m, corvand::MemoryPressure pressure) {
    MetricTexts t;
    t.value = m.memoryAvailable ? memoryBytes(m.memory) : kDash;
    std::string level(corvand::text(pressure));
    std::transform(level.begin(), level.end(), level.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    // Without a reading of its size the total is unknown, never "0 KB".
    t.detail = (m.totalMemory >= 1 ? "of " + memoryBytes(m.totalMemory) : std::string("Total unavailable")) +
               " \u00b7 pressure " + level;
    t.footer = m.memoryAvailable ? memoryBytes(m.compressed) + " compressed" : "Waiting for memory readings";
    return t;
}

MetricTexts networkCard(const corvand::MonitorSample& m) {
    const auto rate = [](double r) {
        // Converting a double outside the range of int64_t is undefined, so the rate is held just
        // below its limit of about 9.22e18. Negative and non-finite rates become 0.
        const double whole = std::isfinite(r) ? std::clamp(std::trunc(r), 0.0, 9.2e18) : 0.0;
        return corvand::formatBytes(static_cast<int64_t>(whole)) + "/s";
    };
    MetricTexts t;
    t.value = m.networkAvailable ? "\u2193 " + rate(m.download) : kDash;
    t.detail = m.networkAvailable ? "\u2191 " + rate(m.upload) + " sent" : "Waiting for network readings";
    t.footer = "Physical interfaces";
    return t;
}

double usage(const corvand::VolumeInfo& v) { return corvand::usedShare(v); }

MetricTexts storageCard(const std::optional<corvand::VolumeInfo>& disk) {
    MetricTexts t;
    if (!disk) {
        t.value = kDash;
        t.detail = "No volume readings";
        t.footer = "Storage unavailable";
        return t;
    }
    t.fraction = usage(*disk);
    t.value = corvand::formatPercent(*t.fraction);
    t.detail = corvand::formatBytes(disk->free) + " available";
    t.footer = disk->name;
    return t;
}

std::optional<corvand::VolumeInfo> shownDisk(const corvand::MonitorSample& m,
                                             const std::vector<corvand::VolumeInfo>& volumes) {
    // The reading goes first, but a "/" in it that is unavailable is passed over and the other
    // list still gets its turn.
    for (const auto* list : {&m.volumes, &volumes})
        for (const auto& v : *list)
            if (v.path == "/" && v.available) return v;
    return std::nullopt;
}

std::vector<std::pair<double, double>> sparklinePoints(const std::vector<double>& values, std::optional<double> maximum,
                                                       double width, double height) {
    std::vector<std::pair<double, double>> points;
    // A single reading would make `last` zero and the division below 0 ÷ 0.
    if (values.size() < 2) return points;
    double scale = maximum ? *maximum : *std::max_element(values.begin(), values.end());
    // Written as a negation so that not-a-number is caught too.
    if (!(scale >= 1)) scale = 1;
    const double last = static_cast<double>(values.size() - 1);
    for (size_t i = 0; i < values.size(); ++i) {
        double r = values[i] / scale;
        if (!(r >= 0)) r = 0;
        r = std::min(r, 1.0);
        // y grows downwards, so large readings get a small y. With 0, 50, 100, a maximum of 100
        // and a box of 200 × 40, the points are (0, 40), (100, 20) and (200, 0).
        points.emplace_back(static_cast<double>(i) / last * width, height - r * height);
    }
    return points;
}

} // namespace vellumin::monitor
