#ifndef FILEWALK_WRITE_H
#define FILEWALK_WRITE_H
/*
 * Writing a file whole, the one way every file of the program is written: the bytes go to a new temporary file beside
 * the destination, are flushed, and the temporary file is then renamed over the destination's name.
 *
 * What stands at that name is replaced, never written through: a symbolic link there (to a file, to a folder, or to
 * nothing) is replaced by the new file and whatever it pointed to keeps its bytes; an existing file is replaced whole,
 * so a reader sees the old file or the new one, never a mix. On any failure before the rename the temporary file is
 * removed and the name is left exactly as it was. A real folder at the name is refused (EISDIR) before anything is
 * written.
 */

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Flags of a replacement. */
enum {
    /* A regular file standing at the name passes its permission bits (rwx for owner, group, others) on to the new
     * file. A link at the name passes nothing: the new file takes `mode`. */
    CORVAND_REPLACE_KEEP_MODE = 1,
};

/* The steps of a replacement, named in corvand_replacement.failed_step and offered to a seam. */
enum corvand_write_step {
    CORVAND_WRITE_OPEN_FOLDER,  /* opening the destination's folder (by path only) */
    CORVAND_WRITE_CREATE,       /* creating the temporary file */
    CORVAND_WRITE_DATA,         /* writing bytes to it */
    CORVAND_WRITE_FLUSH,        /* setting the temporary file's mode and its fsync */
    CORVAND_WRITE_RENAME,       /* renaming it over the destination's name */
    CORVAND_WRITE_FLUSH_FOLDER, /* fsync of the folder, after the rename */
};

/*
 * A way for tests to reach into a replacement. Production code passes none (NULL).
 * fault: asked before each step; a non-zero errno makes that step fail with it, as if the system call had.
 * flush: called instead of fsync (the temporary file, then the folder); 0 or an errno.
 */
struct corvand_write_seam {
    int (*fault)(void *context, enum corvand_write_step step);
    int (*flush)(void *context, int fd);
    void *context;
};

/* One replacement in progress. Filled by corvand_replace_begin*, read by the caller, released by commit or abandon. */
struct corvand_replacement {
    int folder;                /* the destination's folder */
    int fd;                    /* the temporary file, open for writing; -1 once committed or abandoned */
    int owns_folder;           /* the folder was opened by corvand_replace_begin and is closed with the replacement */
    int renamed;               /* set by commit once the new file stands at the name */
    unsigned mode;             /* the permission bits the new file gets */
    enum corvand_write_step failed_step; /* the step that failed, when a call returned an errno */
    const struct corvand_write_seam *seam;
    char name[256];            /* the destination's name in `folder` */
    char temporary[256];       /* the temporary file's name in `folder` */
};

/*
 * Starts replacing `name` (one component, not "." or "..") in the open folder `dirfd`: creates the temporary file
 * "<prefix><UUID>" in that folder with O_CREAT | O_EXCL | O_NOFOLLOW and mode 0600 while it is written. `prefix`
 * NULL means ".vellumin-". The new file will have `mode` reduced by the process's umask, or with
 * CORVAND_REPLACE_KEEP_MODE the permission bits of a regular file already at the name. `dirfd` must stay open until the
 * replacement is committed or abandoned. `seam` is NULL outside tests.
 * Returns 0, or an errno with nothing created: EINVAL for a bad name, EISDIR when a real folder stands at the name,
 * else the errno of the failing call.
 */
int corvand_replace_begin_at(int dirfd, const char *name, unsigned mode, int flags, const char *prefix,
                             const struct corvand_write_seam *seam, struct corvand_replacement *out);

/*
 * As corvand_replace_begin_at for the file at `path`, whose folder is opened by the kernel's own walk of the path's
 * folder part (links in the folder part are followed, as for any destination a user names; the last component is
 * never followed). A path without a "/" lies in the current folder.
 */
int corvand_replace_begin(const char *path, unsigned mode, int flags, const char *prefix,
                          const struct corvand_write_seam *seam, struct corvand_replacement *out);

/* Appends `size` bytes to the temporary file. 0 or an errno; on failure the replacement must still be abandoned. */
int corvand_replace_write(struct corvand_replacement *r, const void *data, size_t size);

/*
 * Finishes: gives the temporary file its mode, flushes it, renames it over the name (renameat: a link there is
 * replaced) and flushes the folder. Always releases the replacement. Returns 0 when the new file stands at the name
 * and is flushed. Otherwise an errno: with `renamed` 0 nothing changed at the name and the temporary file is gone;
 * with `renamed` 1 only the flush of the folder failed, so the new file is in place but its survival across a power
 * loss is unproven.
 */
int corvand_replace_commit(struct corvand_replacement *r);

/* Gives up: closes and removes the temporary file; the name is untouched. Safe to call more than once. */
void corvand_replace_abandon(struct corvand_replacement *r);

/* The whole replacement in one call: begin_at, one write of `size` bytes, commit. 0 or an errno as commit says;
 * `renamed` (may be NULL) tells whether the new file stands at the name. */
int corvand_write_replacing_at(int dirfd, const char *name, const void *data, size_t size, unsigned mode, int flags,
                               int *renamed);

/* The same for `path`, its folder opened as corvand_replace_begin opens it. */
int corvand_write_replacing(const char *path, const void *data, size_t size, unsigned mode, int flags, int *renamed);

#ifdef __cplusplus
}
#endif

#endif
