// The real program on a virtual X server, driven as a user would drive it:
//   test_desktop escape|escape-early|start-order|term-launcher|int-launcher INTRO XDOTOOL OUTDIR
//   test_desktop term-show INTRO XDOTOOL OUTDIR
//   test_desktop f1|f2 INTRO XDOTOOL OUTDIR [RECORDING LAUNCHER.wav SHOW.wav]
// Every run starts the intro, finds the 340 x 120 launcher centred on the display and looks at
// it, then moves the keyboard focus to a window of its own before each key it sends: the intro
// must read the desktop's key state, not its own window's events.
// escape: Escape in the launcher ends the program with exit code 0 within half a second.
// start-order: the same with SDL's own choice of sound driver (none works on a machine without a
// sound card): the program's record of its start (INTRO_START_ORDER) must show the first launcher
// frame before the sound system was started, and nothing but the intro's own lines may reach
// standard error (no driver's complaints).
// term-launcher, int-launcher: SIGTERM (a session's end) or SIGINT (a terminal's Ctrl+C) in the
// launcher ends the program as Escape does: within half a second, with exit code 0.
// term-show: the same as f2 up to the show, which SIGTERM then ends within 5 s with exit code 0.
// f1, f2: the main screen opens (f2: a centred 640 x 480 window; f1: the exclusive 640 x 480
// mode or, where the display cannot switch, a window over the whole display with the picture
// scaled), the splash comes to rest at row 112 no sooner than its 82 paced frames allow, the show
// follows, and Escape ends the program with exit code 0. Given a file to keep it in and
// renderings of the two tunes, the run's sound output is recorded (SDL's disk audio driver) and
// must hold the launcher tune and, after it, the show tune.
// Every run reads what the intro says on standard error about its presentation: each screen (the
// launcher, F2's window, F1's full screen) must name its path, the vertical blank or the counter,
// and the counter only with the reason the vertical blank could not be had. f1 and f2 let the show
// run for 300 frames and read the times between presented frames that the intro logs
// (INTRO_PRESENT_LOG): their median must be within 2 % of the rate the intro said it keeps, none
// under 0.9 of its period, and on the counter within 0.5 % (the 61-frame cap alone would be 1.6 %
// short of a 60 Hz period). The scaled full screen (f1) may come late on a busy machine, never
// early.
// Screenshots go to OUTDIR as PNG files. Exits non-zero on any failure.
#include "assets/bmp_decode.h"
#include "assets/embedded.h"
#include "audio_match.h"
#include "presentation_check.h"
#include "recording.h"
#include "screen_look.h"
#include "x11_view.h"

#include <X11/Xlib.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using desktop::Picture;
using desktop::Placement;

constexpr int launcherWidth = 340, launcherHeight = 120;
constexpr int mainWidth = 640, mainHeight = 480;
constexpr int splashLeft = 126, splashRestTop = 112;
constexpr int splashRiseFrames = 82;
constexpr double fastestFrameRate = 61.5;    // the pacing allows a little over 61
constexpr size_t pacedFrames = 300;          // show frames whose presents are timed
constexpr double showSecondsForFrames = 5.5; // 300 frames at 60 Hz and a little more
constexpr double medianTolerance = 0.02;
constexpr double counterMedianTolerance = 0.005;
constexpr double shortestShare = 0.9;

pid_t child = 0;

// Windows come and go while the program starts (the toolkit probes with short-lived ones): an
// error about a window that vanished between two requests is not a failure of the test.
int ignoreXErrors(Display*, XErrorEvent*) {
    return 0;
}

int fail(const char* what) {
    std::fprintf(stderr, "FAIL: %s\n", what);
    if (child > 0) {
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
    }
    return 1;
}

double since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

void sleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

Placement waitForWindow(Display* d, int w, int h, double seconds) {
    Placement p;
    for (auto start = Clock::now(); !p.window && since(start) < seconds; sleepMs(20))
        p = desktop::findWindow(d, w, h);
    return p;
}

bool sendKey(const std::string& xdotool, const char* key) {
    std::string command = xdotool + " key " + key;
    return std::system(command.c_str()) == 0;
}

// Waits up to `seconds` for the child to end; true with its status when it did.
bool waitForExit(double seconds, int& status) {
    for (auto start = Clock::now(); since(start) < seconds; sleepMs(5))
        if (waitpid(child, &status, WNOHANG) == child) return true;
    return false;
}

