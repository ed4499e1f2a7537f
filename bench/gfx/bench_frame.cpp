// One frame of the show as the frame loop draws it, plus the copy that presenting it needs,
// against one memcpy of the 640 x 480 back buffer measured in the same run.
#include "assets/embedded.h"
#include "gfx/gfx.h"
#include "gfx/inspect.h"
#include "launcher/launcher.h"
#include "platform/headless/headless_platform.h"
#include "shell/shell.h"
#include "show/band.h"
#include "show/logo.h"
#include "show/scroller.h"
#include "show/stars.h"
#include "tests/doubles/fake_music.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

constexpr size_t pixels = 640 * 480;

void BM_BackBufferMemcpy(benchmark::State& state) {
    std::vector<uint32_t> a(pixels, 1), b(pixels);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), pixels * 4);
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BackBufferMemcpy)->Unit(benchmark::kMicrosecond);

// Runs `frame` repeatedly over a headless 640 x 480 screen prepared by `setUp`, adding the copy
// that presenting needs, and reports milliseconds per frame and the ratio to one memcpy. The
// memcpy of the baseline is timed between the frames, on buffers of its own, so that a machine
// whose speed drifts (other guests, other work) moves both sides of the ratio alike.
template <typename SetUp, typename Frame>
void measureFrames(benchmark::State& state, SetUp setUp, Frame frame) {
    platform::HeadlessBackend backend;
    platform::setBackend(&backend);
    backend.start();
    releaseGraphics();
    openWindowedMode(640, 480);
    setUp();
    std::vector<uint32_t> presented(pixels), from(pixels, 1), to(pixels);
    using Clock = std::chrono::steady_clock;
    Clock::duration frames{}, copies{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        frame();
        std::memcpy(presented.data(), backBuffer(), pixels * 4); // what presenting copies
        benchmark::DoNotOptimize(presented.data());
        benchmark::ClobberMemory();
        const auto t1 = Clock::now();
        std::memcpy(to.data(), from.data(), pixels * 4);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
        frames += t1 - t0;
        copies += Clock::now() - t1;
    }
    const auto n = static_cast<double>(state.iterations());
    const double perFrame = std::chrono::duration<double>(frames).count() / n;
    const double base = std::chrono::duration<double>(copies).count() / n;
    state.counters["frame_ms"] = perFrame * 1e3;
    state.counters["memcpy_ms"] = base * 1e3;
    state.counters["x_memcpy"] = perFrame / base;
    releaseGraphics();
    platform::setBackend(nullptr);
}

// The frame of the first step: clear, six star draws, two bars.
void BM_StarsFrame(benchmark::State& state) {
    measureFrames(
        state,
        [] {
            starLayers = StarLayers{};
            buildStarLayers();
        },
        [] {
            clearScreen(0);
            drawStarLayers();
            drawBorderBars();
        });
}
BENCHMARK(BM_StarsFrame)->Unit(benchmark::kMicrosecond);

// The complete show frame: clear, stars, all scroller positions, logo, band, bars.
void BM_ShowFrame(benchmark::State& state) {
    measureFrames(
        state, [] { setUpShow(); }, [] { drawShowFrame(); });
}
BENCHMARK(BM_ShowFrame)->Unit(benchmark::kMicrosecond);

// Where a show frame's time goes: each step of drawShowFrame alone (with the present's copy, as
// above), and the part no drawing can avoid: the clear, the two bars and the copy.
enum ShowStep { clearStep, starsStep, scrollerStep, logoStep, bandStep, barsStep, floorStep };

void BM_ShowFrameStep(benchmark::State& state) {
    const auto step = static_cast<ShowStep>(state.range(0));
    measureFrames(
        state, [] { setUpShow(); },
        [step] {
            switch (step) {
            case clearStep:
                clearScreenRows(0, borderBarHeight, mainHeight - borderBarHeight);
                break;
            case starsStep:
                drawStarLayers();
                break;
            case scrollerStep:
                drawScroller();
                break;
            case logoStep:
                drawLogo();
                break;
            case bandStep:
                drawColourBand();
                break;
            case barsStep:
                drawBorderBars();
                break;
            case floorStep:
                clearScreenRows(0, borderBarHeight, mainHeight - borderBarHeight);
                drawBorderBars();
                break;
            }
        });
    static constexpr const char* names[] = {
        "clear", "stars", "scroller", "logo", "band", "bars", "clear+bars (the floor)"};
    state.SetLabel(names[step]);
}
BENCHMARK(BM_ShowFrameStep)->DenseRange(clearStep, floorStep)->Unit(benchmark::kMicrosecond);

// Seconds of processor time this thread has used: on a machine shared with other work the wall
// clock counts the time others ran too.
double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// One launcher frame (drawLauncherFrame, as runLauncher draws it) on its 340 x 120 screen: the
// level bars (boxes, the mask grab and its key colour, the backdrop and the mask drawn), the five
// wobbling lines (113 glyph draws) and the copy that presenting needs. The baseline is one memcpy
// of the launcher's own back buffer, measured in the same run; both in this thread's processor
// time.
void BM_LauncherFrame(benchmark::State& state) {
    constexpr size_t launcherPixels = 340 * 120;
    platform::HeadlessBackend backend;
    platform::setBackend(&backend);
    backend.start();
    releaseGraphics();
    fakemusic::reset();
    int64_t frame = 0;
    fakemusic::setLevels(
        [&](int32_t channel) { return static_cast<int32_t>((frame + 5 * channel) % 16); });
    openLauncher(u"ZOLT", u"GILDED ORRERY TALE", u"F1:FULLSCREEN", u"F2:WINDOWED", u"DERVAN ",
                 launcherTune, static_cast<int32_t>(launcherTuneSize), 1, launcherFontImage);
    std::vector<uint32_t> presented(launcherPixels);
    const double t0 = threadSeconds();
    for (auto _ : state) {
        ++frame;
        drawLauncherFrame();
        std::memcpy(presented.data(), backBuffer(), launcherPixels * 4);
        benchmark::DoNotOptimize(presented.data());
        benchmark::ClobberMemory();
    }
    const double perFrame = (threadSeconds() - t0) / static_cast<double>(state.iterations());
    std::vector<uint32_t> a(launcherPixels, 1), b(launcherPixels);
    const int rounds = 20000;
    const double t1 = threadSeconds();
    for (int i = 0; i < rounds; ++i) {
        std::memcpy(b.data(), a.data(), launcherPixels * 4);
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
    const double base = (threadSeconds() - t1) / rounds;
    state.counters["cpu_frame_ms"] = perFrame * 1e3;
    state.counters["cpu_memcpy_ms"] = base * 1e3;
    state.counters["x_memcpy"] = perFrame / base;
    state.counters["goal_ms"] = 0.1;
    releaseGraphics();
    fakemusic::reset();
    platform::setBackend(nullptr);
}
BENCHMARK(BM_LauncherFrame)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
