/*
 * corvand_open_nofollow: resolving an absolute path without trusting it.
 *
 * The kernel's own path walk follows every symbolic link in the middle of a path; O_NOFOLLOW only guards the last
 * component. So the path is walked here by hand: "/" is opened, and each component is examined relative to the folder
 * opened before it (fstatat without following), then opened relative to that same descriptor with O_NOFOLLOW, and the
 * opened object is compared with the examined one. A component that is a link is refused before it is touched; a
 * component swapped between the examination and the open is either refused by O_NOFOLLOW / O_DIRECTORY or caught by
 * the identity comparison. Nothing is ever resolved by name from the root again, so a change of an earlier component
 * after it was opened cannot redirect the walk.
 */

#define _GNU_SOURCE
#include "internal.h"

#include <filewalk/open.h>

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

int corvand_open_nofollow(const char *path, int flags) { return corvand_open_nofollow_hooked(path, flags, NULL); }

int corvand_openat_noatime(int dirfd, const char *name, int flags) {
    if ((flags & O_ACCMODE) != O_RDONLY || (flags & O_CREAT)) {
        errno = EINVAL;
        return -1;
    }
    const int fd = openat(dirfd, name, flags | O_NOATIME);
    return fd >= 0 || errno != EPERM ? fd : openat(dirfd, name, flags); /* O_NOATIME needs the owner's rights */
}

int corvand_open_nofollow_hooked(const char *path, int flags, const struct corvand_hooks *hooks) {
    if (!path || path[0] != '/' || (flags & O_CREAT)) {
        errno = EINVAL;
        return -1;
    }
    if (strnlen(path, PATH_MAX) >= PATH_MAX) {
        errno = ENAMETOOLONG; /* a scan reaches such items; acting on them by path is refused with this reason */
        return -1;
    }
    int fd = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;

    char component[NAME_MAX + 1];
    const char *cursor = path;
    int opened = 0;
    while (*cursor) {
        while (*cursor == '/') ++cursor;
        if (!*cursor) break;
        const char *end = strchr(cursor, '/');
        size_t length = end ? (size_t)(end - cursor) : strlen(cursor);
        const char *rest = cursor + length;
        while (*rest == '/') ++rest;
        const int last = *rest == '\0';
        int error = 0;
        if (length > NAME_MAX) error = ENAMETOOLONG;
        else {
            memcpy(component, cursor, length);
            component[length] = '\0';
            if (strcmp(component, ".") == 0 || strcmp(component, "..") == 0) error = EINVAL;
        }
        struct stat examined;
        if (!error && fstatat(fd, component, &examined, AT_SYMLINK_NOFOLLOW) != 0) error = errno;
        if (!error && S_ISLNK(examined.st_mode)) error = ELOOP;
        if (error) {
            close(fd);
            errno = error;
            return -1;
        }
        corvand_hook(hooks, CORVAND_STEP_OPEN_COMPONENT, fd, component, NULL);
        const int how = last ? (flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)
                             : (O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        /* A read never marks the file as used (see corvand_openat_noatime); writers open it plainly. */
        int next = (how & O_ACCMODE) == O_RDONLY ? corvand_openat_noatime(fd, component, how) : openat(fd, component, how);
        error = next < 0 ? errno : 0;
        close(fd);
        if (next < 0) {
            errno = error;
            return -1;
        }
        struct stat now;
        if (fstat(next, &now) != 0 || now.st_dev != examined.st_dev || now.st_ino != examined.st_ino) {
            close(next);
            errno = ESTALE;
            return -1;
        }
        fd = next;
        opened = 1;
        cursor = rest;
    }
    if (!opened) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}
