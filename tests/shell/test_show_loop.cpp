#include "assets/embedded.h"
#include "gfx/gfx.h"
#include "gfx/inspect.h"
#include "platform/headless/headless_platform.h"
#include "run_headless.h"
#include "shell/shell.h"
#include "show/splash.h"
#include "show/stars.h"
#include "tests/doubles/music_checks.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Stage = HeadlessRun::Stage;

struct ShowLook {
    bool barsBlack = true;
    bool starsSeen = false;
};

void look(ShowLook& r, const uint32_t* px) {
    for (int32_t y = 0; y < 480; ++y)
        for (int32_t x = 0; x < 640; ++x) {
            uint32_t p = px[y * 640 + x];
            if ((y < 40 || y >= 440) && p != 0) r.barsBlack = false;
            if (p != 0) r.starsSeen = true;
        }
}

TEST(ShowLoop, RunsUntilEscapeAndExitsWithZero) {
    platform::HeadlessBackend backend;
    HeadlessRun run;
    run.showFrames = 120;
    ShowLook seen;
    int64_t showPresented = 0;
    run.onFrame = [&](Stage stage, const uint32_t* px, int32_t, int32_t) {
        if (stage == Stage::launcher) return;
        look(seen, px); // the splash's frames have the bars too
        if (stage == Stage::show) ++showPresented;
    };
    run.run(backend);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(showPresented, 120);
    EXPECT_EQ(showState.showFrame, 120);
    EXPECT_TRUE(seen.barsBlack);
    EXPECT_TRUE(seen.starsSeen);
    EXPECT_EQ(starLayers.starX[2], (120 - 107) * 6); // the near layer wrapped once
    EXPECT_FALSE(backend.screenOpen());              // shutdown released the screen
    EXPECT_EQ(backend.windowsOpen(), 0);
}

TEST(ShowLoop, EscapeHeldThroughTheSplashEndsTheShowAfterOneFrame) {
    platform::HeadlessBackend backend;
    HeadlessRun run;
    int64_t showPresented = 0;
    run.onFrame = [&](Stage stage, const uint32_t*, int32_t, int32_t) {
        if (stage == Stage::show) ++showPresented;
    };
    // Escape is down from the launcher's choice on, through all of the splash.
    backend.holdKey(platform::keyEscape, 1);
    run.run(backend);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_GT(run.splashShown, 82 + 93); // the splash ran its whole course
    EXPECT_EQ(splash.splashY, 484);
    EXPECT_EQ(showPresented, 1);
}

TEST(ShowLoop, WindowedLoopPollsOneEventPerFrameAndIgnoresCloseRequests) {
    platform::HeadlessBackend backend;
    HeadlessRun run;
    run.showFrames = 3;
    run.onFrame = [&](Stage stage, const uint32_t*, int32_t, int32_t) {
        // Five close requests wait when the show's loop begins.
        if (stage == Stage::splash && splash.splashY > splashLastY)
            for (int i = 0; i < 5; ++i) backend.queueEvent(0x100);
    };
    run.run(backend);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(showState.showFrame, 3);
    EXPECT_EQ(backend.pollEvent(), 0x100); // three taken, two still queued
    EXPECT_EQ(backend.pollEvent(), 0x100);
    EXPECT_EQ(backend.pollEvent(), 0);
}

TEST(ShowLoop, TheTunesStartAndStopInTheirOrder) {
    platform::HeadlessBackend backend;
    fakemusic::reset();
    HeadlessRun run;
    run.launcherFrames = 4;
    run.showFrames = 2;
    run.run(backend);
    std::vector<fakemusic::Call> calls;
    for (const auto& c : fakemusic::calls())
        if (c.op != fakemusic::Op::channelLevel) calls.push_back(c);
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_TRUE(fakemusic::startsTune(calls, 0, launcherTune, launcherTuneSize));
    EXPECT_EQ(calls[2].op, fakemusic::Op::stopTune); // the choice stops the launcher tune
    EXPECT_TRUE(fakemusic::startsTune(calls, 3, mainTune, mainTuneSize));
    EXPECT_EQ(calls[5].op, fakemusic::Op::stopTune); // shutdown
}

TEST(ShowLoop, FullScreenChoiceOpensTheExclusiveScreen) {
    platform::HeadlessBackend backend;
    HeadlessRun run;
    run.choiceKey = platform::keyF1;
    bool fullSeen = false;
    run.onFrame = [&](Stage stage, const uint32_t*, int32_t, int32_t) {
        if (stage != Stage::launcher) fullSeen = backend.screenIsFull();
    };
    run.run(backend);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(showState.screenMode, 1);
    EXPECT_TRUE(fullSeen);
}

TEST(ShowLoop, WithoutADisplayTheProgramEndsAtOnce) {
    platform::HeadlessBackend backend;
    backend.displayReachable = false;
    HeadlessRun run;
    run.run(backend);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(backend.framesPresented(), 0);
}

TEST(ShowLoop, TheBorderBarSpriteIsMadeOnce) {
    platform::HeadlessBackend backend;
    platform::setBackend(&backend);
    backend.start();
    releaseGraphics();
    int32_t n = openWindow(-1, 0, 0, 640, 480, "", windowBorderless | windowCentred);
    openWindowedScreen(windowHandle(n), 0, 0, 640, 480);
    EXPECT_EQ(spriteExists(3600), 0);
    drawBorderBars();
    EXPECT_NE(spriteExists(3600), 0);
    clipSprite(3600, 0, 0, 10, 10); // a second call must not remake it
    drawBorderBars();
    EXPECT_EQ(spriteWidth(3600), 10);
    releaseGraphics();
    platform::setBackend(nullptr);
}

} // namespace
