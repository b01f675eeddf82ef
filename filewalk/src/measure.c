/*
 * Measuring a tree: allocated bytes, reclaimable bytes, files and unreadable entries.
 *
 * The walk is an explicit stack of open folders, one per level, each level holding the names of its subfolders still
 * to visit. A folder is listed first (the fast measurement reads raw entries with getdents64 into one 128 KiB buffer,
 * which is released before any subfolder is entered; the plain one uses readdir), its files are examined with one
 * statx each relative to the open folder, and its subfolders are then opened one by one relative to it, with
 * O_NOFOLLOW | O_DIRECTORY, and compared with what statx showed for them. So a link is never followed, a folder
 * swapped between its examination and its open is refused, and the walk never resolves a path from the top again.
 * Folders are opened by corvand_open_folder_at, so measuring never marks a folder as just used where the kernel lets
 * the walk avoid it: the junk scan reads the last use of a download from its access date.
 * Another mount (another mount id; another device when the kernel gives no mount ids) is neither counted nor entered,
 * so a bind mount of a folder from elsewhere on the same disk is not measured twice. The walk within its mount
 * (corvand_measure_fast_within_mount) does not even examine a mount point: each entry is reached with openat2 and
 * RESOLVE_NO_XDEV, so a mount whose file system no longer answers (a dead network share, a hung FUSE daemon) below the
 * measured path is passed by without being asked anything, where a status call on it would wait for ever.
 *
 * Hard links. A regular file with one link is added at once: its blocks are allocated and would all be given back by
 * removing the tree. A file with two links or more becomes a record (device, inode, link count, bytes); at the end
 * the records are sorted once and each run of equal identities is taken once: its bytes count as allocated, and as
 * reclaimable only when the run holds as many records as the file has links, that is when no link lies outside the
 * measured tree (the blocks would stay in use otherwise). The largest link count seen for an inode is used, so a link
 * made during the walk never makes its blocks look reclaimable.
 *
 * Huge folders. A folder whose listing holds 4,099 entries or more has its files examined in chunks of 1,024 names by
 * a small pool of threads; each chunk writes only its own counters, link records and found folders, and the chunks are
 * merged in order on the calling thread after all have finished, so the result does not depend on the scheduling.
 *
 * Cancellation. The callback is asked before each buffer of entries (per entry in the plain walk) and by each chunk.
 * Any non-zero answer marks the walk cancelled, and a cancelled walk always returns ECANCELED with its partial
 * counters: a chunk that stops measures nothing, and the mark makes sure that such a gap is never reported as a
 * complete measurement.
 */

#define _GNU_SOURCE
#include "internal.h"

#include <filewalk/measure.h>
#include <filewalk/readdir.h>
#include <filewalk/thread.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sched.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum {
    kListingBuffer = 128 * 1024,
    kLargeFolderEntries = 4099,
    kChunkFiles = 1024,
    kMaximumWorkers = 8,
};

struct link_record {
    uint64_t device, inode, links;
    int64_t bytes;
};

struct link_list {
    struct link_record *records;
    size_t count, capacity;
};

static int link_append(struct link_list *list, const struct link_record *record) {
    if (list->count == list->capacity) {
        size_t capacity = list->capacity ? list->capacity * 2 : 64;
        if (capacity > SIZE_MAX / sizeof *list->records) return ENOMEM;
        struct link_record *bigger = realloc(list->records, capacity * sizeof *bigger);
        if (!bigger) return ENOMEM;
        list->records = bigger;
        list->capacity = capacity;
    }
    list->records[list->count++] = *record;
    return 0;
}

static void link_free(struct link_list *list) {
    free(list->records);
    memset(list, 0, sizeof *list);
}

