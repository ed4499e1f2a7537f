// Waiting for a moment on the performance counter without keeping a processor busy: a sleep on a
// high-resolution waitable timer to a little before the moment, then a spin on the counter for
// the rest. The margin left for the spin follows how late the timer has been waking: a fraction
// of a millisecond where it keeps its time, up to the two milliseconds that plain 1 ms sleeps
// need where there is no such timer (Windows before 10 1803).
#pragma once

#include <cstdint>

namespace platform::win32 {

// Returns once QueryPerformanceCounter has reached `deadline` (at once when it has), with the
// counter's value then. For the program's one thread.
int64_t waitForCounter(int64_t deadline);

} // namespace platform::win32
