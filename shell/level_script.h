// The level bars' fixed script for captures and the browser's frame-step mode: levels that rise
// and fall like a busy tune, a different sawtooth per channel, keyed to the launcher frames
// presented so far. Both use it so that their launcher frames can be compared pixel for pixel.
#pragma once

#include <cstdint>

inline int32_t scriptedLevel(int64_t frame, int32_t channel) {
    constexpr int64_t period[3] = {23, 17, 29};
    constexpr int64_t channelOffset = 7;
    constexpr int64_t levelSteps = 16;
    constexpr int32_t topLevel = 15;
    if (channel < 0 || channel > 2) return 0;
    const int64_t t = (frame + channelOffset * channel) % period[channel];
    return static_cast<int32_t>(topLevel - (t * levelSteps) / period[channel]);
}
