/*
 * Writes JSON values onto the end of a caller's string and reads values back out of simdjson's
 * DOM. The append functions add one value and no separators, so commas and braces are left to
 * their callers. The read functions answer false for a value of the wrong kind. The pretty writers
 * and parseStringObject build on these for flat objects of strings.
 */
#include "protocol/WireJson.h"

#include <charconv>
#include <cmath>

namespace corvand::wirejson {

void appendString(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7f) {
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

void appendInt(std::string& out, int64_t number) {
    // The longest value, -9223372036854775808, takes 20 characters, so the conversion fits and its
    // error code needs no check.
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, number);
    out.append(buf, r.ptr);
}

void appendUint(std::string& out, uint64_t number) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, number);
    out.append(buf, r.ptr);
}

void appendDouble(std::string& out, double number) {
    if (!std::isfinite(number)) {
        out += "null";
        return;
    }
    char buf[32];
    // 3.0 comes out as 3, which simdjson then types as an integer; readDouble accepts that and
    // converts it back.
    auto r = std::to_chars(buf, buf + sizeof buf, number);
    // The shortest form of a whole number is plain digits; past the 64-bit integers (2^64 is "18446744073709551616")
    // a reader refuses those digits, so such a number is written with an exponent and reads back as it was.
    if (number >= 18446744073709551616.0 || number < -9223372036854775808.0)
        r = std::to_chars(buf, buf + sizeof buf, number, std::chars_format::scientific);
    out.append(buf, r.ptr);
}

// The opening brace is not indented, because the caller has already placed it; prettyArray writes
// two spaces first and passes 2, which puts the members at four. `indent` must not be negative.
std::string prettyObject(const StringObject& object, int indent) {
    const std::string outer(static_cast<size_t>(indent), ' ');
    const std::string inner(static_cast<size_t>(indent + 2), ' ');
    if (object.empty()) return "{\n\n" + outer + "}";
    std::string out = "{\n";
    bool first = true;
    for (const auto& [key, value] : object) {
        if (!first) out += ",\n";
        first = false;
        out += inner;
        appendString(out, key);
        out += " : ";
        appendString(out, value);
    }
    out += "\n" + outer + "}";
    return out;
}

std::string prettyArray(const std::vector<StringObject>& objects) {
    if (objects.empty()) return "[\n\n]";
    std::string out = "[\n";
    for (size_t i = 0; i < objects.size(); ++i) {
        if (i > 0) out += ",\n";
        out += "  " + prettyObject(objects[i], 2);
    }
    out += "\n]";
    return out;
}

bool readUint64(const simdjson::dom::element& element, uint64_t& out) {
    // simdjson types every integer literal as int64 or uint64; a literal with a fraction or exponent is a double.
    if (element.is_uint64()) return element.get_uint64().get(out) == simdjson::SUCCESS;
    return false;
}

bool readInt64(const simdjson::dom::element& element, int64_t& out) {
    // A literal above 9223372036854775807 is refused here, while readUint64 takes it up to
    // 18446744073709551615.
    if (element.is_int64()) return element.get_int64().get(out) == simdjson::SUCCESS;
    return false;
}

bool readDouble(const simdjson::dom::element& element, double& out) {
    if (!element.is_number()) return false;
    return element.get_double().get(out) == simdjson::SUCCESS;
}

bool readString(const simdjson::dom::element& element, std::string& out) {
    std::string_view view;
    if (element.get_string().get(view) != simdjson::SUCCESS) return false;
    out.assign(view);
    return true;
}

std::optional<StringObject> parseStringObject(std::string_view bytes) {
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    if (parser.parse(bytes.data(), bytes.size()).get(root) != simdjson::SUCCESS) return std::nullopt;
    simdjson::dom::object object;
    if (root.get_object().get(object) != simdjson::SUCCESS) return std::nullopt;
    StringObject result;
    for (const auto field : object) {
        std::string value;
        if (!readString(field.value, value)) return std::nullopt;
        // simdjson keeps repeated keys as separate fields, so emplace is what finds them:
        // {"a":"1","a":"2"} gives nothing. An empty object gives an empty map.
        if (!result.emplace(std::string(field.key), std::move(value)).second) return std::nullopt;
    }
    return result;
}

} // namespace corvand::wirejson
