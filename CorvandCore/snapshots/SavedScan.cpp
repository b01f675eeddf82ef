// Saved scans: building from a scan, the byte-exact writer, the streaming reader and validation.
//
// The reader is simdjson's on-demand parser: it walks the text once without recursion (nesting is bounded by the
// parser's depth limit, so a deeply nested document is refused, never a stack overflow), entries are counted while
// they are read, and the limits fail before the entry or warning that would exceed them. The writer is our own so
// the bytes are exactly those described in SavedScan.h; it never writes what the reader would refuse: paths over
// 4,096 bytes are refused when building, long warnings are cut, and names that are not UTF-8 use the NUL escape.

#include "snapshots/SavedScan.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <ctime>
#include <thread>
#include <unordered_set>

#include <simdjson.h>

#include "common/Paths.h"
#include "common/StorageError.h"
#include "records/Uuid.h"
#include "snapshots/TextIndex.h"

namespace corvand {

namespace {

void checkCancelled(const ScanControl* control) {
    if (control && control->cancelled())
        throw Cancelled();
}

// Length of the valid UTF-8 sequence at `s[i]`, or 0 when the byte there does not start one (overlong forms,
// surrogates and values above U+10FFFF are invalid, as in the strict reader).
size_t utf8Sequence(std::string_view s, size_t i) noexcept {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = byte(i);
    if (c < 0x80)
        return 1;
    size_t length = 0;
    uint32_t minimum = 0, value = 0;
    if (c >= 0xC2 && c <= 0xDF) { length = 2; value = c & 0x1F; minimum = 0x80; }
    else if (c >= 0xE0 && c <= 0xEF) { length = 3; value = c & 0x0F; minimum = 0x800; }
    else if (c >= 0xF0 && c <= 0xF4) { length = 4; value = c & 0x07; minimum = 0x10000; }
    else return 0;
    if (i + length > s.size())
        return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (byte(i + k) & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    return length;
}

constexpr char kHex[] = "0123456789ABCDEF";

// Bytes written as they stand: printable ASCII except '"', '\\' and '/'.
constexpr auto kPlainBytes = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x80; ++c)
        plain[static_cast<size_t>(c)] = c != '"' && c != '\\' && c != '/';
    return plain;
}();

void appendString(std::string& out, std::string_view s) {
    out.push_back('"');
    for (size_t i = 0; i < s.size();) {
        // Runs of plain bytes go out in one piece; paths are mostly such runs between slashes.
        const size_t run = i;
        while (i < s.size() && kPlainBytes[static_cast<unsigned char>(s[i])])
            ++i;
        out.append(s.data() + run, i - run);
        if (i == s.size())
            break;
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) {
            const size_t length = utf8Sequence(s, i);
            if (length == 0) {
                out.append("\\u0000");
                out.push_back(kHex[c >> 4]);
                out.push_back(kHex[c & 15]);
                ++i;
            } else {
                out.append(s.substr(i, length));
                i += length;
            }
            continue;
        }
        switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '/': out.append("\\/"); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        default:
            out.append("\\u00");
            out.push_back("0123456789abcdef"[c >> 4]);
            out.push_back("0123456789abcdef"[c & 15]);
        }
        ++i;
    }
    out.push_back('"');
}