/* Adds one regular file: directly with one link, as a link record with more. 0 or ENOMEM (then nothing is added). */
static int add_file(struct corvand_measurement *m, struct link_list *links, const struct corvand_identity *id) {
    const int64_t bytes = id->blocks * 512;
    if (id->links < 2) {
        m->allocated = corvand_add(m->allocated, bytes);
        m->reclaimable = corvand_add(m->reclaimable, bytes);
    } else {
        const struct link_record record = {id->device, id->inode, id->links, bytes};
        if (link_append(links, &record) != 0) return ENOMEM;
    }
    m->files = corvand_add(m->files, 1);
    return 0;
}

static int compare_links(const void *left, const void *right) {
    const struct link_record *a = left, *b = right;
    if (a->device != b->device) return a->device < b->device ? -1 : 1;
    if (a->inode != b->inode) return a->inode < b->inode ? -1 : 1;
    return 0;
}

static void resolve_links(struct corvand_measurement *m, struct link_list *links) {
    if (links->count > 1) qsort(links->records, links->count, sizeof *links->records, compare_links);
    for (size_t i = 0; i < links->count;) {
        size_t j = i;
        uint64_t most = 0;
        while (j < links->count && compare_links(&links->records[i], &links->records[j]) == 0) {
            if (links->records[j].links > most) most = links->records[j].links;
            ++j;
        }
        m->allocated = corvand_add(m->allocated, links->records[i].bytes);
        if ((uint64_t)(j - i) >= most) m->reclaimable = corvand_add(m->reclaimable, links->records[i].bytes);
        i = j;
    }
}

static void add_counters(struct corvand_measurement *into, const struct corvand_measurement *from) {
    into->allocated = corvand_add(into->allocated, from->allocated);
    into->reclaimable = corvand_add(into->reclaimable, from->reclaimable);
    into->files = corvand_add(into->files, from->files);
    into->unreadable = corvand_add(into->unreadable, from->unreadable);
}

struct walk {
    corvand_cancel_fn cancel;
    void *context;
    struct corvand_identity root;
    struct corvand_measurement *out;
    struct link_list links;
    atomic_int cancelled;
    const struct corvand_hooks *hooks;
    int within; /* every entry is reached without crossing into another mount (corvand_identify_within) */
};

/* The entry `name` of the open folder `fd`: EXDEV, without asking its file system, for a mount point of a walk that
   stays within its mount. */
static int identify_entry(const struct walk *w, int fd, const char *name, struct corvand_identity *id) {
    return w->within ? corvand_identify_within(fd, name, id) : corvand_identify(fd, name, id);
}

static int open_folder(const struct walk *w, int fd, const char *name) {
    return w->within ? corvand_open_folder_within(fd, name) : corvand_open_folder_at(fd, name);
}

static int stop_requested(struct walk *w) {
    if (!w->cancel) return 0;
    if (atomic_load_explicit(&w->cancelled, memory_order_relaxed)) return 1;
    if (w->cancel(w->context) == 0) return 0;
    atomic_store(&w->cancelled, 1);
    return 1;
}

/* Examines one entry of a listing and adds it when it is a regular file of the measured mount. Sets *isFolder for a
   folder (entries of unknown type). 0 or ENOMEM. */
static int measure_entry(struct walk *w, int fd, const char *name, struct corvand_measurement *m,
                         struct link_list *links, int *isFolder) {
    struct corvand_identity id;
    const int error = identify_entry(w, fd, name, &id);
    if (error == ENOENT || error == EXDEV) return 0; /* gone since it was listed, or a mount point */
    if (error != 0) {
        m->unreadable = corvand_add(m->unreadable, 1);
        return 0;
    }
    corvand_hook(w->hooks, CORVAND_STEP_EXAMINED, fd, name, &id);
    if (S_ISDIR(id.mode)) {
        *isFolder = 1;
        return 0;
    }
    if (!S_ISREG(id.mode) || !corvand_same_mount(&id, &w->root)) return 0;
    return add_file(m, links, &id);
}

/* ---- huge folders: chunks on a small pool of threads ---- */

struct chunk {
    struct corvand_measurement m;
    struct link_list links;
    struct corvand_names folders;
};

struct pool {
    struct walk *w;
    int fd;
    const struct corvand_names *files;
    struct chunk *chunks;
    size_t count;
    atomic_size_t next;
};

