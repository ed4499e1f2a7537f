// The opening of the show: the show's tune starts and a picture rises from behind the lower
// border bar, rests near the middle for four and a half seconds and sinks away again.
#pragma once

#include <cstdint>

struct Splash {
    int32_t splashY;    // top row of the picture; starts at 440
    int32_t splashStep; // rows added per frame: -4 rising, 0 resting, 4 sinking
    int32_t pauseStart; // low 32 bits of the clock when the rest began; 0: not begun
};

extern Splash splash;

constexpr int32_t splashSprite = 3700;
constexpr int32_t splashStartY = 440;
constexpr int32_t splashRiseStep = -4;
constexpr int32_t splashSinkStep = 4;
constexpr int32_t splashStopBelowY = 115; // the rise ends at the first row above this
constexpr int32_t splashRestMs = 4500;
constexpr int32_t splashLastY = 480; // the last row at which the picture is drawn

// Sets the starting values (step -4, row 440, no pause yet).
void resetSplash();
// One splash frame into the back buffer: clear, the picture at its row, the row's update, the
// border bars.
void drawSplashFrame();
// Starts the show's tune and runs the splash's own frames until the picture has left the screen.
// Escape is not looked at meanwhile.
int32_t runSplash();
