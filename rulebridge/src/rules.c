/*
 * The bridge to libyara. Every choice the program makes about the engine is here: the one-time initialisation, the
 * namespace, the refusal of includes, the first compile error kept as the message, no optional scan flags, and the
 * 10-second time-out. Files are scanned from a private in-memory copy rather than the engine's own memory map: a map
 * of a file that another program truncates faults the reader (SIGBUS), a copy cannot.
 */

#define _GNU_SOURCE
#include <rulebridge/rules.h>

#include <errno.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <yara.h>

struct cv_rules {
    YR_RULES *rules;
};

static pthread_once_t engine_once = PTHREAD_ONCE_INIT;
static int engine_result = 0;

static void engine_initialize(void) { engine_result = yr_initialize(); }

static void write_message(char *error, size_t error_size, const char *format, ...) {
    if (error_size == 0) return;
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(error, error_size, format, arguments);
    va_end(arguments);
}

struct error_sink {
    char *error;
    size_t error_size;
};

static void compiler_error(int error_level, const char *file_name, int line_number, const YR_RULE *rule,
                           const char *message, void *user_data) {
    (void)file_name;
    (void)rule;
    const struct error_sink *sink = user_data;
    if (error_level != YARA_ERROR_LEVEL_ERROR) return;
    if (sink->error_size == 0 || sink->error[0] != '\0') return; /* keep the first error only */
    write_message(sink->error, sink->error_size, "Line %d: %s", line_number, message ? message : "");
}

static const char *deny_include(const char *include_name, const char *calling_rule_filename,
                                const char *calling_rule_namespace, void *user_data) {
    (void)include_name;
    (void)calling_rule_filename;
    (void)calling_rule_namespace;
    (void)user_data;
    return NULL;
}

cv_rules *cv_rules_compile(const char *source, char *error, size_t error_size) {
    if (error_size > 0) error[0] = '\0';
    pthread_once(&engine_once, engine_initialize);
    if (engine_result != ERROR_SUCCESS) {
        write_message(error, error_size, "The signature engine could not initialize (%d).", engine_result);
        return NULL;
    }
    if (!source) return NULL;

    YR_COMPILER *compiler = NULL;
    if (yr_compiler_create(&compiler) != ERROR_SUCCESS || !compiler) return NULL;
    struct error_sink sink = {error, error_size};
    yr_compiler_set_callback(compiler, compiler_error, &sink);
    yr_compiler_set_include_callback(compiler, deny_include, NULL, NULL);

    if (yr_compiler_add_string(compiler, source, "signatures") != 0) {
        yr_compiler_destroy(compiler);
        return NULL;
    }
    cv_rules *handle = calloc(1, sizeof *handle);
    if (!handle) {
        yr_compiler_destroy(compiler);
        return NULL;
    }
    if (yr_compiler_get_rules(compiler, &handle->rules) != ERROR_SUCCESS) {
        free(handle);
        yr_compiler_destroy(compiler);
        return NULL;
    }
    yr_compiler_destroy(compiler);
    return handle;
}

uint32_t cv_rules_count(const cv_rules *handle) {
    uint32_t count = 0;
    const YR_RULE *rule;
    yr_rules_foreach(handle->rules, rule) {
        if (!RULE_IS_PRIVATE(rule)) count++;
    }
    return count;
}

struct match_sink {
    cv_rules_match_fn callback;
    void *context;
};

static int matched(YR_SCAN_CONTEXT *scan, int message, void *message_data, void *user_data) {
    (void)scan;
    if (message == CALLBACK_MSG_RULE_MATCHING) {
        const struct match_sink *sink = user_data;
        const YR_RULE *rule = message_data;
        if (sink->callback) sink->callback(rule->identifier, sink->context);
    }
    return CALLBACK_CONTINUE;
}

/* The file's bytes from offset 0: at most its size when asked, `limit` and the cap. A file that shrinks meanwhile
 * gives the bytes that were still there. Returns 0 or an engine error code. */
static int read_copy(int fd, int64_t limit, uint8_t **bytes, size_t *length) {
    struct stat status;
    if (fstat(fd, &status) != 0) return ERROR_COULD_NOT_READ_FILE;
    int64_t wanted = status.st_size < 0 ? 0 : (int64_t)status.st_size;
    if (wanted > CV_RULES_MAX_SCAN_BYTES) wanted = CV_RULES_MAX_SCAN_BYTES;
    if (wanted > limit) wanted = limit < 0 ? 0 : limit;
    uint8_t *buffer = malloc(wanted > 0 ? (size_t)wanted : 1);
    if (!buffer) return ERROR_INSUFFICIENT_MEMORY;
    size_t have = 0;
    while ((int64_t)have < wanted) {
        size_t chunk = (size_t)wanted - have;
        if (chunk > ((size_t)1 << 30)) chunk = (size_t)1 << 30;
        ssize_t got = pread(fd, buffer + have, chunk, (off_t)have);
        if (got < 0) {
            if (errno == EINTR) continue;
            free(buffer);
            return ERROR_COULD_NOT_READ_FILE;
        }
        if (got == 0) break;
        have += (size_t)got;
    }
    *bytes = buffer;
    *length = have;
    return ERROR_SUCCESS;
}

int32_t cv_rules_scan_fd(const cv_rules *handle, int fd, cv_rules_match_fn callback, void *context) {
    return cv_rules_scan_fd_within(handle, fd, CV_RULES_MAX_SCAN_BYTES, callback, context);
}

int32_t cv_rules_scan_fd_within(const cv_rules *handle, int fd, int64_t max_bytes, cv_rules_match_fn callback,
                                void *context) {
    uint8_t *bytes = NULL;
    size_t length = 0;
    int result = read_copy(fd, max_bytes, &bytes, &length);
    if (result != ERROR_SUCCESS) return result;
    struct match_sink sink = {callback, context};
    result = yr_rules_scan_mem(handle->rules, bytes, length, 0, matched, &sink, CV_RULES_SCAN_TIMEOUT);
    free(bytes);
    return result;
}

void cv_rules_destroy(cv_rules *handle) {
    if (!handle) return;
    if (handle->rules) yr_rules_destroy(handle->rules);
    free(handle);
}
