// Waiting for a moment on SDL's high-resolution counter without keeping a processor busy: the
// system's high-resolution sleep to an absolute time a little before the moment, then a spin on
// the counter for the rest, a fraction of a millisecond.
#pragma once

#include <cstdint>

namespace platform::sdl {

// The spin at the end of the wait: the time a woken thread may come late by on a busy machine
// (the kernel's default timer slack is 50 us; a scheduling delay of a loaded 2-core machine a
// few times that), so that the moment is kept in the usual case.
constexpr int64_t waitSpinMicroseconds = 250;

// Returns once SDL_GetPerformanceCounter() has reached `deadline` (at once when it has), with the
// counter's value then.
int64_t waitForCounter(int64_t deadline);

} // namespace platform::sdl
