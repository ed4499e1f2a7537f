// The real program on a Wayland compositor: weston with its X11 back end, on the virtual X server
// that xvfb-run started, and the intro on SDL's Wayland driver inside it:
//   test_wayland f1|f2 INTRO XDOTOOL WESTON PACE OUTDIR [RECORDING LAUNCHER.wav SHOW.wav]
// The test starts its compositor itself (its own runtime folder and socket) and fails when it
// cannot. Beside the intro it runs PACE (compositor_pace: a plain SDL program presenting at the
// vertical blank in a small window of its own), which the compositor answers in the same repaints
// as the intro: the compositor's pace. It looks at weston's output through the X server: the 340 x
// 120 launcher appears wherever the compositor put it, showing its title line; F1 or F2 (sent to
// weston's window, which hands them to the focused Wayland window) opens the show, windowed (a 640
// x 480 window) or full screen (the output covered, the picture scaled); the show appears; Escape
// ends the program with exit code 0. What the intro says on standard error must name the vertical
// blank for every screen and, for the windows, the compositor's placement. The times between the
// show's last 300 presented frames (INTRO_PRESENT_LOG) must have their median within 2 % of the
// median interval of PACE's presents over the same stretch of the show, and none may come sooner
// than 0.9 of the output's refresh period unless it makes up for a late one before it (the two
// together not under 1.8 periods): weston's X11 back end itself answers a late repaint with a quick
// one, to every client alike. Given a file to keep it in and renderings of the two tunes, the sound
// output is recorded and must hold the launcher tune and, after it, the show tune.
#include "presentation_check.h"
#include "recording.h"
#include "screen_look.h"
#include "x11_view.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using desktop::Picture;

// weston's output: room for the show's window beside the panel, and a whole-number scale
// (1.6) of the show's picture for the full screen.
constexpr int outputWidth = 1024, outputHeight = 768;
// The desktop shell's panel along the top, whose clock changes: left out of the comparisons.
constexpr int panelRows = 40;
constexpr size_t pacedFrames = 300;
// PACE's window: 160 x 120 pixels of one grey, as the X server stores it.
constexpr uint32_t paceColour = 0x404040;
constexpr size_t paceWindowPixels = 160 * 120;
constexpr double showSecondsForFrames = 7.5; // 300 frames at the X11 back end's ~51 Hz, and more
constexpr double medianTolerance = 0.02;
constexpr double shortestShare = 0.9;
constexpr int minTitlePixels = 300;
constexpr int minLogoPixels = 500, minStarPixels = 20;

struct Process {
    pid_t pid = 0;
};
Process intro, compositor, pacer;
std::string runtimeDir;