int hexValue(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Undoes the NUL escape of bytes that are not UTF-8. A NUL not followed by a byte value 80 … FF stays a NUL, which
// validation refuses in paths.
std::string restoreBytes(std::string_view s) {
    if (s.find('\0') == std::string_view::npos)
        return std::string(s);
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\0' && i + 2 < s.size()) {
            const int high = hexValue(s[i + 1]);
            const int low = hexValue(s[i + 2]);
            if (high >= 8 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

void appendInteger(std::string& out, int64_t value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

std::string cutToCharacters(std::string_view text, size_t maximum) {
    if (text.size() <= maximum)
        return std::string(text);
    size_t end = maximum;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return std::string(text.substr(0, end));
}

// An absolute path already in its standardised form (what normalizedPath would leave unchanged): no empty, "." or
// ".." component and no trailing "/" except for "/" itself; no NUL; at most 4,096 bytes. One pass, no allocation, as
// validation runs it on every entry of every scan it reads.
bool standardAbsolute(std::string_view path) {
    if (path.empty() || path.front() != '/' || path.size() > kSnapshotMaximumPathBytes)
        return false;
    if (path.size() == 1)
        return true;
    size_t start = 1;
    while (true) {
        const size_t end = std::min(path.find('/', start), path.size());
        const std::string_view part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == ".." || part.find('\0') != std::string_view::npos)
            return false;
        if (end == path.size())
            return true;
        start = end + 1;
    }
}

int64_t saturatingAdd(int64_t a, int64_t b) noexcept {
    int64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? INT64_MAX : sum;
}

// A part of the text that is not what a saved scan holds there. The reader turns it into a sentence that names the
// part, so the user never sees the parser's own wording.
struct Malformed {};

[[noreturn]] void malformed() { throw Malformed{}; }

void require(simdjson::error_code error) {
    if (error)
        malformed();
}

// What each key of a saved scan holds, in the user's words.
const char* partName(std::string_view key) {
    static constexpr std::pair<std::string_view, const char*> kParts[] = {
        {"version", "version"},         {"id", "identifier"},        {"date", "date"},
        {"root", "scanned folder"},     {"onDisk", "size measure"},  {"total", "total size"},
        {"fileCount", "file count"},    {"entries", "list of files"}, {"warnings", "warnings"},
        {"warningCount", "warning count"}, {"excluded", "left-out locations"}};
    for (const auto& [name, part] : kParts)
        if (key == name)
            return part;
    return nullptr;
}

[[noreturn]] void notASavedScan() { throw StorageError::invalid(kSnapshotNotSavedScan); }

[[noreturn]] void damaged(const std::string& what) {
    throw StorageError::invalid("The saved scan is damaged" + what + ".");
}

} // namespace

bool SavedScan::partial() const noexcept {
    if (warningCount)
        return *warningCount > 0;
    return warnings && !warnings->empty();
}

void SavedScan::validate(const ScanControl* control) const {
    const auto invalid = [] { return StorageError::invalid(kSnapshotInvalid); };
    if (version != 1 || !standardAbsolute(root) || !std::isfinite(date) || total < 0 || fileCount < 0)
        throw invalid();
    if (warnings) {
        if (warnings->size() > kSnapshotMaximumWarnings)
            throw invalid();
        if (warningCount.value_or(static_cast<int64_t>(warnings->size())) < static_cast<int64_t>(warnings->size()))
            throw invalid();
        for (const auto& text : *warnings)
            if (text.size() > kSnapshotMaximumWarningBytes)
                throw invalid();
    } else if (warningCount && *warningCount < 0) {
        throw invalid();
    }
    for (const auto& location : excluded)
        if (!standardAbsolute(location))
            throw invalid();

    if (entries.size() >= TextIndex<int>::kNone)
        throw StorageError::invalid(kSnapshotInvalidPaths);
    TextIndex seen(entries.size(), [this](uint32_t i) -> std::string_view { return entries[i].path; });
    // Hashes first, in one sequential pass, so each insertion can fetch the slot of one a few entries ahead: the
    // index is larger than the caches and a look-up would otherwise wait for memory every time.
    constexpr size_t kAhead = 16;
    std::vector<uint64_t> hashes(entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
        hashes[i] = seen.hashOf(entries[i].path);
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i + kAhead < entries.size())
            seen.prefetch(hashes[i + kAhead]);
        if (i % 256 == 0)
            checkCancelled(control);
        const SavedEntry& entry = entries[i];
        const bool inside = entry.path == root || root == "/" ||
                            (entry.path.size() > root.size() && entry.path.compare(0, root.size(), root) == 0 &&
                             entry.path[root.size()] == '/');
        if (!standardAbsolute(entry.path) || (entry.identity && entry.identity->size() > kSnapshotMaximumIdentityBytes) ||
            entry.bytes < 0 || !inside || !seen.insert(entry.path, static_cast<uint32_t>(i), hashes[i]).second)
            throw StorageError::invalid(kSnapshotInvalidPaths);
    }
}

std::string savedIdentity(uint64_t device, uint64_t inode, bool birth, int64_t nanoseconds) {
    std::string out;
    out.reserve(56);
    char buffer[32];
    out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, device).ptr);
    out.push_back(':');
    out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, inode).ptr);
    out.push_back(':');
    if (!birth)
        out.push_back('c');
    int64_t seconds = nanoseconds / 1'000'000'000;
    int64_t fraction = nanoseconds % 1'000'000'000;
    if (fraction < 0) {
        --seconds;
        fraction += 1'000'000'000;
    }
    out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, seconds).ptr);
    out.push_back('.');
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, fraction).ptr;
    out.append(9 - static_cast<size_t>(end - buffer), '0');
    out.append(buffer, end);
    return out;
}

