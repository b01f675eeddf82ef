/*
 * Maps times to calendar months in two ways: a table of month starts, filled through mktime and
 * then searched by bisection, and a direct localtime_r lookup for times that the table turns away.
 */
#include "summary/MonthTable.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <ctime>
#include <limits>
#include <utility>

namespace corvand {

MonthTable::MonthTable() {
    tzset();
    for (int i = 0; i < kCount; ++i) {
        std::tm parts{};
        parts.tm_year = yearOf(i) - 1900;
        parts.tm_mon = i % 12;
        parts.tm_mday = 1;
        parts.tm_isdst = -1;
        errno = 0;
        const time_t start = std::mktime(&parts);
        // A return of -1 is also the valid second before 1970, so errno must confirm a failure.
        const bool failed = start == static_cast<time_t>(-1) && errno != 0;
        starts_[static_cast<size_t>(i)] = failed ? std::numeric_limits<double>::infinity() : static_cast<double>(start);
    }
}

const MonthTable& MonthTable::current() {
    static const MonthTable table;
    return table;
}

std::optional<int> MonthTable::index(double seconds) const noexcept {
    if (!(seconds >= starts_.front() && seconds < starts_.back())) return std::nullopt;
    const auto after = std::upper_bound(starts_.begin(), starts_.end(), seconds);
    // upper_bound finds the first later start, so the month is one step back: in Central Europe
    // 1,609,455,599 gives 612 - 1 = 611.
    return static_cast<int>(after - starts_.begin()) - 1;
}

std::optional<std::pair<int, int>> localYearMonth(double seconds) noexcept {
    if (!std::isfinite(seconds)) return std::nullopt;
    const double whole = std::floor(seconds);
    if (whole < -9.2e18 || whole > 9.2e18) return std::nullopt;
    const auto at = static_cast<time_t>(whole);
    std::tm parts{};
    if (!localtime_r(&at, &parts)) return std::nullopt;
    return std::pair<int, int>{parts.tm_year + 1900, parts.tm_mon + 1};
}

} // namespace corvand