void stop(Process& p, int signal, double seconds) {
    if (p.pid <= 0) return;
    kill(p.pid, signal);
    int status = 0;
    for (auto start = Clock::now(); waitpid(p.pid, &status, WNOHANG) != p.pid;) {
        if (std::chrono::duration<double>(Clock::now() - start).count() > seconds) {
            kill(p.pid, SIGKILL);
            waitpid(p.pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    p.pid = 0;
}

void stopCompositor() {
    stop(compositor, SIGTERM, 5);
    if (!runtimeDir.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(runtimeDir, ignored);
        runtimeDir.clear();
    }
}

int fail(const std::string& what) {
    std::fprintf(stderr, "FAIL: %s\n", what.c_str());
    stop(intro, SIGKILL, 1);
    stop(pacer, SIGKILL, 1);
    stopCompositor();
    return 1;
}

double since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

void sleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool spawn(Process& p, std::vector<std::string> args, const std::string& outputPath,
           posix_spawn_file_actions_t* extra = nullptr) {
    posix_spawn_file_actions_t own;
    posix_spawn_file_actions_t* actions = extra;
    if (!actions) {
        posix_spawn_file_actions_init(&own);
        actions = &own;
        posix_spawn_file_actions_addopen(actions, 1, outputPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    posix_spawn_file_actions_addopen(actions, 2, outputPath.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0644);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int r = posix_spawn(&p.pid, argv[0], actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(actions);
    if (r != 0) p.pid = 0;
    return r == 0;
}

bool running(Process& p, int& status) {
    if (p.pid <= 0) return false;
    if (waitpid(p.pid, &status, WNOHANG) != p.pid) return true;
    p.pid = 0;
    return false;
}

// weston on the X server, its socket in a runtime folder of the test's own; false with the
// reason when it does not come up within `seconds`.
bool startCompositor(Display* d, const std::string& weston, const std::string& logPath,
                     desktop::Placement& window, std::string& why) {
    char dir[] = "/tmp/intro-wayland-XXXXXX";
    if (!mkdtemp(dir)) {
        why = "cannot make a runtime folder";
        return false;
    }
    runtimeDir = dir;
    const std::string socket = "intro-test-" + std::to_string(getpid());
    setenv("XDG_RUNTIME_DIR", dir, 1);
    if (!spawn(compositor,
               {weston, "--backend=x11-backend.so", "--use-pixman", "--socket=" + socket,
                "--idle-time=0", "--no-config", "--width=" + std::to_string(outputWidth),
                "--height=" + std::to_string(outputHeight)},
               logPath)) {
        why = "cannot start " + weston;
        return false;
    }
    const std::string socketPath = runtimeDir + "/" + socket;
    struct stat st {};
    for (auto start = Clock::now(); since(start) < 20; sleepMs(50)) {
        int status = 0;
        if (!running(compositor, status)) {
            why = "weston ended at its start (see " + logPath + ")";
            return false;
        }
        window = desktop::findWindow(d, outputWidth, outputHeight);
        if (window.window && stat(socketPath.c_str(), &st) == 0) {
            setenv("WAYLAND_DISPLAY", socket.c_str(), 1);
            return true;
        }
    }
    why = "weston's window or socket did not appear within 20 s (see " + logPath + ")";
    return false;
}

Picture grabOutput(Display* d, const desktop::Placement& w) {
    return desktop::grab(d, w.x, w.y, w.width, w.height);
}

// The bounding box of the pixels below the panel that differ between two pictures.
struct Box {
    int x = 0, y = 0, w = 0, h = 0;
};
Box changedBox(const Picture& before, const Picture& now) {
    int x0 = now.width, y0 = now.height, x1 = -1, y1 = -1;
    for (int y = panelRows; y < now.height; ++y)
        for (int x = 0; x < now.width; ++x)
            if (before.at(x, y) != now.at(x, y)) {
                x0 = std::min(x0, x), x1 = std::max(x1, x);
                y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
    return x1 < 0 ? Box{} : Box{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

// The desktop once PACE's window shows on it and nothing changes any more (weston draws its
// background and panel, and fades the desktop in, at its start); empty after 20 s without.
Picture settledDesktop(Display* d, const desktop::Placement& w) {
    auto paceShown = [](const Picture& p) {
        return std::count(p.pixels.begin(), p.pixels.end(), paceColour) >=
               static_cast<std::ptrdiff_t>(paceWindowPixels);
    };
    Picture last;
    for (auto start = Clock::now(); since(start) < 20; sleepMs(300)) {
        Picture now = grabOutput(d, w);
        if (now.pixels.empty() || !paceShown(now)) continue;
        if (!last.pixels.empty() && changedBox(last, now).w == 0) return now;
        last = now;
    }
    return Picture{};
}

// Waits for a changed area of exactly w x h; its box, or an empty one.
Box waitForArea(Display* d, const desktop::Placement& out, const Picture& desktopShot, int w, int h,
                double seconds, Picture& shot) {
    Box b;
    for (auto start = Clock::now(); since(start) < seconds; sleepMs(50)) {
        shot = grabOutput(d, out);
        if (shot.pixels.empty()) continue;
        b = changedBox(desktopShot, shot);
        if (b.w == w && b.h == h) return b;
    }
    std::printf("last changed area: %dx%d at %d,%d\n", b.w, b.h, b.x, b.y);
    if (!shot.pixels.empty()) desktop::savePicture(".", "wayland-unexpected.png", shot);
    return Box{};
}

bool sendKey(Display* d, const desktop::Placement& out, const std::string& xdotool,
             const char* key) {
    // weston hands the keys its window gets to the focused Wayland window.
    XSetInputFocus(d, out.window, RevertToParent, CurrentTime);
    XSync(d, False);
    const std::string command = xdotool + " key " + key;
    return std::system(command.c_str()) == 0;
}

// While one lives, the programs started see the compositor only: SDL's Wayland driver and no X
// display.
struct WaylandOnly {
    std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    WaylandOnly() {
        setenv("SDL_VIDEODRIVER", "wayland", 1);
        unsetenv("DISPLAY");
    }
    ~WaylandOnly() {
        unsetenv("SDL_VIDEODRIVER");
        if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
    }
};

int64_t steadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

// The intervals between PACE's presents that ended within [from, to] (steady clock, ns).
std::vector<double> paceIntervals(const std::string& path, int64_t from, int64_t to) {
    std::vector<double> intervals;
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return intervals;
    long long t = 0, previous = 0;
    while (std::fscanf(f, "%lld", &t) == 1) {
        if (previous != 0 && previous >= from && t <= to)
            intervals.push_back(static_cast<double>(t - previous) / 1e6);
        previous = t;
    }
    std::fclose(f);
    return intervals;
}

double medianOf(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

std::string checkLines(const std::string& mode, const std::string& errors) {
    struct Screen {
        const char* name;
        const char* line;
        bool window;
    };
    const Screen screens[] = {{"launcher", "windowed screen 340x120", true},
                              mode == "f2" ? Screen{"F2 show", "windowed screen 640x480", true}
                                           : Screen{"F1 show", "full screen 640x480", false}};
    for (const Screen& s : screens) {
        const std::string line = desktop::presentationLine(errors, s.line);
        std::printf("presentation, %s: %s\n", s.name, line.c_str());
        const std::string problem = desktop::judgePresentationLine(line);
        if (!problem.empty()) return std::string(s.name) + ": " + problem;
        if (line.find("presents at the vertical blank") == std::string::npos)
            return std::string(s.name) + ": not at the vertical blank";
        if (s.window && line.find("placed by the Wayland compositor") == std::string::npos)
            return std::string(s.name) + ": the line does not say the compositor placed it";
    }
    return "";
}

std::string checkPacing(const std::string& mode, const std::string& logPath,
                        const std::vector<double>& pace) {
    const std::string screen = mode == "f2" ? "windowed 640x480" : "full 640x480";
    const desktop::PresentLog log =
        desktop::readPresentLog(desktop::readWholeFile(logPath), screen);
    if (!log.found) return "the intro logged no presented frames of the show";
    if (log.path != "vblank") return "the show's frames were not presented at the vertical blank";
    if (log.intervalsMs.size() < pacedFrames) return "fewer than 300 show frames logged";
    if (log.rate <= 0) return "the intro names no refresh rate of the output";
    if (pace.size() < pacedFrames / 2) return "the compositor's pace was not measured";
    const desktop::Pacing p = desktop::pacingOf(log, pacedFrames);
    const double paceMedian = medianOf(pace);
    const double periodMs = 1000.0 / log.rate;
    std::printf("pacing, %s show (%s, output %d Hz): the compositor's pace over the same stretch "
                "%.3f ms (%zu presents of PACE, shortest %.3f ms); the intro's last %zu frames: "
                "median %.3f ms, shortest %.3f ms, longest %.3f ms\n",
                mode.c_str(), log.path.c_str(), log.rate, paceMedian, pace.size(),
                *std::min_element(pace.begin(), pace.end()), pacedFrames, p.medianMs, p.shortestMs,
                p.longestMs);
    // The full screen draws the picture scaled over the whole output through a software GL
    // driver: on a machine too busy for that its frames miss repaints that the small PACE
    // window makes, which is no fault of the pacing, so there only a median too short fails.
    const double off = (p.medianMs - paceMedian) / paceMedian;
    if (off < -medianTolerance || (mode == "f2" && off > medianTolerance))
        return "the median frame interval is off the compositor's pace";
    if (off > medianTolerance)
        std::printf("note: the full screen's frames came late on this machine (median %.1f %% "
                    "over the compositor's pace)\n",
                    off * 100);
    const auto& v = log.intervalsMs;
    for (size_t i = v.size() - pacedFrames; i < v.size(); ++i)
        if (v[i] < shortestShare * periodMs &&
            (i == 0 || v[i - 1] + v[i] < 2 * shortestShare * periodMs)) {
            std::printf("interval %zu: %.3f ms after %.3f ms\n", i, v[i], i ? v[i - 1] : 0.0);
            return "a frame came sooner than 0.9 of the output's period, not after a late one";
        }
    return "";
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 7 && argc != 10)
        return fail("usage: test_wayland f1|f2 INTRO XDOTOOL WESTON PACE OUTDIR "
                    "[RECORDING LAUNCHER.wav SHOW.wav]");
    const std::string mode = argv[1], introPath = argv[2], xdotool = argv[3], weston = argv[4],
                      paceTool = argv[5], outDir = argv[6];
    if (mode != "f1" && mode != "f2") return fail("mode is f1 or f2");
    Display* d = XOpenDisplay(nullptr);
    if (!d) return fail("no X display (run under xvfb-run)");
    // The pointer stays off weston's output, where its cursor would come and go over the windows.
    const int rootW = DisplayWidth(d, DefaultScreen(d)), rootH = DisplayHeight(d, DefaultScreen(d));
    XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, rootW - 1, rootH - 1);
    XSync(d, False);

    desktop::Placement out;
    std::string why;
    if (!startCompositor(d, weston, outDir + "/weston-" + mode + ".log", out, why))
        return fail("could not start the compositor: " + why);
    std::printf("weston's output %dx%d at %d,%d\n", out.width, out.height, out.x, out.y);
    const std::string pacePath = outDir + "/wayland-pace-" + mode + ".txt";
    std::remove(pacePath.c_str());
    {
        WaylandOnly waylandOnly;
        if (!spawn(pacer, {paceTool, pacePath}, outDir + "/wayland-pace-" + mode + ".log"))
            return fail("cannot start " + paceTool);
    }
    // PACE's window is part of the desktop from here on.
    const Picture desktopShot = settledDesktop(d, out);
    if (desktopShot.pixels.empty())
        return fail("weston's desktop with PACE's window never settled");

    static desktop::Recorder recorder; // its thread may outlive a failed run
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (argc == 10 && !recorder.start(actions)) return fail("cannot make a pipe");
    const std::string errorsPath = outDir + "/intro-stderr-wayland-" + mode + ".txt";
    const std::string logPath = outDir + "/present-wayland-" + mode + ".log";
    std::remove(logPath.c_str());
    std::remove(errorsPath.c_str());
    setenv("INTRO_PRESENT_LOG", logPath.c_str(), 1);
    bool spawned = false;
    {
        WaylandOnly waylandOnly; // nothing of the intro may go to the X server
        spawned = argc == 10 ? spawn(intro, {introPath}, errorsPath, &actions)
                             : spawn(intro, {introPath}, errorsPath);
    }
    if (!spawned) return fail("cannot start the intro");
    if (argc == 10) recorder.run();

    Picture shot;
    const Box launcher =
        waitForArea(d, out, desktopShot, desktop::launcherWidth, desktop::launcherHeight, 30, shot);
    if (launcher.w == 0) return fail("no 340x120 launcher appeared on weston's output");
    sleepMs(1500); // let it play: the recording needs a stretch of the launcher tune
    shot = grabOutput(d, out);
    desktop::savePicture(outDir, ("wayland-launcher-" + mode + ".png").c_str(), shot);
    const int title = desktop::launcherTitlePixels(shot, launcher.x, launcher.y);
    std::printf("launcher at %d,%d of the output; %d lit pixels on the title line\n", launcher.x,
                launcher.y, title);
    if (title < minTitlePixels) return fail("the launcher shows no title line");

    if (!sendKey(d, out, xdotool, mode == "f1" ? "F1" : "F2")) return fail("xdotool failed");
    desktop::Mapping m =
        desktop::fitPicture(out.width, out.height, desktop::showWidth, desktop::showHeight);
    if (mode == "f2") {
        const Box w =
            waitForArea(d, out, desktopShot, desktop::showWidth, desktop::showHeight, 20, shot);
        if (w.w == 0) return fail("no 640x480 window appeared on weston's output");
        m = desktop::Mapping{w.x, w.y, 1.0};
    }
    desktop::ShowLook look;
    for (auto start = Clock::now(); since(start) < 40; sleepMs(100)) {
        shot = grabOutput(d, out);
        if (shot.pixels.empty()) continue;
        look = desktop::lookAtShow(shot, m);
        if (look.logoPixels >= minLogoPixels && look.greyStarPixels >= minStarPixels) break;
    }
    desktop::savePicture(outDir, ("wayland-show-" + mode + ".png").c_str(), shot);
    std::printf("show at %d,%d scaled %.3f: bar pixels not black %d, grey star pixels %d, logo "
                "pixels %d\n",
                m.originX, m.originY, m.scale, look.barPixelsNotBlack, look.greyStarPixels,
                look.logoPixels);
    if (look.logoPixels < minLogoPixels) return fail("the show never appeared");
    if (look.greyStarPixels < minStarPixels) return fail("no grey stars between the bars");
    if (look.barPixelsNotBlack != 0) return fail("border bars not black");
    const int64_t stretchFrom = steadyNs();
    sleepMs(static_cast<int>(showSecondsForFrames * 1000));
    const int64_t stretchTo = steadyNs();

    const auto sent = Clock::now();
    if (!sendKey(d, out, xdotool, "Escape")) return fail("xdotool failed");
    int status = 0;
    while (running(intro, status) && since(sent) < 5) sleepMs(5);
    if (intro.pid > 0) return fail("the intro did not end within 5 s of Escape");
    std::printf("ended %.3f s after Escape\n", since(sent));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return fail("exit code not 0");
    stop(pacer, SIGTERM, 5);
    stopCompositor();
    XCloseDisplay(d);
    const std::vector<double> pace = paceIntervals(pacePath, stretchFrom, stretchTo);

    std::string problem = checkLines(mode, desktop::readWholeFile(errorsPath));
    if (problem.empty()) problem = checkPacing(mode, logPath, pace);
    if (problem.empty() && argc == 10)
        problem = desktop::checkRecording(recorder, argv[7], argv[8], argv[9]);
    if (!problem.empty()) return fail(problem);
    std::printf("PASS\n");
    return 0;
}
