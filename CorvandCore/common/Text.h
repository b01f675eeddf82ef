#pragma once
// Small text helpers shared by the engines.

#include <string>
#include <string_view>

namespace corvand {

// The text with A–Z lowered and every other byte kept: names on disk are bytes, not characters of the locale.
inline std::string asciiLowered(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

} // namespace corvand
