#ifndef FILEWALK_MEASURE_H
#define FILEWALK_MEASURE_H
/* Measuring a file or a whole tree without being fooled by links, hard links counted twice or other volumes. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* What a measurement found. All counters saturate at INT64_MAX. */
struct corvand_measurement {
    int64_t allocated;   /* bytes the counted regular files occupy (st_blocks x 512), each hard-linked inode once */
    int64_t reclaimable; /* bytes removing the tree would give back: inodes whose every link lies inside the tree */
    int64_t files;       /* regular files counted; every link of a hard-linked file counts */
    int64_t unreadable;  /* entries or folders that could not be read (also folders deeper than the depth limit) */
};

/*
 * Asked now and then during a measurement; a non-zero answer stops it. Called from several threads at once while a
 * very large folder is measured, so it must be thread-safe. `context` is handed through unchanged.
 */
typedef int (*corvand_cancel_fn)(void *context);

/* Folders more than this many levels below the measured one are not entered; each counts as one unreadable entry. */
#define CORVAND_MEASURE_DEPTH_LIMIT 512

/*
 * Measures the object at `path` (a final symbolic link is not followed: a link measures as nothing). A folder is walked
 * without following links and without entering another mount (another mount id or device: a mount point is neither
 * counted nor entered). Folders whose listing holds 4,099 entries or more are measured in parallel chunks.
 * `cancel` may be NULL.
 *
 * Returns 0 when the whole tree was measured. ECANCELED when the cancel callback answered non-zero at any point: the
 * counters then hold what was gathered so far and are partial, never a complete result. ENOMEM when memory ran out.
 * Any other value is the errno of a call on the measured path itself; counters gathered before it stay in `out`.
 * Unreadable entries below the path do not fail the call: they are counted in `unreadable`.
 */
int corvand_measure_fast(const char *path, corvand_cancel_fn cancel, void *context, struct corvand_measurement *out);

/*
 * corvand_measure_fast that never crosses into another mount, not even to examine a mount point: the last step of
 * `path` and every entry below it are reached with openat2 and RESOLVE_NO_XDEV (a path whose last step is a mount point
 * gives EXDEV), so a file system below the path that no longer answers is never asked anything and cannot block the
 * call. About twice the cost per entry; for callers that must end by a time limit whatever is mounted (the root
 * helper). A kernel without openat2 is served as corvand_measure_fast.
 */
int corvand_measure_fast_within_mount(const char *path, corvand_cancel_fn cancel, void *context,
                                      struct corvand_measurement *out);

/*
 * The same measurement by a plain one-thread traversal (readdir and one status call per entry), with the same results
 * and the same contract. The cancel callback is asked before every entry.
 */
int corvand_measure(const char *path, corvand_cancel_fn cancel, void *context, struct corvand_measurement *out);

#ifdef __cplusplus
}
#endif

#endif
