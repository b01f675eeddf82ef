#ifndef FILEWALK_INTERNAL_H
#define FILEWALK_INTERNAL_H
/*
 * Shared by the filewalk sources and their tests: the identity of an entry (device, inode and mount), the classes of
 * file systems, and the seam through which tests act between two steps of a walk (swap a folder for a link, replace
 * a file, pretend an entry lies on another device). Production calls pass no hooks.
 */

#include <dirent.h>
#include <stdint.h>
#include <stddef.h>
#include <sys/types.h>

#include <filewalk/measure.h>
#include <filewalk/remove.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Where an entry lives and what it is, from one statx call. */
struct corvand_identity {
    uint64_t device;   /* st_dev */
    uint64_t inode;    /* st_ino */
    uint64_t mount;    /* mount id; 0 when the kernel does not report one */
    uint32_t mode;     /* st_mode */
    uint64_t links;    /* st_nlink */
    int64_t blocks;    /* st_blocks (512-byte units) */
};

/* Steps at which a hook runs: `dirfd` and `name` are the folder and the entry about to be acted on. */
enum corvand_step {
    CORVAND_STEP_OPEN_COMPONENT, /* corvand_open_nofollow: after a component was examined, before it is opened */
    CORVAND_STEP_OPEN_FOLDER,    /* walks: after a folder entry was examined, before it is opened */
    CORVAND_STEP_UNLINK,         /* corvand_remove: before an entry is unlinked */
    CORVAND_STEP_EXAMINED,       /* after an entry was examined: the hook may change `identity` (inject a device) */
};

struct corvand_hooks {
    void (*step)(void *context, enum corvand_step step, int dirfd, const char *name,
                 struct corvand_identity *identity);
    void *context;
};

/* statx of `name` relative to `dirfd` (name "" examines dirfd itself) without following a link or triggering an
   automount. 0 or errno. */
int corvand_identify(int dirfd, const char *name, struct corvand_identity *out);

/* corvand_identify for `name` (never "") reached without crossing into another mount: the entry is opened with
   openat2 (O_PATH, RESOLVE_NO_XDEV, no link followed) and examined through that descriptor, so a mount point gives
   EXDEV before the file system mounted there is asked anything, and one that no longer answers cannot block the
   caller. A kernel without openat2 falls back to corvand_identify. 0 or errno. */
int corvand_identify_within(int dirfd, const char *name, struct corvand_identity *out);

/* The folder `name` in `dirfd`, opened for listing (O_NONBLOCK, O_NOFOLLOW, O_CLOEXEC, O_NOATIME where the kernel
   allows it) without crossing into another mount (EXDEV, as corvand_identify_within). -1 with errno. */
int corvand_open_folder_within(int dirfd, const char *name);

/* True when two identities are on the same mount (same mount id when both are known, else the same device). */
int corvand_same_mount(const struct corvand_identity *a, const struct corvand_identity *b);

/* True for file systems on local storage that removal may change: disk file systems, tmpfs and overlay. False for
   network, FUSE and pseudo file systems. `type` is statfs f_type. */
int corvand_local_filesystem(int64_t type);

int corvand_open_nofollow_hooked(const char *path, int flags, const struct corvand_hooks *hooks);
int corvand_remove_hooked(const char *path, uint64_t device, uint64_t inode, struct corvand_removal *out,
                          const struct corvand_hooks *hooks);
int corvand_measure_fast_hooked(const char *path, corvand_cancel_fn cancel, void *context,
                                struct corvand_measurement *out, const struct corvand_hooks *hooks);
int corvand_measure_hooked(const char *path, corvand_cancel_fn cancel, void *context, struct corvand_measurement *out,
                           const struct corvand_hooks *hooks);
int corvand_remove_within_mount_hooked(const char *path, uint64_t device, uint64_t inode, struct corvand_removal *out,
                                       const struct corvand_hooks *hooks);

/* Runs the hook of `step` when there is one. */
static inline void corvand_hook(const struct corvand_hooks *hooks, enum corvand_step step, int dirfd,
                                const char *name, struct corvand_identity *identity) {
    if (hooks && hooks->step) hooks->step(hooks->context, step, dirfd, name, identity);
}

/* a + b clamped to INT64_MAX; both are non-negative. */
static inline int64_t corvand_add(int64_t a, int64_t b) {
    int64_t sum;
    return __builtin_add_overflow(a, b, &sum) ? INT64_MAX : sum;
}

/* A growable arena of NUL-terminated names: offsets into one buffer, so a folder's listing costs two allocations. */
struct corvand_names {
    char *bytes;
    size_t used, capacity;
    size_t *offsets;
    unsigned char *types; /* d_type of each name */
    size_t count, slots;
};

/* Appends a name; 0 or ENOMEM. */
int corvand_names_add(struct corvand_names *names, const char *name, size_t length, unsigned char type);
static inline const char *corvand_names_at(const struct corvand_names *names, size_t i) {
    return names->bytes + names->offsets[i];
}
void corvand_names_free(struct corvand_names *names);

/* A listing stream over a copy of the open folder `fd` (close-on-exec), so closing the stream leaves `fd` open.
   0 with *out set, or an errno value. */
int corvand_open_listing(int fd, DIR **out);

#ifdef __cplusplus
}
#endif

#endif