// The share of the splash picture's opaque pixels that the screen shows at the resting place.
double splashShown(const Picture& shot, const desktop::Mapping& m,
                   const assets::DecodedImage& splash) {
    int opaque = 0, same = 0;
    for (int y = 0; y < splash.height; y += 2)
        for (int x = 0; x < splash.width; x += 2) {
            const uint32_t s = splash.pixels[static_cast<size_t>(y) * splash.width + x];
            if (s == 0) continue; // the key colour: the black screen shows through
            ++opaque;
            const uint32_t rgb = ((s & 0xFF) << 16) | (s & 0xFF00) | ((s >> 16) & 0xFF);
            if (shot.at(m.x(splashLeft + x), m.y(splashRestTop + y)) == rgb) ++same;
        }
    return opaque ? static_cast<double>(same) / opaque : 0;
}

// The intro's report lines for the screens this run opened, and for f1 and f2 the pacing of the
// show's last 300 presented frames.
int checkPresentation(const std::string& mode, const std::string& errorsPath,
                      const std::string& logPath) {
    const std::string errors = desktop::readWholeFile(errorsPath);
    struct Screen {
        const char* name;
        const char* line; // how its report line starts
        const char* log;  // its entry in the present log
    };
    std::vector<Screen> screens = {{"launcher", "windowed screen 340x120", nullptr}};
    if (mode == "f2") screens.push_back({"F2 show", "windowed screen 640x480", "windowed 640x480"});
    if (mode == "f1") screens.push_back({"F1 show", "full screen 640x480", "full 640x480"});
    const std::string logText = desktop::readWholeFile(logPath);
    for (const Screen& s : screens) {
        const std::string line = desktop::presentationLine(errors, s.line);
        std::printf("presentation, %s: %s\n", s.name, line.c_str());
        const std::string problem = desktop::judgePresentationLine(line);
        if (!problem.empty()) return fail((std::string(s.name) + ": " + problem).c_str());
        // The full screen names the mode it took and why, or why it is a scaled window instead.
        if (mode == "f1" && s.log && line.find("in the display's mode at ") == std::string::npos &&
            line.find("scaled into a window of ") == std::string::npos)
            return fail("the full screen's line names neither its mode nor the scaled window");
        if (!s.log) continue;
        const desktop::PresentLog log = desktop::readPresentLog(logText, s.log);
        if (!log.found) return fail("the intro logged no presented frames of the show");
        if (log.intervalsMs.size() < pacedFrames) return fail("fewer than 300 show frames logged");
        if (log.rate <= 0) return fail("the intro kept no rate it could name");
        const desktop::Pacing p = desktop::pacingOf(log, pacedFrames);
        std::printf("pacing, %s (%s at %d Hz, period %.3f ms), last %zu frames: median %.3f ms, "
                    "shortest %.3f ms, longest %.3f ms\n",
                    s.name, log.path.c_str(), log.rate, p.periodMs, pacedFrames, p.medianMs,
                    p.shortestMs, p.longestMs);
        const double off = (p.medianMs - p.periodMs) / p.periodMs;
        // The scaled full screen moves four times the pixels through the virtual X server: on a
        // machine too busy for that its frames come late, which is no fault of the pacing, so
        // there only frames that come too soon fail.
        const bool lateAllowed = mode == "f1";
        if (off < -medianTolerance || (!lateAllowed && off > medianTolerance))
            return fail("the median frame interval is off the rate");
        if (off > medianTolerance)
            std::printf("note: the full screen's frames came late on this machine (median %.1f %% "
                        "over the period)\n",
                        off * 100);
        if (log.path == "counter" && !lateAllowed && std::fabs(off) > counterMedianTolerance)
            return fail("the counter does not pace at the rate it names");
        if (p.shortestMs < shortestShare * p.periodMs)
            return fail("a frame came sooner than 0.9 of the period");
    }
    return 0;
}

// Where `event` stands in the record of the start (lines of "milliseconds name"), -1 if absent.
long startEventLine(const std::vector<std::string>& lines, const std::string& event) {
    for (size_t i = 0; i < lines.size(); ++i) {
        const size_t space = lines[i].find(' ');
        if (space != std::string::npos && lines[i].substr(space + 1) == event)
            return static_cast<long>(i);
    }
    return -1;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    size_t from = 0;
    for (size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1)
        lines.push_back(text.substr(from, end - from));
    if (from < text.size()) lines.push_back(text.substr(from));
    return lines;
}

