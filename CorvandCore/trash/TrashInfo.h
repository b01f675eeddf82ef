#pragma once
// The ".trashinfo" record the freedesktop.org Trash keeps beside every trashed item.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvand {

struct TrashInfo {
    std::string path;         // the original location, decoded: absolute, or relative to the Trash's top folder
    std::string deletionDate; // "YYYY-MM-DDThh:mm:ss", local time
    bool operator==(const TrashInfo&) const = default;
};

// Percent-encodes a path for the "Path=" key: every byte except unreserved characters (A–Z a–z 0–9 - . _ ~) and "/"
// becomes "%XX" (upper-case hex), so any byte string survives.
std::string percentEncodePath(std::string_view path);
// The inverse; nothing when a "%" is not followed by two hex digits or the result holds a NUL.
std::optional<std::string> percentDecodePath(std::string_view text);

// "YYYY-MM-DDThh:mm:ss" of `secondsSince1970` in local time.
std::string trashDeletionDate(int64_t secondsSince1970);

// The file text: "[Trash Info]\nPath=<encoded>\nDeletionDate=<date>\n".
std::string trashInfoText(std::string_view originalPath, std::string_view deletionDate);

// Parses a .trashinfo text (outside input): the group "[Trash Info]" must come first (blank lines and "#" comments
// aside); it must hold "Path=" (decodable, non-empty) and "DeletionDate="; keys of other groups are ignored, the first
// occurrence of a key wins. Nothing when the text does not keep to that.
std::optional<TrashInfo> parseTrashInfo(std::string_view text);

} // namespace corvand
