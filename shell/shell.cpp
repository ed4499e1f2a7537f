#include "shell/shell.h"

#include "assets/embedded.h"
#include "gfx/gfx.h"
#include "launcher/launcher.h"
#include "launcher/wobble_text.h"
#include "music/music.h"
#include "platform/platform.h"
#include "show/band.h"
#include "show/logo.h"
#include "show/scroller.h"
#include "show/splash.h"
#include "show/stars.h"

#include <string_view>

namespace {

constexpr int32_t launcherTuneNumber = 1;

std::u16string_view view(assets::Text text) {
    return {text.units, static_cast<size_t>(text.length)};
}

// Every variable of the program starts at zero.
void resetProgramState() {
    showState = ShowState{};
    launcher = Launcher{};
    wobbleText = WobbleText{};
    splash = Splash{};
    starLayers = StarLayers{};
    scroller = Scroller{};
    swingingLogo = SwingingLogo{};
    colourBand = ColourBand{};
}

void setWindowIcon() {
    static uint32_t icon[32 * 32];
    if (assets::appIconRgba32(icon)) platform::backend()->setWindowIcon(icon, 32, 32);
}

// The show's frames, until Escape reads as pressed after a flip.
void runFrameLoop() {
    runFrames(
        OnWindowEvent::dropWhenWindowed,
        [] {
            ++showState.showFrame;
            drawShowFrame();
            return true;
        },
        [] { return escapePressed() == 0 && !platform::endRequested(); });
}

} // namespace

// The show's sprites and tables, in the order the show depends on.
void setUpShow() {
    loadSprite(bandSprite, bandImage, bandImageSize);
    loadSprite(logoSprite, logoImage, logoImageSize);
    loadSprite(bannerSprite, bannerImage, bannerImageSize);
    colourBand.bandIndex = 0;
    loadSprite(scrollFontSprite, scrollFontImage, scrollFontImageSize);
    setUpScroller(assets::storedScrollText.units, assets::storedScrollText.length);
    buildColourTable(colourRecords);
    startScroller();
    colourBand.bandIndex = 0;
    swingingLogo.logoPhase = 0.0f;
    resetSplash();
    buildStarLayers();
}

void drawShowFrame() {
    // The frame is cleared first, as always; the rows under the two border bars are left out
    // because the bars, drawn last and opaque, cover them whole in this same frame.
    clearScreenRows(0, borderBarHeight, mainHeight - borderBarHeight);
    drawStarLayers();
    drawScroller();
    drawLogo();
    drawColourBand();
    drawBorderBars();
}

int32_t openFullScreenMode(int32_t width, int32_t height, int32_t rate) {
    examineDisplays();
    int32_t result = openFullScreen(width, height, displayDepth(0), "");
    setFrameRate(rate);
    return result;
}

int32_t openWindowedMode(int32_t width, int32_t height) {
    int32_t n = openWindow(-1, 0, 0, width, height, "", windowBorderless | windowCentred);
    int32_t result = openWindowedScreen(windowHandle(n), 0, 0, width, height);
    keepWindowOnTop(n, 1);
    showCursor(false);
    return result;
}

int runIntro() {
    resetProgramState();
    releaseGraphics();
    // Without a display no key can ever be read, so the intro could never be left: end at once.
    if (!platform::backend() || !platform::backend()->start()) return 0;
    setWindowIcon();
    initSprites();
    openLauncher(view(assets::groupLineText), view(assets::titleLineText),
                 view(assets::fullScreenLineText), view(assets::windowedLineText),
                 view(assets::authorLineText), launcherTune, static_cast<int32_t>(launcherTuneSize),
                 launcherTuneNumber, launcherFontImage);
    showState.screenMode = runLauncher();
    if (showState.screenMode != 0)
        openFullScreenMode(mainWidth, mainHeight, mainFrameRate);
    else
        openWindowedMode(mainWidth, mainHeight);
    setUpShow();
    runSplash();
    runFrameLoop();
    stopTune();
    shutdownPlatform();
    return 0;
}
