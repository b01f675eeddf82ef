/*
 * Looks up a chart mode's display text in one constant table indexed by the enum value, and finds
 * the mode for a title by searching that same table.
 */
#include "common/ChartMode.h"

namespace corvand {
namespace {

struct ModeInfo {
    std::string_view title, symbol, detail;
};

// Row n describes the enumerator with value n, so rows and enumerators must keep the same order.
// The first column is also what chartModeFromTitle() compares, so changing a title stops text
// stored under the old one from matching.
constexpr std::array<ModeInfo, 9> kModes = {{
    {"Treemap", "square.grid.2x2.fill", "Every file as a rectangle, sized by bytes"},
    {"Folders", "folder.fill", "Browse your folders, one level at a time"},
    {"Sunburst", "circle.circle.fill", "Follow the rings into your folders"},
    {"Flame", "chart.bar.doc.horizontal.fill", "Your folder hierarchy, from top to bottom"},
    {"Bubbles", "circle.hexagongrid.fill", "Files and folders packed into circles"},
    {"Mind Map", "point.3.connected.trianglepath.dotted", "Follow the branches of your storage"},
    {"Top Sizes", "chart.bar.fill", "Find the biggest items first"},
    {"Age Map", "calendar", "See what is old, and what is growing"},
    {"Table", "list.bullet.rectangle", "Sortable columns, keyboard friendly"},
}};

} // namespace

std::string_view title(ChartMode mode) noexcept { return kModes[static_cast<size_t>(mode)].title; }
std::string_view symbol(ChartMode mode) noexcept { return kModes[static_cast<size_t>(mode)].symbol; }
std::string_view detail(ChartMode mode) noexcept { return kModes[static_cast<size_t>(mode)].detail; }

std::optional<ChartMode> chartModeFromTitle(std::string_view text) noexcept {
    for (ChartMode mode : kAllChartModes)
        if (title(mode) == text) return mode;
    return std::nullopt;
}

// Repeats the membership of kOfferedChartModes, so the two must change together.
bool isOffered(ChartMode mode) noexcept { return mode == ChartMode::treemap || mode == ChartMode::table; }

} // namespace corvand
