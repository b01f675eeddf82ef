/*
 * Starts a POSIX thread with default attributes and returns 0 or an error number, unless a shared
 * atomic counter still holds a refusal, which the start uses up to return EAGAIN instead.
 */
#include <filewalk/thread.h>

#include <errno.h>
#include <stdatomic.h>

const char corvand_thread_refused_text[] =
    "Vellumin couldn\xE2\x80\x99t start a background task because this computer is short of memory or threads. "
    "Close other apps and try again.";

static atomic_int refusals;

void corvand_thread_refuse_next(int count) { atomic_store(&refusals, count > 0 ? count : 0); }

/* Takes one refusal from the test seam, when one is left. */
static int take_refusal(void) {
    int left = atomic_load(&refusals);
    /* A failed exchange reloads left, so when two threads race for the last refusal (1 to 0), the
       loser sees 0 and goes on. */
    while (left > 0)
        if (atomic_compare_exchange_weak(&refusals, &left, left - 1)) return 1;
    return 0;
}

int corvand_thread_start(pthread_t *thread, void *(*run)(void *), void *argument) {
    if (take_refusal()) return EAGAIN;
    /* A local handle keeps the caller's *thread untouched on failure. */
    pthread_t started;
    const int error = pthread_create(&started, NULL, run, argument);
    if (error != 0) return error;
    *thread = started;
    return 0;
}
