// The launcher over the headless backend, with the music binding replaced by the recording fake.
#include "assets/bmp_decode.h"
#include "assets/embedded.h"
#include "headless_fixture.h"
#include "launcher/launcher.h"
#include "launcher/wobble_text.h"
#include "platform/platform.h"
#include "tests/doubles/music_checks.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

class LauncherTest : public HeadlessTest {
  protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        fakemusic::reset();
        launcher = Launcher{};
        wobbleText = WobbleText{};
    }
    void TearDown() override {
        fakemusic::reset();
        HeadlessTest::TearDown();
    }
    void open() {
        initSprites();
        openLauncher(u"ZOLT", u"GILDED ORRERY TALE", u"F1:FULLSCREEN", u"F2:WINDOWED", u"DERVAN ",
                     launcherTune, static_cast<int32_t>(launcherTuneSize), 1, launcherFontImage);
    }
    static uint32_t spriteAt(SpriteId id, int32_t x, int32_t y) {
        uint32_t c = 0;
        bool opaque = false;
        EXPECT_TRUE(spritePixel(id, x, y, c, opaque)) << id << " " << x << "," << y;
        return c;
    }
    static bool spriteOpaqueAt(SpriteId id, int32_t x, int32_t y) {
        uint32_t c = 0;
        bool opaque = false;
        spritePixel(id, x, y, c, opaque);
        return opaque;
    }
};

TEST(LauncherLines, CentringPadsShortLinesEquallyOnBothSides) {
    struct Case {
        std::u16string line;
        size_t blanks; // on each side
    };
    const Case cases[] = {
        {u"ZOLT", 9},
        {u"GILDED ORRERY TALE", 2},
        {u"F1:FULLSCREEN", 5},
        {u"F2:WINDOWED", 6},
        {u"DERVAN ", 8},
        {u"ABCDEFGHIJKLMNOPQRSTU", 1},
        {u"", 11},
        {u"X", 11},
        {u"ABCDEFGHIJKLMNOPQRSTUV", 0},
        {std::u16string(30, u'Q'), 0},
    };
    for (const auto& c : cases) {
        const std::u16string expected =
            std::u16string(c.blanks, u' ') + c.line + std::u16string(c.blanks, u' ');
        EXPECT_EQ(centreLine(c.line), expected) << c.line.size();
    }
    // The five lines come out 22, 22, 23, 23 and 23 units long.
    EXPECT_EQ(centreLine(u"ZOLT").size(), 22u);
    EXPECT_EQ(centreLine(u"DERVAN ").size(), 23u);
}

TEST_F(LauncherTest, OpeningMakesTheWindowScreenSpritesAndStartsTheTune) {
    open();
    EXPECT_EQ(launcher.titleLine, u"  GILDED ORRERY TALE  ");
    EXPECT_EQ(backend.windowsOpen(), 1);
    EXPECT_TRUE(backend.screenOpen());
    EXPECT_FALSE(backend.screenIsFull());
    EXPECT_EQ(screenWidth(), 340);
    EXPECT_EQ(screenHeight(), 120);
    EXPECT_TRUE(backend.windowOnTop(windowHandle(launcherWindow)));
    EXPECT_FALSE(backend.cursorShown());
    EXPECT_EQ(pacingTicks(), 10000000 / 61);
    for (int32_t g = 0; g < 70; ++g) {
        EXPECT_EQ(spriteWidth(g), 16) << g;
        EXPECT_EQ(spriteHeight(g), 16) << g;
    }
    EXPECT_EQ(spriteExists(70), 0);
    EXPECT_EQ(spriteWidth(100), 160);
    EXPECT_EQ(spriteHeight(100), 96);
    EXPECT_EQ(spriteWidth(1000), 340);
    for (int32_t y = 0; y < 120; ++y) // cleared after the glyphs were cut
        for (int32_t x = 0; x < 340; ++x) ASSERT_EQ(pixel(x, y), 0u);
    const auto& calls = fakemusic::calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_TRUE(fakemusic::startsTune(calls, 0, launcherTune, launcherTuneSize));
}

