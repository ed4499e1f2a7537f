// A stand-in for the music binding, for headless tests and tools: it records every call and
// answers channelLevel from a script instead of playing anything.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace fakemusic {

enum class Op { playTune, setTuneVolume, channelLevel, stopTune };

struct Call {
    Op op;
    const uint8_t* data; // playTune only
    int32_t first;       // size, volume or channel
    int32_t second;      // sub-tune
};

// Every call since the last reset, in order.
const std::vector<Call>& calls();
// Forgets the calls and the level script.
void reset();
// When on, every call is also written to stderr as it happens ("[play]", "[volume]", "[level]",
// "[stop]"): lets a test see the calls of a process that ends without returning.
void setEcho(bool on);
// What channelLevel(channel) returns; 0 while none is set.
void setLevels(std::function<int32_t(int32_t channel)> levels);

} // namespace fakemusic
