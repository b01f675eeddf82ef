#pragma once
// The modification-date filter of the Explore screen. Its test is also the date test of every file in a projection.

#include <array>
#include <optional>
#include <string_view>

namespace corvand {

enum class ModifiedFilter { any, week, month, old, future, unknown };

inline constexpr std::array<ModifiedFilter, 6> kAllModifiedFilters = {
    ModifiedFilter::any, ModifiedFilter::week, ModifiedFilter::month,
    ModifiedFilter::old, ModifiedFilter::future, ModifiedFilter::unknown,
};

// The label, also the stored form: "Any date", "Last 7 days", "Last 30 days", "Over one year", "Future dates",
// "Unknown date".
std::string_view label(ModifiedFilter filter) noexcept;

// The filter whose label is exactly `text`; nothing for any other text.
std::optional<ModifiedFilter> modifiedFilterFromLabel(std::string_view text) noexcept;

// A date (seconds since 1970) is usable when it is finite and not exactly 0.
bool usableDate(double seconds) noexcept;

// Whether a file modified at `date` passes the filter at `now` (both seconds since 1970). age = now − date:
// week 0 ≤ age < 604,800; month 0 ≤ age < 2,592,000; old age ≥ 31,536,000; future age < 0; unknown: the date is not
// usable; any: always. Every case but any and unknown needs a usable date.
bool matches(ModifiedFilter filter, double date, double now) noexcept;

} // namespace corvand
