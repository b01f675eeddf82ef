/*
 * Creates a log file that must be new, makes its name durable by flushing the folder, then lets
 * each append write all its bytes and flush them before returning. Errors travel as errno values
 * up to fail(), which throws them. logLineCheck stands apart: callers put its result into their
 * lines themselves.
 */
#include "records/DurableLog.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include <filewalk/open.h>

#include "records/Descriptor.h"

namespace corvand {

namespace {

// A code of zero or less becomes EIO, so the exception never carries a value that reads as
// success.
[[noreturn]] void fail(int error, const char* what) {
    throw std::system_error(error > 0 ? error : EIO, std::generic_category(), what);
}

// Returns the errno instead of throwing, so the constructor can clean up first. An interrupted
// flush is repeated.
int flushWith(const DurableLogSeams& seams, int fd, std::string_view what, bool dataOnly) {
    if (seams.flush)
        return seams.flush(fd, what);
    while ((dataOnly ? fdatasync(fd) : fsync(fd)) != 0)
        if (errno != EINTR)
            return errno;
    return 0;
}

} // namespace

DurableLog::DurableLog(const std::string& path, DurableLogSeams seams) : path_(path), seams_(std::move(seams)) {
    // "/a/b" splits into "/a" and "b"; "/b" gives the folder "/". A path ending in a slash has no
    // file name and is refused.
    const size_t slash = path.rfind('/');
    if (path.empty() || path[0] != '/' || slash == path.size() - 1)
        fail(EINVAL, "log path");
    const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = path.substr(slash + 1);
    const Descriptor parent(folder == "/" ? open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                          : corvand_open_nofollow(folder.c_str(), O_DIRECTORY));
    if (parent.fd < 0)
        fail(ELOOP, "open log folder");
    fd_ = openat(parent.fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0)
        fail(errno, "create log");
    // A constructor that throws gets no destructor call, so the descriptor and the new file must
    // be removed here.
    if (const int error = flushWith(seams_, parent.fd, "log folder", false); error != 0) {
        close(fd_);
        fd_ = -1;
        unlinkat(parent.fd, name.c_str(), 0);
        fail(error, "flush log folder");
    }
}

DurableLog::~DurableLog() {
    if (fd_ >= 0)
        close(fd_);
}

void DurableLog::append(std::string_view bytes) {
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        // A write that returns 0 counts as a failure; otherwise the loop would never end.
        if (n <= 0)
            fail(n < 0 ? errno : EIO, "append log");
        written += static_cast<size_t>(n);
    }
    if (const int error = flushWith(seams_, fd_, "log", true); error != 0)
        fail(error, "flush log");
}

std::string logLineCheck(std::string_view body) {
    uint64_t hash = 14695981039346656037ull;
    // Reading bytes as unsigned keeps those above 0x7f from being sign-extended, which would
    // change the hash.
    for (const unsigned char c : body) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

} // namespace corvand
