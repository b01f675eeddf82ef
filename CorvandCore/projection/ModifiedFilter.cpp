/*
 * Names the date filters and tests a file's date against them. label holds the texts,
 * modifiedFilterFromLabel looks them up in reverse through it, and matches decides by the file's
 * age in seconds.
 */
#include "projection/ModifiedFilter.h"

#include <cmath>

namespace corvand {

std::string_view label(ModifiedFilter filter) noexcept {
    switch (filter) {
    case ModifiedFilter::any: return "Any date";
    case ModifiedFilter::week: return "Last 7 days";
    case ModifiedFilter::month: return "Last 30 days";
    case ModifiedFilter::old: return "Over one year";
    case ModifiedFilter::future: return "Future dates";
    case ModifiedFilter::unknown: return "Unknown date";
    }
    // Reached only by a value outside the enumerators.
    return "Any date";
}

// The comparison is exact, including letter case, so a changed label no longer reads back from its
// earlier stored form.
std::optional<ModifiedFilter> modifiedFilterFromLabel(std::string_view text) noexcept {
    for (ModifiedFilter filter : kAllModifiedFilters)
        if (label(filter) == text) return filter;
    return std::nullopt;
}

bool usableDate(double seconds) noexcept { return std::isfinite(seconds) && seconds != 0; }

// The order matters: any and unknown are settled before unusable dates are turned away. An age of
// exactly 604,800 fails week but passes month, and a file 100 days old passes neither month nor
// old.
bool matches(ModifiedFilter filter, double date, double now) noexcept {
    if (filter == ModifiedFilter::any) return true;
    const bool usable = usableDate(date);
    if (filter == ModifiedFilter::unknown) return !usable;
    if (!usable) return false;
    const double age = now - date;
    switch (filter) {
    case ModifiedFilter::week: return age >= 0 && age < 604'800;
    case ModifiedFilter::month: return age >= 0 && age < 2'592'000;
    case ModifiedFilter::old: return age >= 31'536'000;
    case ModifiedFilter::future: return age < 0;
    default: return false;
    }
}

} // namespace corvand
