// Which of a display's modes a full screen of a given size takes. Kept free of the window system
// so that the rule can be checked on made-up mode lists.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

struct ModeCandidate {
    int32_t width = 0;
    int32_t height = 0;
    int32_t refreshRate = 0; // Hz, 0 when unknown
    int32_t bitsPerPixel = 0;
};

enum class ModeReason {
    none,           // no mode of that size: the display cannot switch to it
    desktopRefresh, // the same refresh rate as the desktop's current mode
    nearestAbove60, // the desktop's rate is not offered: the lowest rate of 60 Hz or more
    highestBelow60, // nothing at 60 Hz or more: the fastest there is
    refreshUnknown, // the display tells no rates for that size
};

struct ModeChoice {
    int32_t index = -1; // into the list; -1 with ModeReason::none
    ModeReason reason = ModeReason::none;
};

// The show moves a fixed step per frame and was made for 60 frames a second: a mode at the
// desktop's own rate keeps the display where the user has it, any other rate is taken as close to
// 60 Hz as the display allows, never below it while a faster one exists. Among equal rates the
// desktop's depth is preferred, then the earlier entry.
ModeChoice chooseFullScreenMode(const ModeCandidate* modes, size_t count, int32_t width,
                                int32_t height, int32_t desktopRefresh, int32_t desktopBits);

// A few words for the report line ("the desktop's refresh rate", ...).
const char* modeReasonText(ModeReason reason);

} // namespace platform