TEST_F(LauncherTest, GlyphsComeFromTheFontSheetAndTheLastTenFromTheBackdrop) {
    open();
    assets::DecodedImage font;
    ASSERT_TRUE(assets::decodeBmp(launcherFontImage, launcherFontImageSize, font));
    ASSERT_EQ(font.width, 160);
    ASSERT_EQ(font.height, 96);
    for (int32_t g = 0; g < 60; ++g)
        for (int32_t y = 0; y < 16; ++y)
            for (int32_t x = 0; x < 16; ++x) {
                const uint32_t sheet = font.pixels[static_cast<size_t>(16 * (g / 10) + y) * 160 +
                                                   static_cast<size_t>(16 * (g % 10) + x)];
                ASSERT_EQ(spriteAt(g, x, y), sheet) << g;
                ASSERT_EQ(spriteOpaqueAt(g, x, y), sheet != 0) << g; // black is the key
            }
    int32_t lit = 0;
    for (int32_t g = 60; g < 70; ++g)
        for (int32_t y = 0; y < 16; ++y)
            for (int32_t x = 0; x < 16; ++x) {
                const uint32_t backdrop = spriteAt(backdropSprite, 16 * (g - 60) + x, 96 + y);
                ASSERT_EQ(spriteAt(g, x, y), backdrop) << g;
                if (backdrop != 0) ++lit;
            }
    EXPECT_GT(lit, 16 * 16 * 10 * 9 / 10); // rows 96-111 of the gradient are not black
}

TEST_F(LauncherTest, BackdropColoursDifferBetweenSeedsAndStayWithinARun) {
    auto middleColours = [&](uint64_t seed) {
        releaseGraphics();
        backend.seed = seed;
        open();
        beginDrawing(imageTarget(backdropImage));
        std::vector<Colour> v = {readPixel(0, 0), readPixel(170, 60), readPixel(339, 60)};
        endDrawing();
        return v;
    };
    const auto a = middleColours(1), b = middleColours(2);
    EXPECT_EQ(a[0], 0);    // black at the top edge
    EXPECT_EQ(a[1], a[2]); // one colour per row
    EXPECT_GE(a[1], 255);  // black and the darkest reds never come up
    EXPECT_NE(a[1], b[1]);
    EXPECT_EQ(middleColours(1), a);

    // Frames of the launcher leave the backdrop as it was made.
    backend.holdKey(platform::keyF2, 30);
    runLauncher();
    beginDrawing(imageTarget(backdropImage));
    EXPECT_EQ(readPixel(170, 60), a[1]);
    endDrawing();
}

TEST_F(LauncherTest, LevelBarsOpenWindowsOntoTheBackdrop) {
    open();
    fakemusic::setLevels([](int32_t channel) { return channel == 0 ? 15 : channel == 1 ? 0 : 1; });
    drawLevelBars();
    drawLevelBars(); // the second frame re-grabs the mask over the first one's
    const int32_t top[3] = {20, 120, 113};
    for (int32_t x = 0; x < 340; ++x) {
        int32_t bar = -1;
        for (int32_t b = 0; b < 3; ++b)
            if (x >= levelBars[b].left && x < levelBars[b].left + levelBars[b].width) bar = b;
        for (int32_t y = 0; y < 120; ++y) {
            const bool open = bar >= 0 && y >= top[bar];
            const uint32_t expected = open ? spriteAt(backdropSprite, x, y) : 0u;
            ASSERT_EQ(pixel(x, y), expected) << x << "," << y;
        }
    }
    // The mask keys out white: its bars are holes, the rest covers the backdrop.
    EXPECT_FALSE(spriteOpaqueAt(levelMaskSprite, 50, 119));
    EXPECT_TRUE(spriteOpaqueAt(levelMaskSprite, 50, 10));
}

// Every level's bar as the mask shows it: one run of rows up from the bottom edge, none at level
// 0, 100 rows at level 15, and in between 6.66 rows a level rounded to the nearest row.
TEST_F(LauncherTest, BarsRiseFromTheBottomEdgeByTheirLevel) {
    open();
    int32_t level = 0;
    fakemusic::setLevels([&level](int32_t) { return level; });
    for (level = 0; level <= 15; ++level) {
        drawLevelBars();
        for (const LevelBar& bar : levelBars) {
            const int32_t x = bar.left + bar.width / 2;
            int32_t height = 0;
            while (height < launcherHeight &&
                   !spriteOpaqueAt(levelMaskSprite, x, launcherHeight - 1 - height))
                ++height;
            for (int32_t y = 0; y < launcherHeight - height; ++y)
                ASSERT_TRUE(spriteOpaqueAt(levelMaskSprite, x, y)) << level << " row " << y;
            // |height - 6.66 level| <= 0.5, in hundredths of a row.
            EXPECT_LE(std::abs(100 * height - 666 * level), 50) << "level " << level;
            if (level == 0) {
                EXPECT_EQ(height, 0);
            }
            if (level == 15) {
                EXPECT_EQ(height, 100);
            }
        }
    }
}

