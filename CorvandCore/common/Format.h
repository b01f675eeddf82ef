#pragma once
// The one byte formatter of the application, and locale-aware integers.

#include <cstdint>
#include <string>

namespace corvand {

// "0 B" for zero; otherwise the count in decimal units (powers of 1,000) "B", "KB", "MB", "GB", "TB", "PB", "EB" with
// 0 to 2 fraction digits in the current locale (ICU's default locale unless one is named), e.g. 1,234 → "1.23 KB".
std::string formatBytes(int64_t bytes);
std::string formatBytes(int64_t bytes, const char* locale);

// An integer with the locale's grouping separators (1234567 → "1,234,567" in English).
std::string formatInteger(int64_t value);
std::string formatInteger(int64_t value, const char* locale);

// Adds `sentence` to the end of `text`, after a space when `text` already says something.
inline void appendSentence(std::string& text, const std::string& sentence) {
    if (!text.empty()) text += ' ';
    text += sentence;
}

} // namespace corvand
