// Presentation on the real SDL backend, on the X server named by DISPLAY (or a virtual one of its
// own, as the tests use):
// 1. The cost of making a renderer asked for the vertical blank on a 340 x 120 window, in fresh
//    processes (a GL driver is loaded once per process), against the start of the bare window
//    itself; once cold, once after the GL driver was loaded by the background look at it.
// 2. One show frame's processor time (the whole process, the GL driver's threads too) drawn and
//    presented on each path, against a memcpy of the 640 x 480 frame measured in the same run.
// 3. The intervals between presents of 300 show frames on each path that runs here, as
//    histograms: the framebuffer paced by the counter (the windowed screens, and the scaled full
//    screen), and SDL's renderer left to its own wait (what trusting its vertical-blank flag gives
//    where the driver has no swap interval). Each twice: between the frames' releases (the end of
//    their pacing wait, what the intro logs) and between the returns of the present calls (which
//    add the time the copy to the X server took).
#include "gfx/gfx.h"
#include "gfx/inspect.h"
#include "platform/headless/headless_platform.h"
#include "platform/sdl/gl_probe.h"
#include "platform/sdl/sdl_present.h"
#include "shell/shell.h"

#include <SDL.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int costRuns = 5;
constexpr int cpuFrames = 200;
constexpr int pacedFrames = 300;
constexpr int memcpyRounds = 500;
constexpr int frameWidth = 640, frameHeight = 480;
constexpr int launcherWidth = 340, launcherHeight = 120;
constexpr int scaledWidth = 1280, scaledHeight = 1024; // the virtual server's screen

double wallMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

double processCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Child: SDL's video start, a bare 340 x 120 window with one frame copied into its framebuffer,
// then a second window with a renderer asked for the vertical blank. Prints four numbers in ms.
int rendererCostChild(bool warm) {
    XInitThreads();
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    const double t0 = wallMs();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return 1;
    SDL_Window* bare = SDL_CreateWindow("", 0, 0, launcherWidth, launcherHeight, 0);
    SDL_Surface* s = bare ? SDL_GetWindowSurface(bare) : nullptr;
    if (!s) return 1;
    SDL_FillRect(s, nullptr, 0);
    SDL_UpdateWindowSurface(bare);
    const double bareMs = wallMs() - t0;
    if (warm) platform::waitForGlProbe(platform::startGlProbe());
    SDL_Window* w = SDL_CreateWindow("", 0, 0, launcherWidth, launcherHeight, 0);
    const double c1 = processCpuMs(), t1 = wallMs();
    SDL_Renderer* r = w ? SDL_CreateRenderer(w, -1, SDL_RENDERER_PRESENTVSYNC) : nullptr;
    const double rendererMs = wallMs() - t1, rendererCpu = processCpuMs() - c1;
    if (!r) return 1;
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(r, &info);
    std::printf("%.3f %.3f %.3f %d %s\n", bareMs, rendererMs, rendererCpu, SDL_GL_GetSwapInterval(),
                info.name);
    return 0;
}

void rendererCost(const char* self) {
    for (const bool warm : {false, true}) {
        std::vector<double> bares, walls, cpus;
        char name[32] = "?";
        int interval = -1;
        for (int i = 0; i < costRuns; ++i) {
            const std::string command = std::string("'") + self + "' " +
                                        (warm ? "--renderer-cost-warm" : "--renderer-cost");
            FILE* f = popen(command.c_str(), "r");
            double b = 0, w = 0, c = 0;
            if (f && std::fscanf(f, "%lf %lf %lf %d %31s", &b, &w, &c, &interval, name) == 5) {
                bares.push_back(b);
                walls.push_back(w);
                cpus.push_back(c);
            }
            if (f) pclose(f);
        }
        std::printf("renderer with the vertical blank asked (%s, swap interval %d), %s: median "
                    "%.1f ms wall, %.1f ms processor; the bare window's start to its first frame "
                    "%.1f ms; ratio %.2f\n",
                    name, interval,
                    warm ? "after the background look loaded the GL driver" : "cold", median(walls),
                    median(cpus), median(bares), median(walls) / median(bares));
    }
}

struct Path {
    const char* name;
    bool renderer;
    bool scaled;
};

SDL_Window* windowFor(const Path& path) {
    const int w = path.scaled ? scaledWidth : frameWidth;
    const int h = path.scaled ? scaledHeight : frameHeight;
    return SDL_CreateWindow("", 0, 0, w, h, SDL_WINDOW_BORDERLESS);
}

bool openPath(platform::sdl::Presenter& p, SDL_Window* w, const Path& path) {
    const SDL_Rect dest{0, 0, frameWidth, frameHeight};
    return path.renderer ? platform::sdl::openWithRenderer(p, w, dest, path.scaled)
                         : platform::sdl::openUnpacedFramebuffer(p, w, dest, path.scaled);
}

double memcpyCpuMs() {
    std::vector<uint32_t> a(frameWidth * frameHeight, 1), b(a.size());
    const double c0 = processCpuMs();
    for (int i = 0; i < memcpyRounds; ++i) {
        std::memcpy(b.data(), a.data(), a.size() * sizeof(uint32_t));
        a[static_cast<size_t>(i)] = b[static_cast<size_t>(i) + 1];
    }
    return (processCpuMs() - c0) / memcpyRounds;
}