TEST_F(LauncherTest, ARegrabOfTheSameSizeGivesTheMaskTheDefaultKeyAgain) {
    open();
    beginDrawing(screenTarget());
    drawBox(0, 0, 340, 120, rgb(0, 0, 0));
    drawBox(0, 100, 10, 20, rgb(255, 255, 255));
    endDrawing();
    grabSprite(levelMaskSprite, 0, 0, 340, 120);
    setKeyColour(levelMaskSprite, rgb(255, 255, 255));
    ASSERT_TRUE(spriteOpaqueAt(levelMaskSprite, 50, 50));
    ASSERT_FALSE(spriteOpaqueAt(levelMaskSprite, 5, 110));
    grabSprite(levelMaskSprite, 0, 0, 340, 120);
    EXPECT_FALSE(spriteOpaqueAt(levelMaskSprite, 50, 50)); // black is the key again
    EXPECT_TRUE(spriteOpaqueAt(levelMaskSprite, 5, 110));
}

TEST_F(LauncherTest, KeysAreTakenF1BeforeF2BeforeEscape) {
    struct Case {
        std::vector<int32_t> down;
        int32_t choice;
    };
    const Case cases[] = {
        {{platform::keyF1}, 1},
        {{platform::keyF2}, 0},
        {{platform::keyF1, platform::keyF2}, 1},
        {{platform::keyF1, platform::keyEscape}, 1},
        {{platform::keyF2, platform::keyEscape}, 0},
    };
    for (const auto& c : cases) {
        releaseGraphics();
        fakemusic::reset();
        platform::HeadlessBackend fresh;
        platform::setBackend(&fresh);
        fresh.start();
        open();
        for (int32_t key : c.down) fresh.holdKey(key, 0);
        EXPECT_EQ(runLauncher(), c.choice);
        EXPECT_EQ(fresh.framesPresented(), 0); // read on the very first pass
        // The choice stops the tune and takes the window, the screen and the sprites down; the
        // frame rate and the hidden cursor stay.
        EXPECT_EQ(fakemusic::calls().back().op, fakemusic::Op::stopTune);
        EXPECT_EQ(fresh.sleptMs(), 20);
        EXPECT_EQ(fresh.windowsOpen(), 0);
        EXPECT_FALSE(fresh.screenOpen());
        EXPECT_EQ(spriteExists(0), 0);
        EXPECT_EQ(spriteExists(backdropSprite), 0);
        EXPECT_EQ(pacingTicks(), 10000000 / 61);
        EXPECT_FALSE(fresh.cursorShown());
        releaseGraphics();
        platform::setBackend(&backend);
    }
}

TEST_F(LauncherTest, FramesRunUntilTheChoiceAndTheDriftFallsBy226PerFrame) {
    open();
    backend.pressKey(platform::keyF2, 5);
    EXPECT_EQ(runLauncher(), 0);
    EXPECT_EQ(backend.framesPresented(), 5);
    EXPECT_EQ(wobbleText.wobbleDriftPhase, -226 * 5);
}

TEST_F(LauncherTest, AKeyPressedWhileEventsArePendingIsReadOnTheFirstQuietPass) {
    open();
    for (int i = 0; i < 3; ++i) backend.queueEvent(0x100); // close requests among them
    backend.pressKey(platform::keyF2, 0);                  // reported once, at its first query
    backend.holdKey(platform::keyF1, 3); // would end a launcher that lost the press
    EXPECT_EQ(runLauncher(), 0);
    EXPECT_EQ(backend.framesPresented(), 0); // the busy passes drew nothing
    EXPECT_EQ(backend.pollEvent(), 0);       // and took every event
}

TEST_F(LauncherTest, CloseRequestsLeaveTheLauncherRunning) {
    open();
    backend.pressKey(platform::keyF2, 4);
    for (int i = 0; i < 2; ++i) backend.queueEvent(0x100);
    EXPECT_EQ(runLauncher(), 0);
    EXPECT_EQ(backend.framesPresented(), 4);
}

TEST_F(LauncherTest, EscapeEndsTheProcessWithCodeZeroAndTheTuneStillPlaying) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            fakemusic::setEcho(true);
            open();
            backend.holdKey(platform::keyEscape, 2);
            runLauncher();
            std::fprintf(stderr, "[returned]");
        },
        ::testing::ExitedWithCode(0), "^\\[play\\]\\[volume\\](\\[level\\])+$");
}

} // namespace
