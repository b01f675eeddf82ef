/*
 * Turns EXIF date text into seconds since 1970, and finds that text in an image held in memory.
 * exifCaptureDate lets Exiv2 parse the image, takes the original capture date and passes it to
 * exifDate, which checks form and ranges itself before mktime sees the numbers. Whatever goes
 * wrong on the way ends as an empty result.
 */
#include "photos/ExifDate.h"

#include <cerrno>
#include <ctime>
#include <mutex>
#include <string>

#include <exiv2/exiv2.hpp>

namespace corvand {

namespace {

// The caller must make sure that from + count lies within the text, as exifDate does with its
// length test. Signs and spaces are refused, and four digits at most cannot overflow the int.
bool digits(std::string_view text, size_t from, size_t count, int& value) {
    value = 0;
    for (size_t i = from; i < from + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

int daysIn(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // The month indexes the table, so it must already be known to be 1 to 12; exifDate tests it
    // before calling.
    return month == 2 && leap ? 29 : kDays[month - 1];
}

void quietExiv2() {
    static std::once_flag once;
    // Exiv2's XMP parser must be initialised before threads use it at the same time, so this runs
    // once per process. The muted log level is process-wide too.
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize();
    });
}

} // namespace

std::optional<double> exifDate(std::string_view text) {
    if (text.size() != 19 || text[4] != ':' || text[7] != ':' || text[10] != ' ' || text[13] != ':' || text[16] != ':')
        return std::nullopt;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!digits(text, 0, 4, year) || !digits(text, 5, 2, month) || !digits(text, 8, 2, day) ||
        !digits(text, 11, 2, hour) || !digits(text, 14, 2, minute) || !digits(text, 17, 2, second))
        return std::nullopt;
    // mktime would quietly turn 30 February into a day in March, so impossible dates have to be
    // refused here.
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > daysIn(year, month) || hour > 23 || minute > 59 ||
        second > 59)
        return std::nullopt;
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    // EXIF text does not say whether summer time applied; -1 lets mktime decide from the time
    // zone's rules.
    parts.tm_isdst = -1;
    errno = 0;
    const std::time_t seconds = std::mktime(&parts);
    // -1 is also a real time, one second before 1970 began in UTC, so it counts as a failure only
    // when errno was set as well.
    if (seconds == static_cast<std::time_t>(-1) && errno != 0)
        return std::nullopt;
    return static_cast<double>(seconds);
}

std::optional<double> exifCaptureDate(const uint8_t* data, size_t size) {
    if (!data || size == 0 || size > static_cast<size_t>(std::numeric_limits<long>::max()))
        return std::nullopt;
    quietExiv2();
    try {
        auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(data), static_cast<long>(size));
        if (!image.get())
            return std::nullopt;
        image->readMetadata();
        const Exiv2::ExifData& exif = image->exifData();
        const auto it = exif.findKey(Exiv2::ExifKey("Exif.Photo.DateTimeOriginal"));
        if (it == exif.end())
            return std::nullopt;
        std::string text = it->toString();
        // EXIF text fields end in a NUL, which would fail exifDate's test for exactly 19
        // characters.
        while (!text.empty() && text.back() == '\0')
            text.pop_back();
        return exifDate(text);
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace corvand