void frameCpu() {
    const Path paths[] = {{"windowed, framebuffer", false, false},
                          {"windowed, SDL renderer", true, false},
                          {"full screen scaled, framebuffer", false, true},
                          {"full screen scaled, SDL renderer", true, true}};
    const platform::sdl::GlState gl{true, false, "measuring"};
    for (const Path& path : paths) {
        SDL_Window* w = windowFor(path);
        platform::sdl::Presenter p;
        if (!w || !openPath(p, w, path)) {
            std::printf("%s: cannot be opened here\n", path.name);
            if (w) SDL_DestroyWindow(w);
            continue;
        }
        // SDL's renderer without a real swap interval sleeps in its present: switched off here so
        // that only work is timed (sleeping takes no processor time either way).
        if (p.renderer) SDL_RenderSetVSync(p.renderer, 0);
        double drawCpu = 0;
        const double c0 = processCpuMs();
        for (int i = 0; i < cpuFrames; ++i) {
            const double d0 = processCpuMs();
            drawShowFrame();
            drawCpu += processCpuMs() - d0;
            platform::sdl::presentFrame(p, backBuffer(), frameWidth, frameHeight, gl);
        }
        const double perFrame = (processCpuMs() - c0) / cpuFrames;
        const double base = memcpyCpuMs();
        std::printf("show frame on %s: %.3f ms processor time (drawing %.3f, presenting %.3f), "
                    "memcpy of the frame %.3f ms, ratio %.2f\n",
                    path.name, perFrame, drawCpu / cpuFrames, perFrame - drawCpu / cpuFrames, base,
                    perFrame / base);
        platform::sdl::closePresenter(p);
        SDL_DestroyWindow(w);
    }
}

void printHistogram(const char* name, const std::vector<double>& intervals) {
    std::map<int, int> bins; // whole milliseconds
    for (double ms : intervals) ++bins[static_cast<int>(ms)];
    std::printf("%s: %zu intervals, median %.3f ms, shortest %.3f, longest %.3f; ms:count", name,
                intervals.size(), median(intervals),
                *std::min_element(intervals.begin(), intervals.end()),
                *std::max_element(intervals.begin(), intervals.end()));
    for (const auto& [ms, n] : bins) std::printf(" %d:%d", ms, n);
    std::printf("\n");
}

void pacedHistograms() {
    const Path paths[] = {{"windowed, framebuffer by the counter at 60 Hz", false, false},
                          {"full screen scaled, framebuffer by the counter at 60 Hz", false, true},
                          {"windowed, SDL renderer left to its own wait", true, false}};
    const platform::sdl::GlState gl{true, false, "measuring"};
    for (const Path& path : paths) {
        SDL_Window* w = windowFor(path);
        platform::sdl::Presenter p;
        const SDL_Rect dest{0, 0, frameWidth, frameHeight};
        const bool opened = path.renderer ? platform::sdl::openWithRenderer(p, w, dest, false)
                            : path.scaled
                                ? platform::sdl::openFull(p, w, frameWidth, frameHeight, "", gl)
                                : platform::sdl::openWindowed(p, w, dest, gl);
        if (!w || !opened) {
            std::printf("%s: cannot be opened here\n", path.name);
            if (w) SDL_DestroyWindow(w);
            continue;
        }
        std::vector<double> released, done;
        int64_t lastRelease = 0;
        double lastDone = 0;
        const double tickMs = 1e3 / static_cast<double>(SDL_GetPerformanceFrequency());
        for (int i = 0; i <= pacedFrames; ++i) {
            drawShowFrame();
            platform::sdl::presentFrame(p, backBuffer(), frameWidth, frameHeight, gl);
            const double now = wallMs();
            if (i > 0) {
                released.push_back(static_cast<double>(p.lastRelease - lastRelease) * tickMs);
                done.push_back(now - lastDone);
            }
            lastRelease = p.lastRelease;
            lastDone = now;
        }
        printHistogram((std::string(path.name) + ", frames released").c_str(), released);
        printHistogram((std::string(path.name) + ", presents returned").c_str(), done);
        platform::sdl::closePresenter(p);
        SDL_DestroyWindow(w);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--renderer-cost") == 0) return rendererCostChild(false);
    if (argc > 1 && std::strcmp(argv[1], "--renderer-cost-warm") == 0)
        return rendererCostChild(true);
    if (argc > 1) {
        std::fprintf(stderr,
                     "usage: bench_present (on DISPLAY, or a virtual X server of its own)\n");
        return 2;
    }
    if (!std::getenv("DISPLAY")) {
        const std::string again =
            std::string(XVFB_RUN_PATH) + " -a -s '-screen 0 1280x1024x24' '" + argv[0] + "'";
        const int status = std::system(again.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    }
    rendererCost(argv[0]);
    // The show's frames are drawn by the graphics services over the headless backend; the SDL
    // presenter shows them.
    platform::HeadlessBackend headless;
    platform::setBackend(&headless);
    headless.start();
    releaseGraphics();
    openWindowedMode(frameWidth, frameHeight);
    setUpShow();
    XInitThreads();
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "bench_present: no video: %s\n", SDL_GetError());
        return 1;
    }
    frameCpu();
    pacedHistograms();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    releaseGraphics();
    platform::setBackend(nullptr);
    return 0;
}
