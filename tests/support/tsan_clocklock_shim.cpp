// For ThreadSanitizer builds only: pthread_mutex_clocklock as a poll over
// pthread_mutex_trylock.
//
// The platform waits with pthread_mutex_clocklock (a monotonic deadline), which
// the ThreadSanitizer runtimes of clang 14 and gcc 12 do not intercept: they
// would never see those acquisitions, and report every later unlock as an
// unlock by a non-owner and every access under such a lock as a race.
// pthread_mutex_trylock is intercepted, robust owner death (EOWNERDEAD)
// included, so the same wait expressed through it is visible to the checker.
// The executable's definition takes precedence over the C library's for the
// statically linked library. The real clocklock path is run by every other
// build.
#include <pthread.h>
#include <time.h>

#include <cerrno>

namespace {

bool Reached(const timespec& now, const timespec& deadline) {
    return now.tv_sec > deadline.tv_sec || (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec);
}

}  // namespace

extern "C" int pthread_mutex_clocklock(pthread_mutex_t* __restrict mutex, clockid_t clock,
                                       const struct timespec* __restrict deadline) noexcept {
    for (;;) {
        const int result = pthread_mutex_trylock(mutex);
        if (result != EBUSY) return result;
        timespec now{};
        clock_gettime(clock, &now);
        if (Reached(now, *deadline)) return ETIMEDOUT;
        const timespec pause{0, 100'000};
        nanosleep(&pause, nullptr);
    }
}
