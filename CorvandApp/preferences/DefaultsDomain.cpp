#include "preferences/DefaultsDomain.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cmath>
#include <ctime>
#include <string_view>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <simdjson.h>

#include "common/DamagedFile.h"
#include "common/Json.h"
#include "common/Paths.h"
#include "common/Url.h"
#include "records/ReplacingFile.h"

namespace vellumin {

namespace {

constexpr off_t kMaximumFileBytes = 1 << 20;

std::optional<PreferenceValue> decode(const simdjson::dom::element& e) {
    using simdjson::dom::element_type;
    switch (e.type()) {
    case element_type::BOOL: return PreferenceValue(bool(e.get_bool().value_unsafe()));
    case element_type::INT64: return PreferenceValue(int64_t(e.get_int64().value_unsafe()));
    case element_type::UINT64: return PreferenceValue(double(e.get_uint64().value_unsafe()));
    case element_type::DOUBLE: return PreferenceValue(e.get_double().value_unsafe());
    case element_type::STRING: return PreferenceValue(std::string(e.get_string().value_unsafe()));
    case element_type::ARRAY: {
        std::vector<std::string> list;
        simdjson::dom::array array;
        if (e.get_array().get(array)) return std::nullopt;
        for (auto item : array) {
            std::string_view text;
            if (item.get_string().get(text)) return std::nullopt; // not a list of texts
            list.emplace_back(text);
        }
        return PreferenceValue(std::move(list));
    }
    case element_type::OBJECT: {
        simdjson::dom::element date;
        double seconds = 0;
        if (e["date"].get(date) || !corvand::jsonDouble(date, seconds)) return std::nullopt;
        return PreferenceValue(PreferenceDate{seconds});
    }
    default: return std::nullopt;
    }
}

void encode(corvand::JsonWriter& out, const PreferenceValue& value) {
    std::visit(
        [&out](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::vector<std::string>>) {
                out.beginArray();
                for (const auto& s : v) out.value(std::string_view(s));
                out.endArray();
            } else if constexpr (std::is_same_v<T, PreferenceDate>) {
                out.beginObject().key("date").value(v.secondsSince1970).endObject();
            } else if constexpr (std::is_same_v<T, double>) {
                out.fractional(v); // reads back as a number with a fraction, never an integer
            } else if constexpr (std::is_same_v<T, std::string>) {
                out.value(std::string_view(v));
            } else {
                out.value(v);
            }
        },
        value);
}

// A value holding a text that is not UTF-8 (a path can be any bytes), which JSON cannot carry as it stands.
bool needsRawCompanion(const PreferenceValue& value) {
    if (const auto* s = std::get_if<std::string>(&value)) return !isValidUtf8(*s);
    if (const auto* list = std::get_if<std::vector<std::string>>(&value)) {
        for (const auto& s : *list)
            if (!isValidUtf8(s)) return true;
    }
    return false;
}

// `text` with U+FFFD for each byte of an invalid sequence.
std::string readableText(std::string_view text) {
    std::string quoted;
    corvand::appendJsonTextString(quoted, text);
    simdjson::dom::parser parser;
    std::string_view readable;
    if (parser.parse(quoted).get_string().get(readable)) return {};
    return std::string(readable);
}

// The value as written under its own key (readable texts) and under its "<key>Raw" companion (every byte kept,
// percent-encoded).
PreferenceValue readableValue(const PreferenceValue& value) {
    if (const auto* s = std::get_if<std::string>(&value)) return readableText(*s);
    std::vector<std::string> list;
    for (const auto& s : std::get<std::vector<std::string>>(value)) list.push_back(readableText(s));
    return list;
}

PreferenceValue rawValue(const PreferenceValue& value) {
    if (const auto* s = std::get_if<std::string>(&value)) return corvand::percentEncodedPath(*s);
    std::vector<std::string> list;
    for (const auto& s : std::get<std::vector<std::string>>(value)) list.push_back(corvand::percentEncodedPath(s));
    return list;
}

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD"; // U+FFFD

bool holdsReplacement(std::string_view text) { return text.find(kReplacementCharacter) != std::string_view::npos; }

// The bytes a companion entry keeps for `visible`, when the entry decodes and its readable form is `visible` itself: an
// entry left from an older value (a stale companion) or cut short never stands in for another text.
std::optional<std::string> matchingBytes(const std::string& visible, const std::string* raw) {
    if (!raw) return std::nullopt;
    auto bytes = corvand::percentDecoded(*raw);
    if (!bytes || readableText(*bytes) != visible) return std::nullopt;
    return bytes;
}

// The text kept for `visible`: the companion's bytes when they match it; else the visible text itself, unless it holds
// a replacement character where a byte was lost (its companion is there, or the file was cut), since a path made of
// U+FFFD names nothing on disk.
std::optional<std::string> restoredText(const std::string& visible, const std::string* raw, bool bytesMayBeLost) {
    if (auto bytes = matchingBytes(visible, raw)) return bytes;
    if (bytesMayBeLost && holdsReplacement(visible)) return std::nullopt;
    return visible;
}

// `readable` with the bytes its companion `raw` keeps (none: no companion), item by item for a list; none when
// nothing of it is left.
std::optional<PreferenceValue> restoredValue(const PreferenceValue& readable, const PreferenceValue* raw,
                                             bool bytesMayBeLost) {
    if (const auto* s = std::get_if<std::string>(&readable)) {
        const auto* rawText = raw ? std::get_if<std::string>(raw) : nullptr;
        if (auto text = restoredText(*s, rawText, bytesMayBeLost)) return PreferenceValue(std::move(*text));
        return std::nullopt;
    }
    const auto* list = std::get_if<std::vector<std::string>>(&readable);
    if (!list) return readable;
    const auto* rawList = raw ? std::get_if<std::vector<std::string>>(raw) : nullptr;
    std::vector<std::string> restored;
    for (size_t i = 0; i < list->size(); ++i) {
        const std::string* rawItem = rawList && i < rawList->size() ? &(*rawList)[i] : nullptr;
        if (auto text = restoredText((*list)[i], rawItem, bytesMayBeLost)) restored.push_back(std::move(*text));
    }
    return PreferenceValue(std::move(restored));
}

std::string rawKey(std::string_view key) { return std::string(key) + "Raw"; }

// Replaces each text that has a "<key>Raw" companion by the bytes the companion keeps for it, and drops the
// companions. `cut` says the values come from a damaged file, whose companions may be lost or cut short.
void restoreRawValues(std::map<std::string, PreferenceValue>& values, bool cut) {
    std::map<std::string, PreferenceValue> companions; // by the key of the value they belong to
    for (auto it = values.begin(); it != values.end();) {
        const std::string_view key = it->first;
        std::string base(key.substr(0, key.size() - (key.ends_with("Raw") ? 3 : 0)));
        if (base.size() == key.size() || !values.contains(base)) {
            ++it;
            continue;
        }
        companions.emplace(std::move(base), std::move(it->second));
        it = values.erase(it);
    }
    for (auto it = values.begin(); it != values.end();) {
        const auto companion = companions.find(it->first);
        const PreferenceValue* raw = companion != companions.end() ? &companion->second : nullptr;
        auto restored = restoredValue(it->second, raw, cut || raw);
        if (!restored) {
            it = values.erase(it);
            continue;
        }
        it->second = std::move(*restored);
        ++it;
    }
}

// How far the JSON value starting at `at` reaches (one past its end), or none when the text ends first. Only the
// extent is found here; the parser judges the value itself.
std::optional<size_t> valueEnd(std::string_view text, size_t at) {
    int depth = 0;
    bool inString = false;
    for (size_t i = at; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') ++i;
            else if (c == '"') {
                inString = false;
                if (depth == 0) return i + 1;
            }
            continue;
        }
        switch (c) {
        case '"': inString = true; break;
        case '{':
        case '[': ++depth; break;
        case '}':
        case ']':
            if (depth == 0) return i; // the end of the object holding a scalar
            if (--depth == 0) return i + 1;
            break;
        case ',':
            if (depth == 0) return i;
            break;
        default: break;
        }
    }
    return std::nullopt;
}

