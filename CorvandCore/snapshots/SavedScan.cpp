// Saved scans: building from a scan, the byte-exact writer, the streaming reader and validation.
//
// The reader is simdjson's on-demand parser: it walks the text once without recursion (nesting is bounded by the
// parser's depth limit, so a deeply nested document is refused, never a stack overflow), entries are counted while
// they are read, and the limits fail before the entry or warning that would exceed them. The entries' strings are
// unescaped after that pass, on a few threads, by the parser's own unescaping; a broken one still fails the read at its
// own entry. The writer is our own so the bytes are exactly those described in SavedScan.h; it never writes what the
// reader would refuse: paths over 4,096 bytes are refused when building, long warnings are cut, and names that are not
// UTF-8 use the NUL escape. It writes straight into room taken for the worst case, a large scan in pieces on a few
// threads handed on in order, so the file is written while the rest is still being encoded.

#include "snapshots/SavedScan.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_set>

#include <simdjson.h>

#include <filewalk/thread.h>

#include "common/Paths.h"
#include "common/StorageError.h"
#include "records/Uuid.h"
#include "snapshots/SavedText.h"
#include "snapshots/TextIndex.h"

namespace corvand {

namespace {

void checkCancelled(const ScanControl* control) {
    if (control && control->cancelled())
        throw Cancelled();
}

// Runs body(begin, end) over [0, count) in up to four parts on as many threads, the calling thread taking the first;
// a count too small to be worth a thread stays on the calling thread. The first exception of any part is passed on
// once all have ended.
template <class Body> void inParallel(size_t count, const Body& body) {
    constexpr size_t kPerThread = 8192;
    const size_t parts = std::min<size_t>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u),
                                          std::max<size_t>(1, count / kPerThread));
    if (parts <= 1) {
        body(size_t{0}, count);
        return;
    }
    std::vector<std::exception_ptr> failures(parts);
    {
        std::vector<Thread> helpers;
        const auto part = [&](size_t k) {
            try {
                body(count * k / parts, count * (k + 1) / parts);
            } catch (...) {
                failures[k] = std::current_exception();
            }
        };
        // The parts whose thread could not start (no room for its stack) run here after the first.
        size_t started = 1;
        try {
            for (; started < parts; ++started) helpers.emplace_back(startThread([&part, started] { part(started); }));
        } catch (const ThreadRefused&) {
        }
        part(0);
        for (size_t k = started; k < parts; ++k) part(k);
    }
    for (const auto& failure : failures)
        if (failure)
            std::rethrow_exception(failure);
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

// Writes into room taken beforehand for the worst case (see kStringRoom), so no byte is checked against a capacity.
struct Out {
    char* at;

    void put(char c) noexcept { *at++ = c; }
    void put(std::string_view s) noexcept {
        std::memcpy(at, s.data(), s.size());
        at += s.size();
    }
    void putInteger(int64_t value) noexcept { at = std::to_chars(at, at + 20, value).ptr; }