bool identifiesFile(std::string_view identity) noexcept { return !identity.ends_with(":0.0"); }

SavedScan buildSavedScan(const ScanResult& result, bool onDisk, const SavedScanLimits& limits,
                         const std::unordered_set<std::string>& excluding, const ScanControl* control) {
    SavedScan scan;
    scan.id = newUuid();
    scan.date = static_cast<double>(std::time(nullptr));
    scan.root = result.root->path();
    scan.onDisk = onDisk;
    std::vector<std::string> warnings;
    for (const auto& text : result.warnings) {
        if (warnings.size() == kSnapshotMaximumWarnings)
            break;
        warnings.push_back(cutToCharacters(text, kSnapshotMaximumWarningBytes));
    }
    scan.warningCount = std::max<int64_t>(result.warningCount(), static_cast<int64_t>(warnings.size()));
    scan.warnings = std::move(warnings);
    if (scan.root.size() > kSnapshotMaximumPathBytes)
        throw StorageError::invalid(kSnapshotPathTooLong);

    struct Frame {
        const FileNode* folder;
        size_t next;
        std::string path;
    };
    scan.entries.reserve(static_cast<size_t>(std::clamp<int64_t>(result.root->files(), 0, limits.maximumEntries)));
    std::vector<Frame> stack;
    stack.push_back({result.root, 0, scan.root});
    int64_t visited = 0;
    int64_t pathBytes = 0;
    int64_t sum = 0;
    while (!stack.empty()) {
        checkCancelled(control);
        Frame& top = stack.back();
        const auto children = top.folder->children();
        if (top.next == children.size()) {
            stack.pop_back();
            continue;
        }
        const FileNode* child = children[top.next++];
        std::string path = childPath(top.path, child->name());
        if (excluding.count(path))
            continue;
        if (++visited > limits.maximumNodes)
            throw StorageError::invalid(kSnapshotTooManyNodes);
        if (child->isDirectory()) {
            stack.push_back({child, 0, std::move(path)});
            continue;
        }
        pathBytes = saturatingAdd(pathBytes, static_cast<int64_t>(path.size()));
        if (static_cast<int64_t>(scan.entries.size()) >= limits.maximumEntries || pathBytes > limits.maximumPathBytes)
            throw StorageError::invalid(kSnapshotOverLimits);
        if (path.size() > kSnapshotMaximumPathBytes)
            throw StorageError::invalid(kSnapshotPathTooLong);
        const int64_t bytes = child->bytes(onDisk);
        sum = saturatingAdd(sum, bytes);
        scan.entries.push_back({std::move(path), bytes, false,
                                savedIdentity(savedDeviceNumber(child->device()), child->inode(), child->birthKnown(),
                                              child->identityTime())});
    }
    if (excluding.empty()) {
        scan.total = result.root->bytes(onDisk);
        scan.fileCount = result.root->files();
    } else {
        scan.total = sum;
        scan.fileCount = static_cast<int64_t>(scan.entries.size());
        for (const auto& location : excluding)
            if (coversPath(scan.root, location) && location != scan.root)
                scan.excluded.push_back(location);
        std::sort(scan.excluded.begin(), scan.excluded.end());
    }
    return scan;
}