size_t skipSpace(std::string_view text, size_t at) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\n' || text[at] == '\r' || text[at] == '\t')) ++at;
    return at;
}

// The members of the JSON object `json` as stored, companions still apart; none when it is not an object.
std::optional<std::map<std::string, PreferenceValue>> decodedMembers(std::string_view json) {
    std::map<std::string, PreferenceValue> values;
    simdjson::dom::parser parser;
    simdjson::dom::object object;
    if (parser.parse(json.data(), json.size()).get_object().get(object)) return std::nullopt;
    for (auto [key, element] : object) {
        if (auto value = decode(element)) values.emplace(std::string(key), std::move(*value));
    }
    return values;
}

// The whole texts of a list that starts at `at` and is cut short by the end of `json`: each item whose closing quote
// is there. Nothing when an item present is no text or the list is malformed before the cut, as the parser would
// refuse the whole list.
std::vector<std::string> wholeItemsOfCutList(std::string_view json, size_t at) {
    std::vector<std::string> items;
    if (at >= json.size() || json[at] != '[') return {};
    at = skipSpace(json, at + 1);
    simdjson::dom::parser parser;
    while (at < json.size()) {
        if (json[at] != '"') return {};
        const auto end = valueEnd(json, at);
        if (!end) break; // the cut falls inside this item
        std::string one = "[";
        one.append(json.substr(at, *end - at));
        one += ']';
        std::string_view text;
        if (parser.parse(one).at(0).get_string().get(text)) return {};
        items.emplace_back(text);
        at = skipSpace(json, *end);
        if (at >= json.size()) break;
        if (json[at] != ',') return {};
        at = skipSpace(json, at + 1);
    }
    return items;
}

} // namespace

