// One sub-tune rendered by the replay library's length rule (replay/playout.h: the fade-out, the
// end on silence or on a fault) into a WAV output, or only counted.
#pragma once

#include "sndhtool.h"
#include "wav.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace sndhtool {

using playout::applyFade;
using playout::framesOf;
using playout::lastSoundFrame;

struct Rendered {
    uint64_t frames = 0; // frames written
    bool endedOnSilence = false;
    bool neverSounded = false; // untagged, and silent up to the cap
    bool heardSound = false;   // untagged, and made a sound (tagged tunes are not listened to)
    bool faulted = false;      // the tune stopped with a fault while playing
    replay::FaultReport fault{};
};

// Starts `subtune` of the tune on `player` and renders it by `plan` into `out` (nullptr: only
// counts the frames). `progress` gets the frames done; by the end exactly the planned frames.
// With `cut`, the output ends after that many frames, whatever the plan (the fade still ends
// where the plan ends): a second run with the length the first one found gives the same frames.
// Returns exitOk, exitTune (the tune does not start), exitOutput or exitInterrupted.
int renderSubtune(replay::Player& player, const Tune& tune, int subtune, const LengthPlan& plan,
                  uint32_t voices, WavOutput* out, std::atomic<uint64_t>* progress,
                  Rendered& result, std::string& error, uint64_t cut = ~uint64_t{0});

} // namespace sndhtool