    void putString(std::string_view s) noexcept {
        put('"');
        for (size_t i = 0; i < s.size();) {
            // Runs of plain bytes go out in one piece; paths are mostly such runs between slashes.
            const size_t run = i;
            while (i < s.size() && kPlainBytes[static_cast<unsigned char>(s[i])])
                ++i;
            put(s.substr(run, i - run));
            if (i == s.size())
                break;
            const unsigned char c = static_cast<unsigned char>(s[i]);
            if (c >= 0x80) {
                const size_t length = utf8Sequence(s, i);
                if (length == 0) {
                    put("\\u0000");
                    put(kHex[c >> 4]);
                    put(kHex[c & 15]);
                    ++i;
                } else {
                    put(s.substr(i, length));
                    i += length;
                }
                continue;
            }
            switch (c) {
            case '"': put("\\\""); break;
            case '\\': put("\\\\"); break;
            case '/': put("\\/"); break;
            case '\b': put("\\b"); break;
            case '\f': put("\\f"); break;
            case '\n': put("\\n"); break;
            case '\r': put("\\r"); break;
            case '\t': put("\\t"); break;
            default:
                put("\\u00");
                put("0123456789abcdef"[c >> 4]);
                put("0123456789abcdef"[c & 15]);
            }
            ++i;
        }
        put('"');
    }
};

// The most bytes one byte of a string can take written (a byte that is not UTF-8: "\u0000" and two digits), and the
// most any written string takes beyond those: its quotes.
constexpr size_t kByteRoom = 8;
size_t stringRoom(std::string_view s) noexcept { return kByteRoom * s.size() + 2; }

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
    // Each entry's own checks and its hash on a few threads; only the insertions, which share the index, are serial.
    constexpr size_t kAhead = 16;
    std::vector<uint64_t> hashes(entries.size());
    std::atomic<bool> refused{false};
    inParallel(entries.size(), [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end && !refused.load(std::memory_order_relaxed); ++i) {
            if (i % 256 == 0)
                checkCancelled(control);
            const SavedEntry& entry = entries[i];
            const bool inside = entry.path == root || root == "/" ||
                                (entry.path.size() > root.size() && entry.path.compare(0, root.size(), root) == 0 &&
                                 entry.path[root.size()] == '/');
            if (!standardAbsolute(entry.path) ||
                (entry.identity && entry.identity->size() > kSnapshotMaximumIdentityBytes) || entry.bytes < 0 ||
                !inside)
                refused = true;
            hashes[i] = decltype(seen)::hashOf(entry.path);
        }
    });
    if (refused)
        throw StorageError::invalid(kSnapshotInvalidPaths);
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i + kAhead < entries.size())
            seen.prefetch(hashes[i + kAhead]);
        if (i % 4096 == 0)
            checkCancelled(control);
        if (!seen.insert(entries[i].path, static_cast<uint32_t>(i), hashes[i]).second)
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
        out.push_back('m');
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

    // One walk finds the files and checks the limits, holding only the folders' paths; the files' paths and
    // identities are then made on a few threads.
    struct Frame {
        const FileNode* folder;
        size_t next;
        size_t path; // in folderPaths
    };
    struct Found {
        const FileNode* file;
        size_t folder; // in folderPaths
    };
    std::vector<std::string> folderPaths{scan.root};
    std::vector<Found> found;
    found.reserve(static_cast<size_t>(std::clamp<int64_t>(result.root->files(), 0, limits.maximumEntries)));
    std::vector<Frame> stack;
    stack.push_back({result.root, 0, 0});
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
        const size_t folder = top.path;
        if (!excluding.empty() && excluding.count(childPath(folderPaths[folder], child->name())))
            continue;
        if (++visited > limits.maximumNodes)
            throw StorageError::invalid(kSnapshotTooManyNodes);
        if (child->isDirectory()) {
            folderPaths.push_back(childPath(folderPaths[folder], child->name()));
            stack.push_back({child, 0, folderPaths.size() - 1});
            continue;
        }
        const std::string& parent = folderPaths[folder];
        const size_t length = parent.size() + (parent == "/" ? 0 : 1) + child->name().size();
        pathBytes = saturatingAdd(pathBytes, static_cast<int64_t>(length));
        if (static_cast<int64_t>(found.size()) >= limits.maximumEntries || pathBytes > limits.maximumPathBytes)
            throw StorageError::invalid(kSnapshotOverLimits);
        if (length > kSnapshotMaximumPathBytes)
            throw StorageError::invalid(kSnapshotPathTooLong);
        sum = saturatingAdd(sum, child->bytes(onDisk));
        found.push_back({child, folder});
    }
    scan.entries.resize(found.size());
    inParallel(found.size(), [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            if (i % 256 == 0)
                checkCancelled(control);
            const FileNode* file = found[i].file;
            SavedEntry& entry = scan.entries[i];
            entry.path = childPath(folderPaths[found[i].folder], file->name());
            entry.bytes = file->bytes(onDisk);
            // Without a birth time, the modification time: a rename keeps it, where it changes the status-change time.
            entry.identity = savedIdentity(savedDeviceNumber(file->device()), file->inode(), file->birthKnown(),
                                           file->birthKnown() ? file->identityTime()
                                                              : std::llround(file->modified() * 1e9));
        }
    });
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

// At most this many entries go into one piece of the text. Pieces are encoded on a few threads while the caller's
// thread hands the finished ones on in order, so writing the file overlaps encoding the rest.
constexpr size_t kPieceEntries = 16'384;

// The entries [begin, end) as they stand inside the "entries" array, each but the very first preceded by a comma.
SavedText encodeEntries(const std::vector<SavedEntry>& entries, size_t begin, size_t end) {
    // ,{"bytes":<20 digits>,"directory":false,"identity":<string>,"path":<string>}
    constexpr size_t kEntryRoom = 96;
    size_t room = 0;
    for (size_t i = begin; i < end; ++i)
        room += kEntryRoom + stringRoom(entries[i].path) + (entries[i].identity ? stringRoom(*entries[i].identity) : 0);
    SavedText text(room);
    Out out{text.data()};
    for (size_t i = begin; i < end; ++i) {
        const SavedEntry& entry = entries[i];
        if (i)
            out.put(',');
        out.put("{\"bytes\":");
        out.putInteger(entry.bytes);
        out.put(entry.directory ? std::string_view(",\"directory\":true") : std::string_view(",\"directory\":false"));
        if (entry.identity) {
            out.put(",\"identity\":");
            out.putString(*entry.identity);
        }
        out.put(",\"path\":");
        out.putString(entry.path);
        out.put('}');
    }
    text.setSize(static_cast<size_t>(out.at - text.data()));
    return text;
}

