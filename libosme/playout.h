// How long one sub-tune plays and how it ends, shared by sndhtool, the C library and the
// GStreamer plug-in so that all three give the same samples: a tagged length (FRMS, else TIME)
// with a fade-out over its end, or, for an untagged sub-tune, up to three minutes that end early
// once four seconds in a row have stayed silent (the silence itself is dropped).
#pragma once

#include "replay/replay.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace playout {

inline constexpr double defaultSeconds = 180.0; // when the tags give no length
inline constexpr double silenceSeconds = 4.0;   // an untagged tune ends after this much
inline constexpr int silenceThreshold = 32;     // |sample| at or below counts as silence
inline constexpr double defaultFade = 2.0;
inline constexpr double maxSeconds = 86400.0; // a day
// Frames the player renders at a time. The silence rule looks at whole blocks, so the block
// size is part of the rule: every user renders through Playout and gets the same cut.
inline constexpr size_t blockFrames = 4096;

// How long one sub-tune plays and how it ends.
struct LengthPlan {
    double seconds = 0;     // the most it plays
    double fadeSeconds = 0; // fade-out at the end of `seconds`
    bool endOnSilence = false;
    bool endOnFault = false; // stop at a fault instead of playing silence to the end
    bool tagged = false;     // seconds come from FRMS or TIME
};

// The tagged length of a sub-tune (1-based): FRMS (exact) first, then TIME; 0 if none.
double taggedSeconds(const replay::TuneInfo& info, int subtune);
// `seconds` > 0 forces a length; 0 takes the tags, else the default length and the silence rule.
LengthPlan planLength(const replay::TuneInfo& info, int subtune, double seconds,
                      double fadeSeconds);

// Frames of `seconds` at `rate`.
uint64_t framesOf(double seconds, int rate);
// Scales frames [start, start + n) of a stream of `total` frames whose last `fade` frames fade
// out linearly to silence.
void applyFade(int16_t* samples, size_t n, uint64_t start, uint64_t total, uint64_t fade);
// Index of the last frame in samples[0..n) that is not silence, or -1.
long lastSoundFrame(const int16_t* samples, size_t n);

// One sub-tune streamed by its plan from a started player. Set up by beginPlayout, which sizes
// every buffer; pulling frames allocates nothing.
struct Playout {
    replay::Player* player = nullptr;
    LengthPlan plan;
    uint64_t total = 0;         // frames of the plan
    uint64_t fade = 0;          // frames of the fade
    uint64_t silenceFrames = 0; // run of silence that ends an untagged tune
    uint64_t cut = ~uint64_t{0};
    uint64_t rendered = 0; // frames taken from the player
    uint64_t emitted = 0;  // frames handed out
    std::vector<int16_t> block;
    std::vector<int16_t> held;  // silence kept back until sound follows it
    std::vector<int16_t> ready; // frames to hand out, from `readyAt`
    size_t readyAt = 0;
    bool finished = false; // nothing more comes after `ready`
    bool endedOnSilence = false;
    bool faulted = false;
    replay::FaultReport fault{};
};

// Prepares `p` for the sub-tune `player` has just started. With `cut`, the output ends after
// that many frames whatever the plan and ignores silence and faults (the fade still ends where
// the plan ends): a second run with the length a first one found gives the same frames.
void beginPlayout(Playout& p, replay::Player& player, const LengthPlan& plan,
                  uint64_t cut = ~uint64_t{0});
// Writes up to `frames` interleaved stereo frames; fewer only at the end (0 once it has ended).
size_t pullPlayout(Playout& p, int16_t* out, size_t frames);
// Frames the sub-tune gives in all, found by playing it through on `scratch` (which is restarted
// with the tune); 0 when it does not start. Untagged tunes cost up to three minutes of rendering.
uint64_t measurePlayout(replay::Player& scratch, const uint8_t* data, size_t size, int subtune,
                        uint32_t voices, const LengthPlan& plan);

} // namespace playout
