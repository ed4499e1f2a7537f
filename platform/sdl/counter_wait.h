// Waiting for a moment on SDL's high-resolution counter without keeping a processor busy: the
// system's high-resolution sleep to an absolute time a little before the moment, then a spin on
// the counter for the rest, a fraction of a millisecond.
#pragma once

#include <cstdint>

namespace platform::sdl {

// The spin at the end of the wait: the time a woken thread usually comes late by on a busy
// machine (measured on a 2-core machine at a load of 10, with the least timer slack: a median of
// 41 us, where its usual 50 us of slack gave 87 us), with room to spare, so that the moment is
// kept in the usual case. Later wake-ups (under heavy load, a few milliseconds) make the frame
// late, never early.
constexpr int64_t waitSpinMicroseconds = 100;

// Returns once SDL_GetPerformanceCounter() has reached `deadline` (at once when it has), with the
// counter's value then.
int64_t waitForCounter(int64_t deadline);

} // namespace platform::sdl
