#pragma once
// Access times for tests of readers that must not make a file look used.
//
// On a file system mounted relatime (the usual default) a read updates the access time only when it is older than the
// modification or change time, or more than a day old. A file whose access time is set years before its modification
// time is therefore marked by every plain read, and a reader that leaves that access time alone opened the file with
// O_NOATIME. On a mount with noatime nothing is ever marked, and such a test proves nothing: readsMarkFilesUsed says so.

#include <cstdint>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvand::testing {

// 2001-09-09: far before any modification time a test gives a file.
inline constexpr int64_t kOldAccessSeconds = 1'000'000'000;

// Sets the access time of `path` to kOldAccessSeconds and its modification time to one hour ago. True on success.
inline bool ageAccessTime(const std::string& path) {
    timespec times[2];
    times[0] = {static_cast<time_t>(kOldAccessSeconds), 0};
    ::clock_gettime(CLOCK_REALTIME, &times[1]);
    times[1].tv_sec -= 3600;
    return ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

// The access time of `path` in whole seconds, or -1.
inline int64_t accessSeconds(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? static_cast<int64_t>(info.st_atim.tv_sec) : -1;
}

// True when a plain read of an aged file in `folder` moves its access time, so a reader that leaves it unchanged is
// known to have avoided the mark.
inline bool readsMarkFilesUsed(const std::string& folder) {
    const std::string probe = folder + "/.atime-probe";
    const int out = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) return false;
    const bool written = ::write(out, "probe", 5) == 5;
    ::close(out);
    bool marked = false;
    if (written && ageAccessTime(probe)) {
        const int in = ::open(probe.c_str(), O_RDONLY | O_CLOEXEC);
        char byte;
        if (in >= 0 && ::read(in, &byte, 1) == 1) marked = accessSeconds(probe) != kOldAccessSeconds;
        if (in >= 0) ::close(in);
    }
    ::unlink(probe.c_str());
    return marked;
}

} // namespace corvand::testing