std::optional<std::map<std::string, PreferenceValue>> readDomain(std::string_view json) {
    auto values = decodedMembers(json);
    if (values) restoreRawValues(*values, false);
    return values;
}

std::map<std::string, PreferenceValue> decodeDomain(std::string_view json) {
    return readDomain(json).value_or(std::map<std::string, PreferenceValue>{});
}

std::map<std::string, PreferenceValue> salvageDomain(std::string_view json) {
    std::map<std::string, PreferenceValue> values;
    size_t at = skipSpace(json, 0);
    if (at >= json.size() || json[at] != '{') return values;
    ++at;
    while (true) {
        at = skipSpace(json, at);
        const size_t keyStart = at;
        if (at >= json.size() || json[at] != '"') break;
        const auto keyEnd = valueEnd(json, at);
        if (!keyEnd) break;
        at = skipSpace(json, *keyEnd);
        if (at >= json.size() || json[at] != ':') break;
        at = skipSpace(json, at + 1);
        const auto end = valueEnd(json, at);
        if (!end) {
            // The file ends inside this member: a list of texts keeps its whole items.
            std::string key;
            std::string_view keyText;
            simdjson::dom::parser parser;
            const std::string quotedKey = "[" + std::string(json.substr(keyStart, *keyEnd - keyStart)) + "]";
            if (!parser.parse(quotedKey).at(0).get_string().get(keyText)) key = keyText;
            auto items = wholeItemsOfCutList(json, at);
            if (!key.empty() && !items.empty()) values.emplace(std::move(key), std::move(items));
            break;
        }
        if (*end == at) break;
        // One member at a time through the real parser: a member it refuses ends the salvage there.
        std::string member = "{";
        member.append(json.substr(keyStart, *end - keyStart));
        member += '}';
        auto one = decodedMembers(member);
        if (!one) break;
        for (auto& [key, value] : *one) values.emplace(key, std::move(value)); // the first of repeated keys
        at = skipSpace(json, *end);
        if (at >= json.size() || json[at] != ',') break;
        ++at;
    }
    restoreRawValues(values, true);
    return values;
}

std::string encodeDomain(const std::map<std::string, PreferenceValue>& values) {
    corvand::JsonWriter out;
    out.beginObject();
    for (const auto& [key, value] : values) {
        if (needsRawCompanion(value)) {
            out.key(key);
            encode(out, readableValue(value));
            out.key(rawKey(key));
            encode(out, rawValue(value));
            continue;
        }
        out.key(key);
        encode(out, value);
    }
    out.endObject();
    return std::move(out).text();
}

