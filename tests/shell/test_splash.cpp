// The splash's own frames over the headless backend, with a clock that moves exactly 10 ms per
// presented frame and the music binding replaced by the recording fake.
#include "assets/bmp_decode.h"
#include "assets/embedded.h"
#include "gfx/gfx.h"
#include "gfx/inspect.h"
#include "platform/headless/headless_platform.h"
#include "platform/platform.h"
#include "shell/shell.h"
#include "show/splash.h"
#include "tests/doubles/music_checks.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct FrameRecord {
    int32_t drawnAt; // the row the frame drew the picture at
    int32_t step;    // the step after the frame's update
    int32_t pauseStart;
};

class SplashTest : public ::testing::Test {
  protected:
    void SetUp() override {
        releaseGraphics();
        fakemusic::reset();
        backend.counterStep = 0;
        backend.frequency = 1'000'000; // 1000 ticks per millisecond
        platform::setBackend(&backend);
        backend.start();
        initSprites();
        setFrameRate(60);
        openWindowedMode(640, 480); // a 60 Hz desktop: paced by its vertical blank alone
        showState = ShowState{};
        resetSplash();
        backend.keyScript = [this](int32_t) -> int16_t {
            ++keyQueries;
            return 0;
        };
        backend.onPresent = [this](int64_t, const uint32_t* px, int32_t w, int32_t h) {
            const int32_t drawnAt = frames.empty() ? splashStartY : lastY;
            frames.push_back({drawnAt, splash.splashStep, splash.pauseStart});
            lastY = splash.splashY;
            if (frames.size() == 1) firstFrame.assign(px, px + static_cast<size_t>(w) * h);
            if (frames.size() == 100) restFrame.assign(px, px + static_cast<size_t>(w) * h);
            backend.counterValue += 10'000; // 10 ms per frame
        };
    }
    void TearDown() override {
        releaseGraphics();
        platform::setBackend(nullptr);
        fakemusic::reset();
    }
    platform::HeadlessBackend backend;
    std::vector<FrameRecord> frames;
    std::vector<uint32_t> firstFrame, restFrame;
    int32_t lastY = 0;
    int64_t keyQueries = 0;
};

TEST_F(SplashTest, RisesRestsFourAndAHalfSecondsAndSinks) {
    runSplash();
    // Rise: frames 1 to 82 draw at rows 440, 436, ..., 116.
    ASSERT_GE(frames.size(), 83u);
    for (int n = 1; n <= 82; ++n) ASSERT_EQ(frames[n - 1].drawnAt, 440 - 4 * (n - 1)) << n;
    // Frame 82 stops it at row 112 and records the clock's first reading, 0; frame 83 records
    // the real start, 10 ms later.
    EXPECT_EQ(frames[81].step, 0);
    EXPECT_EQ(frames[81].pauseStart, 0);
    EXPECT_EQ(frames[82].pauseStart, 10);
    // Frame n >= 83 finds 10 (n - 82) - 10 ms passed: 4500 on frame 533, which is not more than
    // 4500, and 4510 on frame 534, which starts the descent after drawing at row 112.
    for (int n = 83; n <= 534; ++n) ASSERT_EQ(frames[n - 1].drawnAt, 112) << n;
    EXPECT_EQ(frames[532].step, 0);
    EXPECT_EQ(frames[533].step, 4);
    // Descent: 93 frames draw at rows 112, 116, ..., 480, and that is the last frame.
    ASSERT_EQ(frames.size(), 534u + 93u);
    for (int k = 1; k <= 93; ++k) ASSERT_EQ(frames[533 + k].drawnAt, 112 + 4 * (k - 1)) << k;
    EXPECT_EQ(frames.back().drawnAt, 480);
    EXPECT_EQ(splash.splashY, 484);
    EXPECT_EQ(keyQueries, 0); // Escape is not looked at
}

TEST_F(SplashTest, ThePictureRestsCentredBetweenTheBarsAndIsHiddenAtFirst) {
    runSplash();
    for (uint32_t p : firstFrame) ASSERT_EQ(p, 0u); // at row 440, under the lower bar
    assets::DecodedImage picture;
    ASSERT_TRUE(assets::decodeBmp(splashImage, splashImageSize, picture));
    ASSERT_EQ(picture.width, 388);
    ASSERT_EQ(picture.height, 212);
    int opaque = 0;
    for (int32_t y = 0; y < 480; ++y)
        for (int32_t x = 0; x < 640; ++x) {
            const int32_t px = x - 126, py = y - 112;
            uint32_t expected = 0;
            if (px >= 0 && px < 388 && py >= 0 && py < 212)
                expected = picture.pixels[static_cast<size_t>(py) * 388 + px];
            if (expected != 0) ++opaque;
            ASSERT_EQ(restFrame[static_cast<size_t>(y) * 640 + x], expected) << x << "," << y;
        }
    EXPECT_GT(opaque, 1000);
    EXPECT_NE(spriteExists(splashSprite), 0); // it stays in the table afterwards
}

TEST_F(SplashTest, StartsTheShowTuneBeforeItsFirstFrame) {
    size_t callsAtFirstFrame = 0;
    auto record = backend.onPresent;
    backend.onPresent = [&](int64_t f, const uint32_t* px, int32_t w, int32_t h) {
        if (f == 0) callsAtFirstFrame = fakemusic::calls().size();
        record(f, px, w, h);
    };
    runSplash();
    ASSERT_EQ(callsAtFirstFrame, 2u);
    const auto& calls = fakemusic::calls();
    ASSERT_EQ(calls.size(), 2u); // nothing else: the tune plays on into the show
    EXPECT_TRUE(fakemusic::startsTune(calls, 0, mainTune, mainTuneSize));
}

TEST_F(SplashTest, WindowedFramesTakeOneEventEach) {
    for (int i = 0; i < 700; ++i) backend.queueEvent(0x100);
    runSplash();
    int left = 0;
    while (backend.pollEvent() != 0) ++left;
    EXPECT_EQ(left, 700 - static_cast<int>(frames.size()));
}

} // namespace
