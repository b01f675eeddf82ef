#ifndef RULEBRIDGE_RULES_H
#define RULEBRIDGE_RULES_H
/*
 * The signature rule engine behind four functions. libyara's types never leave this bridge: the caller holds an
 * opaque handle, hands in rule text and open descriptors, and receives rule identifiers through a callback.
 *
 * Order of use: cv_rules_compile once; with a handle, cv_rules_count and cv_rules_scan_fd any number of times, from
 * any number of threads at once (the compiled rules are only read; each scan has its own state and copy); then
 * cv_rules_destroy exactly once, after every scan has returned. The engine is initialised once per process, on the first compile,
 * and never finalised; a failed initialisation is remembered and never retried.
 */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct cv_rules cv_rules;

/* Told the identifier of one matching rule (its own name, without namespace). The text belongs to the engine and is
 * valid only during the call: copy it. */
typedef void (*cv_rules_match_fn)(const char *identifier, void *context);

/* The most bytes of a file one scan reads: 128 MiB. Callers refuse larger files before they scan. */
#define CV_RULES_MAX_SCAN_BYTES ((int64_t)134217728)

/* Seconds one scan may take before the engine stops it with its time-out code. */
#define CV_RULES_SCAN_TIMEOUT 10

/*
 * Compiles the NUL-terminated UTF-8 rule text. Include statements are refused (they fail the compile); warnings are
 * ignored. Returns the handle, or NULL. `error` (of `error_size` bytes, may be 0) always ends up NUL-terminated when
 * error_size > 0: empty on success and when the compiler or the handle could not be made; "Line %d: %s" with the first
 * error of a failed compile; "The signature engine could not initialize (%d)." when the engine's start failed. Texts
 * are cut to fit the buffer.
 */
cv_rules *cv_rules_compile(const char *source, char *error, size_t error_size);

/* The number of rules that are not private (global and disabled rules count). */
uint32_t cv_rules_count(const cv_rules *rules);

/*
 * Scans the file open at `fd` from its start, calling `callback` once per matching rule in the engine's order; a
 * match never ends the scan early. The descriptor is neither moved nor closed. Its bytes (at most
 * CV_RULES_MAX_SCAN_BYTES, and no more than its size when the scan began) are copied into memory first with positioned
 * reads, so a file that another program truncates meanwhile is scanned as far as it could be read instead of faulting
 * a memory map; callers compare the file's identity afterwards. Returns 0, or the engine's error code (a failed read
 * gives the engine's "could not read file" code, the time-out after CV_RULES_SCAN_TIMEOUT seconds its time-out code).
 * Matches delivered before a failure stand.
 */
int32_t cv_rules_scan_fd(const cv_rules *rules, int fd, cv_rules_match_fn callback, void *context);

/*
 * cv_rules_scan_fd reading at most `max_bytes` of the file (and never more than CV_RULES_MAX_SCAN_BYTES): the copy it
 * holds is at most that large, even when the file grew since the caller measured it. A negative `max_bytes` counts
 * as 0.
 */
int32_t cv_rules_scan_fd_within(const cv_rules *rules, int fd, int64_t max_bytes, cv_rules_match_fn callback,
                                void *context);

/* Frees the handle; NULL is ignored. */
void cv_rules_destroy(cv_rules *rules);

#ifdef __cplusplus
}
#endif

#endif
