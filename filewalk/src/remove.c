/*
 * corvand_remove: deleting exactly the object that was found, and nothing reached through a link or another mount.
 *
 * The parent folder is opened with corvand_open_nofollow, so no link in the path can redirect the removal; from then
 * on every step is relative to an open descriptor. The target is examined in its parent (statx, no link followed)
 * and must carry the device and inode the caller found; a folder is then opened with O_NOFOLLOW | O_DIRECTORY and
 * must still be that object, so a folder swapped for a link or for another folder after the check is refused.
 *
 * Emptying is depth-first over an explicit stack of open folders. Each folder is listed completely before anything in
 * it is removed, so removals never disturb the listing. Each entry is examined relative to its folder: an entry on
 * another mount (a mount point, a bind mount of a folder from elsewhere on the same disk) is neither entered nor
 * removed and leaves EXDEV; a subfolder is opened without following links and compared with its examination (EAGAIN
 * when it changed); anything else is unlinked. Unlinking removes a name, never what a link points to, so a name
 * swapped for a link or a hard link to a file elsewhere only loses that name. A folder is removed only once it was
 * emptied entirely; otherwise it stays, counted as a failure in its parent, and the first error of each folder rises
 * to the top.
 *
 * corvand_remove_within_mount does not even examine a mount point: the target and every entry are reached with openat2
 * and RESOLVE_NO_XDEV, so a mount point gives EXDEV before the file system mounted there is asked anything, and one
 * that no longer answers cannot hold the removal.
 *
 * What stays open. Linux cannot unlink by descriptor, so between the check of a name and its unlinkat the name could
 * be pointed at another object. That object is then a name in the same open folder, written there by someone who
 * may change that folder anyway (in a sticky folder only by the owner of the entry), and unlinking removes only that
 * name, never the data of a file linked from elsewhere nor anything behind a link; rmdir removes only an empty folder.
 * So the window cannot make the removal reach outside the folder it was given.
 */

#define _GNU_SOURCE
#include "internal.h"

#include <filewalk/open.h>
#include <filewalk/remove.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

int corvand_remove(const char *path, uint64_t device, uint64_t inode, struct corvand_removal *out) {
    return corvand_remove_hooked(path, device, inode, out, NULL);
}

/* A folder inside the removed tree, opened for listing without following a link (and, within the mount, without
   crossing into another mount). */
static int open_folder(int dirfd, const char *name, int within) {
    if (within) return corvand_open_folder_within(dirfd, name);
    return openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
}

