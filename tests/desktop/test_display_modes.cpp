// The full screen's choice among a display's modes: the 640 x 480 mode at the desktop's own
// refresh rate, else the lowest rate at or above 60 Hz, on mode lists as displays report them
// (several sizes, each at several rates and depths, in no particular order).
#include "platform/sdl/display_modes.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using platform::chooseFullScreenMode;
using platform::ModeCandidate;
using platform::ModeReason;

struct Case {
    const char* name;
    std::vector<ModeCandidate> modes;
    int32_t desktopRefresh;
    int32_t desktopBits;
    int32_t expectedRefresh; // of the chosen 640 x 480 mode; -1: none chosen
    int32_t expectedBits;
    ModeReason reason;
};

std::vector<Case> cases() {
    const ModeCandidate big60{1920, 1080, 60, 32}, big75{1920, 1080, 75, 32};
    return {
        {"60/72/75 offered, desktop at 60: the desktop's rate, not the highest",
         {big60, {640, 480, 75, 32}, {640, 480, 72, 32}, {640, 480, 60, 32}},
         60,
         32,
         60,
         32,
         ModeReason::desktopRefresh},
        {"60/72/75 offered, desktop at 75: the desktop's rate",
         {big75, {640, 480, 60, 32}, {640, 480, 72, 32}, {640, 480, 75, 32}},
         75,
         32,
         75,
         32,
         ModeReason::desktopRefresh},
        {"72/75 offered, none at 60, desktop at 60: the lowest rate above 60",
         {big60, {640, 480, 75, 32}, {640, 480, 72, 32}},
         60,
         32,
         72,
         32,
         ModeReason::nearestAbove60},
        {"desktop at 144, 640x480 only to 75: the lowest at or above 60",
         {{2560, 1440, 144, 32}, {640, 480, 75, 32}, {640, 480, 59, 32}, {640, 480, 60, 32}},
         144,
         32,
         60,
         32,
         ModeReason::nearestAbove60},
        {"only 50 and 56 Hz: the fastest below 60",
         {big60, {640, 480, 50, 32}, {640, 480, 56, 32}},
         60,
         32,
         56,
         32,
         ModeReason::highestBelow60},
        {"the desktop's rate in two depths: the desktop's depth",
         {{640, 480, 60, 16}, {640, 480, 60, 32}, {640, 480, 75, 32}},
         60,
         32,
         60,
         32,
         ModeReason::desktopRefresh},
        {"desktop refresh unknown: the lowest at or above 60",
         {{640, 480, 85, 32}, {640, 480, 60, 16}, {640, 480, 60, 32}},
         0,
         32,
         60,
         32,
         ModeReason::nearestAbove60},
        {"no rates known at that size: the entry in the desktop's depth",
         {{640, 480, 0, 16}, {640, 480, 0, 32}},
         60,
         32,
         0,
         32,
         ModeReason::refreshUnknown},
        {"no 640x480 mode at all: none, the screen is scaled instead",
         {big60, {800, 600, 60, 32}, {480, 640, 60, 32}},
         60,
         32,
         -1,
         0,
         ModeReason::none},
        {"an empty list", {}, 60, 32, -1, 0, ModeReason::none},
    };
}

TEST(FullScreenMode, ChoosesByTheDesktopsRefreshThenTheLowestAtOrAbove60) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const auto choice = chooseFullScreenMode(c.modes.data(), c.modes.size(), 640, 480,
                                                 c.desktopRefresh, c.desktopBits);
        EXPECT_EQ(choice.reason, c.reason);
        if (c.expectedRefresh < 0) {
            EXPECT_EQ(choice.index, -1);
            continue;
        }
        ASSERT_GE(choice.index, 0);
        ASSERT_LT(static_cast<size_t>(choice.index), c.modes.size());
        const ModeCandidate& m = c.modes[static_cast<size_t>(choice.index)];
        EXPECT_EQ(m.width, 640);
        EXPECT_EQ(m.height, 480);
        EXPECT_EQ(m.refreshRate, c.expectedRefresh);
        EXPECT_EQ(m.bitsPerPixel, c.expectedBits);
    }
}

} // namespace
