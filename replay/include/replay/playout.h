// How long one sub-tune plays and how it ends: the one length rule of every face of the replay
// library (sndhtool, the C library, the GStreamer plug-in, the Windows DLL's info record and the
// browser's player), so that all of them give the same length and the same samples.
//
// The rule, whose parameters are the constants below:
// - A tagged sub-tune plays its tagged length (FRMS first, then TIME: TuneInfo::subtuneSeconds),
//   at most maxSeconds, its last defaultFade seconds faded out to silence; a fault ends it early.
// - An untagged sub-tune plays until untaggedSeconds have passed, or, once it has made a sound
//   (a sample beyond silenceThreshold), until silenceSeconds in a row stay silent; that silence is
//   dropped. Silence before the first sound is part of the tune and never ends it. A sub-tune
//   that never makes a sound plays silence up to untaggedSeconds and is marked neverSounded.
// - A length that the user forces plays exactly that long, whatever the tags, faults or silence.
// - Frames are rendered in blocks of blockFrames, so a fault is noticed at the same frame by
//   every face.
#pragma once

#include "replay/replay.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace playout {

// The most an untagged sub-tune plays: the cap of the length found by playing.
inline constexpr double untaggedSeconds = 180.0;
inline constexpr double silenceSeconds = 4.0; // a run this long ends an untagged tune
inline constexpr int silenceThreshold = 32;   // |sample| at or below counts as silence
inline constexpr double defaultFade = 2.0;
// The cap of every length, tagged or forced: an hour. No tune needs more, and a TIME tag of up to
// 65,535 s (about 11 GB of samples) is not taken at its word by any face.
inline constexpr double maxSeconds = 3600.0;
// Frames the player renders at a time; part of the rule (see above).
inline constexpr size_t blockFrames = 4096;

// How long one sub-tune plays and how it ends.
struct LengthPlan {
    double seconds = 0;     // the most it plays
    double fadeSeconds = 0; // fade-out at the end of `seconds`
    bool endOnSilence = false;
    bool endOnFault = false; // stop at a fault instead of playing silence to the end
    bool tagged = false;     // seconds come from FRMS or TIME
    bool capped = false;     // the tags or the user asked for more than maxSeconds
};

// The tagged length of a sub-tune (1-based), FRMS first, then TIME; 0 if none.
inline double taggedSeconds(const replay::TuneInfo& info, int subtune) {
    if (subtune < 1 || subtune > info.subtuneCount || subtune > replay::maxSubtunes) return 0;
    return info.subtuneSeconds[subtune - 1];
}

// `seconds` > 0 forces a length; 0 takes the tags, else the length found by playing.
LengthPlan planLength(const replay::TuneInfo& info, int subtune, double seconds,
                      double fadeSeconds = defaultFade);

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
    bool heardSound = false; // the silence rule runs from the first sound on
    bool finished = false;   // nothing more comes after `ready`
    bool endedOnSilence = false;
    bool neverSounded = false; // an untagged tune reached the cap without a sound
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
// with the tune); 0 when it does not start. Untagged tunes cost up to untaggedSeconds of
// rendering.
uint64_t measurePlayout(replay::Player& scratch, const uint8_t* data, size_t size, int subtune,
                        uint32_t voices, const LengthPlan& plan);

} // namespace playout
