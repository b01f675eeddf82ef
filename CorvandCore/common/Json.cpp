/*
 * Turns values into compact JSON text and reads numbers back out of parsed simdjson elements. The
 * writer appends straight to one string and carries a single flag between calls, which says
 * whether the next item needs a comma before it. Strings pass through one escaping routine, and a
 * second entry point first replaces bytes that are not UTF-8. The readers leave their output
 * untouched when the element has the wrong type or is out of range.
 */
#include "common/Json.h"

#include <charconv>
#include <cmath>

namespace corvand {

void appendJsonString(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out.push_back(kHex[c >> 4]);
                out.push_back(kHex[c & 15]);
            } else {
                out.push_back(static_cast<char>(c));
            }
        }
    }
    out.push_back('"');
}

namespace {

// Length of the valid UTF-8 sequence at the start of `text`, or 0 when it is not one.
size_t validSequence(std::string_view text) noexcept {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    // Reads the first byte unchecked, so `text` must not be empty.
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    size_t length = 0;
    // The narrowed ranges reject overlong forms (after E0 and F0), surrogates (after ED) and code
    // points above U+10FFFF (after F4). Leads C0 and C1 could only begin overlong forms, so they
    // fail too.
    unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead == 0xE0) length = 3, low = 0xA0;
    else if (lead >= 0xE1 && lead <= 0xEC) length = 3;
    else if (lead == 0xED) length = 3, high = 0x9F;
    else if (lead >= 0xEE && lead <= 0xEF) length = 3;
    else if (lead == 0xF0) length = 4, low = 0x90;
    else if (lead >= 0xF1 && lead <= 0xF3) length = 4;
    else if (lead == 0xF4) length = 4, high = 0x8F;
    else return 0;
    // The size test comes first: it keeps the reads of the later bytes inside `text`.
    if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
    for (size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    return length;
}

} // namespace

void appendJsonTextString(std::string& out, std::string_view text) {
    if (simdjson::validate_utf8(text.data(), text.size())) {
        appendJsonString(out, text);
        return;
    }
    std::string repaired;
    repaired.reserve(text.size() + 8);
    while (!text.empty()) {
        const size_t length = validSequence(text);
        if (length == 0) {
            repaired += "\xEF\xBF\xBD";
            // Only one byte is dropped, so a valid character right after a bad byte survives. A
            // cut-off E2 82 gives two replacement characters, and E2 41 gives one followed by "A".
            text.remove_prefix(1);
        } else {
            repaired.append(text.substr(0, length));
            text.remove_prefix(length);
        }
    }
    appendJsonString(out, repaired);
}

// Runs before each key, value and opening bracket. For {"a":1,"b":2} the flag is off after the
// brace and after each colon, and on after 1, which puts the comma before "b".
void JsonWriter::separate() {
    if (needComma_) out_.push_back(',');
    needComma_ = true;
}

JsonWriter& JsonWriter::beginObject() {
    separate();
    out_.push_back('{');
    needComma_ = false;
    return *this;
}

JsonWriter& JsonWriter::endObject() {
    out_.push_back('}');
    // The closed object is itself a finished item of whatever encloses it, so no stack of nesting
    // levels is needed.
    needComma_ = true;
    return *this;
}

JsonWriter& JsonWriter::beginArray() {
    separate();
    out_.push_back('[');
    needComma_ = false;
    return *this;
}

JsonWriter& JsonWriter::endArray() {
    out_.push_back(']');
    needComma_ = true;
    return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
    separate();
    appendJsonString(out_, name);
    out_.push_back(':');
    needComma_ = false;
    return *this;
}

JsonWriter& JsonWriter::value(std::string_view text) {
    separate();
    // Bytes that are not UTF-8 are not repaired here.
    appendJsonString(out_, text);
    return *this;
}

JsonWriter& JsonWriter::value(int64_t number) {
    separate();
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, number);
    out_.append(buf, r.ptr);
    return *this;
}

JsonWriter& JsonWriter::value(uint64_t number) {
    separate();
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, number);
    out_.append(buf, r.ptr);
    return *this;
}

JsonWriter& JsonWriter::value(double number) {
    separate();
    if (!std::isfinite(number)) {
        out_ += "null";
        return *this;
    }
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, number);
    out_.append(buf, r.ptr);
    return *this;
}

JsonWriter& JsonWriter::value(bool flag) {
    separate();
    out_ += flag ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::fractional(double number) {
    // Must precede separate(), since null() calls it too and a second call would add a stray
    // comma.
    if (!std::isfinite(number)) return null();
    separate();
    char buf[40];
    auto r = std::to_chars(buf, buf + sizeof buf - 2, number);
    const std::string_view digits(buf, static_cast<size_t>(r.ptr - buf));
    out_.append(digits);
    // 5 is written as "5" and gains ".0"; 2.5 and 1e+30 already read as non-integers.
    if (digits.find_first_of(".e") == std::string_view::npos) out_ += ".0";
    return *this;
}

JsonWriter& JsonWriter::null() {
    separate();
    out_ += "null";
    return *this;
}

bool jsonUint64(const simdjson::dom::element& element, uint64_t& out) {
    if (element.is_uint64()) return element.get_uint64().get(out) == simdjson::SUCCESS;
    if (element.is_double()) {
        const double d = element.get_double().value_unsafe();
        // The upper bound is 2^64, itself excluded because it doesn't fit; converting an
        // out-of-range double would be undefined. 3.0 gives 3, while 2.5 fails the floor test.
        if (d >= 0 && d < 18446744073709551616.0 && std::floor(d) == d) {
            out = static_cast<uint64_t>(d);
            return true;
        }
    }
    return false;
}

bool jsonInt64(const simdjson::dom::element& element, int64_t& out) {
    if (element.is_int64()) return element.get_int64().get(out) == simdjson::SUCCESS;
    if (element.is_double()) {
        const double d = element.get_double().value_unsafe();
        // -2^63 is a valid int64_t and so included; 2^63 is one past the largest and excluded.
        if (d >= -9223372036854775808.0 && d < 9223372036854775808.0 && std::floor(d) == d) {
            out = static_cast<int64_t>(d);
            return true;
        }
    }
    return false;
}

bool jsonDouble(const simdjson::dom::element& element, double& out) {
    if (!element.is_number()) return false;
    // Integer elements are converted as well, so 7 reads as 7.0.
    return element.get_double().get(out) == simdjson::SUCCESS;
}

} // namespace corvand