std::string snapshotDate(double secondsSince1970) {
    const auto seconds = static_cast<time_t>(std::floor(secondsSince1970));
    struct tm parts {};
    gmtime_r(&seconds, &parts);
    char buffer[32];
    const size_t length = std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return std::string(buffer, length);
}

std::optional<double> parseSnapshotDate(std::string_view text) {
    // yyyy-MM-ddTHH:mm:ssZ, nothing else.
    static constexpr std::string_view kShape = "dddd-dd-ddTdd:dd:ddZ";
    if (text.size() != kShape.size())
        return std::nullopt;
    for (size_t i = 0; i < kShape.size(); ++i) {
        if (kShape[i] == 'd' ? (text[i] < '0' || text[i] > '9') : text[i] != kShape[i])
            return std::nullopt;
    }
    const auto number = [&](size_t at, size_t length) {
        int value = 0;
        for (size_t i = at; i < at + length; ++i)
            value = value * 10 + (text[i] - '0');
        return value;
    };
    struct tm parts {};
    parts.tm_year = number(0, 4) - 1900;
    parts.tm_mon = number(5, 2) - 1;
    parts.tm_mday = number(8, 2);
    parts.tm_hour = number(11, 2);
    parts.tm_min = number(14, 2);
    parts.tm_sec = number(17, 2);
    const double seconds = static_cast<double>(timegm(&parts));
    if (snapshotDate(seconds) != text) // refuses 2024-02-30, 25:00:00 and the like
        return std::nullopt;
    return seconds;
}

namespace {

// The entries [begin, end) as they stand inside the "entries" array, each but the very first preceded by a comma.
std::string encodeEntries(const std::vector<SavedEntry>& entries, size_t begin, size_t end) {
    std::string out;
    size_t estimate = 0;
    for (size_t i = begin; i < end; ++i)
        estimate += entries[i].path.size() + 80;
    out.reserve(estimate);
    for (size_t i = begin; i < end; ++i) {
        const SavedEntry& entry = entries[i];
        if (i)
            out.push_back(',');
        out.append("{\"bytes\":");
        appendInteger(out, entry.bytes);
        out.append(entry.directory ? ",\"directory\":true" : ",\"directory\":false");
        if (entry.identity) {
            out.append(",\"identity\":");
            appendString(out, *entry.identity);
        }
        out.append(",\"path\":");
        appendString(out, entry.path);
        out.push_back('}');
    }
    return out;
}

} // namespace

std::string encodeSavedScan(const SavedScan& scan) {
    // A large scan is written in pieces on a few threads and joined in order: the bytes are the same either way.
    constexpr size_t kPieceEntries = 50'000;
    const size_t count = scan.entries.size();
    const size_t pieces = std::clamp<size_t>(count / kPieceEntries, 1,
                                             std::max(1u, std::min(4u, std::thread::hardware_concurrency())));
    std::vector<std::string> encoded(pieces);
    {
        std::vector<std::jthread> helpers;
        for (size_t k = 1; k < pieces; ++k)
            helpers.emplace_back([&, k] {
                encoded[k] = encodeEntries(scan.entries, count * k / pieces, count * (k + 1) / pieces);
            });
        encoded[0] = encodeEntries(scan.entries, 0, count / pieces);
    }
    std::string out;
    size_t size = 512 + scan.root.size();
    for (const auto& piece : encoded)
        size += piece.size();
    out.reserve(size);
    out.append("{\"date\":\"").append(snapshotDate(scan.date)).append("\",\"entries\":[");
    for (const auto& piece : encoded)
        out.append(piece);
    out.push_back(']');
    if (!scan.excluded.empty()) {
        out.append(",\"excluded\":[");
        for (size_t i = 0; i < scan.excluded.size(); ++i) {
            if (i)
                out.push_back(',');
            appendString(out, scan.excluded[i]);
        }
        out.push_back(']');
    }
    out.append(",\"fileCount\":");
    appendInteger(out, scan.fileCount);
    out.append(",\"id\":");
    appendString(out, scan.id);
    out.append(scan.onDisk ? ",\"onDisk\":true" : ",\"onDisk\":false");
    out.append(",\"root\":");
    appendString(out, scan.root);
    out.append(",\"total\":");
    appendInteger(out, scan.total);
    out.append(",\"version\":");
    appendInteger(out, scan.version);
    if (scan.warningCount) {
        out.append(",\"warningCount\":");
        appendInteger(out, *scan.warningCount);
    }
    if (scan.warnings) {
        out.append(",\"warnings\":[");
        for (size_t i = 0; i < scan.warnings->size(); ++i) {
            if (i)
                out.push_back(',');
            appendString(out, (*scan.warnings)[i]);
        }
        out.push_back(']');
    }
    out.push_back('}');
    return out;
}

