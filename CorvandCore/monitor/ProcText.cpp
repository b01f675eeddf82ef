/*
 * Turns the text of kernel files into figures, keeping nothing between calls. The parsers of
 * many-lined files give eachLine a lambda that takes fields with nextField and converts each one
 * whole. A return inside such a lambda leaves only the current line, so flags or results captured
 * outside it decide whether the file gave a value. The single-line files are walked from the start
 * with an offset instead. Reading is kept apart in readSmallFile, so a parser works on text from
 * anywhere.
 */
#include "monitor/ProcText.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

namespace corvand {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The next blank-separated field of `text` from `at`, advancing `at` past it; empty at the end.
std::string_view nextField(std::string_view text, size_t& at) {
    while (at < text.size() && isBlank(text[at])) ++at;
    // A newline ends a field but is not stepped over, so further calls there keep returning empty
    // and cannot run into the next line.
    const size_t start = at;
    while (at < text.size() && !isBlank(text[at]) && text[at] != '\n') ++at;
    return text.substr(start, at - start);
}

// Succeeds only when the whole field is the number: "12kB", "+5", a value too large for the type,
// and "-1" for an unsigned type all fail. Callers must not use `value` after false, as "12kB" has
// already stored 12.
template <typename Number>
bool toNumber(std::string_view field, Number& value) {
    if (field.empty()) return false;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    return error == std::errc() && end == field.data() + field.size();
}

bool toDouble(std::string_view field, double& value) {
    // from_chars for doubles is missing from g++ 12's library in some builds; strtod under the C locale is the same.
    if (field.empty() || field.size() > 64) return false;
    // strtod needs a terminating zero, which a view into a larger text does not have.
    const std::string copy(field);
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so an older error would
    // otherwise reject a good number.
    errno = 0;
    value = std::strtod(copy.c_str(), &end);
    return end == copy.c_str() + copy.size() && errno == 0;
}

// Calls `line` with each line of `text`.
template <typename Visit>
void eachLine(std::string_view text, Visit line) {
    size_t at = 0;
    while (at < text.size()) {
        // A last line without a newline makes find return npos, which min turns into the end of
        // the text. "a\nb" gives "a" and "b"; a final newline gives no extra empty line.
        const size_t end = std::min(text.find('\n', at), text.size());
        line(text.substr(at, end - at));
        at = end + 1;
    }
}

// Saturates instead of wrapping: 2 gives 2048, while 2^53 or more gives INT64_MAX. The first test
// must come before the cast, which could otherwise turn a huge count negative.
int64_t kibToBytes(uint64_t kib) {
    int64_t bytes = 0;
    if (kib > uint64_t(INT64_MAX) || __builtin_mul_overflow(int64_t(kib), int64_t(1024), &bytes)) return INT64_MAX;
    return bytes;
}

} // namespace

std::optional<CpuTicks> parseCpuTicks(std::string_view text) {
    std::optional<CpuTicks> result;
    eachLine(text, [&](std::string_view line) {
        if (result) return;
        size_t at = 0;
        // The comparison is exact, so the per-processor lines "cpu0", "cpu1" and so on are passed
        // over.
        if (nextField(line, at) != "cpu") return;
        uint64_t v[8] = {};
        int count = 0;
        for (; count < 8; ++count) {
            const auto field = nextField(line, at);
            if (field.empty()) break;
            if (!toNumber(field, v[count])) return;
        }
        // With four to seven fields the counters that are absent stay 0.
        if (count < 4) return; // user nice system idle at the least; later fields came with later kernels
        result = CpuTicks{v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]};
    });
    return result;
}

std::optional<MemoryFigures> parseMemInfo(std::string_view text) {
    MemoryFigures m;
    bool total = false, available = false;
    eachLine(text, [&](std::string_view line) {
        size_t at = 0;
        const auto key = nextField(line, at);
        uint64_t kib = 0;
        if (!toNumber(nextField(line, at), kib)) return;
        const auto unit = nextField(line, at);
        // Counts without a unit, such as the HugePages_Total line, are not sizes and must not be
        // scaled.
        if (unit != "kB") return;
        if (key == "MemTotal:") m.total = kibToBytes(kib), total = true;
        else if (key == "MemAvailable:") m.available = kibToBytes(kib), available = true;
        else if (key == "Unevictable:") m.unevictable = kibToBytes(kib);
        else if (key == "Zswap:") m.zswap = kibToBytes(kib);
    });
    // Used memory is worked out from these two, so neither may silently stay 0.
    if (!total || !available) return std::nullopt;
    return m;
}

