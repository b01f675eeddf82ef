/* corvand_read_directory: one folder listed and described without following links or triggering automounts.
 *
 * The listing works on an open descriptor (corvand_list_directory), so a caller that walks a tree opens each folder
 * relative to its parent (corvand_open_folder_at) and lists it there, whatever the length of its path; the
 * descriptor is rewound first, so one descriptor can be listed again (the plain retry of a failed bulk listing).
 *
 * Bulk mode reads the folder's entries with getdents64 into one 256 KiB buffer, so a folder of a few thousand
 * entries costs one or two calls, and describes each entry with statx relative to the open folder: the path is
 * resolved from the folder's descriptor, never again from the root. The buffer belongs to the calling thread and is
 * reused by its later listings (a listing started from inside a callback on the same thread takes a buffer of its
 * own), so a scan of a million folders does not map and fault in a quarter of a megabyte a million times.
 *
 * Plain mode is the portable road: readdir and fstatat, plus a statx of each folder entry for the mount it lies on,
 * which is what tells a mount point from an ordinary folder. Both modes deliver the same records.
 *
 * AT_NO_AUTOMOUNT keeps an automount trigger untouched; AT_STATX_DONT_SYNC lets a network file system answer from its
 * cache instead of asking a server that may be gone. A kernel without statx (ENOSYS) is served by fstatat. */

#define _GNU_SOURCE
#include <filewalk/readdir.h>

#include "internal.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

enum { kBufferSize = 256 * 1024 };

static const unsigned kWanted = STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_INO | STATX_SIZE | STATX_BLOCKS |
                                STATX_MTIME | STATX_CTIME | STATX_BTIME | STATX_MNT_ID;
static const int kNoFollow = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT;

/* The record as getdents64 lays it out. */
struct raw_entry {
    uint64_t inode;
    int64_t offset;
    unsigned short length;
    unsigned char type;
    char name[];
};

