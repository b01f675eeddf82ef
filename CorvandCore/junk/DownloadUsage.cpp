/*
 * Works out when a file was last used and which host it came from. readRecentUses loads the
 * desktop's list once into a map from path to time, and downloadUsage is then called per file with
 * that map. The list is scanned as plain text for its start tags instead of going through an XML
 * parser; whatever cannot be read with certainty is skipped, so one bad entry does not lose the
 * others. Failure shows as an empty map or an empty optional, never as an exception thrown here.
 */
#include "junk/DownloadUsage.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "common/FileStamp.h"
#include "common/Url.h"

namespace corvand {

namespace {

// Bounds how much of the list is held in memory. A text that breaks off inside a tag does no harm,
// since parseRecentUses stops at a tag without its ">".
constexpr size_t kRecentLimit = 16 * 1024 * 1024;

// The value of attribute `name` inside one start tag, entities &amp; &lt; &gt; &quot; &apos; decoded.
std::optional<std::string> attribute(std::string_view tag, std::string_view name) {
    size_t at = 0;
    while ((at = tag.find(name, at)) != std::string_view::npos) {
        // Whitespace must come before the name, so a longer attribute name that merely ends in
        // `name` is not taken for it. Testing `at > 0` first keeps the index in range.
        const bool startsWord = at > 0 && (tag[at - 1] == ' ' || tag[at - 1] == '\n' || tag[at - 1] == '\t' ||
                                           tag[at - 1] == '\r');
        const size_t eq = at + name.size();
        // The size test comes before the reads of tag[eq] and tag[eq + 1]. The "=" and the quote
        // must follow the name directly; otherwise the search goes on behind this occurrence.
        if (!startsWord || eq + 1 >= tag.size() || tag[eq] != '=' || (tag[eq + 1] != '"' && tag[eq + 1] != '\'')) {
            at = eq;
            continue;
        }
        const char quote = tag[eq + 1];
        const size_t close = tag.find(quote, eq + 2);
        if (close == std::string_view::npos)
            return std::nullopt;
        std::string_view raw = tag.substr(eq + 2, close - eq - 2);
        std::string value;
        for (size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] != '&') {
                value.push_back(raw[i]);
                continue;
            }
            // Any other "&" sequence, a numeric one such as "&#38;" included, makes the whole
            // attribute count as missing, so a half-decoded path or time is never used.
            static constexpr std::pair<std::string_view, char> entities[] = {
                {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
            bool matched = false;
            for (const auto& [entity, c] : entities)
                if (raw.substr(i, entity.size()) == entity) {
                    value.push_back(c);
                    // The loop's own ++i takes the last step: for "&amp;" at index 3, i becomes 7
                    // here and 8 on the next round.
                    i += entity.size() - 1;
                    matched = true;
                    break;
                }
            if (!matched)
                return std::nullopt;
        }
        return value;
    }
    return std::nullopt;
}

bool digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

std::optional<double> parseXbelTime(std::string_view text) {
    // YYYY-MM-DDTHH:MM:SS[.fraction]Z
    if (text.size() < 20 || text.back() != 'Z' || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
        text[13] != ':' || text[16] != ':')
        return std::nullopt;
    const std::string_view parts[] = {text.substr(0, 4),  text.substr(5, 2),  text.substr(8, 2),
                                      text.substr(11, 2), text.substr(14, 2), text.substr(17, 2)};
    for (auto part : parts)
        if (!digits(part))
            return std::nullopt;
    double fraction = 0;
    // What stands between the seconds and the final "Z". For "2024-03-05T10:20:30.25Z", 23
    // characters long, that is ".25", read below as 0.25; at most nine digits are taken. With
    // exactly 20 characters it is empty.
    std::string_view rest = text.substr(19, text.size() - 20);
    if (!rest.empty()) {
        if (rest.front() != '.' || !digits(rest.substr(1)) || rest.size() > 10)
            return std::nullopt;
        fraction = std::atof(("0" + std::string(rest)).c_str());
    }
    struct tm t {};
    // struct tm counts years from 1900 and months from 0, so "2024-03" is stored as 124 and 2.
    t.tm_year = std::atoi(std::string(parts[0]).c_str()) - 1900;
    t.tm_mon = std::atoi(std::string(parts[1]).c_str()) - 1;
    t.tm_mday = std::atoi(std::string(parts[2]).c_str());
    t.tm_hour = std::atoi(std::string(parts[3]).c_str());
    t.tm_min = std::atoi(std::string(parts[4]).c_str());
    t.tm_sec = std::atoi(std::string(parts[5]).c_str());
    if (t.tm_mon > 11 || t.tm_mday < 1 || t.tm_mday > 31 || t.tm_hour > 23 || t.tm_min > 59 || t.tm_sec > 60)
        return std::nullopt;
    // timegm reads the fields as UTC, which the "Z" demands; mktime would shift the result by the
    // local time zone. A leap second, 60, carries over into the next minute.
    return static_cast<double>(::timegm(&t)) + fraction;
}

RecentUses parseRecentUses(std::string_view text) {
    RecentUses uses;
    size_t at = 0;
    while ((at = text.find("<bookmark", at)) != std::string_view::npos) {
        const size_t end = text.find('>', at);
        if (end == std::string_view::npos)
            break;
        const std::string_view tag = text.substr(at, end - at);
        // Moves on before any of the `continue`s below, so a skipped element cannot be found again
        // in an endless loop.
        at = end;
        // "<bookmark" is nine characters long, so tag[9] is the first one after the name.
        if (tag.size() > 9 && tag[9] != ' ' && tag[9] != '\n' && tag[9] != '\t' && tag[9] != '\r')
            continue; // another element, e.g. <bookmark:applications>
        const auto href = attribute(tag, "href");
        if (!href)
            continue;
        // A file address naming another host is left out, because its path would be looked up on
        // this machine.
        const auto url = Url::parse(*href);
        if (!url || !url->isFile() || (!url->host.empty() && url->host != "localhost"))
            continue;
        const std::string path = url->path();
        if (path.empty() || path.front() != '/')
            continue;
        std::optional<double> latest;
        for (const char* name : {"added", "modified", "visited"})
            if (auto value = attribute(tag, name))
                if (auto time = parseXbelTime(*value))
                    latest = std::max(latest.value_or(*time), *time);
        // An entry without a usable time must stay out of the map: being found there is what makes
        // downloadUsage ignore the access time.
        if (!latest)
            continue;
        // A new slot starts at 0, and a path listed twice keeps its later time.
        auto& slot = uses[path];
        slot = std::max(slot, *latest);
    }
    return uses;
}

RecentUses readRecentUses(const std::string& dataHome) {
    const std::string& folder = dataHome;
    // O_NOFOLLOW refuses a symbolic link in place of the list, which then counts as missing.
    const int fd = ::open((folder + "/recently-used.xbel").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return {};
    std::string text;
    char buffer[65536];
    while (text.size() < kRecentLimit) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0)
            break;
        text.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    return parseRecentUses(text);
}

std::optional<std::string> sourceOfAddress(std::string_view address) {
    const auto url = Url::parse(address);
    if (!url || url->host.empty())
        return std::nullopt;
    std::string host = url->host;
    if (host.rfind("www.", 0) == 0)
        host.erase(0, 4);
    if (host.empty())
        return std::nullopt;
    return "From " + host;
}

std::optional<DownloadUsage> downloadUsage(const std::string& path, const RecentUses& recent) {
    struct stat s {};
    // lstat and lgetxattr describe a symbolic link itself, not the file it points to.
    if (::lstat(path.c_str(), &s) != 0)
        return std::nullopt;
    DownloadUsage usage;
    usage.lastUsed = stampTime(s.st_mtim.tv_sec, s.st_mtim.tv_nsec);
    if (auto found = recent.find(path); found != recent.end()) {
        // The access time is not consulted here even if it is later. With modification 100, list
        // 200 and access 300 the result is 200; without the list entry it would be 300.
        usage.lastUsed = std::max(usage.lastUsed, found->second);
    } else {
        struct statvfs vfs {};
        if (::statvfs(path.c_str(), &vfs) == 0 && (vfs.f_flag & ST_NOATIME) == 0)
            usage.lastUsed = std::max(usage.lastUsed, stampTime(s.st_atim.tv_sec, s.st_atim.tv_nsec));
    }
    char origin[2048];
    // A value longer than the buffer makes the call fail, and the source stays empty instead of
    // being cut. The value has no terminating zero, hence the view with an explicit length.
    const ssize_t length = ::lgetxattr(path.c_str(), "user.xdg.origin.url", origin, sizeof origin);
    if (length > 0)
        usage.source = sourceOfAddress(std::string_view(origin, static_cast<size_t>(length)));
    return usage;
}

} // namespace corvand
