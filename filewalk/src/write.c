/*
 * corvand_replace_*: the one writer of whole files.
 *
 * Why a rename. Opening a destination by name and writing to it follows a symbolic link standing at that name, so a
 * link planted (or left) there would have its target overwritten: a settings file, a journal or an export the user
 * aimed at ~/exports/link.csv would land in whatever the link points to. rename(2) never follows a link at its last
 * component: it replaces the link itself. So the bytes are written to a fresh file that only this call can have
 * created (O_CREAT | O_EXCL | O_NOFOLLOW under a random name, in the same folder so the rename stays on one file
 * system), flushed, and renamed over the name relative to the same open folder. The old file (or link) disappears in
 * the same step as the new one appears, which also makes the write all-or-nothing for every reader.
 *
 * Modes. The temporary file is created 0600, so nobody else can open it while it is being written; its final mode is
 * set just before the rename. That mode is the caller's, reduced by the umask as a plain create would reduce it, or
 * (on request) that of the regular file being replaced. The umask is read from /proc/self/status because umask(2) can
 * only be read by changing it, which would race with other threads; without /proc the most private umask (077) is
 * assumed.
 */

#define _GNU_SOURCE
#include <filewalk/write.h>

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

static int fault(const struct corvand_replacement *r, enum corvand_write_step step) {
    return r->seam && r->seam->fault ? r->seam->fault(r->seam->context, step) : 0;
}

static int flush(const struct corvand_replacement *r, int fd) {
    if (r->seam && r->seam->flush) return r->seam->flush(r->seam->context, fd);
    while (fsync(fd) != 0)
        if (errno != EINTR) return errno;
    return 0;
}

static int fail(struct corvand_replacement *r, enum corvand_write_step step, int error) {
    r->failed_step = step;
    return error > 0 ? error : EIO;
}