static int is_dot_or_dot_dot(const char* name) {
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

static void from_statx(const struct statx* x, struct corvand_entry* e) {
    memset(e, 0, sizeof *e);
    e->mode = x->stx_mode;
    e->device = makedev(x->stx_dev_major, x->stx_dev_minor);
    e->inode = x->stx_ino;
    e->size = (int64_t)x->stx_size;
    e->blocks = (int64_t)x->stx_blocks;
    e->links = x->stx_nlink;
    e->modified_seconds = x->stx_mtime.tv_sec;
    e->modified_nanoseconds = x->stx_mtime.tv_nsec;
    e->changed_seconds = x->stx_ctime.tv_sec;
    e->changed_nanoseconds = x->stx_ctime.tv_nsec;
    if (x->stx_mask & STATX_BTIME) {
        e->birth_seconds = x->stx_btime.tv_sec;
        e->birth_nanoseconds = x->stx_btime.tv_nsec;
    }
    if (x->stx_mask & STATX_MNT_ID) {
        e->mount_id = x->stx_mnt_id;
        e->flags |= CORVAND_ENTRY_MOUNT_ID;
    }
    if ((x->stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (x->stx_attributes & STATX_ATTR_MOUNT_ROOT))
        e->flags |= CORVAND_ENTRY_MOUNT_ROOT;
}

static void from_stat(const struct stat* s, struct corvand_entry* e) {
    memset(e, 0, sizeof *e);
    e->mode = s->st_mode;
    e->device = s->st_dev;
    e->inode = s->st_ino;
    e->size = (int64_t)s->st_size;
    e->blocks = (int64_t)s->st_blocks;
    e->links = s->st_nlink;
    e->modified_seconds = s->st_mtim.tv_sec;
    e->modified_nanoseconds = s->st_mtim.tv_nsec;
    e->changed_seconds = s->st_ctim.tv_sec;
    e->changed_nanoseconds = s->st_ctim.tv_nsec;
}

int corvand_describe(int dirfd, const char* path, struct corvand_entry* entry) {
    struct statx x;
    if (statx(dirfd, path, kNoFollow | AT_STATX_DONT_SYNC, kWanted, &x) == 0) {
        from_statx(&x, entry);
        return 0;
    }
    if (errno != ENOSYS) return errno;
    struct stat s;
    if (fstatat(dirfd, path, &s, kNoFollow) != 0) return errno;
    from_stat(&s, entry);
    return 0;
}

/* The calling thread's listing buffer, freed when the thread ends. */
struct thread_buffer {
    char* bytes;
    int busy;
};

static pthread_key_t buffer_key;
static pthread_once_t buffer_once = PTHREAD_ONCE_INIT;
static int buffer_key_made;

static void free_thread_buffer(void* p) {
    struct thread_buffer* b = p;
    free(b->bytes);
    free(b);
}

static void make_buffer_key(void) { buffer_key_made = pthread_key_create(&buffer_key, free_thread_buffer) == 0; }

/* The thread's buffer, marked busy, or NULL when it is busy or cannot be made (the caller then mallocs its own). */
static struct thread_buffer* take_thread_buffer(void) {
    pthread_once(&buffer_once, make_buffer_key);
    if (!buffer_key_made) return NULL;
    struct thread_buffer* b = pthread_getspecific(buffer_key);
    if (!b) {
        b = calloc(1, sizeof *b);
        if (!b) return NULL;
        b->bytes = malloc(kBufferSize);
        if (!b->bytes || pthread_setspecific(buffer_key, b) != 0) {
            free(b->bytes);
            free(b);
            return NULL;
        }
    }
    if (b->busy) return NULL;
    b->busy = 1;
    return b;
}

static int read_bulk(int fd, corvand_entry_callback callback, void* context) {
    struct thread_buffer* owned = take_thread_buffer();
    char* buffer = owned ? owned->bytes : malloc(kBufferSize);
    if (!buffer) return ENOMEM;
    int result = 0;
    for (;;) {
        const ssize_t length = getdents64(fd, buffer, kBufferSize);
        if (length < 0) {
            result = errno;
            break;
        }
        if (length == 0) break;
        ssize_t at = 0;
        while (at < length) {
            const struct raw_entry* raw = (const struct raw_entry*)(buffer + at);
            if (length - at < (ssize_t)offsetof(struct raw_entry, name) + 1 || raw->length == 0 ||
                raw->length > length - at) {
                result = EIO;
                goto done;
            }
            at += raw->length;
            if (is_dot_or_dot_dot(raw->name)) continue;
            struct corvand_entry entry;
            const int error = corvand_describe(fd, raw->name, &entry);
            if (!callback(raw->name, error ? NULL : &entry, error, context)) goto done;
        }
    }
done:
    if (owned) owned->busy = 0;
    else free(buffer);
    return result;
}

static int read_plain(int fd, corvand_entry_callback callback, void* context) {
    DIR* dir = NULL;
    const int opened = corvand_open_listing(fd, &dir);
    if (opened != 0) return opened;
    rewinddir(dir);
    int result = 0;
    for (;;) {
        errno = 0;
        const struct dirent* d = readdir(dir);
        if (!d) {
            result = errno;
            break;
        }
        if (is_dot_or_dot_dot(d->d_name)) continue;
        struct stat s;
        struct corvand_entry entry;
        int error = 0;
        if (fstatat(dirfd(dir), d->d_name, &s, kNoFollow) == 0) {
            from_stat(&s, &entry);
            struct statx x;
            if (S_ISDIR(s.st_mode) &&
                statx(dirfd(dir), d->d_name, kNoFollow | AT_STATX_DONT_SYNC, STATX_MNT_ID | STATX_BTIME, &x) == 0) {
                if (x.stx_mask & STATX_MNT_ID) {
                    entry.mount_id = x.stx_mnt_id;
                    entry.flags |= CORVAND_ENTRY_MOUNT_ID;
                }
                if ((x.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (x.stx_attributes & STATX_ATTR_MOUNT_ROOT))
                    entry.flags |= CORVAND_ENTRY_MOUNT_ROOT;
            }
        } else {
            error = errno;
        }
        if (!callback(d->d_name, error ? NULL : &entry, error, context)) break;
    }
    closedir(dir);
    return result;
}

int corvand_open_folder_at(int dirfd, const char* name) {
    const int flags = O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC;
    const int fd = openat(dirfd, name, flags | O_NOATIME);
    return fd >= 0 || errno != EPERM ? fd : openat(dirfd, name, flags); /* O_NOATIME needs the owner's rights */
}

int corvand_list_directory(int fd, int bulk, corvand_entry_callback callback, void* context) {
    if (!bulk) return read_plain(fd, callback, context);
    if (lseek(fd, 0, SEEK_SET) != 0) return errno;
    return read_bulk(fd, callback, context);
}

int corvand_read_directory(const char* path, int bulk, corvand_entry_callback callback, void* context) {
    const int fd = corvand_open_folder_at(AT_FDCWD, path);
    if (fd < 0) return errno;
    const int result = corvand_list_directory(fd, bulk, callback, context);
    close(fd);
    return result;
}
