// The launcher: a small borderless window, centred and kept on top, in which the first tune plays
// behind five shimmering lines of text and three level bars until the user picks full screen (F1)
// or a window (F2). Escape ends the program from here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct Launcher {
    // The five lines as shown, each centred once by openLauncher.
    std::u16string groupLine;
    std::u16string titleLine;
    std::u16string fullScreenLine;
    std::u16string windowedLine;
    std::u16string authorLine;
};

extern Launcher launcher;

constexpr int32_t launcherWindow = 1;
constexpr int32_t launcherWidth = 340;
constexpr int32_t launcherHeight = 120;
constexpr int32_t launcherFrameRate = 60;

constexpr int32_t glyphCellSize = 16;
constexpr int32_t glyphCount = 70; // sprites 0-69; 60-69 come from below the font sheet
constexpr int32_t launcherFontSprite = 100;
constexpr int32_t levelMaskSprite = 200;
constexpr int32_t backdropSprite = 1000;
constexpr int32_t backdropImage = 1000;

// Vertical positions handed to the text writer, one per line in the order above.
constexpr int32_t groupLineY = 23;
constexpr int32_t titleLineY = 49;
constexpr int32_t fullScreenLineY = 73;
constexpr int32_t windowedLineY = 95;
constexpr int32_t authorLineY = 120;

// Level bars: one per sound channel, rising from the bottom edge.
struct LevelBar {
    int32_t left;
    int32_t width;
};
constexpr LevelBar levelBars[3] = {{0, 100}, {119, 100}, {238, 102}};

// A line padded with equal runs of blanks on both sides so that it sits near the middle; lines of
// 22 units or more come back unchanged.
std::u16string centreLine(std::u16string_view line);
// The height in pixels of the bar for a channel level (0-15 give 0-100).
int32_t levelBarHeight(int32_t level);

// Opens the launcher window and screen, builds the backdrop and glyphs, starts the tune.
int32_t openLauncher(std::u16string_view groupLine, std::u16string_view titleLine,
                     std::u16string_view fullScreenLine, std::u16string_view windowedLine,
                     std::u16string_view authorLine, const uint8_t* tuneData, int32_t tuneSize,
                     int32_t tuneNumber, const uint8_t* fontImage);
// Runs launcher frames until F1 (returns 1) or F2 (returns 0); on Escape ends the process.
int32_t runLauncher();
// The random vertical gradient behind the bars, as image 1000 and sprite 1000.
int32_t makeLauncherBackdrop();
// The screen black except for the three bars, through which the backdrop shows.
int32_t drawLevelBars();
// One launcher frame into the back buffer: the level bars, then the five lines over them.
int32_t drawLauncherFrame();
