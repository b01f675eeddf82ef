#pragma once
// The identity of one file-system object at one moment. Every destructive action compares a fresh stamp with the one
// taken when the item was found.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <sys/stat.h>

#include "common/Json.h"

namespace corvand {

struct FileStamp {
    // st_dev. Kept whole in memory so identities compare the full 64-bit device; the JSON form holds its low 32 bits,
    // the width saved stamps have always used (every common Linux device number fits in them).
    uint64_t device = 0;
    uint64_t inode = 0;     // st_ino
    int64_t size = 0;       // st_size in bytes
    double modified = 0;    // st_mtim as seconds since 1970 with the nanoseconds as fraction
    double changed = 0;     // st_ctim, same form
    uint64_t links = 0;     // st_nlink

    // The stamp of the entry at `path`, taken with lstat so a final symbolic link describes itself. Nothing when
    // lstat fails.
    static std::optional<FileStamp> read(const std::string& path);

    static FileStamp fromStat(const struct stat& s) noexcept;

    // "<device>:<inode>" in decimal: names the object independently of time.
    std::string identity() const;

    // JSON object with "device", "inode", "size", "modified", "changed", "links". Reading needs all six (other keys
    // are ignored) and gives nothing when one is missing or not a number of the right range.
    void writeJson(JsonWriter& out) const;
    std::string toJson() const;
    static std::optional<FileStamp> fromJson(const simdjson::dom::element& object);
    static std::optional<FileStamp> fromJson(std::string_view text);

    // All six fields equal; times compare as numbers (0.0 equals -0.0, NaN equals nothing).
    friend bool operator==(const FileStamp& a, const FileStamp& b) noexcept {
        return a.device == b.device && a.inode == b.inode && a.size == b.size && a.modified == b.modified &&
               a.changed == b.changed && a.links == b.links;
    }

    size_t hash() const noexcept;
};

// The device number as saved in stamps: its low 32 bits, widened with zeros.
inline uint64_t savedDeviceNumber(uint64_t device) noexcept { return device & 0xffffffffu; }

inline double stampTime(int64_t seconds, int64_t nanoseconds) noexcept {
    return static_cast<double>(seconds) + static_cast<double>(nanoseconds) / 1'000'000'000.0;
}

} // namespace corvand

template <> struct std::hash<corvand::FileStamp> {
    size_t operator()(const corvand::FileStamp& stamp) const noexcept { return stamp.hash(); }
};
