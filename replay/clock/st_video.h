// The video timing of a 50 Hz ST as the rest of the machine sees it: frames of 313 lines of
// 512 CPU cycles, the first starting at cycle 0 with the vertical blank; 200 displayed lines
// from line 63, each displayed from cycle 56 to cycle 376 of its line (320 pixels of the low
// and medium resolutions). The display enable signal that frames them feeds the MFP's timer B
// input, which counts displayed lines in event mode.
//
// Sources: the ST's video timing as documented for programmers (50 Hz: 313 lines of 512
// cycles, 200 displayed lines, the timer B input on the display enable); the exact cycles at
// which a line's display starts and ends differ by a few cycles between accounts and models.
#pragma once

#include <algorithm>
#include <cstdint>

namespace replay::clock {

inline constexpr uint64_t kCyclesPerLine = 512;
inline constexpr uint64_t kLinesPerFrame = 313;
inline constexpr uint64_t kCyclesPerFrame = kCyclesPerLine * kLinesPerFrame; // 50.05 Hz
inline constexpr uint64_t kFirstDisplayLine = 63;
inline constexpr uint64_t kDisplayLines = 200;
// Where in a displayed line the display starts and ends (the two edges of display enable).
inline constexpr uint64_t kDisplayStartInLine = 56;
inline constexpr uint64_t kDisplayEndInLine = 376;

// How many displayed lines have passed `edge` (a cycle within the line) at or before `cycle`.
constexpr uint64_t displayEdgesThrough(uint64_t cycle, uint64_t edge) {
    const uint64_t frames = cycle / kCyclesPerFrame;
    const uint64_t inFrame = cycle % kCyclesPerFrame;
    const uint64_t first = kFirstDisplayLine * kCyclesPerLine + edge;
    const uint64_t inThisFrame =
        inFrame < first ? 0 : std::min(kDisplayLines, (inFrame - first) / kCyclesPerLine + 1);
    return frames * kDisplayLines + inThisFrame;
}

// The cycle of the n-th such edge since cycle 0 (n from 1).
constexpr uint64_t displayEdgeCycle(uint64_t n, uint64_t edge) {
    const uint64_t frame = (n - 1) / kDisplayLines;
    const uint64_t line = kFirstDisplayLine + (n - 1) % kDisplayLines;
    return frame * kCyclesPerFrame + line * kCyclesPerLine + edge;
}

} // namespace replay::clock
