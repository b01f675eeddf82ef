/*
 * Converts between a trashed item's original path and deletion date and the text of its record.
 * Writing goes through trashInfoText, which percent-encodes the path and takes the date as ready
 * text, such as trashDeletionDate makes. Reading goes through parseTrashInfo, which walks the text
 * line by line and gives up on the first broken rule. Nothing here touches files or keeps state
 * between calls.
 */
#include "trash/TrashInfo.h"

#include <cstdio>
#include <ctime>

namespace corvand {

namespace {

bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '/';
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Drops a carriage return only at the end, so lines ending in CRLF read like plain ones.
std::string_view trimmedLine(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
        line.remove_prefix(1);
    return line;
}

} // namespace

std::string percentEncodePath(std::string_view path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size() + path.size() / 4);
    // The bytes must be unsigned: a negative char shifted right would index before kHex. Byte 0xC3
    // gives 12 and 3, so "%C3".
    for (unsigned char c : path) {
        if (unreserved(c)) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

std::optional<std::string> percentDecodePath(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // Both digits must lie inside the text: "%4" has i + 2 = 2 and size 2, refused; "%41" has
        // size 3 and passes.
        if (i + 2 >= text.size())
            return std::nullopt;
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    // Checked on the result, so a raw NUL and "%00" are both refused; either would cut the path
    // short as a C string.
    if (out.find('\0') != std::string::npos)
        return std::nullopt;
    return out;
}

std::string trashDeletionDate(int64_t secondsSince1970) {
    const std::time_t time = static_cast<std::time_t>(secondsSince1970);
    std::tm local{};
    localtime_r(&time, &local);
    // Holds six ints at their widest: 6 × 11 characters, 5 separators and the NUL make 72.
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

std::string trashInfoText(std::string_view originalPath, std::string_view deletionDate) {
    std::string text = "[Trash Info]\nPath=";
    text += percentEncodePath(originalPath);
    text += "\nDeletionDate=";
    text += deletionDate;
    text += '\n';
    return text;
}

std::optional<TrashInfo> parseTrashInfo(std::string_view text) {
    std::optional<std::string> path;
    std::optional<std::string> date;
    bool inGroup = false;
    bool seenGroup = false;
    while (!text.empty()) {
        const size_t newline = text.find('\n');
        const std::string_view line = trimmedLine(text.substr(0, newline));
        text = newline == std::string_view::npos ? std::string_view{} : text.substr(newline + 1);
        if (line.empty() || line.front() == '#')
            continue;
        if (line.front() == '[') {
            if (!seenGroup && line != "[Trash Info]")
                return std::nullopt;
            // Only the first group counts; a repeated "[Trash Info]" is skipped like any foreign
            // group.
            inGroup = line == "[Trash Info]" && !seenGroup;
            seenGroup = true;
            continue;
        }
        if (!seenGroup)
            return std::nullopt;
        if (!inGroup)
            continue;
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            return std::nullopt;
        const std::string_view key = trimmedLine(line.substr(0, equals));
        // Trimming comes before decoding, so a space at either end of a path survives when written
        // "%20". Only the first "=" splits the line, so the value may hold more.
        const std::string_view value = trimmedLine(line.substr(equals + 1));
        // Once a path is set, later "Path" lines are not even decoded, so a malformed duplicate
        // does no harm.
        if (key == "Path" && !path) {
            path = percentDecodePath(value);
            if (!path || path->empty())
                return std::nullopt;
        } else if (key == "DeletionDate" && !date) {
            date = std::string(value);
        }
    }
    if (!path || !date)
        return std::nullopt;
    return TrashInfo{std::move(*path), std::move(*date)};
}

} // namespace corvand
