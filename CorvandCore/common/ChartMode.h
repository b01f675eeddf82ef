#pragma once
// The ways the Explore workspace can present a scan. Two are offered: the storage map ("Treemap") and the table.

#include <array>
#include <optional>
#include <string_view>

namespace corvand {

enum class ChartMode { treemap, folders, sunburst, flame, bubbles, mindMap, top, age, table };

inline constexpr std::array<ChartMode, 9> kAllChartModes = {
    ChartMode::treemap, ChartMode::folders, ChartMode::sunburst, ChartMode::flame, ChartMode::bubbles,
    ChartMode::mindMap, ChartMode::top,     ChartMode::age,      ChartMode::table,
};

// The modes the application offers in its picker and menus, and the only ones restored from the preferences.
inline constexpr std::array<ChartMode, 2> kOfferedChartModes = {ChartMode::treemap, ChartMode::table};

// The title, which is also the mode's identity and its stored form.
std::string_view title(ChartMode mode) noexcept;
std::string_view symbol(ChartMode mode) noexcept;
std::string_view detail(ChartMode mode) noexcept;

// The mode whose title equals `text` exactly (case-sensitive).
std::optional<ChartMode> chartModeFromTitle(std::string_view text) noexcept;

bool isOffered(ChartMode mode) noexcept;

} // namespace corvand
