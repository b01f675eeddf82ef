/*
 * Captures the identity, size, times and link count of a file-system entry, and converts the
 * result to and from JSON. A stamp starts from lstat or an existing stat result, both passing
 * through fromStat(), so the times are always converted the same way. Equality and hash() cover
 * the same six fields, which lets stamps serve as keys in hashed containers.
 */
#include "common/FileStamp.h"

#include <bit>

namespace corvand {

std::optional<FileStamp> FileStamp::read(const std::string& path) {
    struct stat s {};
    if (::lstat(path.c_str(), &s) != 0) return std::nullopt;
    return fromStat(s);
}

FileStamp FileStamp::fromStat(const struct stat& s) noexcept {
    FileStamp stamp;
    stamp.device = static_cast<uint64_t>(s.st_dev);
    stamp.inode = static_cast<uint64_t>(s.st_ino);
    stamp.size = static_cast<int64_t>(s.st_size);
    // Around 1.7 billion seconds a double advances in steps of about 238 ns, so times closer than
    // that can come out equal. Stamps compare reliably only when both sides use this conversion.
    stamp.modified = stampTime(s.st_mtim.tv_sec, s.st_mtim.tv_nsec);
    stamp.changed = stampTime(s.st_ctim.tv_sec, s.st_ctim.tv_nsec);
    stamp.links = static_cast<uint64_t>(s.st_nlink);
    return stamp;
}

// The colon keeps pairs apart that would otherwise run together: device 1 with inode 23 gives
// "1:23", device 12 with inode 3 gives "12:3".
std::string FileStamp::identity() const { return std::to_string(device) + ":" + std::to_string(inode); }

void FileStamp::writeJson(JsonWriter& out) const {
    out.beginObject()
        .key("device").value(savedDeviceNumber(device))
        .key("inode").value(inode)
        .key("size").value(size)
        .key("modified").value(modified)
        .key("changed").value(changed)
        .key("links").value(links)
        .endObject();
}

std::string FileStamp::toJson() const {
    JsonWriter out;
    writeJson(out);
    return std::move(out).text();
}

std::optional<FileStamp> FileStamp::fromJson(const simdjson::dom::element& object) {
    if (!object.is_object()) return std::nullopt;
    FileStamp stamp;
    simdjson::dom::element e;
    // get() returns an error code that is nonzero for a missing key, so the number is converted
    // only when the key exists. The first failure discards the whole stamp.
    if (object["device"].get(e) || !jsonUint64(e, stamp.device)) return std::nullopt;
    if (object["inode"].get(e) || !jsonUint64(e, stamp.inode)) return std::nullopt;
    if (object["size"].get(e) || !jsonInt64(e, stamp.size)) return std::nullopt;
    if (object["modified"].get(e) || !jsonDouble(e, stamp.modified)) return std::nullopt;
    if (object["changed"].get(e) || !jsonDouble(e, stamp.changed)) return std::nullopt;
    if (object["links"].get(e) || !jsonUint64(e, stamp.links)) return std::nullopt;
    return stamp;
}

std::optional<FileStamp> FileStamp::fromJson(std::string_view text) {
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    if (parser.parse(text.data(), text.size()).get(root)) return std::nullopt;
    // The element refers to memory owned by the parser, so the numbers are copied into the stamp
    // before the parser goes out of scope.
    return fromJson(root);
}

size_t FileStamp::hash() const noexcept {
    // -0.0 is fed as +0.0 so that equal stamps hash alike.
    auto bits = [](double d) { return std::bit_cast<uint64_t>(d == 0.0 ? 0.0 : d); };
    uint64_t h = 0xcbf29ce484222325ull;
    // Each step folds in the previous hash, so the result depends on field order. A field added to
    // operator== may be mixed in here, but one left out of it must not be.
    auto mix = [&h](uint64_t v) {
        h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    };
    mix(device);
    mix(inode);
    mix(static_cast<uint64_t>(size));
    mix(bits(modified));
    mix(bits(changed));
    mix(links);
    return static_cast<size_t>(h);
}

} // namespace corvand
