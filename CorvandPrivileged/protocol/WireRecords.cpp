/*
 * Turns requests, results, scan items and path lists into JSON and back, and hashes the records.
 * Writing goes from encode through encodeOne or encodeAll to the append overload for the record's
 * type. Reading parses the whole text, sorts each object's members into a Members table and copies
 * them into typed fields through required and optional; one bad member drops the whole result.
 * Parsed elements point into their parser, so each decoder keeps its parser alive until the fields
 * are copied. An append and the decodeElement of the same type must change together.
 */
#include "protocol/WireRecords.h"

#include <algorithm>
#include <bit>
#include <functional>

#include "protocol/HelperInput.h"
#include "protocol/WireJson.h"

namespace corvand {

namespace wj = wirejson;

// These texts are the wire format, so changing one breaks exchange with a peer that still uses the
// old one. A category missing from the switch would be written as an empty string.
std::string_view rawValue(SystemCategory category) {
    switch (category) {
    case SystemCategory::systemCaches: return "system-caches";
    case SystemCategory::systemLogs: return "system-logs";
    case SystemCategory::rotatedLogs: return "rotated-logs";
    case SystemCategory::deletedUsers: return "deleted-users";
    }
    return {};
}

std::optional<SystemCategory> systemCategory(std::string_view text) {
    // Searching through rawValue keeps both directions in step, but a new category must also be
    // added to kSystemCategories or it can be written and not read. The match is exact, case
    // included.
    for (const SystemCategory category : kSystemCategories)
        if (rawValue(category) == text) return category;
    return std::nullopt;
}

std::string_view rawValue(PrivilegedResult::Status status) {
    switch (status) {
    case PrivilegedResult::Status::removed: return "removed";
    case PrivilegedResult::Status::quarantined: return "quarantined";
    case PrivilegedResult::Status::refused: return "refused";
    case PrivilegedResult::Status::failed: return "failed";
    }
    return {};
}

std::optional<PrivilegedResult::Status> resultStatus(std::string_view text) {
    // The statuses are listed here by hand, so a new one needs an entry here as well as in
    // rawValue.
    for (const auto status : {PrivilegedResult::Status::removed, PrivilegedResult::Status::quarantined,
                              PrivilegedResult::Status::refused, PrivilegedResult::Status::failed})
        if (rawValue(status) == text) return status;
    return std::nullopt;
}

namespace {

// Appends `"key":` after a comma when the object already has a member.
void key(std::string& out, std::string_view name) {
    // `out` must not be empty. Looking at the last character is enough because no finished value
    // ends in an opening brace: strings end in a quote, arrays in a bracket, numbers in a digit.
    if (out.back() != '{') out.push_back(',');
    wj::appendString(out, name);
    out.push_back(':');
}

void append(std::string& out, const PrivilegedRequest& r) {
    out.push_back('{');
    key(out, "path"), wj::appendString(out, r.path);
    key(out, "device"), wj::appendUint(out, r.device);
    key(out, "inode"), wj::appendUint(out, r.inode);
    // The comma operator puts key and value under the same `if`, so an absent optional leaves
    // neither behind. A `modified` or `changed` that is not finite is written as null, which reads
    // back as absent.
    if (r.size) key(out, "size"), wj::appendInt(out, *r.size);
    if (r.modified) key(out, "modified"), wj::appendDouble(out, *r.modified);
    if (r.changed) key(out, "changed"), wj::appendDouble(out, *r.changed);
    out.push_back('}');
}

void append(std::string& out, const PrivilegedResult& r) {
    out.push_back('{');
    key(out, "path"), wj::appendString(out, r.path);
    key(out, "status"), wj::appendString(out, rawValue(r.status));
    key(out, "detail"), wj::appendString(out, r.detail);
    key(out, "bytes"), wj::appendInt(out, r.bytes);
    if (r.location) key(out, "location"), wj::appendString(out, *r.location);
    out.push_back('}');
}

void append(std::string& out, const SystemItem& r) {
    out.push_back('{');
    key(out, "path"), wj::appendString(out, r.path);
    key(out, "category"), wj::appendString(out, rawValue(r.category));
    key(out, "allocated"), wj::appendInt(out, r.allocated);
    key(out, "reclaimable"), wj::appendInt(out, r.reclaimable);
    key(out, "device"), wj::appendUint(out, r.device);
    key(out, "inode"), wj::appendUint(out, r.inode);
    // `modified` has to be finite here: appendDouble would write null, and decodeElement requires
    // this member.
    key(out, "modified"), wj::appendDouble(out, r.modified);
    out.push_back('}');
}

template <class Record> std::string encodeOne(const Record& record) {
    std::string out;
    append(out, record);
    return out;
}

// An empty list gives "[]", the same text as HelperInput::kRefusedBatch.
template <class Record> std::string encodeAll(const std::vector<Record>& records) {
    std::string out = "[";
    for (size_t i = 0; i < records.size(); ++i) {
        if (i > 0) out.push_back(',');
        append(out, records[i]);
    }
    out.push_back(']');
    return out;
}

// The members of one object by name, each at most once. A member that is null counts as absent.
class Members {
public:
    // The position of a name in `names` is the index its value is later fetched by, so reordering
    // a list means renumbering the calls that use it. At most eight names fit the arrays below;
    // the longest list in use has seven. Use a fresh Members for each object, since nothing is
    // reset.
    bool load(const simdjson::dom::element& element, std::initializer_list<std::string_view> names) {
        simdjson::dom::object object;
        if (element.get_object().get(object) != simdjson::SUCCESS) return false;
        for (const auto field : object) {
            for (size_t i = 0; i < names.size(); ++i) {
                if (field.key != names.begin()[i]) continue;
                // `seen_` is kept apart from `values_` so that a null also counts as an
                // occurrence: {"size":null,"size":5} is refused.
                if (seen_[i]) return false;
                seen_[i] = true;
                if (!field.value.is_null()) values_[i] = field.value;
            }
        }
        return true;
    }
    // The member at `index` in the list given to load, when present and not null.
    const std::optional<simdjson::dom::element>& operator[](size_t index) const { return values_[index]; }

private:
    std::optional<simdjson::dom::element> values_[8];
    bool seen_[8] = {};
};

template <class T, class Read> bool required(const Members& m, size_t i, T& out, Read read) {
    return m[i] && read(*m[i], out);
}

template <class T, class Read> bool optional(const Members& m, size_t i, std::optional<T>& out, Read read) {
    // Absent is a success and leaves `out` as it was, but a present value of the wrong kind fails
    // the whole record: "size":"5" is not treated as a missing size.
    if (!m[i]) return true;
    T value{};
    if (!read(*m[i], value)) return false;
    out = value;
    return true;
}

bool decodeElement(const simdjson::dom::element& e, PrivilegedRequest& r) {
    Members m;
    if (!m.load(e, {"path", "device", "inode", "size", "modified", "changed"})) return false;
    return required(m, 0, r.path, wj::readString) && required(m, 1, r.device, wj::readUint64) &&
           required(m, 2, r.inode, wj::readUint64) && optional(m, 3, r.size, wj::readInt64) &&
           optional(m, 4, r.modified, wj::readDouble) && optional(m, 5, r.changed, wj::readDouble);
}

bool decodeElement(const simdjson::dom::element& e, PrivilegedResult& r) {
    Members m;
    if (!m.load(e, {"path", "status", "detail", "bytes", "location"})) return false;
    std::string status;
    // The status is read as text first, because an unknown word must refuse the record instead of
    // leaving the default status in place.
    if (!required(m, 1, status, wj::readString)) return false;
    const auto parsed = resultStatus(status);
    if (!parsed) return false;
    r.status = *parsed;
    return required(m, 0, r.path, wj::readString) && required(m, 2, r.detail, wj::readString) &&
           required(m, 3, r.bytes, wj::readInt64) && optional(m, 4, r.location, wj::readString);
}

bool decodeElement(const simdjson::dom::element& e, SystemItem& r) {
    Members m;
    if (!m.load(e, {"path", "category", "allocated", "reclaimable", "device", "inode", "modified"})) return false;
    std::string category;
    if (!required(m, 1, category, wj::readString)) return false;
    const auto parsed = systemCategory(category);
    if (!parsed) return false;
    r.category = *parsed;
    return required(m, 0, r.path, wj::readString) && required(m, 2, r.allocated, wj::readInt64) &&
           required(m, 3, r.reclaimable, wj::readInt64) && required(m, 4, r.device, wj::readUint64) &&
           required(m, 5, r.inode, wj::readUint64) && required(m, 6, r.modified, wj::readDouble);
}

template <class Record> std::optional<Record> decodeOne(std::string_view bytes) {
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    if (parser.parse(bytes.data(), bytes.size()).get(root) != simdjson::SUCCESS) return std::nullopt;
    Record record;
    // A failed decodeElement may have filled some fields already, so the record is dropped here
    // and never handed out half read.
    if (!decodeElement(root, record)) return std::nullopt;
    return record;
}

// Works on an element instead of bytes so that decodeSystemScan can use it both for a bare array
// and for the array inside an object. On failure `records` keeps what was read before the bad
// element, and the caller must discard it.
template <class Record> bool decodeArray(const simdjson::dom::element& element, std::vector<Record>& records) {
    simdjson::dom::array array;
    if (element.get_array().get(array) != simdjson::SUCCESS) return false;
    for (const auto one : array) {
        Record record;
        if (!decodeElement(one, record)) return false;
        records.push_back(std::move(record));
    }
    return true;
}

template <class Record> std::optional<std::vector<Record>> decodeAll(std::string_view bytes) {
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    if (parser.parse(bytes.data(), bytes.size()).get(root) != simdjson::SUCCESS) return std::nullopt;
    std::vector<Record> records;
    if (!decodeArray(root, records)) return std::nullopt;
    return records;
}

bool readBool(const simdjson::dom::element& element, bool& out) {
    return element.get_bool().get(out) == simdjson::SUCCESS;
}

// Folds values into one hash the way boost::hash_combine does.
struct Hasher {
    size_t seed = 0;
    template <class T> Hasher& add(const T& value) {
        // The running seed takes part in each step, so the order of the fields matters: device 1
        // with inode 2 normally hashes differently from device 2 with inode 1.
        seed ^= std::hash<T>{}(value) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
        return *this;
    }
    template <class T> Hasher& add(const std::optional<T>& value) {
        // Presence is hashed before the value. Without it an absent field would add nothing, and a
        // request with only `modified` at 5 would hash like one with only `changed` at 5.
        add(value.has_value());
        if (value) add(*value);
        return *this;
    }
    // Doubles compare as numbers, so 0.0 and -0.0 (equal) must hash alike.
    Hasher& add(double value) { return add(value == 0 ? uint64_t{0} : std::bit_cast<uint64_t>(value)); }
};

} // namespace

std::string encode(const PrivilegedRequest& request) { return encodeOne(request); }
std::string encode(const PrivilegedResult& result) { return encodeOne(result); }
std::string encode(const SystemItem& item) { return encodeOne(item); }
std::string encode(const std::vector<PrivilegedRequest>& requests) { return encodeAll(requests); }
std::string encode(const std::vector<PrivilegedResult>& results) { return encodeAll(results); }
std::string encode(const std::vector<SystemItem>& items) { return encodeAll(items); }

std::string encode(const SystemScanReply& reply) {
    if (!reply.stopped) return encodeAll(reply.items);
    std::string out = "{";
    // With no items this gives {"items":[],"stopped":true}: the first key follows the brace and
    // gets no comma, the second follows the bracket and gets one.
    key(out, "items");
    out += encodeAll(reply.items);
    key(out, "stopped");
    out += "true}";
    return out;
}

namespace {

// The test for an empty path must come first, as front() on an empty view is undefined. Writer and
// reader share this check, which keeps them agreed on what a path may be.
bool listablePath(std::string_view path) { return !path.empty() && path.front() == '/' && HelperInput::acceptablePath(path); }

} // namespace

std::string encodeQuarantinedPaths(const std::vector<std::string>& paths) {
    std::string out = "[";
    size_t count = 0;
    for (const std::string& path : paths) {
        if (!listablePath(path)) continue;
        // Only listable paths are counted, so skipped ones neither use up the limit nor leave a
        // stray comma when the first path is skipped. The 1001st listable path ends the loop
        // before it is written.
        if (++count > kMaximumQuarantinedPaths) break;
        if (count > 1) out.push_back(',');
        wirejson::appendString(out, path);
    }
    out.push_back(']');
    return out;
}

std::optional<std::vector<std::string>> decodeQuarantinedPaths(std::string_view bytes) {
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    simdjson::dom::array array;
    // The limit applies to the elements as sent, before repeats are folded: 1001 copies of one
    // path are refused.
    if (parser.parse(bytes.data(), bytes.size()).get(root) != simdjson::SUCCESS ||
        root.get_array().get(array) != simdjson::SUCCESS || array.size() > kMaximumQuarantinedPaths)
        return std::nullopt;
    std::vector<std::string> paths;
    for (const auto element : array) {
        std::string path;
        if (!wirejson::readString(element, path) || !listablePath(path)) return std::nullopt;
        // The linear search keeps the order of first appearance, and the limit above bounds it to
        // under 500,000 comparisons.
        if (std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(std::move(path));
    }
    return paths;
}

std::optional<PrivilegedRequest> decodeRequest(std::string_view bytes) { return decodeOne<PrivilegedRequest>(bytes); }
std::optional<PrivilegedResult> decodeResult(std::string_view bytes) { return decodeOne<PrivilegedResult>(bytes); }
std::optional<std::vector<PrivilegedRequest>> decodeRequests(std::string_view bytes) {
    return decodeAll<PrivilegedRequest>(bytes);
}
std::optional<std::vector<PrivilegedResult>> decodeResults(std::string_view bytes) {
    return decodeAll<PrivilegedResult>(bytes);
}
std::optional<std::vector<SystemItem>> decodeSystemItems(std::string_view bytes) { return decodeAll<SystemItem>(bytes); }

std::optional<SystemScanReply> decodeSystemScan(std::string_view bytes) {
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    if (parser.parse(bytes.data(), bytes.size()).get(root) != simdjson::SUCCESS) return std::nullopt;
    SystemScanReply reply;
    // In the bare array form `stopped` keeps its default of false. A root that is neither array
    // nor object fails in load below.
    if (root.is_array()) {
        if (!decodeArray(root, reply.items)) return std::nullopt;
        return reply;
    }
    Members m;
    // The order of the tests matters: m[0] may be dereferenced only once it is known to be
    // present, and an "items" of null counts as missing.
    if (!m.load(root, {"items", "stopped"}) || !m[0] || !decodeArray(*m[0], reply.items)) return std::nullopt;
    if (m[1] && !readBool(*m[1], reply.stopped)) return std::nullopt;
    return reply;
}

size_t hashValue(const PrivilegedRequest& r) {
    return Hasher{}.add(r.path).add(r.device).add(r.inode).add(r.size).add(r.modified).add(r.changed).seed;
}

size_t hashValue(const PrivilegedResult& r) {
    return Hasher{}.add(r.path).add(static_cast<int>(r.status)).add(r.detail).add(r.bytes).add(r.location).seed;
}

// `modified` reaches Hasher's overload for double, which wins over the template, so items that
// differ only in 0.0 and -0.0 compare equal and hash alike.
size_t hashValue(const SystemItem& r) {
    return Hasher{}
        .add(r.path)
        .add(static_cast<int>(r.category))
        .add(r.allocated)
        .add(r.reclaimable)
        .add(r.device)
        .add(r.inode)
        .add(r.modified)
        .seed;
}

} // namespace corvand
