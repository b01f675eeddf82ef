#pragma once
// EXIF capture dates.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace corvand {

// Reads an EXIF date text "yyyy:MM:dd HH:mm:ss" in the system's current time zone; seconds since 1970, or nothing
// when the text does not match exactly (other lengths, other separators, a month 13, a 30 February …).
std::optional<double> exifDate(std::string_view text);

// The DateTimeOriginal of the EXIF data in an image held in memory, through exifDate; nothing when the image has no
// readable EXIF data or no such field. Never throws.
std::optional<double> exifCaptureDate(const uint8_t* data, size_t size);

} // namespace corvand