int checkStartOrder(const std::string& orderPath, const std::string& errorsPath) {
    const auto order = linesOf(desktop::readWholeFile(orderPath));
    std::printf("start order:");
    for (const auto& line : order) std::printf(" [%s]", line.c_str());
    std::printf("\n");
    const long frame = startEventLine(order, "first launcher frame");
    const long sound = startEventLine(order, "audio start");
    if (frame < 0) return fail("the start record holds no first launcher frame");
    if (sound < 0) return fail("the start record holds no start of the sound system");
    if (sound < frame) return fail("the sound system started before the first launcher frame");
    if (startEventLine(order, "audio device opened") < 0 &&
        startEventLine(order, "no audio device") < 0)
        return fail("the start record does not say whether a sound device opened");
    for (const auto& line : linesOf(desktop::readWholeFile(errorsPath)))
        if (line.rfind("intro: ", 0) != 0) {
            std::printf("standard error: %s\n", line.c_str());
            return fail("something other than the intro wrote to standard error");
        }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5 && argc != 8)
        return fail("usage: test_desktop escape|escape-early|start-order|term-launcher|"
                    "int-launcher|term-show|f1|f2 INTRO XDOTOOL OUTDIR "
                    "[RECORDING LAUNCHER.wav SHOW.wav]");
    const std::string mode = argv[1], xdotool = argv[3], outDir = argv[4];
    // The system's request to end that the run sends instead of Escape, if any.
    const int endSignal = mode == "term-launcher" || mode == "term-show" ? SIGTERM
                          : mode == "int-launcher"                       ? SIGINT
                                                                         : 0;
    const bool launcherOnly = mode == "escape" || mode == "start-order" ||
                              mode == "term-launcher" || mode == "int-launcher";
    if (!launcherOnly && mode != "escape-early" && mode != "f1" && mode != "f2" &&
        mode != "term-show")
        return fail("mode is escape, escape-early, start-order, term-launcher, int-launcher, "
                    "term-show, f1 or f2");
    assets::DecodedImage splash;
    if (!assets::decodeBmp(splashImage, splashImageSize, splash))
        return fail("cannot decode the splash picture");
    Display* d = XOpenDisplay(nullptr);
    if (!d) return fail("no X display (run under xvfb-run)");
    XSetErrorHandler(ignoreXErrors);
    const int displayWidth = DisplayWidth(d, DefaultScreen(d));
    const int displayHeight = DisplayHeight(d, DefaultScreen(d));

    static desktop::Recorder recorder; // its thread may outlive a failed run
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (argc == 8 && !recorder.start(actions)) return fail("cannot make a pipe");
    // What the intro says on standard error, and the times between its presents.
    const std::string errorsPath = outDir + "/intro-stderr-" + mode + ".txt";
    const std::string logPath = outDir + "/present-" + mode + ".log";
    std::remove(logPath.c_str());
    setenv("INTRO_PRESENT_LOG", logPath.c_str(), 1);
    const std::string orderPath = outDir + "/start-order.txt";
    if (mode == "start-order") {
        std::remove(orderPath.c_str());
        setenv("INTRO_START_ORDER", orderPath.c_str(), 1);
    }
    posix_spawn_file_actions_addopen(&actions, 2, errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    char* args[] = {argv[2], nullptr};
    const int spawned = posix_spawn(&child, argv[2], &actions, nullptr, args, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return fail("cannot start the intro");
    if (argc == 8) recorder.run();

    // The launcher: centred, 340 x 120, showing its lines.
    Placement launcher = waitForWindow(d, launcherWidth, launcherHeight, 30);
    if (!launcher.window) return fail("no 340x120 launcher window appeared");
    if (launcher.x != (displayWidth - launcherWidth) / 2 ||
        launcher.y != (displayHeight - launcherHeight) / 2)
        return fail("the launcher is not centred on the display");
    if (mode == "escape-early") {
        // Escape at some moment of the tune's first fifth of a second, while the library's thread
        // is starting and filling its sound buffer: the process must still end cleanly.
        sleepMs(static_cast<int>(Clock::now().time_since_epoch().count() % 200));
        int status = 0;
        if (!sendKey(xdotool, "Escape")) return fail("xdotool failed");
        if (!waitForExit(0.5, status)) return fail("the intro did not end within 0.5 s");
        child = 0;
        XCloseDisplay(d);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return fail("exit code not 0");
        if (checkPresentation(mode, errorsPath, logPath) != 0) return 1;
        std::printf("PASS\n");
        return 0;
    }
    sleepMs(1500); // let it play: the recording needs a stretch of the launcher tune
    Picture shot = desktop::grab(d, launcher.x, launcher.y, launcherWidth, launcherHeight);
    desktop::savePicture(outDir, ("launcher-" + mode + ".png").c_str(), shot);
    const int textPixels = desktop::launcherTitlePixels(shot, 0, 0);
    std::printf("launcher at %d,%d; %d lit pixels on the title line\n", launcher.x, launcher.y,
                textPixels);
    if (textPixels < 300) return fail("the launcher shows no title line");

    if (!desktop::takeFocus(d)) return fail("could not move the focus away from the intro");
    int status = 0;
    if (launcherOnly) {
        auto sent = Clock::now();
        if (endSignal != 0 ? kill(child, endSignal) != 0 : !sendKey(xdotool, "Escape"))
            return fail("could not send the key or the signal");
        if (!waitForExit(0.5, status)) return fail("the intro did not end within 0.5 s");
        std::printf("ended %.3f s after %s\n", since(sent),
                    endSignal != 0 ? strsignal(endSignal) : "Escape");
        child = 0;
        XCloseDisplay(d);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return fail("exit code not 0");
        if (checkPresentation(mode, errorsPath, logPath) != 0) return 1;
        if (mode == "start-order" && checkStartOrder(orderPath, errorsPath) != 0) return 1;
        std::printf("PASS\n");
        return 0;
    }

    auto chosen = Clock::now();
    if (!sendKey(xdotool, mode == "f1" ? "F1" : "F2")) return fail("xdotool failed");
    Placement main;
    if (mode != "f1") {
        main = waitForWindow(d, mainWidth, mainHeight, 20);
        if (!main.window) return fail("no 640x480 window appeared");
        if (main.x != (displayWidth - mainWidth) / 2 || main.y != (displayHeight - mainHeight) / 2)
            return fail("the main window is not centred on the display");
    } else {
        // The exclusive mode switches the display to 640 x 480; a display that cannot switch
        // gets a window over all of it.
        for (auto start = Clock::now(); !main.window && since(start) < 20; sleepMs(20)) {
            main = desktop::findWindow(d, displayWidth, displayHeight);
            if (!main.window) main = desktop::findWindow(d, mainWidth, mainHeight);
        }
        if (!main.window) return fail("no full-screen window appeared");
        if (main.x != 0 || main.y != 0) return fail("the full screen does not start at 0,0");
    }
    const auto m = desktop::fitPicture(main.width, main.height, mainWidth, mainHeight);
    std::printf("main screen %dx%d at %d,%d, picture scaled %.3f at %d,%d\n", main.width,
                main.height, main.x, main.y, m.scale, m.originX, m.originY);

    // The splash at rest, no sooner than its paced rise allows.
    double shown = 0, restSeen = 0;
    for (auto start = Clock::now(); since(start) < 20; sleepMs(40)) {
        shot = desktop::grab(d, main.x, main.y, main.width, main.height);
        if (shot.pixels.empty()) continue;
        shown = splashShown(shot, m, splash);
        if (shown >= 0.97) {
            restSeen = since(chosen);
            break;
        }
    }
    if (restSeen == 0) return fail("the splash never came to rest at row 112");
    desktop::savePicture(outDir, ("splash-" + mode + ".png").c_str(), shot);
    std::printf("splash at rest %.2f s after the choice (%.1f%% of its pixels)\n", restSeen,
                shown * 100);
    if (restSeen < splashRiseFrames / fastestFrameRate)
        return fail("the splash rose faster than 61 frames per second");

    // The show, which the splash never draws: the blue wordmark and stars between black bars.
    desktop::ShowLook look;
    for (auto start = Clock::now(); since(start) < 30; sleepMs(100)) {
        shot = desktop::grab(d, main.x, main.y, main.width, main.height);
        if (shot.pixels.empty()) continue;
        look = desktop::lookAtShow(shot, m);
        if (look.logoPixels >= 500 && look.greyStarPixels >= 20) break;
    }
    desktop::savePicture(outDir, ("show-" + mode + ".png").c_str(), shot);
    std::printf("show: bar pixels not black %d, grey star pixels %d, logo pixels %d\n",
                look.barPixelsNotBlack, look.greyStarPixels, look.logoPixels);
    if (look.logoPixels < 500) return fail("the show never appeared");
    if (look.greyStarPixels < 20) return fail("no grey stars between the bars");
    if (look.barPixelsNotBlack != 0) return fail("border bars not black");
    // Long enough for the 300 show frames whose presents are timed.
    sleepMs(static_cast<int>(showSecondsForFrames * 1000));

    if (!desktop::takeFocus(d)) return fail("could not move the focus away from the intro");
    auto sent = Clock::now();
    if (endSignal != 0 ? kill(child, endSignal) != 0 : !sendKey(xdotool, "Escape"))
        return fail("could not send the key or the signal");
    if (!waitForExit(5, status)) return fail("the intro did not end within 5 s");
    std::printf("ended %.3f s after %s\n", since(sent),
                endSignal != 0 ? strsignal(endSignal) : "Escape");
    child = 0;
    XCloseDisplay(d);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return fail("exit code not 0");
    if (checkPresentation(mode == "term-show" ? "f2" : mode, errorsPath, logPath) != 0) return 1;
    if (argc == 8) {
        const std::string problem = desktop::checkRecording(recorder, argv[5], argv[6], argv[7]);
        if (!problem.empty()) return fail(problem.c_str());
    }
    std::printf("PASS\n");
    return 0;
}