bool isValidUtf8(std::string_view text) noexcept { return simdjson::validate_utf8(text.data(), text.size()); }

DefaultsDomain::DefaultsDomain(std::string filePath) : path_(std::move(filePath)) {}

namespace {

// Where the domain's file is: the name itself, or the regular file a link there leads to; or why it cannot be
// written.
struct DomainFile {
    std::string path;                   // the file read and replaced
    std::optional<std::string> refusal; // why writes are refused
};

DomainFile domainFile(const std::string& name) {
    struct stat s {};
    if (::lstat(name.c_str(), &s) != 0 || S_ISREG(s.st_mode)) {
        if (S_ISREG(s.st_mode) && ::access(name.c_str(), R_OK) != 0 && errno == EACCES)
            return {name, "can\u2019t be read"};
        return {name, std::nullopt}; // missing (made at the first write) or a file: replaced at its name
    }
    if (!S_ISLNK(s.st_mode)) return {name, "is not a file"};
    char* resolved = ::realpath(name.c_str(), nullptr);
    if (!resolved) return {name, "is a link that leads to nothing Vellumin can open"};
    std::string target(resolved);
    std::free(resolved);
    struct stat t {};
    if (::stat(target.c_str(), &t) != 0 || !S_ISREG(t.st_mode))
        return {name, "is a link to " + target + ", which is not a file"};
    if (t.st_uid != ::geteuid()) return {name, "is a link to " + target + ", which belongs to another user"};
    if (::access(target.c_str(), R_OK) != 0) return {name, "is a link to " + target + ", which can\u2019t be read"};
    if (::access(std::string(corvand::parentPath(target)).c_str(), W_OK | X_OK) != 0)
        return {name, "is a link to " + target + ", whose folder can\u2019t be written to"};
    return {std::move(target), std::nullopt};
}

} // namespace

std::optional<std::string> DefaultsDomain::writtenFile() const {
    DomainFile file = domainFile(path_);
    if (file.refusal) return std::nullopt;
    return std::move(file.path);
}

std::optional<std::string> DefaultsDomain::writeRefusal() const {
    const DomainFile file = domainFile(path_);
    if (!file.refusal) return std::nullopt;
    return "The settings file " + path_ + " " + *file.refusal + ".";
}

int DefaultsDomain::removeLeftoverTemporaryFiles() const {
    auto sweep = [](const std::string& file) {
        return corvand::removeLeftoverReplacements(std::string(corvand::parentPath(file)),
                                                   "." + std::string(corvand::lastPathComponent(file)) + "-");
    };
    int removed = sweep(path_);
    if (const auto target = writtenFile(); target && *target != path_) removed += sweep(*target);
    return removed;
}

