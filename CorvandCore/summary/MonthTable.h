#pragma once
// The starts of the calendar months from January 1970 to December 2100 in the local time zone, so that the month of a
// modification time is a binary search instead of a calendar call per file.

#include <array>
#include <cstdint>
#include <optional>

namespace corvand {

class MonthTable {
public:
    static constexpr int kFirstYear = 1970;
    static constexpr int kCount = 1572; // 131 years × 12

    // Built from the local calendar at the time of the call (TZ as the C library reads it). Entry i is the local
    // midnight starting month (i mod 12) + 1 of year 1970 + i / 12, in seconds since 1970; a month the calendar
    // cannot form is +infinity.
    MonthTable();

    // The table of this process, built once on first use; later changes of the time zone do not rebuild it.
    static const MonthTable& current();

    // The index h of the month holding `seconds` when starts[0] ≤ seconds < starts[kCount − 1] (so December 2100 is
    // left to the calendar), else nothing.
    std::optional<int> index(double seconds) const noexcept;

    double start(int i) const noexcept { return starts_[static_cast<size_t>(i)]; }

    static int yearOf(int i) noexcept { return kFirstYear + i / 12; }
    static int monthOf(int i) noexcept { return i % 12 + 1; }

private:
    std::array<double, kCount> starts_{};
};

// The local calendar's year and month (1–12) of a time in seconds since 1970, or nothing when the C library cannot
// form it.
std::optional<std::pair<int, int>> localYearMonth(double seconds) noexcept;

} // namespace corvand
