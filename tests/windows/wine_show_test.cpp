// Runs the Windows program under wine64 on the X server named by DISPLAY, in a fresh wine prefix:
// the launcher window (where the program has one) must appear centred with a 340 x 120 client
// area and draw, F2 must open the 640 x 480 windowed show, centred, whose frame must equal a frame
// of the same program run headless on Linux (stars aside, which are random per run), and Escape
// must end it with exit code 0. Prints which presentation path the program took and the time
// from start to its first drawn frame. Exits non-zero on any failure.
//
// usage: wine_show_test WINE64 INTRO.EXE XDOTOOL [--gdi]
//   --gdi: wine's d3d9.dll is switched off: the program must run without it.
#include "platform/headless/headless_platform.h"
#include "shell/shell.h"

#include "wine_support.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace winetest;

constexpr int launcherWidth = 340, launcherHeight = 120;
constexpr int showWidth = 640, showHeight = 480;
constexpr int barHeight = 40;
// A key is held this long, as a person presses it (wine does not latch shorter taps between two
// reads of the key state).
constexpr int keyHoldMs = 200;
// Frames of the headless run searched for the one the screenshot shows.
constexpr int64_t headlessFrames = 4000;

// The stars are the only part of a show frame that differs from run to run: their three greys.
bool starGrey(uint32_t p) {
    uint32_t r = p & 0xFF, g = (p >> 8) & 0xFF, b = (p >> 16) & 0xFF;
    return r == g && g == b && (r == 64 || r == 128 || r == 224);
}

// Pixels that differ, leaving out those where either side shows a star over the black background.
int64_t mismatch(const Frame& shot, const uint32_t* frame) {
    int64_t n = 0;
    for (size_t i = 0; i < shot.pixels.size(); ++i) {
        uint32_t a = shot.pixels[i], b = frame[i];
        if (a == b) continue;
        if ((starGrey(a) && (b == 0 || starGrey(b))) || (starGrey(b) && a == 0)) continue;
        ++n;
    }
    return n;
}

struct Match {
    int64_t frame = -1;
    int64_t pixels = -1;
};

// Runs the same program headless (F2 pressed in its launcher, if it has one) and finds the show
// frame closest to the screenshot.
Match matchHeadless(const Frame& shot) {
    platform::HeadlessBackend backend;
    backend.pressKey(platform::keyF2, 30);
    backend.pressKey(platform::keyEscape, headlessFrames);
    Match best;
    backend.onPresent = [&](int64_t frame, const uint32_t* pixels, int32_t w, int32_t h) {
        if (w != shot.width || h != shot.height) return;
        int64_t m = mismatch(shot, pixels);
        if (best.pixels < 0 || m < best.pixels) best = Match{frame + 1, m};
    };
    platform::setBackend(&backend);
    runIntro();
    platform::setBackend(nullptr);
    return best;
}

int fail(const char* what) {
    std::fprintf(stderr, "FAIL: %s\n", what);
    return 1;
}

