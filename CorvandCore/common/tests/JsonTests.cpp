#include <cmath>

#include <gtest/gtest.h>

#include "common/Json.h"

using namespace corvand;

namespace {

// The number a JSON text holding one number reads as, or NaN when simdjson refuses the text.
double readBack(const std::string& text) {
    simdjson::dom::parser parser;
    simdjson::dom::element e;
    double d = 0;
    if (parser.parse(text).get(e) || !jsonDouble(e, d)) return std::nan("");
    return d;
}

TEST(JsonWriter, EveryFiniteDoubleReadsBackAsItself) {
    struct Case {
        double number;
        const char* text;
    } cases[] = {
        {0.5, "0.5"},
        {1700000000.25, "1700000000.25"},
        {123.0, "123"},
        {-0.0, "-0"},
        {9223372036854775808.0, "9223372036854775808"},     // 2^63: still a 64-bit integer (unsigned)
        {18446744073709551616.0, "1.8446744073709552e+19"}, // 2^64: plain digits would be past every integer type
        {-9223372036854775808.0, "-9223372036854775808"},   // -2^63: INT64_MIN
        {-18446744073709551616.0, "-1.8446744073709552e+19"},
        {1e300, "1e+300"},
        {-1.5e-300, "-1.5e-300"},
        {5e-324, "5e-324"},
    };
    for (const auto& c : cases) {
        JsonWriter out;
        out.value(c.number);
        EXPECT_EQ(out.text(), c.text);
        EXPECT_EQ(readBack(out.text()), c.number) << out.text();
    }
    JsonWriter nan;
    nan.value(std::nan(""));
    EXPECT_EQ(nan.text(), "null");
}

} // namespace
