// Speed of the x86-64 Windows program under wine64, each figure beside a baseline measured in the
// same run:
// - start to first frame: from starting the program to the first lit pixel of its first window,
//   against the same for a bare GDI window (start_baseline.exe), the time wine itself takes; the
//   wineserver is kept running, as it is while any program runs. Median of five starts each.
// - a show frame, drawing and presenting without pacing: frame_bench.exe under wine (the path the
//   program takes for a window, then Direct3D 9 asked for) against the Linux frame_bench over SDL2
//   on the same X server.
// Runs itself under xvfb-run when no X display is set.
#include "wine_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace winetest;

constexpr int startRounds = 5;
constexpr double startGoalMs = 250;
constexpr double frameGoalRatio = 2;

constexpr int keyHoldMs = 200;

// Milliseconds from start to the first lit pixel of a window of either size; -1 on failure. The
// program is then ended with Escape (a killed program makes wine slow to start the next one).
double timeToFirstFrame(Prefix& prefix, Display* d, const std::string& exe,
                        const char* dllOverrides = nullptr) {
    auto started = Clock::now();
    pid_t pid = prefix.start(exe, "", "", nullptr, dllOverrides);
    if (!pid) return -1;
    double result = -1;
    const int sizes[][2] = {{340, 120}, {640, 480}};
    Frame f;
    while (result < 0 && Clock::now() - started < std::chrono::seconds(30)) {
        for (const auto& s : sizes) {
            Window w = findWindow(d, s[0], s[1]);
            if (w && grab(d, w, s[0], s[1], f) && anyLit(f)) {
                result = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
                break;
            }
        }
    }
    int status = 0;
    if (!holdKey(INTRO_XDOTOOL, "Escape", keyHoldMs) || !waitForExit(pid, 10, status))
        killProcess(pid);
    // The next start must not find this program's window: wait until wine has taken it away.
    for (auto end = Clock::now() + std::chrono::seconds(10); Clock::now() < end;) {
        if (!findWindow(d, sizes[0][0], sizes[0][1]) && !findWindow(d, sizes[1][0], sizes[1][1]))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return result;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct FrameFigures {
    double frame = -1, draw = -1, present = -1;
    std::string path;
};

FrameFigures parseFrameLine(const std::string& line) {
    FrameFigures f;
    char path[64] = {};
    int frames = 0;
    if (std::sscanf(line.c_str(), "frames %d draw %lf ms present %lf ms frame %lf ms path %63[^\n]",
                    &frames, &f.draw, &f.present, &f.frame, path) == 5)
        f.path = path;
    else
        f.frame = -1;
    return f;
}

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("DISPLAY")) {
        std::vector<char*> args{const_cast<char*>(INTRO_XVFB_RUN),
                                const_cast<char*>("-a"),
                                const_cast<char*>("-s"),
                                const_cast<char*>("-screen 0 1280x1024x24"),
                                argv[0],
                                nullptr};
        execv(INTRO_XVFB_RUN, args.data());
        std::fprintf(stderr, "bench_windows: cannot run xvfb-run\n");
        return 1;
    }
    (void)argc;
    const std::string dir = INTRO_WINDOWS_DIR;
    const std::string intro = dir + "/shell/intro.exe";
    const std::string baseline = dir + "/bench/windows/start_baseline.exe";
    const std::string frameBench = dir + "/bench/windows/frame_bench.exe";
    for (const std::string& f : {intro, baseline, frameBench})
        if (access(f.c_str(), R_OK) != 0) {
            std::fprintf(stderr, "bench_windows: %s is missing\n", f.c_str());
            return 1;
        }
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "bench_windows: no X display\n");
        return 1;
    }
    ignoreXErrors(d);
    Prefix prefix(INTRO_WINE64, "mscoree,mshtml=");
    if (!prefix.ready()) {
        std::fprintf(stderr, "bench_windows: cannot make a wine prefix\n");
        return 1;
    }
    prefix.keepServer();

    std::vector<double> introMs, baseMs;
    for (int i = 0; i < startRounds; ++i) {
        baseMs.push_back(timeToFirstFrame(prefix, d, baseline));
        introMs.push_back(timeToFirstFrame(prefix, d, intro));
        std::printf("start %d: bare window %.0f ms, intro %.0f ms\n", i + 1, baseMs.back(),
                    introMs.back());
        std::fflush(stdout);
    }
    XCloseDisplay(d);
    double in = median(introMs), base = median(baseMs);
    if (in < 0 || base < 0) {
        std::fprintf(stderr, "bench_windows: a program showed no frame\n");
        return 1;
    }
    // The bare window's time is what wine itself takes to start a process and show a window.
    std::printf("start to first frame under wine64 (median of %d): intro %.0f ms, goal < %.0f ms: "
                "%s; bare window %.0f ms, ratio %.2f\n",
                startRounds, in, startGoalMs, in < startGoalMs ? "met" : "MISSED", base, in / base);

    const std::string out = prefix.path() + "/frame.txt";
    auto windowsFrame = [&](const char* argument) {
        pid_t pid = prefix.start(frameBench, "", out, argument, "mscoree,mshtml=");
        int status = 0;
        if (!pid || !waitForExit(pid, 120, status)) {
            killProcess(pid);
            return FrameFigures{};
        }
        return parseFrameLine(readFile(out));
    };
    // The program's own choice for a window, then Direct3D 9 asked for.
    FrameFigures own = windowsFrame(nullptr);
    FrameFigures d3d = windowsFrame("--direct3d9");
    const std::string linuxOut = prefix.path() + "/frame-linux.txt";
    run(std::string("SDL_AUDIODRIVER=dummy '") + INTRO_LINUX_FRAME_BENCH + "' > '" + linuxOut +
        "'");
    FrameFigures onLinux = parseFrameLine(readFile(linuxOut));
    if (onLinux.frame <= 0 || own.frame <= 0 || d3d.frame <= 0) {
        std::fprintf(stderr, "bench_windows: a frame benchmark failed\n");
        return 1;
    }
    std::printf("show frame, Linux over %s: %.3f ms (draw %.3f, present %.3f)\n",
                onLinux.path.c_str(), onLinux.frame, onLinux.draw, onLinux.present);
    std::printf("show frame, Windows under wine64 as the program presents a window, through %s: "
                "%.3f ms (draw %.3f, present %.3f), ratio %.2f to Linux; goal <= %.0f: %s\n",
                own.path.c_str(), own.frame, own.draw, own.present, own.frame / onLinux.frame,
                frameGoalRatio, own.frame / onLinux.frame <= frameGoalRatio ? "met" : "MISSED");
    std::printf("show frame, Windows under wine64 through %s when asked for: %.3f ms (draw %.3f, "
                "present %.3f), ratio %.2f to Linux\n",
                d3d.path.c_str(), d3d.frame, d3d.draw, d3d.present, d3d.frame / onLinux.frame);
    return 0;
}