static void measure_chunk(struct pool *p, size_t k) {
    struct chunk *c = &p->chunks[k];
    if (stop_requested(p->w)) return; /* the walk is marked cancelled: this gap never passes for complete */
    const size_t begin = k * kChunkFiles;
    const size_t end = begin + kChunkFiles < p->files->count ? begin + kChunkFiles : p->files->count;
    for (size_t i = begin; i < end; ++i) {
        const char *name = corvand_names_at(p->files, i);
        int isFolder = 0;
        if (measure_entry(p->w, p->fd, name, &c->m, &c->links, &isFolder) != 0)
            c->m.unreadable = corvand_add(c->m.unreadable, 1);
        else if (isFolder && corvand_names_add(&c->folders, name, strlen(name), DT_DIR) != 0)
            c->m.unreadable = corvand_add(c->m.unreadable, 1);
    }
}

static void *chunk_worker(void *argument) {
    struct pool *p = argument;
    for (;;) {
        const size_t k = atomic_fetch_add(&p->next, 1);
        if (k >= p->count) return NULL;
        measure_chunk(p, k);
    }
}

static size_t processor_count(void) {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return (size_t)CPU_COUNT(&set);
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? (size_t)online : 1;
}

static int measure_files_parallel(struct walk *w, int fd, const struct corvand_names *files,
                                  struct corvand_names *folders) {
    struct pool p = {.w = w, .fd = fd, .files = files};
    p.count = (files->count + kChunkFiles - 1) / kChunkFiles;
    p.chunks = calloc(p.count, sizeof *p.chunks);
    if (!p.chunks) return ENOMEM;
    atomic_init(&p.next, 0);

    size_t workers = processor_count();
    if (workers > kMaximumWorkers) workers = kMaximumWorkers;
    if (workers > p.count) workers = p.count;
    pthread_t threads[kMaximumWorkers];
    size_t started = 0;
    for (; started + 1 < workers; ++started)
        if (corvand_thread_start(&threads[started], chunk_worker, &p) != 0) break; /* fewer helpers, same result */
    chunk_worker(&p);
    for (size_t i = 0; i < started; ++i) pthread_join(threads[i], NULL);

    int result = 0;
    for (size_t k = 0; k < p.count; ++k) {
        struct chunk *c = &p.chunks[k];
        add_counters(w->out, &c->m);
        for (size_t i = 0; i < c->links.count && result == 0; ++i)
            if (link_append(&w->links, &c->links.records[i]) != 0) result = ENOMEM;
        for (size_t i = 0; i < c->folders.count && result == 0; ++i) {
            const char *name = corvand_names_at(&c->folders, i);
            if (corvand_names_add(folders, name, strlen(name), DT_DIR) != 0) result = ENOMEM;
        }
        link_free(&c->links);
        corvand_names_free(&c->folders);
    }
    free(p.chunks);
    return result;
}

/* ---- listing one folder ---- */

