#include "show/splash.h"

#include "assets/embedded.h"
#include "gfx/gfx.h"
#include "music/music.h"
#include "platform/platform.h"
#include "stage/stage.h"

Splash splash;

namespace {

constexpr int32_t showTuneNumber = 1;
constexpr int32_t tuneVolume = 100;
constexpr int32_t screenCentreX = mainWidth / 2;

} // namespace

void drawSplashFrame() {
    clearScreen(0);
    // Drawn before it moves: each frame shows the row the previous frame reached.
    drawKeyed(splashSprite, screenCentreX - spriteWidth(splashSprite) / 2, splash.splashY);
    splash.splashY += splash.splashStep;
    if (splash.splashY < splashStopBelowY && splash.pauseStart == 0) {
        splash.splashStep = 0;
        // The clock's first reading is 0, which still means "not begun": the rest then starts on
        // the next frame.
        splash.pauseStart = static_cast<int32_t>(static_cast<uint64_t>(elapsedMilliseconds()));
    }
    if (splash.pauseStart > 0 && elapsedMilliseconds() - splash.pauseStart > splashRestMs)
        splash.splashStep = splashSinkStep;
    drawBorderBars();
}

void resetSplash() {
    splash.splashStep = splashRiseStep;
    splash.splashY = splashStartY;
    splash.pauseStart = 0;
}

int32_t runSplash() {
    loadSprite(splashSprite, splashImage, splashImageSize);
    playTune(mainTune, static_cast<int32_t>(mainTuneSize), showTuneNumber);
    setTuneVolume(tuneVolume);
    // Each frame polls for a window event first and then clears: the poll draws nothing.
    runFrames(
        OnWindowEvent::dropWhenWindowed,
        [] {
            drawSplashFrame();
            return true;
        },
        [] { return splash.splashY <= splashLastY && !platform::endRequested(); });
    return 0;
}
