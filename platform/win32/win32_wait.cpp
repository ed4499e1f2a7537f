#include "platform/win32/win32_wait.h"

#include <windows.h>

#include <algorithm>

namespace platform::win32 {

namespace {

// Asks CreateWaitableTimerExW for a timer of high resolution; older systems refuse the flag.
constexpr DWORD highResolutionTimer = 0x00000002;
constexpr int64_t ticksPerSecondOfTimer = 10000000; // a waitable timer counts in 100 ns
constexpr int64_t microsecondsPerSecond = 1000000;
// The spin at the least: a woken thread's usual scheduling delay.
constexpr int64_t leastSpinMicroseconds = 250;
// The spin at the most, and without a high-resolution timer: the 1 ms timer resolution that the
// backend asks for, and as much again for the wake-up.
constexpr int64_t mostSpinMicroseconds = 2000;
// How fast the remembered lateness fades when the timer keeps its time again: 1/16 a wait.
constexpr int64_t latenessFade = 16;

int64_t counterNow() {
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    return c.QuadPart;
}

int64_t counterFrequency() {
    LARGE_INTEGER f;
    return QueryPerformanceFrequency(&f) ? f.QuadPart : 0;
}

HANDLE preciseTimer() {
    // One for the process's life: made at the first wait, released with the process.
    static HANDLE timer =
        CreateWaitableTimerExW(nullptr, nullptr, highResolutionTimer, TIMER_ALL_ACCESS);
    return timer;
}

} // namespace

int64_t waitForCounter(int64_t deadline) {
    static const int64_t frequency = counterFrequency();
    static int64_t lateness = 0; // counter ticks the timer has lately woken after its moment
    int64_t t = counterNow();
    if (frequency <= 0 || t >= deadline) return t;
    const int64_t leastSpin = frequency * leastSpinMicroseconds / microsecondsPerSecond;
    const int64_t mostSpin = frequency * mostSpinMicroseconds / microsecondsPerSecond;
    HANDLE timer = preciseTimer();
    if (!timer) {
        while (deadline - t > mostSpin) {
            Sleep(1);
            t = counterNow();
        }
    } else if (const int64_t wake = deadline - std::min(leastSpin + lateness, mostSpin); wake > t) {
        LARGE_INTEGER due; // negative: relative to now, in 100 ns
        due.QuadPart = -((wake - t) * ticksPerSecondOfTimer / frequency);
        if (SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE))
            WaitForSingleObject(timer, INFINITE);
        t = counterNow();
        lateness = std::max(t - wake, lateness - lateness / latenessFade);
    }
    while (t < deadline) t = counterNow();
    return t;
}

} // namespace platform::win32
