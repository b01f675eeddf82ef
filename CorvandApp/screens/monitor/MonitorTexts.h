#pragma once
// What the Monitor workspace shows, as plain values computed from the store's readings, so the texts and the chart
// geometry are tested without widgets.

#include <optional>
#include <string>
#include <vector>

#include "monitor/MemoryPressure.h"
#include "monitor/SystemSampler.h"

namespace vellumin::monitor {

// One metric card: figure, detail and footer lines, and either a history (with its top value) or a fill share.
struct MetricTexts {
    std::string value, detail, footer;
    std::optional<double> fraction;
};

// Bytes in binary units as memory is usually shown ("512 MB", "7.8 GB", "0 bytes").
std::string memoryBytes(int64_t bytes);

MetricTexts cpuCard(const corvand::MonitorSample& m);
MetricTexts memoryCard(const corvand::MonitorSample& m, corvand::MemoryPressure pressure);
MetricTexts networkCard(const corvand::MonitorSample& m);
MetricTexts storageCard(const std::optional<corvand::VolumeInfo>& disk);

// The startup volume as the screen shows it: "/" in the reading, else "/" in the store's list, else none.
std::optional<corvand::VolumeInfo> shownDisk(const corvand::MonitorSample& m,
                                             const std::vector<corvand::VolumeInfo>& volumes);

// The used share of a volume: 0 without capacity, else 1 − free ÷ total within 0…1.
double usage(const corvand::VolumeInfo& v);

// The points of a sparkline over `values` in a width × height box: none below two readings; the scale is `maximum`
// or the largest reading, at least 1; ratios outside 0…1 (and not-a-number) are clamped to the edges.
std::vector<std::pair<double, double>> sparklinePoints(const std::vector<double>& values, std::optional<double> maximum,
                                                       double width, double height);

} // namespace vellumin::monitor
