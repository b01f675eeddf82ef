/*
 * Turns byte counts, integers and shares into text following a locale's number rules, using ICU.
 * Byte counts and integers share a small per-thread formatter cache, while percentages build their
 * formatter on every call. A null locale name means ICU's current default, and each function falls
 * back to plain std::to_string output when ICU reports a failure.
 */
#include "common/Format.h"
#include "common/FormatPercent.h"

#include <algorithm>
#include <array>
#include <optional>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include <unicode/locid.h>
#include <unicode/measunit.h>
#include <unicode/numberformatter.h>
#include <unicode/unistr.h>

namespace corvand {
namespace {

using icu::number::LocalizedNumberFormatter;

// Formatters are costly to build; keep one per thread for the locale last asked for.
struct CachedFormatter {
    std::string locale;
    std::optional<LocalizedNumberFormatter> formatter;
};

// The returned reference points into the calling thread's cache and is overwritten when the same
// kind is next requested for another locale, so use it at once and do not store it.
const LocalizedNumberFormatter& formatter(const char* localeName, bool fraction) {
    thread_local std::array<CachedFormatter, 2> cache;
    // Integer and fraction formatters have separate slots, so alternating between them does not
    // force a rebuild.
    CachedFormatter& slot = cache[fraction ? 1 : 0];
    icu::Locale locale = localeName ? icu::Locale(localeName) : icu::Locale::getDefault();
    // The C/POSIX locale maps to en_US_POSIX, whose numbers have no grouping; the root locale's rules read better.
    if (std::string_view(locale.getName()) == "en_US_POSIX") locale = icu::Locale::getRoot();
    // The name is taken after the switch to the root locale, so the cache key matches the
    // formatter really built. Comparing it on each call also picks up a changed default locale.
    const std::string name = locale.getName();
    if (!slot.formatter || slot.locale != name) {
        auto f = icu::number::NumberFormatter::withLocale(locale);
        slot.formatter = fraction ? f.precision(icu::number::Precision::minMaxFraction(0, 2))
                                  : f.precision(icu::number::Precision::integer());
        slot.locale = name;
    }
    return *slot.formatter;
}

std::string toUtf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

} // namespace

std::string formatBytes(int64_t bytes, const char* locale) {
    static constexpr std::array<std::string_view, 7> kUnits = {"B", "KB", "MB", "GB", "TB", "PB", "EB"};
    if (bytes == 0) return "0 B";
    // Work in double from the start: the magnitude of the smallest 64-bit value does not fit in int64.
    const double n = static_cast<double>(bytes);
    // A thousandfold step adds 3 to the base-10 logarithm, so dividing by 3 gives the unit index:
    // 1500 has logarithm 3.18, index 1, and becomes 1.5 KB. The unit is picked before rounding, so
    // 999,999 stays in KB and shows as 1,000 KB in English. The absolute value lets negative
    // counts use the same units.
    int e = static_cast<int>(std::log10(std::max(std::fabs(n), 1.0)) / 3.0);
    e = std::clamp(e, 0, 6);
    const double value = n / std::pow(1000.0, e);
    UErrorCode status = U_ZERO_ERROR;
    // One status runs through both ICU calls, so a failure in either is caught by the single check
    // below.
    std::string text = toUtf8(formatter(locale, true).formatDouble(value, status).toString(status));
    if (U_FAILURE(status)) text = std::to_string(value);
    text += ' ';
    text += kUnits[static_cast<size_t>(e)];
    return text;
}

std::string formatBytes(int64_t bytes) { return formatBytes(bytes, nullptr); }

std::string formatInteger(int64_t value, const char* locale) {
    UErrorCode status = U_ZERO_ERROR;
    std::string text = toUtf8(formatter(locale, false).formatInt(value, status).toString(status));
    if (U_FAILURE(status)) return std::to_string(value);
    return text;
}

std::string formatInteger(int64_t value) { return formatInteger(value, nullptr); }

std::string formatPercent(double share, const char* localeName) {
    // The share is a fraction, scaled here because ICU's percent unit adds the sign without
    // multiplying: 0.256 becomes 26. Rounding first sends halves away from zero, so 0.125 gives
    // 13, where ICU's default half-even rounding would give 12. NaN and infinities count as 0.
    const double whole = std::isfinite(share) ? std::round(share * 100) : 0;
    icu::Locale locale = localeName ? icu::Locale(localeName) : icu::Locale::getDefault();
    if (std::string_view(locale.getName()) == "en_US_POSIX") locale = icu::Locale::getRoot();
    UErrorCode status = U_ZERO_ERROR;
    const std::string text = toUtf8(icu::number::NumberFormatter::withLocale(locale)
                                        .unit(icu::MeasureUnit::getPercent())
                                        .precision(icu::number::Precision::integer())
                                        .formatDouble(whole, status)
                                        .toString(status));
    if (U_FAILURE(status)) return std::to_string(static_cast<int64_t>(whole)) + "%";
    return text;
}

} // namespace corvand
