/*
 * Writing walks the absolute path down from the root, creating absent folders, then reopens the
 * finished folder without following links and hands its descriptor to a ReplacingFile, which does
 * the temporary file, the flushes and the rename. Reading opens the record once and checks type,
 * size, owner and mode on that descriptor before it takes any bytes. Afterwards it takes the
 * file's status again, by descriptor and by name, and returns the bytes when both match the first
 * one.
 */
#include "records/DurableRecord.h"

#include "records/Descriptor.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filewalk/open.h>

namespace corvand {

namespace {

[[noreturn]] void fail(int error, const char* what) {
    throw std::system_error(error > 0 ? error : EIO, std::generic_category(), what);
}

// Creates the missing folders of the absolute `folder`, each relative to the one above it and never through a link.
void createFolders(const std::string& folder) {
    int fd = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) fail(errno, "open /");
    Descriptor current(fd);
    size_t start = 0;
    while (start < folder.size()) {
        while (start < folder.size() && folder[start] == '/') ++start;
        if (start >= folder.size()) break;
        size_t end = folder.find('/', start);
        if (end == std::string::npos) end = folder.size();
        const std::string name = folder.substr(start, end - start);
        // ".." is no link, so O_NOFOLLOW would let it climb back up; the walk may only go down.
        if (name == "." || name == "..") fail(EINVAL, "record folder");
        int next = openat(current.fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT) {
            // EEXIST means another process made the name since the first openat; the second one
            // decides whether it is a real folder.
            if (mkdirat(current.fd, name.c_str(), 0777) != 0 && errno != EEXIST) fail(errno, "mkdirat");
            next = openat(current.fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        // A link opened with O_DIRECTORY and O_NOFOLLOW gives ENOTDIR on Linux, as a plain file
        // does, so both are reported as ELOOP.
        if (next < 0) fail(errno == ENOTDIR ? ELOOP : errno, "open record folder");
        close(current.fd);
        current.fd = next;
        start = end;
    }
}

// The change time is compared too, because a writer can set the modification time back but not
// that one; it also moves on a chmod or chown.
bool sameStat(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

} // namespace

void DurableRecord::write(std::string_view data, const std::string& path, const RecordSeams& seams) {
    const size_t slash = path.rfind('/');
    if (path.empty() || path[0] != '/' || slash == path.size() - 1) fail(EINVAL, "record path");
    const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = path.substr(slash + 1);
    if (name == "." || name == "..") fail(EINVAL, "record path");

    createFolders(folder);
    const int parentFd = corvand_open_nofollow(folder.c_str(), O_DIRECTORY);
    if (parentFd < 0) fail(ELOOP, "open record folder");
    Descriptor parent(parentFd);

    // RecordSeams.flush stands in for fsync, of the file and then of the folder, as it always did.
    corvand_write_seam seam{};
    if (seams.flush) {
        seam.flush = [](void* context, int fd) { return (*static_cast<const std::function<int(int)>*>(context))(fd); };
        seam.context = const_cast<std::function<int(int)>*>(&seams.flush);
    }
    ReplacingFile file(parent.fd, name,
                       {.mode = 0600, .prefix = std::string(kTemporaryPrefix), .seam = seams.flush ? &seam : nullptr});
    file.write(data);
    file.commit();
}

std::string DurableRecord::read(const std::string& path, int64_t maximum, const RecordSeams& seams) {
    if (maximum < 0 || maximum == std::numeric_limits<int64_t>::max()) fail(EINVAL, "record limit");
    const int fd = corvand_open_nofollow(path.c_str(), O_RDONLY);
    if (fd < 0) fail(ELOOP, "open record");
    Descriptor file(fd);

    struct stat first {};
    const uid_t owner = seams.owner ? *seams.owner : geteuid();
    if (fstat(file.fd, &first) != 0 || !S_ISREG(first.st_mode) || first.st_size < 0 || first.st_size > maximum ||
        first.st_uid != owner || (first.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        fail(EPERM, "record file");

    // Reading one byte past the size seen tells a file that grew from one that did not.
    const size_t limit = static_cast<size_t>(maximum) + 1;
    // With size 5 and maximum 10, limit is 11 and the buffer 6: one read brings 5 bytes, the next
    // finds the end in the spare byte.
    std::string bytes(static_cast<size_t>(first.st_size) + 1 < limit ? static_cast<size_t>(first.st_size) + 1 : limit,
                      '\0');
    size_t count = 0;
    while (count < limit) {
        // A full buffer must grow first: a read of length 0 returns 0 and would pass for the end
        // of the file.
        if (count == bytes.size()) bytes.resize(std::min(limit, bytes.size() * 2 + 4096));
        const ssize_t n = ::read(file.fd, bytes.data() + count, bytes.size() - count);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail(errno, "read record");
        if (n == 0) break;
        count += static_cast<size_t>(n);
    }
    bytes.resize(count);
    if (seams.afterRead) seams.afterRead();

    struct stat second {}, named {};
    // fstat shows writes to the opened file, lstat a different object now at the name; lstat also
    // keeps a new link there from being followed.
    if (count != static_cast<size_t>(first.st_size) || fstat(file.fd, &second) != 0 ||
        lstat(path.c_str(), &named) != 0 || !sameStat(first, second) || !sameStat(first, named))
        fail(ESTALE, "record changed while read");
    return bytes;
}

} // namespace corvand
