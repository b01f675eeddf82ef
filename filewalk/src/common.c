/* Pieces shared by the walks: entry identity through statx, file-system classes, and the name arena. */

#define _GNU_SOURCE
#include "internal.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <linux/openat2.h>

#include <filewalk/readdir.h>

/* Identifies entries with one statx call that neither follows a final link nor triggers an
   automount, and compares the results to tell whether two entries share a mount. The variants
   ending in _within go through openat2, so that the kernel refuses to cross a mount, and fall back
   to the plain calls where openat2 does not exist. Names from a listing are packed into one
   growing buffer that corvand_names_free releases. Failures come back as an errno, except from the
   functions that return a descriptor, which give a negative value and set errno. */
int corvand_identify(int dirfd, const char *name, struct corvand_identity *out) {
    struct statx sx;
    int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT;
    /* An empty name describes dirfd itself; corvand_identify_within needs this to examine the
       descriptor it has just opened. */
    if (name[0] == '\0') flags |= AT_EMPTY_PATH;
    if (statx(dirfd, name, flags, STATX_TYPE | STATX_MODE | STATX_INO | STATX_NLINK | STATX_BLOCKS | STATX_MNT_ID,
              &sx) != 0)
        return errno;
    out->device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    out->inode = sx.stx_ino;
    /* 0 means the mount id is unknown, and corvand_same_mount then compares devices instead. */
    out->mount = (sx.stx_mask & STATX_MNT_ID) ? sx.stx_mnt_id : 0;
    out->mode = sx.stx_mode;
    out->links = sx.stx_nlink;
    /* A count too large to multiply by 512 within int64_t is recorded as 0, as is one the file
       system did not report. */
    out->blocks = (sx.stx_mask & STATX_BLOCKS) && sx.stx_blocks <= INT64_MAX / 512 ? (int64_t)sx.stx_blocks : 0;
    return 0;
}

static long open_within(int dirfd, const char *name, int flags) {
    struct open_how how;
    /* The kernel rejects a non-zero mode when nothing is created, so the unused fields must be
       zero. */
    memset(&how, 0, sizeof how);
    how.flags = (uint64_t)(flags | O_NOFOLLOW | O_CLOEXEC);
    how.resolve = RESOLVE_NO_XDEV | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    return syscall(SYS_openat2, dirfd, name, &how, sizeof how);
}

int corvand_identify_within(int dirfd, const char *name, struct corvand_identity *out) {
    /* O_PATH only refers to the entry, so a FIFO cannot block and no read permission is needed.
       Together with O_NOFOLLOW it also yields a final symbolic link itself rather than ELOOP. */
    const long fd = open_within(dirfd, name, O_PATH);
    if (fd < 0) return errno == ENOSYS ? corvand_identify(dirfd, name, out) : errno;
    const int error = corvand_identify((int)fd, "", out);
    close((int)fd);
    return error;
}

int corvand_open_folder_within(int dirfd, const char *name) {
    const int flags = O_RDONLY | O_NONBLOCK | O_DIRECTORY;
    long fd = open_within(dirfd, name, flags | O_NOATIME);
    if (fd < 0 && errno == EPERM) fd = open_within(dirfd, name, flags); /* O_NOATIME needs the owner's rights */
    if (fd < 0 && errno == ENOSYS) return corvand_open_folder_at(dirfd, name);
    return (int)fd;
}

/* Mount ids decide when both are known, since two bind mounts of one file system share a device
   number and btrfs subvolumes in one mount have different ones. */
int corvand_same_mount(const struct corvand_identity *a, const struct corvand_identity *b) {
    if (a->mount != 0 && b->mount != 0) return a->mount == b->mount;
    return a->device == b->device;
}

/* Only an exact match counts as local, so a file system not listed is treated as not local. */
int corvand_local_filesystem(int64_t type) {
    /* Magic numbers of the kernel's file systems (linux/magic.h, and the few it does not list). */
    static const int64_t local[] = {
        0xEF53,     /* ext2, ext3, ext4 */
        0x9123683E, /* btrfs */
        0x58465342, /* xfs */
        0xF2F52010, /* f2fs */
        0x2FC12FC1, /* zfs */
        0xCA451A4E, /* bcachefs */
        0x3434,     /* nilfs2 */
        0x3153464A, /* jfs */
        0x52654973, /* reiserfs */
        0x4D44,     /* vfat, msdos */
        0x2011BAB0, /* exfat */
        0x5346544E, /* ntfs */
        0x7366746E, /* ntfs3 */
        0x482B,     /* hfsplus */
        0x15013346, /* udf */
        0x01021994, /* tmpfs: memory of this machine */
        0x858458F6, /* ramfs */
        0x794C7630, /* overlay: the layers of a container's root */
    };
    for (size_t i = 0; i < sizeof local / sizeof local[0]; ++i)
        if (local[i] == type) return 1;
    return 0;
}

/* Doubles the capacity until it fits: from 4096, a need of 10000 gives 16384. On ENOMEM the buffer
   and capacity are unchanged. */
static int grow(void **buffer, size_t *capacity, size_t needed, size_t element, size_t first) {
    if (needed <= *capacity) return 0;
    size_t wanted = *capacity ? *capacity : first;
    while (wanted < needed) {
        /* Checked before doubling, so neither the doubled count nor its size in bytes can
           overflow. */
        if (wanted > SIZE_MAX / 2 / element) return ENOMEM;
        wanted *= 2;
    }
    void *bigger = realloc(*buffer, wanted * element);
    if (!bigger) return ENOMEM;
    *buffer = bigger;
    *capacity = wanted;
    return 0;
}

int corvand_names_add(struct corvand_names *names, const char *name, size_t length, unsigned char type) {
    if (grow((void **)&names->bytes, &names->capacity, names->used + length + 1, 1, 4096) != 0) return ENOMEM;
    if (names->count == names->slots) {
        /* Two arrays share one slot count, so each grows against a local copy. If the second
           fails, slots keeps its old value and never promises more room than both arrays have. */
        size_t slots = names->slots;
        if (grow((void **)&names->offsets, &slots, names->count + 1, sizeof(size_t), 64) != 0) return ENOMEM;
        size_t typeSlots = names->slots;
        if (grow((void **)&names->types, &typeSlots, names->count + 1, 1, 64) != 0) return ENOMEM;
        names->slots = slots < typeSlots ? slots : typeSlots;
    }
    memcpy(names->bytes + names->used, name, length);
    names->bytes[names->used + length] = '\0';
    /* An offset is kept rather than a pointer because realloc may move the bytes. */
    names->offsets[names->count] = names->used;
    names->types[names->count] = type;
    names->used += length + 1;
    names->count += 1;
    return 0;
}

void corvand_names_free(struct corvand_names *names) {
    free(names->bytes);
    free(names->offsets);
    free(names->types);
    /* Zeroing leaves an empty arena that can be filled or freed again. */
    memset(names, 0, sizeof *names);
}

int corvand_open_listing(int fd, DIR **out) {
    /* closedir will close the descriptor given to fdopendir, so a duplicate keeps the caller's fd
       open. Both share one file offset, so reading the listing moves the offset of fd too. */
    const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return errno;
    DIR *dir = fdopendir(copy);
    if (!dir) {
        /* Saved first because close may change errno. */
        const int error = errno;
        close(copy);
        return error;
    }
    *out = dir;
    return 0;
}
