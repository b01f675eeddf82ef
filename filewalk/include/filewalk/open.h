#ifndef FILEWALK_OPEN_H
#define FILEWALK_OPEN_H
/* Opening an absolute path without ever following a symbolic link. */

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Opens `path` one component at a time from "/", each relative to the folder opened before it, and returns a new
 * descriptor that the caller closes, or -1 with errno set.
 *
 * Every component is first examined without following links (a symbolic link gives ELOOP), then opened with
 * O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC (intermediate components read-only with O_DIRECTORY), and the opened object must
 * still be the one examined (same device and inode), else ESTALE. `flags` is added to the open of the last component:
 * 0 for reading, O_DIRECTORY for a folder, O_WRONLY / O_RDWR for writing. O_CREAT is refused (EINVAL): create relative
 * to the opened parent instead. The last descriptor keeps O_NONBLOCK, so a FIFO or a device never blocks the open;
 * callers check the type with fstat before reading.
 *
 * EINVAL: no path, not absolute, "/" itself, or a component "." or "..".
 * ENAMETOOLONG: PATH_MAX bytes or longer (a scan reaches such items, but nothing acts on them by path), or a component
 * longer than NAME_MAX.
 * Any other errno is that of the failing call.
 */
int corvand_open_nofollow(const char *path, int flags);

/*
 * openat(dirfd, name, flags) for reading a file's contents without making it look used: O_NOATIME is added, and the
 * open is made again without it when the kernel refuses it (EPERM: the caller neither owns the file nor may act as its
 * owner). A last-use date read from the access time (old downloads, Large Files) must not move because a check read
 * the file. `flags` must open for reading only (O_WRONLY or O_RDWR: EINVAL). Returns a descriptor or -1 with errno.
 * corvand_open_nofollow adds O_NOATIME the same way to every open made for reading.
 */
int corvand_openat_noatime(int dirfd, const char *name, int flags);

#ifdef __cplusplus
}
#endif

#endif
