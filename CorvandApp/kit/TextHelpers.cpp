#include "kit/TextHelpers.h"

#include <chrono>
#include <cmath>
#include <memory>

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

#include "common/Format.h"
#include "preferences/AppRuntime.h"

namespace vellumin {

std::string abbreviatedPath(std::string_view path, std::string_view home) {
    if (home.empty()) return std::string(path);
    if (path == home) return "~";
    if (path.size() > home.size() && path.substr(0, home.size()) == home && path[home.size()] == '/') {
        std::string out;
        out.reserve(path.size() - home.size() + 1);
        out.push_back('~');
        out.append(path.substr(home.size()));
        return out;
    }
    return std::string(path);
}

namespace {

// What is shown as an escape at a position: the number of its bytes and the code written; length 0 when the
// character there is shown as it is.
struct Control {
    size_t length = 0;
    unsigned code = 0;
};

// Marks a Control's code as a raw byte that is not UTF-8 (written "\xe9"), apart from a C1 control's code point
// (written "\u0085").
constexpr unsigned kRawByte = 0x10000;

// The length of the well-formed UTF-8 sequence that starts at `i`, 0 when the byte there starts none (a stray
// continuation byte, a lead byte cut short or followed by the wrong bytes, an overlong form, a surrogate, a code point
// past U+10FFFF).
size_t sequenceAt(std::string_view text, size_t i) {
    const auto byte = [&text](size_t k) { return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u; };
    const unsigned c = byte(i);
    if (c < 0x80) return 1;
    // The range the second byte must lie in, and how many bytes the sequence has.
    unsigned low = 0x80, high = 0xbf;
    size_t length = 0;
    if (c >= 0xc2 && c <= 0xdf) length = 2;
    else if (c >= 0xe0 && c <= 0xef) {
        length = 3;
        if (c == 0xe0) low = 0xa0;
        if (c == 0xed) high = 0x9f;
    } else if (c >= 0xf0 && c <= 0xf4) {
        length = 4;
        if (c == 0xf0) low = 0x90;
        if (c == 0xf4) high = 0x8f;
    } else {
        return 0;
    }
    if (byte(i + 1) < low || byte(i + 1) > high) return 0;
    for (size_t k = 2; k < length; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xbf) return 0;
    return length;
}

// What starts at `i`: a character shown as it is (its length), or one shown as an escape (its length and the code
// written: a control character's code point or the backslash, or the byte itself when it starts no UTF-8 character).
Control controlAt(std::string_view text, size_t i) {
    const auto byte = [&text](size_t k) { return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u; };
    const unsigned c = byte(i);
    if (c < 0x20 || c == 0x7f || c == '\\') return {1, c};
    if (c == 0xc2 && byte(i + 1) >= 0x80 && byte(i + 1) <= 0x9f) return {2, byte(i + 1)};
    if (c == 0xe2 && byte(i + 1) == 0x80 && (byte(i + 2) == 0xa8 || byte(i + 2) == 0xa9))
        return {3, 0x2000u + byte(i + 2) - 0x80};
    if (sequenceAt(text, i) == 0) return {1, kRawByte | c};
    return {};
}

void appendEscape(std::string& out, unsigned code) {
    static constexpr char kHex[] = "0123456789abcdef";
    switch (code) {
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\\': out += "\\\\"; return;
    default: break;
    }
    const bool raw = code < 0x80 || (code & kRawByte);
    code &= ~kRawByte;
    const int digits = raw ? 2 : 4;
    out += raw ? "\\x" : "\\u";
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out.push_back(kHex[(code >> shift) & 0xf]);
}

} // namespace

std::string visibleText(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && controlAt(text, i).length == 0) i += sequenceAt(text, i);
    if (i == text.size()) return std::string(text); // the usual case: nothing to replace
    std::string out(text.substr(0, i));
    out.reserve(text.size() + 8);
    while (i < text.size()) {
        const Control control = controlAt(text, i);
        if (control.length == 0) {
            const size_t length = sequenceAt(text, i);
            out.append(text.substr(i, length));
            i += length;
            continue;
        }
        appendEscape(out, control.code);
        i += control.length;
    }
    return out;
}

std::string sentenceList(const std::vector<std::string>& items, size_t most) {
    std::string out;
    for (size_t i = 0; i < items.size() && i < most; ++i) {
        std::string sentence = visibleText(items[i]);
        while (!sentence.empty() && sentence.back() == ' ') sentence.pop_back();
        if (sentence.empty()) continue;
        if (const char last = sentence.back(); last != '.' && last != '!' && last != '?') sentence += '.';
        if (!out.empty()) out += ' ';
        out += sentence;
    }
    return out;
}

std::string abbreviatedPath(std::string_view path) { return abbreviatedPath(path, AppRuntime::current().home); }

namespace {

// Largest unit first, as the calendar counts them from now towards the date.
struct Step {
    UCalendarDateFields field;
    URelativeDateTimeUnit unit;
};
constexpr Step kSteps[] = {
    {UCAL_YEAR, UDAT_REL_UNIT_YEAR},     {UCAL_MONTH, UDAT_REL_UNIT_MONTH},   {UCAL_WEEK_OF_YEAR, UDAT_REL_UNIT_WEEK},
    {UCAL_DATE, UDAT_REL_UNIT_DAY},      {UCAL_HOUR, UDAT_REL_UNIT_HOUR},     {UCAL_MINUTE, UDAT_REL_UNIT_MINUTE},
    {UCAL_SECOND, UDAT_REL_UNIT_SECOND},
};

} // namespace

std::string relativeDate(double secondsSince1970, double nowSecondsSince1970, const char* locale) {
    if (!std::isfinite(secondsSince1970) || secondsSince1970 == 0) return "Unknown date";
    if (std::abs(secondsSince1970 - nowSecondsSince1970) < 60) return "just now";

    const icu::Locale loc = locale ? icu::Locale(locale) : icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(loc, status));
    if (U_FAILURE(status)) return "Unknown date";
    const UDate target = secondsSince1970 * 1000.0;
    calendar->setTime(nowSecondsSince1970 * 1000.0, status);

    int32_t amount = 0;
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    for (const Step& step : kSteps) {
        // fieldDifference moves the calendar by the whole amount, so the next, smaller field counts the rest.
        const int32_t difference = calendar->fieldDifference(target, step.field, status);
        if (U_FAILURE(status)) return "Unknown date";
        if (difference != 0) {
            amount = difference;
            unit = step.unit;
            break;
        }
    }

    icu::RelativeDateTimeFormatter formatter(loc, nullptr, UDAT_STYLE_SHORT, UDISPCTX_CAPITALIZATION_NONE, status);
    if (U_FAILURE(status)) return "Unknown date";
    icu::UnicodeString text;
    formatter.formatNumeric(static_cast<double>(amount), unit, text, status);
    if (U_FAILURE(status)) return "Unknown date";
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::string relativeDate(double secondsSince1970) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return relativeDate(secondsSince1970, std::chrono::duration<double>(now).count());
}

std::string itemCount(int64_t count, std::string_view singular, std::optional<std::string_view> plural,
                      const char* locale) {
    std::string out = locale ? corvand::formatInteger(count, locale) : corvand::formatInteger(count);
    out += ' ';
    if (count == 1) {
        out += singular;
    } else if (plural) {
        out += *plural;
    } else {
        out += singular;
        out += 's';
    }
    return out;
}

} // namespace vellumin
