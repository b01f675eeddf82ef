#ifndef FILEWALK_READDIR_H
#define FILEWALK_READDIR_H
/* Lists one folder and describes every entry in it, without following symbolic links and without triggering an
 * automount. Used by the folder scanner and the large-file scan. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* What an entry's metadata says, taken with statx (or fstatat) relative to the open folder, with
 * AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT: a symbolic link describes itself, an automount point is not mounted, and a
 * mount point describes the root of the file system mounted there. */
struct corvand_entry {
    uint32_t mode;                 /* st_mode: type and permission bits */
    uint32_t flags;                /* CORVAND_ENTRY_* */
    uint64_t device;               /* st_dev, the whole device number (makedev of major and minor) */
    uint64_t inode;                /* st_ino */
    int64_t size;                  /* st_size in bytes */
    int64_t blocks;                /* st_blocks: allocated 512-byte units */
    uint64_t links;                /* st_nlink */
    int64_t modified_seconds;      /* st_mtim */
    int64_t modified_nanoseconds;
    int64_t changed_seconds;       /* st_ctim */
    int64_t changed_nanoseconds;
    int64_t birth_seconds;         /* birth time; 0 (with 0 nanoseconds) when the file system keeps none */
    int64_t birth_nanoseconds;
    uint64_t mount_id;             /* the mount the entry lies on (statx stx_mnt_id); valid with CORVAND_ENTRY_MOUNT_ID */
};

enum {
    CORVAND_ENTRY_MOUNT_ID = 1,    /* mount_id is known */
    CORVAND_ENTRY_MOUNT_ROOT = 2,  /* the entry is the root of a mount (a mount point seen from its parent) */
};

/* Called once per entry ("." and ".." are never delivered) with the entry's name (NUL-terminated bytes, valid only
 * during the call), its metadata or NULL, the errno that explains a NULL record (0 otherwise) and the caller's
 * context. Return non-zero for the next entry, 0 to stop the listing at once. */
typedef int (*corvand_entry_callback)(const char* name, const struct corvand_entry* entry, int error, void* context);

/* Lists the folder at `path` (opened with O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC, so a
 * symbolic link at `path` fails with ELOOP or ENOTDIR) and calls `callback` for each entry.
 * bulk != 0: getdents64 into one 256 KiB buffer and statx per entry, relative to the open folder.
 * bulk == 0: fdopendir/readdir and fstatat per entry, plus a statx of each folder entry for its mount id; records
 *           carry no birth time (0) but are otherwise the same as in bulk mode.
 * Returns 0 after a complete listing or a stop asked by the callback, else the errno that ended the listing (the
 * entries delivered before it stay delivered): an open failure, a failing read of the folder, or ENOMEM. */
int corvand_read_directory(const char* path, int bulk, corvand_entry_callback callback, void* context);

/* Opens the folder `name` inside the open folder `dirfd` for listing, with O_RDONLY | O_NONBLOCK | O_NOFOLLOW |
 * O_DIRECTORY | O_CLOEXEC: a symbolic link fails (ELOOP or ENOTDIR), and only the kernel's walk of `name` itself is
 * made, so a folder any depth below `dirfd` is reached by opening one level at a time. `name` is normally one
 * component; with AT_FDCWD it may be a path. O_NOATIME is added where the kernel allows it (the caller owns the folder
 * or may act as its owner), so listing never marks a folder as just used: the last use of a download is read from
 * its access date. Returns a descriptor the caller closes, or -1 with errno set. */
int corvand_open_folder_at(int dirfd, const char* name);

/* Lists the open folder `fd` from its first entry, as corvand_read_directory does, and leaves `fd` open (its file
 * offset is moved). Returns 0 or the errno that ended the listing. */
int corvand_list_directory(int fd, int bulk, corvand_entry_callback callback, void* context);

/* Describes the entry at `path` relative to the folder `dirfd` (AT_FDCWD for the working directory) the way
 * corvand_read_directory describes its entries. Returns 0 or an errno; *entry is filled only on success. */
int corvand_describe(int dirfd, const char* path, struct corvand_entry* entry);

#ifdef __cplusplus
}
#endif

#endif
