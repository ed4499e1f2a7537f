// The program's spine: start-up, the launcher, the main screen, the splash, the frame loop of the
// show, shutdown.
#pragma once

#include "stage/stage.h"

#include <cstdint>

constexpr int32_t mainFrameRate = 60;

// The whole run over the platform backend that was set; returns the process exit code (0).
// Escape in the launcher ends the process instead of returning.
int runIntro();

// Loads the show's sprites and builds its tables and star layers (main screen open).
void setUpShow();
// Draws one frame of the show into the back buffer: clear, stars, scroller, logo, band, bars.
void drawShowFrame();

int32_t openFullScreenMode(int32_t width, int32_t height, int32_t rate);
int32_t openWindowedMode(int32_t width, int32_t height);
