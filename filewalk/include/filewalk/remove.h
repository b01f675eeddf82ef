#ifndef FILEWALK_REMOVE_H
#define FILEWALK_REMOVE_H
/* Deleting one file or tree, only if it is still the object that was found. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* What a removal did, also when it failed part-way. */
struct corvand_removal {
    int64_t files_removed;       /* non-folder entries unlinked (files, links, sockets ...) */
    int64_t directories_removed; /* folders removed, the top one included */
    int64_t failures;            /* entries inside the tree that could not be removed */
    int64_t bytes_freed;         /* st_blocks x 512 of the removed regular files that had exactly one link */
};

/* Folders more than this many levels below the removed one are not entered (ELOOP). */
#define CORVAND_REMOVE_DEPTH_LIMIT 512

/*
 * Removes the object at the absolute `path` only if its device and inode are still `device` and `inode` (as lstat
 * reported them when it was found). A folder is emptied first, depth-first, never following a link and never entering
 * another mount; every step is relative to an already-open folder.
 *
 * Returns 0 when everything is gone, else:
 *   EINVAL   no "/" in the path, an item directly in "/", an empty last component, or a last component "." or "..";
 *   ENAMETOOLONG  the parent part is PATH_MAX bytes or longer;
 *   ENOTSUP  the volume is not a local one (network, FUSE and pseudo file systems);
 *   EROFS    the volume is mounted read-only;
 *   ESTALE   the object at the path is not the one named by device and inode (nothing is removed), or the folder
 *            changed between its check and its open;
 *   EXDEV    the object itself is a mount point (nothing is removed), or something inside the tree lies on another
 *            mount: everything else is removed, the mount point and the folders above it stay;
 *   EAGAIN   a folder inside the tree changed identity between its check and its open (it is left);
 *   ELOOP    a component of the parent path is a symbolic link, or the tree is deeper than the depth limit;
 *   ENOMEM   memory ran out while listing a folder;
 *   any other errno of the failing call.
 * With a folder that could not be emptied entirely, the folder stays with whatever could be removed gone; `out` tells
 * what was removed, and `failures` counts each entry left behind (a folder left because something inside it stayed
 * counts too, the top folder excepted).
 */
int corvand_remove(const char *path, uint64_t device, uint64_t inode, struct corvand_removal *out);

/*
 * corvand_remove that never crosses into another mount, not even to examine a mount point: the object and every entry
 * of the tree are reached with openat2 and RESOLVE_NO_XDEV, so a file system mounted inside the tree that no longer
 * answers is never asked anything and cannot block the call; its mount point stays (EXDEV) as above. The parent path
 * is reached as corvand_remove reaches it. A kernel without openat2 is served as corvand_remove.
 */
int corvand_remove_within_mount(const char *path, uint64_t device, uint64_t inode, struct corvand_removal *out);

#ifdef __cplusplus
}
#endif

#endif