/* The process's umask, or 077 when it cannot be read. */
static unsigned current_umask(void) {
    const int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 077;
    char text[4096];
    size_t got = 0;
    for (;;) {
        const ssize_t n = read(fd, text + got, sizeof text - 1 - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += (size_t)n;
        if (got == sizeof text - 1) break;
    }
    close(fd);
    text[got] = '\0';
    const char *line = strstr(text, "\nUmask:");
    if (!line) return 077;
    char *end = NULL;
    const unsigned long value = strtoul(line + 7, &end, 8);
    return end && end != line + 7 && value <= 0777 ? (unsigned)value : 077;
}

/* "<prefix>XXXXXXXX-XXXX-4XXX-YXXX-XXXXXXXXXXXX" from the kernel's random source. */
static int temporary_name(const char *prefix, char *out, size_t size) {
    unsigned char bytes[16];
    size_t filled = 0;
    while (filled < sizeof bytes) {
        const ssize_t n = getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        filled += (size_t)n;
    }
    bytes[6] = (unsigned char)((bytes[6] & 0x0f) | 0x40);
    bytes[8] = (unsigned char)((bytes[8] & 0x3f) | 0x80);
    const int length = snprintf(out, size,
                                "%s%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", prefix,
                                bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7],
                                bytes[8], bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return length < 0 || (size_t)length >= size ? ENAMETOOLONG : 0;
}

static int valid_name(const char *name) {
    return name && name[0] != '\0' && strchr(name, '/') == NULL && strcmp(name, ".") != 0 && strcmp(name, "..") != 0;
}

int corvand_replace_begin_at(int dirfd, const char *name, unsigned mode, int flags, const char *prefix,
                             const struct corvand_write_seam *seam, struct corvand_replacement *out) {
    memset(out, 0, sizeof *out);
    out->folder = dirfd;
    out->fd = -1;
    out->seam = seam;
    if (!valid_name(name) || strlen(name) >= sizeof out->name || (prefix && strchr(prefix, '/')))
        return fail(out, CORVAND_WRITE_CREATE, EINVAL);
    memcpy(out->name, name, strlen(name) + 1);

    struct stat standing;
    if (fstatat(dirfd, name, &standing, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(standing.st_mode)) return fail(out, CORVAND_WRITE_CREATE, EISDIR);
        out->mode = (flags & CORVAND_REPLACE_KEEP_MODE) && S_ISREG(standing.st_mode)
                        ? (unsigned)(standing.st_mode & 0777)
                        : (mode & 0777 & ~current_umask());
    } else if (errno == ENOENT) {
        out->mode = mode & 0777 & ~current_umask();
    } else {
        return fail(out, CORVAND_WRITE_CREATE, errno);
    }

    int error = fault(out, CORVAND_WRITE_CREATE);
    for (int attempt = 0; error == 0 && attempt < 16; ++attempt) {
        error = temporary_name(prefix ? prefix : ".vellumin-", out->temporary, sizeof out->temporary);
        if (error != 0) break;
        out->fd = openat(dirfd, out->temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (out->fd >= 0) return 0;
        error = errno;
        if (error == EEXIST) error = 0; /* a name taken by chance: draw another */
    }
    out->temporary[0] = '\0';
    return fail(out, CORVAND_WRITE_CREATE, error != 0 ? error : EEXIST);
}

int corvand_replace_begin(const char *path, unsigned mode, int flags, const char *prefix,
                          const struct corvand_write_seam *seam, struct corvand_replacement *out) {
    memset(out, 0, sizeof *out);
    out->fd = -1;
    out->folder = -1;
    out->seam = seam;
    if (!path || path[0] == '\0') return fail(out, CORVAND_WRITE_OPEN_FOLDER, EINVAL);
    const char *slash = strrchr(path, '/');
    const char *name = slash ? slash + 1 : path;
    char folder[4096];
    if (!slash) {
        strcpy(folder, ".");
    } else if (slash == path) {
        strcpy(folder, "/");
    } else {
        const size_t length = (size_t)(slash - path);
        if (length >= sizeof folder) return fail(out, CORVAND_WRITE_OPEN_FOLDER, ENAMETOOLONG);
        memcpy(folder, path, length);
        folder[length] = '\0';
    }
    if (!valid_name(name)) return fail(out, CORVAND_WRITE_OPEN_FOLDER, EINVAL);
    int error = fault(out, CORVAND_WRITE_OPEN_FOLDER);
    const int dirfd = error ? -1 : open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirfd < 0) return fail(out, CORVAND_WRITE_OPEN_FOLDER, error ? error : errno);
    error = corvand_replace_begin_at(dirfd, name, mode, flags, prefix, seam, out);
    if (error != 0) {
        close(dirfd);
        out->folder = -1;
        return error;
    }
    out->owns_folder = 1;
    return 0;
}

int corvand_replace_write(struct corvand_replacement *r, const void *data, size_t size) {
    if (r->fd < 0) return fail(r, CORVAND_WRITE_DATA, EBADF);
    const char *bytes = data;
    while (size > 0) {
        const int injected = fault(r, CORVAND_WRITE_DATA);
        if (injected) return fail(r, CORVAND_WRITE_DATA, injected);
        const ssize_t n = write(r->fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail(r, CORVAND_WRITE_DATA, n < 0 ? errno : EIO);
        bytes += n;
        size -= (size_t)n;
    }
    return 0;
}

static void release_folder(struct corvand_replacement *r) {
    if (r->owns_folder && r->folder >= 0) close(r->folder);
    r->owns_folder = 0;
    r->folder = -1;
}

void corvand_replace_abandon(struct corvand_replacement *r) {
    if (r->fd >= 0) {
        close(r->fd);
        r->fd = -1;
    }
    if (r->temporary[0] != '\0' && r->folder >= 0) unlinkat(r->folder, r->temporary, 0);
    r->temporary[0] = '\0';
    release_folder(r);
}

int corvand_replace_commit(struct corvand_replacement *r) {
    if (r->fd < 0) {
        corvand_replace_abandon(r);
        return fail(r, CORVAND_WRITE_FLUSH, EBADF);
    }
    enum corvand_write_step step = CORVAND_WRITE_FLUSH;
    int error = fault(r, step);
    if (error == 0 && fchmod(r->fd, r->mode) != 0) error = errno;
    if (error == 0) error = flush(r, r->fd);
    if (error == 0) {
        const int closed = close(r->fd);
        r->fd = -1;
        if (closed != 0) error = errno; /* a late write error (NFS, full quota) shows here */
    }
    if (error == 0) {
        step = CORVAND_WRITE_RENAME;
        error = fault(r, step);
        if (error == 0 && renameat(r->folder, r->temporary, r->folder, r->name) != 0) error = errno;
    }
    if (error != 0) {
        corvand_replace_abandon(r);
        return fail(r, step, error);
    }
    r->renamed = 1;
    r->temporary[0] = '\0';
    step = CORVAND_WRITE_FLUSH_FOLDER;
    error = fault(r, step);
    if (error == 0) error = flush(r, r->folder);
    release_folder(r);
    return error == 0 ? 0 : fail(r, step, error);
}

static int write_whole(struct corvand_replacement *r, int begun, const void *data, size_t size, int *renamed) {
    if (renamed) *renamed = 0;
    if (begun != 0) return begun;
    const int error = corvand_replace_write(r, data, size);
    if (error != 0) {
        corvand_replace_abandon(r);
        return error;
    }
    const int committed = corvand_replace_commit(r);
    if (renamed) *renamed = r->renamed;
    return committed;
}

int corvand_write_replacing_at(int dirfd, const char *name, const void *data, size_t size, unsigned mode, int flags,
                               int *renamed) {
    struct corvand_replacement r;
    const int begun = corvand_replace_begin_at(dirfd, name, mode, flags, NULL, NULL, &r);
    return write_whole(&r, begun, data, size, renamed);
}

int corvand_write_replacing(const char *path, const void *data, size_t size, unsigned mode, int flags, int *renamed) {
    struct corvand_replacement r;
    const int begun = corvand_replace_begin(path, mode, flags, NULL, NULL, &r);
    return write_whole(&r, begun, data, size, renamed);
}