// What stands before the entries.
SavedText encodeHead(const SavedScan& scan) {
    SavedText text(64);
    Out out{text.data()};
    out.put("{\"date\":\"");
    out.put(snapshotDate(scan.date));
    out.put("\",\"entries\":[");
    text.setSize(static_cast<size_t>(out.at - text.data()));
    return text;
}

// What stands after the entries.
SavedText encodeTail(const SavedScan& scan) {
    size_t room = 512 + stringRoom(scan.id) + stringRoom(scan.root);
    for (const auto& location : scan.excluded)
        room += 1 + stringRoom(location);
    if (scan.warnings)
        for (const auto& warning : *scan.warnings)
            room += 1 + stringRoom(warning);
    SavedText text(room);
    Out out{text.data()};
    out.put(']');
    if (!scan.excluded.empty()) {
        out.put(",\"excluded\":[");
        for (size_t i = 0; i < scan.excluded.size(); ++i) {
            if (i)
                out.put(',');
            out.putString(scan.excluded[i]);
        }
        out.put(']');
    }
    out.put(",\"fileCount\":");
    out.putInteger(scan.fileCount);
    out.put(",\"id\":");
    out.putString(scan.id);
    out.put(scan.onDisk ? std::string_view(",\"onDisk\":true") : std::string_view(",\"onDisk\":false"));
    out.put(",\"root\":");
    out.putString(scan.root);
    out.put(",\"total\":");
    out.putInteger(scan.total);
    out.put(",\"version\":");
    out.putInteger(scan.version);
    if (scan.warningCount) {
        out.put(",\"warningCount\":");
        out.putInteger(*scan.warningCount);
    }
    if (scan.warnings) {
        out.put(",\"warnings\":[");
        for (size_t i = 0; i < scan.warnings->size(); ++i) {
            if (i)
                out.put(',');
            out.putString((*scan.warnings)[i]);
        }
        out.put(']');
    }
    out.put('}');
    text.setSize(static_cast<size_t>(out.at - text.data()));
    return text;
}

} // namespace