namespace {

using simdjson::ondemand::json_type;

std::string readString(simdjson::ondemand::value value) {
    std::string_view text;
    require(value.get_string().get(text));
    return restoreBytes(text);
}

int64_t readInteger(simdjson::ondemand::value value) {
    int64_t number = 0;
    require(value.get_int64().get(number));
    return number;
}

bool readBool(simdjson::ondemand::value value) {
    bool flag = false;
    require(value.get_bool().get(flag));
    return flag;
}

bool isNull(simdjson::ondemand::value& value) {
    json_type type;
    require(value.type().get(type));
    return type == json_type::null;
}

std::string canonicalUuid(std::string_view text) {
    static constexpr std::string_view kShape = "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx";
    if (text.size() != kShape.size())
        malformed();
    std::string out(text);
    for (size_t i = 0; i < kShape.size(); ++i) {
        char& c = out[i];
        if (kShape[i] == '-') {
            if (c != '-')
                malformed();
            continue;
        }
        if (c >= 'a' && c <= 'f')
            c = static_cast<char>(c - 'a' + 'A');
        if (hexValue(c) < 0)
            malformed();
    }
    return out;
}

SavedEntry readEntry(simdjson::ondemand::value value) {
    simdjson::ondemand::object object;
    require(value.get_object().get(object));
    SavedEntry entry;
    bool havePath = false, haveBytes = false, haveDirectory = false;
    for (auto field : object) {
        std::string_view key;
        require(field.unescaped_key().get(key));
        simdjson::ondemand::value item;
        require(field.value().get(item));
        if (key == "path") {
            entry.path = readString(item);
            havePath = true;
        } else if (key == "bytes") {
            entry.bytes = readInteger(item);
            haveBytes = true;
        } else if (key == "directory") {
            entry.directory = readBool(item);
            haveDirectory = true;
        } else if (key == "identity") {
            if (isNull(item))
                entry.identity.reset();
            else
                entry.identity = readString(item);
        }
    }
    if (!havePath || !haveBytes || !haveDirectory)
        malformed();
    return entry;
}

} // namespace