void DefaultsDomain::refresh() {
    // Read through a link the user made: what a write would replace, or, when writes are refused, whatever regular
    // file the name leads to (reading it is harmless, and the settings stay in use).
    struct stat named {};
    std::string readPath = path_;
    if (::lstat(path_.c_str(), &named) == 0 && S_ISLNK(named.st_mode)) {
        if (char* resolved = ::realpath(path_.c_str(), nullptr)) {
            readPath = resolved;
            std::free(resolved);
        }
    }
    const int fd = ::open(readPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (seen_ != Seen{}) {
            values_.clear();
            seen_ = {};
        }
        return;
    }
    struct stat s {};
    if (::fstat(fd, &s) != 0 || !S_ISREG(s.st_mode)) {
        ::close(fd);
        values_.clear();
        seen_ = {};
        return;
    }
    // The file a write replaces, found before a damaged file is moved aside: once it is, a link at the name leads
    // nowhere until the settings are written at the file it led to.
    const std::optional<std::string> written = readPath != path_ ? writtenFile() : std::nullopt;
    const bool behindLink = written && *written == readPath;
    if (s.st_size > kMaximumFileBytes) {
        ::close(fd);
        const size_t keptBefore = keptAside_.size();
        setAside(readPath);
        if (behindLink && keptAside_.size() > keptBefore) writeAt(readPath);
        return;
    }
    const Seen now{s.st_dev, s.st_ino, s.st_size, int64_t{s.st_mtim.tv_sec} * 1'000'000'000 + s.st_mtim.tv_nsec};
    if (now == seen_) {
        ::close(fd);
        return;
    }
    std::string text(static_cast<size_t>(s.st_size), '\0');
    size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    text.resize(got);
    auto values = readDomain(text);
    if (!values && !text.empty()) {
        // What can still be read is kept, and written again once the damaged file has been moved aside.
        auto salvaged = salvageDomain(text);
        const size_t keptBefore = keptAside_.size();
        // A damaged file a link leads to is set aside beside it, where the user keeps it; what could be kept is
        // written at the file the link leads to, so the link stays a link and leads to the settings again.
        setAside(readPath);
        values_ = std::move(salvaged);
        if (!values_.empty()) keptFromDamage_ = true;
        if (keptAside_.size() > keptBefore && behindLink) writeAt(readPath);
        else if (keptAside_.size() > keptBefore && !values_.empty()) write();
        return;
    }
    seen_ = now;
    values_ = values ? std::move(*values) : std::map<std::string, PreferenceValue>{};
}

void DefaultsDomain::setAside(const std::string& file) {
    values_.clear();
    seen_ = {};
    // Left in place when it cannot be moved: the next write replaces it, as it always did.
    if (auto kept = corvand::setAsideDamagedFile(file, static_cast<int64_t>(std::time(nullptr))))
        keptAside_.push_back(std::move(*kept));
}

std::vector<std::string> DefaultsDomain::takeKeptAside() {
    keptFromDamage_ = false;
    return std::exchange(keptAside_, {});
}

std::optional<PreferenceValue> DefaultsDomain::object(const std::string& key) {
    refresh();
    const auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

bool DefaultsDomain::set(const std::string& key, std::optional<PreferenceValue> value) {
    std::vector<std::pair<std::string, std::optional<PreferenceValue>>> changes;
    changes.emplace_back(key, std::move(value));
    return update(std::move(changes));
}

bool DefaultsDomain::update(std::vector<std::pair<std::string, std::optional<PreferenceValue>>> changes) {
    refresh();
    for (auto& [key, value] : changes) {
        if (value) values_.insert_or_assign(key, std::move(*value));
        else values_.erase(key);
    }
    return write();
}

bool DefaultsDomain::write() {
    // The file at the name, or the one a link there leads to; nothing at all when that cannot be written, so the
    // settings kept there are never replaced by the few values in memory.
    const std::optional<std::string> target = writtenFile();
    if (!target) return false;
    return writeAt(*target);
}

bool DefaultsDomain::writeAt(const std::string& file) {
    const std::string text = encodeDomain(values_);
    const std::string folder(corvand::parentPath(file));
    if (!makePrivateFolders(folder)) return false;
    // One way, as every file: a temporary file beside it, flushed, renamed over the name (a link at a name is
    // replaced, so it is given the file it leads to), and the folder flushed. Always 0600, whatever stood there.
    try {
        const std::string prefix = "." + std::string(corvand::lastPathComponent(file)) + "-";
        corvand::writeReplacing(file, text, {.mode = 0600, .prefix = prefix});
    } catch (const corvand::RecordNotFlushed&) {
        // The new file is in place; only the folder's flush is unproven, which never failed a settings write.
    } catch (const std::system_error&) {
        return false;
    }
    struct stat s {};
    if (::stat(path_.c_str(), &s) == 0)
        seen_ = {s.st_dev, s.st_ino, s.st_size, int64_t{s.st_mtim.tv_sec} * 1'000'000'000 + s.st_mtim.tv_nsec};
    return true;
}

void DefaultsDomain::removePersistentDomain() {
    ::unlink(path_.c_str());
    values_.clear();
    seen_ = {};
}

bool makePrivateFolders(const std::string& folder) {
    if (folder.empty() || folder == "/") return true;
    struct stat s {};
    if (::stat(folder.c_str(), &s) == 0) return S_ISDIR(s.st_mode);
    if (!makePrivateFolders(std::string(corvand::parentPath(folder)))) return false;
    return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

} // namespace vellumin
