#include "launcher/launcher.h"

#include "assets/embedded.h"
#include "gfx/gfx.h"
#include "launcher/wobble_text.h"
#include "music/music.h"
#include "platform/platform.h"
#include "stage/stage.h"

#include <cmath>

Launcher launcher;

namespace {

constexpr int32_t centredLength = 22;
constexpr int32_t glyphsPerRow = 10;
constexpr int32_t lastGlyphRowTop = 100; // rows start at 0, 16, ... while not past this
constexpr float middleStop = 0.5f;
constexpr float lowerStop = 0.99f;
constexpr int32_t lowestBackdropColour = 255; // black and the darkest reds never come up
constexpr int32_t highestBackdropColour = 0xFFFFFF;
constexpr double barPixelsPerLevel = -6.66; // negative: the bar reaches up from the bottom edge
constexpr int32_t tuneVolume = 100;
constexpr int32_t settleMs = 10;

} // namespace

std::u16string centreLine(std::u16string_view line) {
    const auto length = static_cast<int32_t>(line.size());
    if (length >= centredLength) return std::u16string(line);
    const auto blanks = static_cast<size_t>(centredLength / 2 - length / 2);
    std::u16string centred(blanks, u' ');
    centred += line;
    centred.append(blanks, u' ');
    return centred;
}

int32_t levelBarHeight(int32_t level) {
    // Rounded to the nearest integer, ties to even, as the negative height the box takes.
    return -static_cast<int32_t>(std::lrint(static_cast<double>(level) * barPixelsPerLevel));
}

int32_t makeLauncherBackdrop() {
    createImage(backdropImage, launcherWidth, launcherHeight);
    beginDrawing(imageTarget(backdropImage));
    drawBox(0, 0, launcherWidth, launcherHeight, 0);
    setDrawingMode(gradientMode);
    const Colour middle = randomInRange(highestBackdropColour, lowestBackdropColour);
    const Colour lower = randomInRange(highestBackdropColour, lowestBackdropColour);
    addGradientStop(middleStop, middle);
    addGradientStop(lowerStop, lower);
    setLinearGradient(launcherWidth / 2, 0, launcherWidth / 2, launcherHeight);
    drawBox(0, 0, launcherWidth, launcherHeight);
    endDrawing();
    beginDrawing(screenTarget());
    drawImage(imageHandle(backdropImage), 0, 0);
    endDrawing();
    grabSprite(backdropSprite, 0, 0, launcherWidth, launcherHeight);
    return 0;
}

int32_t openLauncher(std::u16string_view groupLine, std::u16string_view titleLine,
                     std::u16string_view fullScreenLine, std::u16string_view windowedLine,
                     std::u16string_view authorLine, const uint8_t* tuneData, int32_t tuneSize,
                     int32_t tuneNumber, const uint8_t* fontImage) {
    launcher.groupLine = centreLine(groupLine);
    launcher.titleLine = centreLine(titleLine);
    launcher.fullScreenLine = centreLine(fullScreenLine);
    launcher.windowedLine = centreLine(windowedLine);
    launcher.authorLine = centreLine(authorLine);
    initSprites();
    // The centred option places the window; the position given here carries no meaning.
    openWindow(launcherWindow, 0, 0, launcherWidth, launcherHeight, "",
               windowBorderless | windowCentred);
    openWindowedScreen(windowHandle(launcherWindow), 0, 0, launcherWidth, launcherHeight);
    keepWindowOnTop(launcherWindow, 1);
    showCursor(false);
    setFrameRate(launcherFrameRate);
    makeLauncherBackdrop();
    // The glyphs are cut from the screen with the font sheet drawn over the backdrop: the sheet
    // is six rows high, so the seventh row of cells holds a strip of the backdrop.
    loadSprite(launcherFontSprite, fontImage, assets::embeddedItemSize(fontImage));
    drawOpaque(launcherFontSprite, 0, 0);
    int32_t glyph = 0;
    for (int32_t y = 0; y <= lastGlyphRowTop; y += glyphCellSize) {
        for (int32_t m = 0; m < glyphsPerRow; ++m) {
            grabSprite(glyph, glyphCellSize * m, y, glyphCellSize, glyphCellSize);
            setKeyColour(glyph, rgb(0, 0, 0));
            ++glyph;
        }
    }
    clearScreen(0);
    playTune(tuneData, tuneSize, tuneNumber);
    setTuneVolume(tuneVolume);
    return 0;
}

int32_t drawLevelBars() {
    int32_t heights[3];
    for (int32_t channel = 0; channel < 3; ++channel)
        heights[channel] = levelBarHeight(channelLevel(channel));
    beginDrawing(screenTarget());
    drawBox(0, 0, launcherWidth, launcherHeight, rgb(0, 0, 0));
    for (int32_t channel = 0; channel < 3; ++channel)
        drawBox(levelBars[channel].left, launcherHeight, levelBars[channel].width,
                -heights[channel], rgb(255, 255, 255));
    endDrawing();
    // The grab gives the mask the default key colour; white is set again after every grab.
    grabSprite(levelMaskSprite, 0, 0, launcherWidth, launcherHeight);
    setKeyColour(levelMaskSprite, rgb(255, 255, 255));
    drawOpaque(backdropSprite, 0, 0);
    drawKeyed(levelMaskSprite, 0, 0);
    return 0;
}

int32_t drawLauncherFrame() {
    drawLevelBars();
    writeWobbleText(launcher.groupLine, groupLineY);
    writeWobbleText(launcher.titleLine, titleLineY);
    writeWobbleText(launcher.fullScreenLine, fullScreenLineY);
    writeWobbleText(launcher.windowedLine, windowedLineY);
    writeWobbleText(launcher.authorLine, authorLineY);
    return 0;
}

int32_t runLauncher() {
    int32_t choice = 0;
    // A pass that finds an event does nothing else: keys are read on the next quiet pass.
    runFrames(
        OnWindowEvent::skipPass,
        [&choice] {
            if (keyState(platform::keyF1) != 0) {
                choice = 1;
                return false;
            }
            if (keyState(platform::keyF2) != 0) {
                choice = 0;
                return false;
            }
            if (keyState(platform::keyEscape) != 0 || platform::endRequested()) {
                // The tune is left playing; taking the platform down closes the window and screen.
                shutdownPlatform();
                endProcess(0);
            }
            drawLauncherFrame();
            return true;
        },
        [] { return true; });
    delay(settleMs);
    stopTune();
    delay(settleMs);
    closeWindow(launcherWindow);
    closeScreen();
    return choice;
}
