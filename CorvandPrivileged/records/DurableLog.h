#pragma once
// An append-only record file: each appended piece is on stable storage before append() returns, so a caller may act
// on it at once. Used beside a DurableRecord when rewriting the whole record for every change would cost more than
// the change itself (a removal run's progress, one line per item and step).

#include <functional>
#include <string>
#include <string_view>

namespace corvand {

// Ways for tests to reach between the steps. Production code passes none.
struct DurableLogSeams {
    // Instead of the flush: 0 or an errno. `what` is "log folder" (once, after the file was created) or "log" (after
    // every append).
    std::function<int(int fd, std::string_view what)> flush;
};

// One open log file. One thread; closes the file when destroyed. Every failure is a std::system_error with the errno
// of the failing call (generic category).
class DurableLog {
public:
    // Creates the file at the absolute `path` (it must not exist; mode 0600), opened without following a link in any
    // component of its folder, and flushes the folder so that the file's name survives a power loss. Throws ELOOP
    // when the folder cannot be opened that way, else the errno of the failing call; on failure nothing is left.
    DurableLog(const std::string& path, DurableLogSeams seams = {});
    DurableLog(const DurableLog&) = delete;
    DurableLog& operator=(const DurableLog&) = delete;
    ~DurableLog();

    // Appends `bytes` at the end and flushes the file's data (fdatasync). A failure may leave part of the bytes at
    // the end of the file; readers must take only complete, self-checking pieces.
    void append(std::string_view bytes);

    const std::string& path() const noexcept { return path_; }

private:
    std::string path_;
    DurableLogSeams seams_;
    int fd_ = -1;
};

// The check a self-checking log line carries: the FNV-1a hash (64 bits) of `body`, as 16 lower-case hex digits. The
// removal runs' and the system clean-up's progress logs both use it, so one reader understands both.
std::string logLineCheck(std::string_view body);

} // namespace corvand