std::map<std::string, NetworkCounters> parseNetDev(std::string_view text) {
    std::map<std::string, NetworkCounters> result;
    eachLine(text, [&](std::string_view line) {
        // "  eth0: 1234 5 0 0 0 0 0 0 5678 6 …": received bytes are the first field after the colon, sent the ninth.
        const size_t colon = line.find(':');
        // The two heading lines have no colon and drop out here.
        if (colon == std::string_view::npos) return;
        size_t first = 0;
        while (first < colon && isBlank(line[first])) ++first;
        const std::string_view name = line.substr(first, colon - first);
        // The sampler puts the name into a /sys path, so a slash would make it point to another
        // folder.
        if (name.empty() || name.find_first_of(" \t/") != std::string_view::npos) return;
        const std::string_view rest = line.substr(colon + 1);
        size_t at = 0;
        uint64_t v[9] = {};
        for (auto& value : v)
            if (!toNumber(nextField(rest, at), value)) return;
        result[std::string(name)] = NetworkCounters{v[0], v[8]};
    });
    return result;
}

std::optional<double> parseLoadAverage(std::string_view text) {
    size_t at = 0;
    double load = 0;
    // Written as a negated comparison so that "nan", which strtod accepts, is refused as well.
    if (!toDouble(nextField(text, at), load) || !(load >= 0)) return std::nullopt;
    return load;
}

std::optional<int64_t> parseStatmResident(std::string_view text) {
    // "size resident shared text lib data dt", all in pages.
    const auto number = [&text](size_t& at) -> std::optional<int64_t> {
        int64_t value = 0;
        const auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), value);
        if (error != std::errc() || end == text.data() + at || value < 0) return std::nullopt;
        at = static_cast<size_t>(end - text.data());
        return value;
    };
    size_t at = 0;
    // The digit is tested first because from_chars would take "-0" as a valid 0. For "5000 1200
    // 300" the first call moves `at` from 0 to 4, the space is checked there, and the second call
    // reads 1200 from 5.
    if (text.empty() || text[0] < '0' || text[0] > '9' || !number(at)) return std::nullopt;
    if (at >= text.size() || text[at] != ' ') return std::nullopt;
    ++at;
    if (at >= text.size() || text[at] < '0' || text[at] > '9') return std::nullopt;
    return number(at);
}

std::optional<ProcessStat> parseProcessStat(std::string_view text) {
    // pid (comm) state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime stime cutime cstime
    // priority nice threads itrealvalue starttime vsize rss …
    const size_t open = text.find(" (");
    const size_t close = text.rfind(')');
    // The last ")" may stand before the " (", and the length taken below would then wrap around.
    // In "42 (a) b) S" the positions are 2 and 8, which gives the name "a) b".
    if (open == std::string_view::npos || close == std::string_view::npos || close < open + 2) return std::nullopt;
    ProcessStat s;
    if (!toNumber(text.substr(0, open), s.pid) || s.pid <= 0) return std::nullopt;
    s.name = std::string(text.substr(open + 2, close - open - 2));
    const std::string_view rest = text.substr(close + 1);
    size_t at = 0;
    // Fields numbered as in proc(5): the state is field 3.
    uint64_t utime = 0, stime = 0;
    for (int field = 3; field <= 24; ++field) {
        const auto value = nextField(rest, at);
        // A line that ends before field 24 gives no value at all rather than a half-filled record.
        if (value.empty()) return std::nullopt;
        bool ok = true;
        switch (field) {
        case 9: ok = toNumber(value, s.flags); break;
        case 14: ok = toNumber(value, utime); break;
        case 15: ok = toNumber(value, stime); break;
        case 22: ok = toNumber(value, s.startTicks); break;
        case 24: ok = toNumber(value, s.rssPages) && s.rssPages >= 0; break;
        default: break;
        }
        if (!ok) return std::nullopt;
    }
    // Tests against the room left, since the sum itself could wrap to a small number.
    s.cpuTicks = utime > UINT64_MAX - stime ? UINT64_MAX : utime + stime;
    return s;
}

std::optional<PressureFigures> parsePressure(std::string_view text) {
    PressureFigures p;
    bool some = false;
    eachLine(text, [&](std::string_view line) {
        size_t at = 0;
        const auto kind = nextField(line, at);
        if (kind != "some" && kind != "full") return;
        for (auto field = nextField(line, at); !field.empty(); field = nextField(line, at)) {
            // Only avg10 is wanted; the longer averages and the total are skipped. A bad figure
            // gives up its own line, so a broken "full" line leaves fullAvg10 at 0 and the "some"
            // line still counts.
            if (!field.starts_with("avg10=")) continue;
            double value = 0;
            if (!toDouble(field.substr(6), value) || !(value >= 0)) return;
            if (kind == "some") p.someAvg10 = value, some = true;
            else p.fullAvg10 = value;
        }
    });
    if (!some) return std::nullopt;
    return p;
}

std::optional<std::string> readSmallFile(const std::string& path, size_t limit) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buffer[4096];
    while (text.size() < limit) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal that interrupts the read is no failure, so the read is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        // Cuts the last block to the room left: with a limit of 256, a read of 4096 bytes keeps
        // 256. The caller gets no sign that the text was cut.
        text.append(buffer, std::min<size_t>(size_t(n), limit - text.size()));
    }
    ::close(fd);
    return text;
}

} // namespace corvand
