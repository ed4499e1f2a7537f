// What every screen of the run stands on, below the shell, the launcher and the show: the run's
// shared state, the main screen's size and border bars, the frame loop that each screen runs, and
// the two ways the run is taken down.
#pragma once

#include "gfx/gfx.h"

#include <cstdint>

struct ShowState {
    int32_t screenMode; // the launcher's answer: 1 full screen, 0 windowed
    int64_t showFrame;  // frames of the show's loop begun so far: 1 during the first
};

extern ShowState showState;

constexpr int32_t mainWidth = 640;
constexpr int32_t mainHeight = 480;
constexpr int32_t borderBarSprite = 3600;
constexpr int32_t borderBarHeight = 40;

// Two black bars over rows 0-39 and 440-479, last before every flip of the main screen.
int32_t drawBorderBars();
// Releases every platform service: screen, sprites, windows, images, the backend.
void shutdownPlatform();
// Ends the process at once with `code`, without running static destructors: the replay library's
// threads may still be playing in their mapped copies.
[[noreturn]] void endProcess(int code);

// What the poll at the top of a frame does with a window event.
enum class OnWindowEvent {
    // The launcher: a pass that takes an event does nothing else and begins again.
    skipPass,
    // The main screen: in a window one event a frame is taken and dropped; a full screen takes
    // its messages in the flip.
    dropWhenWindowed,
};

// The frame loop of every screen: each pass polls for one window event as `onEvent` says, then
// runs `frame`, which draws into the back buffer and returns false to leave before the flip; then
// flips (the vertical blank and the frame-rate cap pace it), and leaves when `goOn` says no.
template <typename Frame, typename GoOn>
void runFrames(OnWindowEvent onEvent, Frame frame, GoOn goOn) {
    for (;;) {
        if (onEvent == OnWindowEvent::skipPass) {
            if (pollWindowEvent() != 0) continue;
        } else if (showState.screenMode == 0) {
            pollWindowEvent();
        }
        if (!frame()) return;
        flipBuffers();
        if (!goOn()) return;
    }
}