static int is_dot(const char *name) { return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')); }

/* Lists the folder with getdents64, measures its files (in parallel for a huge folder) and leaves its subfolders in
   `folders`. 0 or an error; on an error no subfolder is left to walk. */
static int list_fast(struct walk *w, int fd, struct corvand_names *folders) {
    char *buffer = malloc(kListingBuffer);
    if (!buffer) return ENOMEM;
    struct corvand_names files = {0};
    size_t entries = 0;
    int result = 0;
    while (result == 0) {
        if (stop_requested(w)) {
            result = ECANCELED;
            break;
        }
        const ssize_t n = getdents64(fd, buffer, kListingBuffer);
        if (n < 0) {
            result = errno;
            break;
        }
        if (n == 0) break;
        for (ssize_t offset = 0; offset < n && result == 0;) {
            const struct dirent64 *d = (const struct dirent64 *)(buffer + offset);
            offset += d->d_reclen;
            if (is_dot(d->d_name)) continue;
            ++entries;
            if (d->d_type == DT_DIR) result = corvand_names_add(folders, d->d_name, strlen(d->d_name), DT_DIR);
            else if (d->d_type == DT_REG || d->d_type == DT_UNKNOWN)
                result = corvand_names_add(&files, d->d_name, strlen(d->d_name), d->d_type);
        }
    }
    free(buffer);

    if (result == 0 && entries >= kLargeFolderEntries && files.count > 0) {
        result = measure_files_parallel(w, fd, &files, folders);
    } else if (result == 0) {
        for (size_t i = 0; i < files.count && result == 0; ++i) {
            const char *name = corvand_names_at(&files, i);
            int isFolder = 0;
            result = measure_entry(w, fd, name, w->out, &w->links, &isFolder);
            if (result == 0 && isFolder) result = corvand_names_add(folders, name, strlen(name), DT_DIR);
        }
    }
    corvand_names_free(&files);
    return result;
}

/* The plain listing: readdir, one status call per entry, the cancel callback before each. */
static int list_plain(struct walk *w, int fd, struct corvand_names *folders) {
    DIR *dir = NULL;
    const int opened = corvand_open_listing(fd, &dir);
    if (opened != 0) return opened;
    int result = 0;
    while (result == 0) {
        if (stop_requested(w)) {
            result = ECANCELED;
            break;
        }
        errno = 0;
        const struct dirent *d = readdir(dir);
        if (!d) {
            result = errno;
            break;
        }
        if (is_dot(d->d_name)) continue;
        int isFolder = 0;
        result = measure_entry(w, fd, d->d_name, w->out, &w->links, &isFolder);
        if (result == 0 && isFolder) result = corvand_names_add(folders, d->d_name, strlen(d->d_name), DT_DIR);
    }
    closedir(dir);
    return result;
}

/* ---- the walk ---- */

struct level {
    int fd;
    int depth;
    struct corvand_names folders;
    size_t next;
};

typedef int (*list_fn)(struct walk *, int, struct corvand_names *);

static int walk_tree(struct walk *w, int rootfd, list_fn list) {
    struct level *stack = calloc(CORVAND_MEASURE_DEPTH_LIMIT + 1, sizeof *stack);
    if (!stack) return ENOMEM;
    stack[0].fd = rootfd;
    int result = list(w, rootfd, &stack[0].folders);
    size_t top = result == 0 ? 1 : 0;
    if (result != 0) corvand_names_free(&stack[0].folders);

    while (top > 0 && result == 0) {
        struct level *level = &stack[top - 1];
        if (level->next == level->folders.count) {
            if (top > 1) close(level->fd);
            corvand_names_free(&level->folders);
            --top;
            continue;
        }
        const char *name = corvand_names_at(&level->folders, level->next++);
        const int depth = level->depth + 1;
        if (depth > CORVAND_MEASURE_DEPTH_LIMIT) {
            w->out->unreadable = corvand_add(w->out->unreadable, 1);
            continue;
        }
        struct corvand_identity id;
        const int error = identify_entry(w, level->fd, name, &id);
        if (error != 0) {
            if (error != ENOENT && error != EXDEV) w->out->unreadable = corvand_add(w->out->unreadable, 1);
            continue;
        }
        corvand_hook(w->hooks, CORVAND_STEP_EXAMINED, level->fd, name, &id);
        if (!S_ISDIR(id.mode) || !corvand_same_mount(&id, &w->root)) continue; /* a mount point is not entered */
        corvand_hook(w->hooks, CORVAND_STEP_OPEN_FOLDER, level->fd, name, NULL);
        const int fd = open_folder(w, level->fd, name);
        if (fd < 0) {
            if (errno != ENOENT && errno != EXDEV) w->out->unreadable = corvand_add(w->out->unreadable, 1);
            continue;
        }
        struct stat opened;
        if (fstat(fd, &opened) != 0 || opened.st_dev != id.device || opened.st_ino != id.inode) {
            close(fd); /* swapped since it was examined: whatever is there now is not measured */
            w->out->unreadable = corvand_add(w->out->unreadable, 1);
            continue;
        }
        struct level *child = &stack[top];
        *child = (struct level){.fd = fd, .depth = depth};
        const int listed = list(w, fd, &child->folders);
        if (listed == 0) {
            ++top;
            continue;
        }
        close(fd);
        corvand_names_free(&child->folders);
        if (listed == ENOMEM || listed == ECANCELED) result = listed;
        else w->out->unreadable = corvand_add(w->out->unreadable, 1);
    }
    for (; top > 0; --top) {
        if (top > 1) close(stack[top - 1].fd);
        corvand_names_free(&stack[top - 1].folders);
    }
    free(stack);
    return result;
}

/* The folder above the last step of `path`, and that step's name, for a walk that stays within its mount: the
   parent is reached as usual, the last step never crosses into another mount. -1 with errno. */
static int open_parent(const char *path, const char **name) {
    const char *slash = strrchr(path, '/');
    if (!slash || slash[1] == '\0') {
        errno = EINVAL;
        return -1;
    }
    *name = slash + 1;
    const size_t length = slash == path ? 1 : (size_t)(slash - path);
    if (length >= PATH_MAX) {
        errno = ENAMETOOLONG;
        return -1;
    }
    char parent[PATH_MAX];
    memcpy(parent, path, length);
    parent[length] = '\0';
    return open(parent, O_PATH | O_DIRECTORY | O_CLOEXEC);
}

static int measure_path(const char *path, corvand_cancel_fn cancel, void *context, struct corvand_measurement *out,
                        const struct corvand_hooks *hooks, list_fn list, int within) {
    if (!out) return EINVAL;
    memset(out, 0, sizeof *out);
    if (!path) return EINVAL;
    struct walk w = {.cancel = cancel, .context = context, .out = out, .hooks = hooks, .within = within};
    atomic_init(&w.cancelled, 0);

    int at = AT_FDCWD;
    const char *name = path;
    if (within && (at = open_parent(path, &name)) < 0) return errno;
    struct corvand_identity top;
    int result = within ? corvand_identify_within(at, name, &top) : corvand_identify(at, name, &top);
    if (result != 0) {
        if (within) close(at);
        return result;
    }
    if (!S_ISDIR(top.mode)) {
        if (S_ISREG(top.mode)) result = add_file(out, &w.links, &top);
    } else {
        const int fd = open_folder(&w, at, name);
        if (fd < 0) {
            result = errno;
            if (within) close(at);
            return result;
        }
        result = corvand_identify(fd, "", &w.root);
        if (result == 0) result = walk_tree(&w, fd, list);
        close(fd);
    }
    if (within) close(at);
    resolve_links(out, &w.links);
    link_free(&w.links);
    if (atomic_load(&w.cancelled) && (result == 0 || result == ECANCELED)) result = ECANCELED;
    return result;
}

int corvand_measure_fast_hooked(const char *path, corvand_cancel_fn cancel, void *context,
                                struct corvand_measurement *out, const struct corvand_hooks *hooks) {
    return measure_path(path, cancel, context, out, hooks, list_fast, 0);
}

int corvand_measure_hooked(const char *path, corvand_cancel_fn cancel, void *context, struct corvand_measurement *out,
                           const struct corvand_hooks *hooks) {
    return measure_path(path, cancel, context, out, hooks, list_plain, 0);
}

int corvand_measure_fast(const char *path, corvand_cancel_fn cancel, void *context, struct corvand_measurement *out) {
    return measure_path(path, cancel, context, out, NULL, list_fast, 0);
}

int corvand_measure_fast_within_mount(const char *path, corvand_cancel_fn cancel, void *context,
                                      struct corvand_measurement *out) {
    return measure_path(path, cancel, context, out, NULL, list_fast, 1);
}

int corvand_measure(const char *path, corvand_cancel_fn cancel, void *context, struct corvand_measurement *out) {
    return measure_path(path, cancel, context, out, NULL, list_plain, 0);
}
