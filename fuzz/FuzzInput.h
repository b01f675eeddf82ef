#pragma once
// What every fuzz target shares: its input as text, and property checks that end the run the way a crash does, so
// libFuzzer keeps the input that broke the property.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>

namespace vellumin::fuzz {

inline std::string_view asText(const uint8_t* data, size_t size) noexcept {
    return {reinterpret_cast<const char*>(data), size};
}

// The text before the first "\n" and the text after it (all of it and nothing when there is none).
inline std::pair<std::string_view, std::string_view> splitFirstLine(std::string_view text) noexcept {
    const size_t newline = text.find('\n');
    if (newline == std::string_view::npos) return {text, {}};
    return {text.substr(0, newline), text.substr(newline + 1)};
}

// Aborts with `property` named when it does not hold.
inline void expect(bool holds, const char* property) {
    if (holds) return;
    std::fprintf(stderr, "fuzz: property does not hold: %s\n", property);
    std::abort();
}

} // namespace vellumin::fuzz