static int is_dot(const char *name) { return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')); }

static void count_unlinked(struct corvand_removal *out, const struct corvand_identity *id) {
    out->files_removed = corvand_add(out->files_removed, 1);
    if (S_ISREG(id->mode) && id->links == 1) out->bytes_freed = corvand_add(out->bytes_freed, id->blocks * 512);
}

/* Reads every name of the folder except "." and "..". Returns 0, or the first error; the names read before it are
   kept and processed all the same. */
static int list_names(int fd, struct corvand_names *names) {
    DIR *dir = NULL;
    const int opened = corvand_open_listing(fd, &dir);
    if (opened != 0) return opened;
    int result = 0;
    for (;;) {
        errno = 0;
        const struct dirent *d = readdir(dir);
        if (!d) {
            result = errno;
            break;
        }
        if (is_dot(d->d_name)) continue;
        if (corvand_names_add(names, d->d_name, strlen(d->d_name), d->d_type) != 0) {
            result = ENOMEM;
            break;
        }
    }
    closedir(dir);
    return result;
}

struct level {
    int fd;
    struct corvand_names names;
    size_t next;
    int error; /* first error of this folder */
};

static void note_failure(struct level *level, struct corvand_removal *out, int error) {
    out->failures = corvand_add(out->failures, 1);
    if (level->error == 0) level->error = error;
}

/* Empties the open folder `fd` (identity `top`). 0 when it is empty now, else the first error; the caller closes fd. */
static int empty_directory(int fd, const struct corvand_identity *top, struct corvand_removal *out,
                           const struct corvand_hooks *hooks, int within) {
    struct level *stack = calloc(CORVAND_REMOVE_DEPTH_LIMIT + 1, sizeof *stack);
    if (!stack) return ENOMEM;
    stack[0].fd = fd;
    stack[0].error = list_names(fd, &stack[0].names);
    size_t top_index = 1;
    int result = 0;

    while (top_index > 0) {
        struct level *level = &stack[top_index - 1];
        if (level->next == level->names.count) {
            /* This folder is done: the parent removes it when it is empty. */
            const int error = level->error;
            corvand_names_free(&level->names);
            --top_index;
            if (top_index == 0) {
                result = error;
                break;
            }
            close(level->fd);
            struct level *parent = &stack[top_index - 1];
            const char *name = corvand_names_at(&parent->names, parent->next - 1);
            if (error != 0) note_failure(parent, out, error);
            else if (unlinkat(parent->fd, name, AT_REMOVEDIR) != 0) note_failure(parent, out, errno);
            else out->directories_removed = corvand_add(out->directories_removed, 1);
            continue;
        }
        const char *name = corvand_names_at(&level->names, level->next++);
        struct corvand_identity id;
        int error = within ? corvand_identify_within(level->fd, name, &id) : corvand_identify(level->fd, name, &id);
        if (error == ENOENT) continue; /* already gone */
        if (error != 0) {
            note_failure(level, out, error);
            continue;
        }
        corvand_hook(hooks, CORVAND_STEP_EXAMINED, level->fd, name, &id);
        if (id.device != top->device || !corvand_same_mount(&id, top)) {
            note_failure(level, out, EXDEV); /* a mount point: neither entered nor removed */
            continue;
        }
        if (!S_ISDIR(id.mode)) {
            corvand_hook(hooks, CORVAND_STEP_UNLINK, level->fd, name, &id);
            if (unlinkat(level->fd, name, 0) != 0) note_failure(level, out, errno);
            else count_unlinked(out, &id);
            continue;
        }
        if (top_index > CORVAND_REMOVE_DEPTH_LIMIT) {
            note_failure(level, out, ELOOP);
            continue;
        }
        corvand_hook(hooks, CORVAND_STEP_OPEN_FOLDER, level->fd, name, NULL);
        const int child = open_folder(level->fd, name, within);
        if (child < 0) {
            note_failure(level, out, errno == ENOTDIR || errno == ELOOP ? EAGAIN : errno);
            continue;
        }
        struct stat opened;
        if (fstat(child, &opened) != 0 || opened.st_dev != id.device || opened.st_ino != id.inode) {
            close(child);
            note_failure(level, out, EAGAIN);
            continue;
        }
        struct level *next = &stack[top_index++];
        *next = (struct level){.fd = child};
        next->error = list_names(child, &next->names);
    }
    for (; top_index > 0; --top_index) corvand_names_free(&stack[top_index - 1].names);
    free(stack);
    return result;
}

static int remove_in(int parent, const char *name, uint64_t device, uint64_t inode, struct corvand_removal *out,
                     const struct corvand_hooks *hooks, int within) {
    struct statfs volume;
    if (fstatfs(parent, &volume) != 0) return errno;
    if (!corvand_local_filesystem((int64_t)volume.f_type)) return ENOTSUP;
    if (volume.f_flags & ST_RDONLY) return EROFS;

    struct corvand_identity where, id;
    int error = corvand_identify(parent, "", &where);
    if (error == 0) error = within ? corvand_identify_within(parent, name, &id) : corvand_identify(parent, name, &id);
    if (error != 0) return error;
    corvand_hook(hooks, CORVAND_STEP_EXAMINED, parent, name, &id);
    if (id.device != device || id.inode != inode) return ESTALE;
    if (!corvand_same_mount(&id, &where)) return EXDEV; /* a mount point: what is mounted there is not ours */

    if (!S_ISDIR(id.mode)) {
        corvand_hook(hooks, CORVAND_STEP_UNLINK, parent, name, &id);
        if (unlinkat(parent, name, 0) != 0) return errno;
        count_unlinked(out, &id);
        return 0;
    }
    corvand_hook(hooks, CORVAND_STEP_OPEN_FOLDER, parent, name, NULL);
    const int fd = open_folder(parent, name, within);
    if (fd < 0) return errno == ENOTDIR || errno == ELOOP ? ESTALE : errno;
    struct stat opened;
    if (fstat(fd, &opened) != 0 || opened.st_dev != id.device || opened.st_ino != id.inode) {
        close(fd);
        return ESTALE;
    }
    error = empty_directory(fd, &id, out, hooks, within);
    close(fd);
    if (error != 0) return error;
    if (unlinkat(parent, name, AT_REMOVEDIR) != 0) return errno;
    out->directories_removed = corvand_add(out->directories_removed, 1);
    return 0;
}

static int remove_path(const char *path, uint64_t device, uint64_t inode, struct corvand_removal *out,
                       const struct corvand_hooks *hooks, int within) {
    if (!out) return EINVAL;
    memset(out, 0, sizeof *out);
    if (!path) return EINVAL;
    const char *slash = strrchr(path, '/');
    if (!slash || slash == path || slash[1] == '\0') return EINVAL;
    const size_t parentLength = (size_t)(slash - path);
    if (parentLength >= PATH_MAX) return ENAMETOOLONG;
    const char *name = slash + 1;
    if (is_dot(name)) return EINVAL;

    char parentPath[PATH_MAX];
    memcpy(parentPath, path, parentLength);
    parentPath[parentLength] = '\0';
    const int parent = corvand_open_nofollow_hooked(parentPath, O_DIRECTORY, hooks);
    if (parent < 0) return errno;
    const int result = remove_in(parent, name, device, inode, out, hooks, within);
    close(parent);
    return result;
}

int corvand_remove_hooked(const char *path, uint64_t device, uint64_t inode, struct corvand_removal *out,
                          const struct corvand_hooks *hooks) {
    return remove_path(path, device, inode, out, hooks, 0);
}

int corvand_remove_within_mount_hooked(const char *path, uint64_t device, uint64_t inode, struct corvand_removal *out,
                                       const struct corvand_hooks *hooks) {
    return remove_path(path, device, inode, out, hooks, 1);
}

int corvand_remove_within_mount(const char *path, uint64_t device, uint64_t inode, struct corvand_removal *out) {
    return remove_path(path, device, inode, out, NULL, 1);
}
