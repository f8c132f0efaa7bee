/* Linked into the test programs of the ThreadSanitizer build only.
 *
 * libstdc++ locks std::timed_mutex and std::recursive_timed_mutex with a deadline through
 * pthread_mutex_clocklock, which this compiler's ThreadSanitizer runtime does not intercept: a
 * lock taken that way is invisible to it, so the matching unlock reads as "unlock of an unlocked
 * mutex" and everything the mutex guards as a race. Defined here, in the program itself, the
 * function takes precedence over the C library's and locks through pthread_mutex_timedlock,
 * which the runtime does see, with the deadline carried over to CLOCK_REALTIME. */
#define _GNU_SOURCE
#include <errno.h>
#include <pthread.h>
#include <stdint.h>
#include <time.h>

#define NS_PER_SECOND INT64_C(1000000000)

int pthread_mutex_clocklock(pthread_mutex_t* mutex, clockid_t clock, const struct timespec* deadline)
{
    if (deadline->tv_nsec < 0 || deadline->tv_nsec >= NS_PER_SECOND)
        return EINVAL;
    if (clock == CLOCK_REALTIME)
        return pthread_mutex_timedlock(mutex, deadline);
    if (clock != CLOCK_MONOTONIC)
        return EINVAL;

    /* What remains until the deadline on its own clock, added to the realtime clock's now. A
     * deadline already past still gets one attempt, as with the C library's own function. A
     * change of the realtime clock during the wait moves the deadline with it; for the short
     * waits of the tests that is of no consequence. */
    struct timespec now;
    struct timespec realNow;
    clock_gettime(CLOCK_MONOTONIC, &now);
    clock_gettime(CLOCK_REALTIME, &realNow);
    int64_t seconds = (int64_t)deadline->tv_sec - (int64_t)now.tv_sec;
    const int64_t never = INT64_MAX / 4; /* far enough to mean "never", far from overflow */
    if (seconds > never)
        seconds = never;
    seconds += (int64_t)realNow.tv_sec;
    int64_t ns = (int64_t)realNow.tv_nsec + (int64_t)deadline->tv_nsec - (int64_t)now.tv_nsec;
    if (ns < 0)
    {
        ns += NS_PER_SECOND;
        --seconds;
    }
    else if (ns >= NS_PER_SECOND)
    {
        ns -= NS_PER_SECOND;
        ++seconds;
    }
    struct timespec realDeadline;
    realDeadline.tv_sec = (time_t)seconds;
    realDeadline.tv_nsec = ns;
    return pthread_mutex_timedlock(mutex, &realDeadline);
}

/* The options every test program of this build starts with; TSAN_OPTIONS adds to them. A report
 * ends the program, so that it fails its test. Tests that allocate beyond memory on purpose
 * expect a null answer rather than the runtime ending the program. */
const char* __tsan_default_options(void)
{
    return "halt_on_error=1:allocator_may_return_null=1:second_deadlock_stack=1"
#ifdef CANTILUNE_TSAN_SUPPRESSIONS
           ":suppressions=" CANTILUNE_TSAN_SUPPRESSIONS
#endif
        ;
}
