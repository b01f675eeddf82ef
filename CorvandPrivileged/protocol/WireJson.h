#pragma once
// The JSON the helper's wire records, manifests and journals are made of. Reading goes through simdjson's DOM parser
// with strict value readers; writing is our own byte-exact writer (compact for the wire, pretty for files people may
// read).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <simdjson.h>

namespace corvand::wirejson {

// Appends `text` as a quoted JSON string: quotes, backslashes and control characters escaped, other bytes as they are.
void appendString(std::string& out, std::string_view text);
void appendInt(std::string& out, int64_t number);
void appendUint(std::string& out, uint64_t number);
// The shortest text that reads back as the same double; NaN and infinities (which JSON cannot hold) as null.
void appendDouble(std::string& out, double number);

// One flat object of string members per element, keys sorted, two-space indentation:
//   [
//     {
//       "a" : "1"
//     }
//   ]
// Used for files that must stay readable by a person (quarantine manifests, system journals).
using StringObject = std::map<std::string, std::string>;
std::string prettyObject(const StringObject& object, int indent = 0);
std::string prettyArray(const std::vector<StringObject>& objects);

// Strict readers: true only for a value of exactly that kind. Integers must be written as JSON integers (no fraction,
// no exponent) and fit the type; a double accepts any JSON number.
bool readUint64(const simdjson::dom::element& element, uint64_t& out);
bool readInt64(const simdjson::dom::element& element, int64_t& out);
bool readDouble(const simdjson::dom::element& element, double& out);
bool readString(const simdjson::dom::element& element, std::string& out);

// A flat object whose members are all strings (no duplicate keys), or nothing.
std::optional<StringObject> parseStringObject(std::string_view bytes);

} // namespace corvand::wirejson