SavedScan decodeSavedScan(std::string_view json, int64_t entryLimit, const ScanControl* control, size_t readable) {
    static_assert(kSavedScanPadding >= simdjson::SIMDJSON_PADDING);
    checkCancelled(control);
    simdjson::padded_string copy;
    if (readable < json.size() + kSavedScanPadding) {
        copy = simdjson::padded_string(json);
        json = copy;
        readable = copy.size() + simdjson::SIMDJSON_PADDING;
    }
    simdjson::ondemand::parser parser;
    simdjson::ondemand::document document;
    simdjson::ondemand::object object;
    try {
        require(parser.iterate(json.data(), json.size(), readable).get(document));
        require(document.get_object().get(object));
    } catch (const Malformed&) {
        // Text that starts like a saved scan but breaks off or breaks down somewhere; anything else is another file.
        const size_t start = json.find_first_not_of(" \t\r\n");
        if (start != std::string_view::npos && json[start] == '{' && json.find("\"entries\":[") != std::string_view::npos)
            damaged(": it ends early or holds broken text");
        notASavedScan();
    }

    SavedScan scan;
    enum : unsigned { kVersion = 1, kId = 2, kDate = 4, kRoot = 8, kOnDisk = 16, kTotal = 32, kFiles = 64, kEntries = 128 };
    unsigned seen = 0;
    std::string_view key;
    try {
        for (auto field : object) {
            key = {};
            require(field.unescaped_key().get(key));
            simdjson::ondemand::value value;
            require(field.value().get(value));
            if (key == "version") {
                scan.version = readInteger(value);
                seen |= kVersion;
            } else if (key == "id") {
                std::string_view text;
                require(value.get_string().get(text));
                scan.id = canonicalUuid(text);
                seen |= kId;
            } else if (key == "date") {
                std::string_view text;
                require(value.get_string().get(text));
                const auto date = parseSnapshotDate(text);
                if (!date)
                    malformed();
                scan.date = *date;
                seen |= kDate;
            } else if (key == "root") {
                scan.root = readString(value);
                seen |= kRoot;
            } else if (key == "onDisk") {
                scan.onDisk = readBool(value);
                seen |= kOnDisk;
            } else if (key == "total") {
                scan.total = readInteger(value);
                seen |= kTotal;
            } else if (key == "fileCount") {
                scan.fileCount = readInteger(value);
                seen |= kFiles;
            } else if (key == "entries") {
                simdjson::ondemand::array array;
                require(value.get_array().get(array));
                scan.entries.clear();
                for (auto element : array) {
                    if (scan.entries.size() % 256 == 0)
                        checkCancelled(control);
                    if (static_cast<int64_t>(scan.entries.size()) >= entryLimit)
                        throw StorageError::invalid(kSnapshotTooManyEntries);
                    simdjson::ondemand::value item;
                    require(element.get(item));
                    scan.entries.push_back(readEntry(item));
                }
                seen |= kEntries;
            } else if (key == "warnings") {
                if (isNull(value)) {
                    scan.warnings.reset();
                    continue;
                }
                simdjson::ondemand::array array;
                require(value.get_array().get(array));
                std::vector<std::string> texts;
                for (auto element : array) {
                    if (texts.size() >= kSnapshotMaximumWarnings)
                        throw StorageError::invalid(kSnapshotTooManyWarnings);
                    simdjson::ondemand::value item;
                    require(element.get(item));
                    texts.push_back(readString(item));
                }
                scan.warnings = std::move(texts);
            } else if (key == "warningCount") {
                if (isNull(value))
                    scan.warningCount.reset();
                else
                    scan.warningCount = readInteger(value);
            } else if (key == "excluded") {
                simdjson::ondemand::array array;
                require(value.get_array().get(array));
                scan.excluded.clear();
                for (auto element : array) {
                    if (scan.excluded.size() >= kSnapshotMaximumWarnings)
                        malformed();
                    simdjson::ondemand::value item;
                    require(element.get(item));
                    scan.excluded.push_back(readString(item));
                }
            }
        }
    } catch (const Malformed&) {
        const char* part = partName(key);
        if (!part)
            damaged("");
        if (key == "entries")
            damaged(" in its list of files, at file " + std::to_string(scan.entries.size() + 1));
        damaged(std::string(" in its ") + part);
    }
    if (document.current_location().error() != simdjson::OUT_OF_BOUNDS)
        damaged(": text follows its end");
    if (seen == 0)
        notASavedScan();
    static constexpr std::pair<unsigned, const char*> kRequired[] = {
        {kVersion, "version"}, {kId, "id"}, {kDate, "date"}, {kRoot, "root"}, {kOnDisk, "onDisk"},
        {kTotal, "total"},     {kFiles, "fileCount"}, {kEntries, "entries"}};
    for (const auto& [bit, name] : kRequired)
        if (!(seen & bit))
            damaged(std::string(": its ") + partName(name) + " is missing");
    return scan;
}

} // namespace corvand
