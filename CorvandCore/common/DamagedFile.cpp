/*
 * Renames a file to a timestamped name in its own folder, counting up through numbered names until
 * one is free.
 */
#include "common/DamagedFile.h"

#include <cerrno>
#include <cstdio>
#include <ctime>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include "common/Paths.h"

namespace corvand {

std::string damagedCopyName(std::string_view name, int64_t secondsSince1970, int attempt) {
    const std::time_t time = static_cast<std::time_t>(secondsSince1970);
    std::tm utc {};
    ::gmtime_r(&time, &utc);
    char stamp[32];
    // tm_year counts from 1900 and tm_mon from 0, hence the offsets: time 0 for "a.json" gives
    // "a.json.damaged-19700101-000000", and attempt 2 adds "-2".
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                  utc.tm_hour, utc.tm_min, utc.tm_sec);
    std::string out(name);
    out += ".damaged-";
    out += stamp;
    if (attempt > 1) out += "-" + std::to_string(attempt);
    return out;
}

std::optional<std::string> setAsideDamagedFile(const std::string& path, int64_t secondsSince1970) {
    const std::string folder(parentPath(path));
    const std::string_view name = lastPathComponent(path);
    // Copies made within the same second differ only by attempt number, so a taken name moves on
    // to the next one. After 100 taken names the result is empty.
    for (int attempt = 1; attempt <= 100; ++attempt) {
        const std::string target = childPath(folder, damagedCopyName(name, secondsSince1970, attempt));
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return target;
        if (errno == EEXIST) continue;
        // EINVAL and ENOSYS lead to the link fallback. Other errors, such as a missing source,
        // would not be cured by another name.
        if (errno != EINVAL && errno != ENOSYS) return std::nullopt;
        // A file system without the no-replace rename: a new link refuses an existing name just the same.
        if (::link(path.c_str(), target.c_str()) == 0) {
            ::unlink(path.c_str());
            return target;
        }
        if (errno != EEXIST) return std::nullopt;
    }
    return std::nullopt;
}

} // namespace corvand