void writeSavedScan(const SavedScan& scan, const std::function<void(std::string_view)>& sink) {
    sink(encodeHead(scan).view());
    const size_t count = scan.entries.size();
    const size_t pieces = (count + kPieceEntries - 1) / kPieceEntries;
    if (pieces == 1)
        sink(encodeEntries(scan.entries, 0, count).view());
    if (pieces > 1) {
        // Helpers take pieces in order and leave them in `done`; this thread waits for each in turn and hands it on.
        std::vector<SavedText> done(pieces);
        std::vector<char> ready(pieces, 0);
        std::exception_ptr failure;
        std::mutex mutex;
        std::condition_variable finished;
        std::atomic<size_t> next{0};
        std::atomic<bool> stop{false};
        const size_t helpers = std::min<size_t>(pieces, std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
        const auto encodePieces = [&] {
            for (size_t k = next++; k < pieces && !stop; k = next++) {
                SavedText piece;
                std::exception_ptr error;
                try {
                    piece = encodeEntries(scan.entries, k * kPieceEntries, std::min(count, (k + 1) * kPieceEntries));
                } catch (...) {
                    error = std::current_exception();
                }
                const std::lock_guard lock(mutex);
                done[k] = std::move(piece);
                ready[k] = 1;
                if (error && !failure)
                    failure = error;
                finished.notify_all();
            }
        };
        // Declared after what they use, so leaving by an exception joins them before those go away. A helper that
        // cannot start (no room for its stack) is done without; with none at all, this thread encodes each piece.
        const std::vector<Thread> threads = startThreads(helpers, encodePieces);
        try {
            for (size_t k = 0; k < pieces; ++k) {
                SavedText piece;
                if (threads.empty()) {
                    piece = encodeEntries(scan.entries, k * kPieceEntries, std::min(count, (k + 1) * kPieceEntries));
                } else {
                    std::unique_lock lock(mutex);
                    finished.wait(lock, [&] { return ready[k] != 0 || failure; });
                    if (failure)
                        std::rethrow_exception(failure);
                    piece = std::move(done[k]);
                }
                sink(piece.view());
            }
        } catch (...) {
            stop = true;
            throw;
        }
    }
    sink(encodeTail(scan).view());
}

std::string encodeSavedScan(const SavedScan& scan) {
    std::string out;
    writeSavedScan(scan, [&](std::string_view piece) { out.append(piece); });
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

// An entry as it stands in the text: its strings not yet unescaped.
struct RawEntry {
    simdjson::ondemand::raw_json_string path;
    simdjson::ondemand::raw_json_string identity;
    int64_t bytes = 0;
    bool directory = false;
    bool hasIdentity = false;
};

RawEntry readEntry(simdjson::ondemand::value value) {
    simdjson::ondemand::object object;
    require(value.get_object().get(object));
    RawEntry entry;
    bool havePath = false, haveBytes = false, haveDirectory = false;
    for (auto field : object) {
        std::string_view key;
        require(field.unescaped_key().get(key));
        simdjson::ondemand::value item;
        require(field.value().get(item));
        if (key == "path") {
            require(item.get_raw_json_string().get(entry.path));
            havePath = true;
        } else if (key == "bytes") {
            entry.bytes = readInteger(item);
            haveBytes = true;
        } else if (key == "directory") {
            entry.directory = readBool(item);
            haveDirectory = true;
        } else if (key == "identity") {
            entry.hasIdentity = !isNull(item);
            if (entry.hasIdentity)
                require(item.get_raw_json_string().get(entry.identity));
        }
    }
    if (!havePath || !haveBytes || !haveDirectory)
        malformed();
    return entry;
}

// The entries with their strings unescaped, on a few threads, each unescaping into its own scratch room (the parser's
// own unescaping, which keeps no state). Returns the number of the first entry with a broken string, or SIZE_MAX.
size_t unescapeEntries(const simdjson::ondemand::parser& parser, const std::vector<RawEntry>& raw, size_t textBytes,
                       std::vector<SavedEntry>* entries) {
    std::atomic<size_t> firstBroken{SIZE_MAX};
    if (entries)
        entries->resize(raw.size());
    inParallel(raw.size(), [&](size_t begin, size_t end) {
        // No string unescapes longer than the text it came from; the parser writes up to its padding beyond.
        SavedText scratch(textBytes + simdjson::SIMDJSON_PADDING);
        const auto unescaped = [&](simdjson::ondemand::raw_json_string text, std::string_view& out) {
            uint8_t* at = reinterpret_cast<uint8_t*>(scratch.data());
            return !parser.unescape(text, at).get(out);
        };
        for (size_t i = begin; i < end && i < firstBroken.load(std::memory_order_relaxed); ++i) {
            std::string_view path, identity;
            if (!unescaped(raw[i].path, path)) {
                for (size_t seen = firstBroken; i < seen && !firstBroken.compare_exchange_weak(seen, i);)
                    ;
                return;
            }
            if (entries)
                (*entries)[i].path = restoreBytes(path);
            if (raw[i].hasIdentity && !unescaped(raw[i].identity, identity)) {
                for (size_t seen = firstBroken; i < seen && !firstBroken.compare_exchange_weak(seen, i);)
                    ;
                return;
            }
            if (!entries)
                continue;
            SavedEntry& entry = (*entries)[i];
            entry.bytes = raw[i].bytes;
            entry.directory = raw[i].directory;
            if (raw[i].hasIdentity)
                entry.identity = restoreBytes(identity);
        }
    });
    return firstBroken;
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
    // The entries are read in one pass over the text and their strings unescaped afterwards on a few threads; a broken
    // string still fails the read at its own entry, before anything that follows it in the text.
    std::vector<RawEntry> raw;
    const auto throwIfBroken = [&] {
        const size_t broken = unescapeEntries(parser, raw, json.size(), nullptr);
        if (broken != SIZE_MAX)
            damaged(" in its list of files, at file " + std::to_string(broken + 1));
    };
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
                // A list given twice: the first one's strings are checked before it is replaced.
                throwIfBroken();
                raw.clear();
                for (auto element : array) {
                    if (raw.size() % 256 == 0)
                        checkCancelled(control);
                    if (static_cast<int64_t>(raw.size()) >= entryLimit) {
                        throwIfBroken();
                        throw StorageError::invalid(kSnapshotTooManyEntries);
                    }
                    simdjson::ondemand::value item;
                    require(element.get(item));
                    raw.push_back(readEntry(item));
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
        // A broken string in the list of files stands before whatever broke here.
        throwIfBroken();
        const char* part = partName(key);
        if (!part)
            damaged("");
        if (key == "entries")
            damaged(" in its list of files, at file " + std::to_string(raw.size() + 1));
        damaged(std::string(" in its ") + part);
    }
    {
        const size_t broken = unescapeEntries(parser, raw, json.size(), &scan.entries);
        if (broken != SIZE_MAX)
            damaged(" in its list of files, at file " + std::to_string(broken + 1));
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
