#include "preferences/DefaultsDomain.h"

#include <cerrno>
#include <climits>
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

namespace vellumin {

namespace {

constexpr off_t kMaximumFileBytes = 1 << 20;

bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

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

bool storable(const PreferenceValue& value) {
    if (const auto* s = std::get_if<std::string>(&value)) return isValidUtf8(*s);
    if (const auto* list = std::get_if<std::vector<std::string>>(&value)) {
        for (const auto& s : *list)
            if (!isValidUtf8(s)) return false;
    }
    return true;
}

} // namespace

std::optional<std::map<std::string, PreferenceValue>> readDomain(std::string_view json) {
    std::map<std::string, PreferenceValue> values;
    simdjson::dom::parser parser;
    simdjson::dom::object object;
    if (parser.parse(json.data(), json.size()).get_object().get(object)) return std::nullopt;
    for (auto [key, element] : object) {
        if (auto value = decode(element)) values.emplace(std::string(key), std::move(*value));
    }
    return values;
}

std::map<std::string, PreferenceValue> decodeDomain(std::string_view json) {
    return readDomain(json).value_or(std::map<std::string, PreferenceValue>{});
}

std::string encodeDomain(const std::map<std::string, PreferenceValue>& values) {
    corvand::JsonWriter out;
    out.beginObject();
    for (const auto& [key, value] : values) {
        out.key(key);
        encode(out, value);
    }
    out.endObject();
    return std::move(out).text();
}

bool isValidUtf8(std::string_view text) noexcept { return simdjson::validate_utf8(text.data(), text.size()); }

DefaultsDomain::DefaultsDomain(std::string filePath) : path_(std::move(filePath)) {}

void DefaultsDomain::refresh() {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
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
    if (s.st_size > kMaximumFileBytes) {
        ::close(fd);
        setAside();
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
        setAside();
        return;
    }
    seen_ = now;
    values_ = values ? std::move(*values) : std::map<std::string, PreferenceValue>{};
}

void DefaultsDomain::setAside() {
    values_.clear();
    seen_ = {};
    // Left in place when it cannot be moved: the next write replaces it, as it always did.
    if (auto kept = corvand::setAsideDamagedFile(path_, static_cast<int64_t>(std::time(nullptr))))
        keptAside_.push_back(std::move(*kept));
}

std::vector<std::string> DefaultsDomain::takeKeptAside() { return std::exchange(keptAside_, {}); }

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
    for (const auto& [key, value] : changes)
        if (value && !storable(*value)) return false;
    refresh();
    for (auto& [key, value] : changes) {
        if (value) values_.insert_or_assign(key, std::move(*value));
        else values_.erase(key);
    }
    return write();
}

bool DefaultsDomain::write() {
    const std::string text = encodeDomain(values_);

    const std::string folder(corvand::parentPath(path_));
    if (!makePrivateFolders(folder)) return false;
    std::string temporary = path_ + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) return false;
    const bool ok = writeAll(fd, text) && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok || ::rename(temporary.c_str(), path_.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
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
