#pragma once
// JSON in and out. Reading uses simdjson's DOM parser; writing is our own compact, byte-exact writer.

#include <cstdint>
#include <string>
#include <string_view>

#include <simdjson.h>

namespace corvand {

// Appends compact JSON text. The caller keeps the structure well formed; the writer adds commas and escapes.
// Doubles are written in their shortest round-trip form; NaN and infinities, which JSON cannot hold, as null.
class JsonWriter {
public:
    JsonWriter& beginObject();
    JsonWriter& endObject();
    JsonWriter& beginArray();
    JsonWriter& endArray();
    JsonWriter& key(std::string_view name);
    JsonWriter& value(std::string_view text);
    JsonWriter& value(const char* text) { return value(std::string_view(text)); }
    JsonWriter& value(int64_t number);
    JsonWriter& value(uint64_t number);
    JsonWriter& value(int number) { return value(static_cast<int64_t>(number)); }
    JsonWriter& value(double number);
    JsonWriter& value(bool flag);
    JsonWriter& null();
    // A number that always reads back as a non-integer JSON number ("5.0" rather than "5").
    JsonWriter& fractional(double number);

    const std::string& text() const& { return out_; }
    std::string text() && { return std::move(out_); }

private:
    void separate();
    std::string out_;
    bool needComma_ = false;
};

// Appends `text` as a quoted JSON string: quotes, backslashes and control characters escaped, other bytes as they are.
void appendJsonString(std::string& out, std::string_view text);
// The same for byte strings that may not be UTF-8 (file names): every byte of an invalid sequence is written as
// U+FFFD, so the result is always valid JSON that a strict parser reads back.
void appendJsonTextString(std::string& out, std::string_view text);

// Number readers that accept any JSON number representable in the wanted type (an integral double for the integer
// forms). They return false for anything else.
bool jsonUint64(const simdjson::dom::element& element, uint64_t& out);
bool jsonInt64(const simdjson::dom::element& element, int64_t& out);
bool jsonDouble(const simdjson::dom::element& element, double& out);

} // namespace corvand
