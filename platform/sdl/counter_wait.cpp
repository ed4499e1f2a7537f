#include "platform/sdl/counter_wait.h"

#include <SDL.h>

#include <cerrno>
#include <ctime>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

namespace platform::sdl {

namespace {

constexpr int64_t nanosecondsPerSecond = 1000000000;
constexpr int64_t nanosecondsPerMicrosecond = 1000;
#if defined(__linux__)
constexpr unsigned long leastTimerSlackNs = 1;
#endif

int64_t counterNow() {
    return static_cast<int64_t>(SDL_GetPerformanceCounter());
}

// The counter's ticks as nanoseconds, without overflowing for waits of up to many seconds.
int64_t ticksToNanoseconds(int64_t ticks, int64_t frequency) {
    const int64_t whole = ticks / frequency;
    const int64_t part = ticks % frequency;
    return whole * nanosecondsPerSecond + part * nanosecondsPerSecond / frequency;
}

#if defined(__unix__)
// SDL's counter may run on a clock the sleep does not take (CLOCK_MONOTONIC_RAW): the time left
// is carried over to CLOCK_MONOTONIC, whose rate differs from it by parts per million at most.
void sleepFor(int64_t nanoseconds) {
#if defined(__linux__)
    // The kernel may let a sleeper's wake-up slip by its thread's timer slack (50 us unless set):
    // the waiting thread asks for the least, so that the spin after the sleep stays short.
    thread_local const bool slackSet = prctl(PR_SET_TIMERSLACK, leastTimerSlackNs) == 0;
    static_cast<void>(slackSet);
#endif
    timespec until{};
    if (clock_gettime(CLOCK_MONOTONIC, &until) != 0) return;
    const int64_t total = until.tv_nsec + nanoseconds;
    until.tv_sec += static_cast<time_t>(total / nanosecondsPerSecond);
    until.tv_nsec = static_cast<long>(total % nanosecondsPerSecond);
    // A signal (the request to end) interrupts the sleep: it is taken up again to the same moment.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}
#else
void sleepFor(int64_t nanoseconds) {
    constexpr int64_t nanosecondsPerMillisecond = 1000000;
    SDL_Delay(static_cast<Uint32>(nanoseconds / nanosecondsPerMillisecond));
}
#endif

} // namespace

int64_t waitForCounter(int64_t deadline) {
    const int64_t frequency = static_cast<int64_t>(SDL_GetPerformanceFrequency());
    int64_t t = counterNow();
    if (frequency <= 0 || t >= deadline) return t;
    const int64_t sleep = ticksToNanoseconds(deadline - t, frequency) -
                          waitSpinMicroseconds * nanosecondsPerMicrosecond;
    if (sleep > 0) sleepFor(sleep);
    while ((t = counterNow()) < deadline) {
    }
    return t;
}

} // namespace platform::sdl