// Waits for a viewable window of either size; returns its size in w, h.
Window waitForWindow(Display* d, int seconds, int& w, int& h) {
    for (auto end = Clock::now() + std::chrono::seconds(seconds); Clock::now() < end;) {
        if (Window l = findWindow(d, launcherWidth, launcherHeight)) {
            w = launcherWidth;
            h = launcherHeight;
            return l;
        }
        if (Window s = findWindow(d, showWidth, showHeight)) {
            w = showWidth;
            h = showHeight;
            return s;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) return fail("usage: wine_show_test WINE64 INTRO.EXE XDOTOOL [--gdi]");
    const std::string exe = argv[2], xdotool = argv[3];
    const bool gdi = argc > 4 && std::string(argv[4]) == "--gdi";
    if (access(exe.c_str(), R_OK) != 0) return fail("the Windows program is missing");
    Display* d = XOpenDisplay(nullptr);
    if (!d) return fail("no X display (run under xvfb-run)");
    ignoreXErrors(d);

    // No installers for .NET or HTML support in the new prefix; with --gdi no Direct3D 9.
    Prefix prefix(argv[1], gdi ? "mscoree,mshtml=;d3d9=" : "mscoree,mshtml=");
    if (!prefix.ready()) return fail("cannot make a wine prefix");
    const std::string log = prefix.path() + "/intro.log";
    auto started = Clock::now();
    pid_t pid = prefix.start(exe, log);
    if (!pid) return fail("cannot start wine64");
    struct Reaper {
        pid_t& pid;
        ~Reaper() { killProcess(pid); }
    } reaper{pid};

    int w = 0, h = 0;
    Window win = waitForWindow(d, 60, w, h);
    if (!win) return fail("no window appeared");
    Frame shot;
    double firstFrameMs = -1;
    for (auto end = Clock::now() + std::chrono::seconds(20); Clock::now() < end;) {
        if (grab(d, win, w, h, shot) && anyLit(shot)) {
            firstFrameMs =
                std::chrono::duration<double, std::milli>(Clock::now() - started).count();
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (firstFrameMs < 0) return fail("the first window never drew");
    std::printf("first frame %.0f ms after start (%dx%d window)\n", firstFrameMs, w, h);
    int x = 0, y = 0;
    if (!centred(d, win, w, h, x, y)) {
        std::fprintf(stderr, "window at %d,%d\n", x, y);
        return fail("the window is not centred");
    }

    if (w == launcherWidth) {
        std::printf("launcher: %dx%d client area at %d,%d\n", w, h, x, y);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        if (!holdKey(xdotool, "F2", keyHoldMs)) return fail("xdotool failed");
        win = 0;
        for (auto end = Clock::now() + std::chrono::seconds(20); !win && Clock::now() < end;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            win = findWindow(d, showWidth, showHeight);
        }
        if (!win) return fail("F2 did not open the 640x480 show");
        if (!centred(d, win, showWidth, showHeight, x, y)) return fail("the show is not centred");
    } else {
        std::printf("no launcher in this build: the show opened at once\n");
    }
    std::printf("show: %dx%d client area at %d,%d\n", showWidth, showHeight, x, y);

    // Let the show run (past a splash, if there is one), then take one frame.
    std::this_thread::sleep_for(std::chrono::seconds(12));
    if (!grab(d, win, showWidth, showHeight, shot)) return fail("cannot read the show's window");
    int barPixels = 0;
    for (int yy = 0; yy < showHeight; ++yy)
        for (int xx = 0; xx < showWidth; ++xx)
            if ((yy < barHeight || yy >= showHeight - barHeight) &&
                shot.pixels[static_cast<size_t>(yy) * showWidth + xx] != 0)
                ++barPixels;

    if (!holdKey(xdotool, "Escape", keyHoldMs)) return fail("xdotool failed");
    int status = 0;
    bool ended = waitForExit(pid, 10, status);
    if (ended) pid = 0;
    XCloseDisplay(d);
    std::string output = readFile(log);
    for (size_t at = output.find("intro: "); at != std::string::npos;
         at = output.find("intro: ", at + 1)) {
        size_t endAt = output.find_first_of("\\\"\n", at);
        std::printf("program: %s\n", output.substr(at, endAt - at).c_str());
    }
    if (!ended) return fail("the program did not end within ten seconds of Escape");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return fail("exit code not 0");
    std::printf("ended with exit code 0\n");

    // A window is presented through GDI whether or not Direct3D 9 is there (Direct3D 9 is for the
    // full screen).
    const size_t reported = output.find("windowed screen 640x480 presented through GDI");
    if (reported == std::string::npos)
        return fail("the expected presentation path was not reported");
    // Paced by the compositor, or by the counter at a named rate and with the reason.
    const std::string line =
        output.substr(reported, output.find_first_of("\\\"\n", reported) - reported);
    if (line.find("paced by the compositor") == std::string::npos &&
        (line.find("paced by the counter at ") == std::string::npos ||
         line.find(" Hz") == std::string::npos || line.find(" because ") == std::string::npos))
        return fail("the show's pacing was not reported with its rate and reason");
    if (barPixels != 0) return fail("border bars not black");

    Match m = matchHeadless(shot);
    std::printf("closest headless frame: %lld, %lld pixels differ (stars aside)\n",
                static_cast<long long>(m.frame), static_cast<long long>(m.pixels));
    if (m.frame < 0 || m.pixels != 0) return fail("the show's frame differs from the headless one");
    std::printf("PASS\n");
    return 0;
}
