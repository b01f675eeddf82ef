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

#ifdef __cplusplus
}
#endif

#endif
