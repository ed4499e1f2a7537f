// From process start to the first launcher frame on the screen: starts the intro several times on
// the X server named by DISPLAY (or, without one, on a virtual server of its own) with SDL's
// default drivers (SDL_AUDIODRIVER and SDL_VIDEODRIVER are removed from the environment), watches
// for its 340 x 120 window to show the title line, and prints the times against baselines
// measured in the same run, in turns with the intro's starts: a bare SDL program that puts a white
// 340 x 120 window on the screen the same way, and a small X client (xdotool) started until it has
// answered and ended.
//
// With --wayland first, the programs run on SDL's Wayland driver instead, in a compositor whose
// output is a window on the X server named by DISPLAY (weston's X11 back end): the window that
// appears on that output is looked for in its pixels, as the area that differs from the desktop
// before the start (the compositor places windows where it likes). No X client baseline there.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int runs = 9;

int ignoreXErrors(Display*, XErrorEvent*) {
    return 0;
}

// A viewable 340 x 120 top-level window whose title line is lit.
bool launcherShown(Display* d) {
    Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
    unsigned int n = 0;
    bool shown = false;
    if (!XQueryTree(d, root, &root, &parent, &children, &n)) return false;
    for (unsigned int i = 0; i < n && !shown; ++i) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable ||
            a.width != 340 || a.height != 120)
            continue;
        XImage* img = XGetImage(d, children[i], 0, 27, 340, 20, AllPlanes, ZPixmap);
        if (!img) continue;
        int lit = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 340; ++x)
                if (XGetPixel(img, x, y) & 0xFFFFFF) ++lit;
        XDestroyImage(img);
        shown = lit >= 300;
    }
    if (children) XFree(children);
    return shown;
}

// The compositor's output on the X server: its largest viewable top-level window.
struct Output {
    Window window = 0;
    int width = 0, height = 0;
    std::vector<uint32_t> desktop; // the output's pixels before a start
};

bool grabOutput(Display* d, const Output& o, std::vector<uint32_t>& pixels) {
    XImage* img = XGetImage(d, o.window, 0, 0, static_cast<unsigned>(o.width),
                            static_cast<unsigned>(o.height), AllPlanes, ZPixmap);
    if (!img) return false;
    pixels.resize(static_cast<size_t>(o.width) * static_cast<size_t>(o.height));
    for (int y = 0; y < o.height; ++y)
        for (int x = 0; x < o.width; ++x)
            pixels[static_cast<size_t>(y) * o.width + x] =
                static_cast<uint32_t>(XGetPixel(img, x, y)) & 0xFFFFFF;
    XDestroyImage(img);
    return true;
}

bool findOutput(Display* d, Output& o) {
    Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d, root, &root, &parent, &children, &n)) return false;
    for (unsigned int i = 0; i < n; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable &&
            a.width * a.height > o.width * o.height)
            o = Output{children[i], a.width, a.height, {}};
    }
    if (children) XFree(children);
    return o.window != 0 && grabOutput(d, o, o.desktop);
}

// A 340 x 120 area of the output, below the panel along its top (whose clock changes), differs
// from the desktop and shows a lit title line.
bool launcherOnOutput(Display* d, const Output& o) {
    constexpr int panelRows = 40;
    std::vector<uint32_t> now;
    if (!grabOutput(d, o, now)) return false;
    int x0 = o.width, y0 = o.height, x1 = -1, y1 = -1;
    for (int y = panelRows; y < o.height; ++y)
        for (int x = 0; x < o.width; ++x) {
            const size_t i = static_cast<size_t>(y) * o.width + x;
            if (now[i] == o.desktop[i]) continue;
            x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
        }
    if (x1 - x0 + 1 != 340 || y1 - y0 + 1 != 120) return false;
    int lit = 0;
    for (int y = y0 + 27; y < y0 + 47; ++y)
        for (int x = x0; x <= x1; ++x)
            if (now[static_cast<size_t>(y) * o.width + x] != 0) ++lit;
    return lit >= 300;
}

const Output* waylandOutput = nullptr; // set in --wayland runs

// Starts `program` and waits until a 340 x 120 window of it shows lit rows, then ends it. Seconds
// taken, or a negative value when it never showed.
double timeToWindow(Display* d, const std::string& program) {
    pid_t pid = 0;
    char* args[] = {const_cast<char*>(program.c_str()), nullptr};
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    const auto t0 = Clock::now();
    const int spawned = posix_spawn(&pid, program.c_str(), &quiet, nullptr, args, environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0) return -1;
    bool shown = false;
    while (!shown && Clock::now() - t0 < std::chrono::seconds(20)) {
        shown = waylandOutput ? launcherOnOutput(d, *waylandOutput) : launcherShown(d);
        if (!shown) std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    const double took = std::chrono::duration<double>(Clock::now() - t0).count();
    int status = 0;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    // The window must be gone before the next start is watched for.
    std::this_thread::sleep_for(std::chrono::milliseconds(waylandOutput ? 500 : 200));
    return shown ? took : -1;
}

// Starts the small X client and waits for it to end; seconds taken, negative on failure.
double timeXClient(const std::string& xdotool) {
    pid_t pid = 0;
    char* args[] = {const_cast<char*>(xdotool.c_str()), const_cast<char*>("getdisplaygeometry"),
                    nullptr};
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    const auto t0 = Clock::now();
    const int spawned = posix_spawn(&pid, xdotool.c_str(), &quiet, nullptr, args, environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double fastest(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}

} // namespace

int main(int argc, char** argv) {
    const bool wayland = argc > 1 && std::string(argv[1]) == "--wayland";
    if (wayland) --argc, ++argv;
    const std::string intro = argc > 1 ? argv[1] : INTRO_PATH;
    const std::string xdotool = argc > 2 ? argv[2] : XDOTOOL_PATH;
    const std::string bareWindow = argc > 3 ? argv[3] : BARE_WINDOW_PATH;
    if (wayland && (!std::getenv("DISPLAY") || !std::getenv("WAYLAND_DISPLAY"))) {
        std::fprintf(stderr, "bench_startup: --wayland needs WAYLAND_DISPLAY, and DISPLAY naming "
                             "the X server that shows the compositor's output\n");
        return 1;
    }
    if (!std::getenv("DISPLAY")) {
        // No display: run again under a virtual X server of our own.
        std::string again = std::string(XVFB_RUN_PATH) + " -a -s '-screen 0 1280x1024x24' '" +
                            argv[0] + "' '" + intro + "' '" + xdotool + "' '" + bareWindow + "'";
        const int status = std::system(again.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    }
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "bench_startup: cannot open the display\n");
        return 1;
    }
    XSetErrorHandler(ignoreXErrors);
    // SDL's default drivers: nothing chosen through the environment.
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_VIDEODRIVER");
    Output output;
    if (wayland) {
        if (!findOutput(d, output)) {
            std::fprintf(stderr, "bench_startup: no compositor's output on the X server\n");
            return 1;
        }
        waylandOutput = &output;
        // The programs see the compositor only.
        setenv("SDL_VIDEODRIVER", "wayland", 1);
        unsetenv("DISPLAY");
    }
    std::vector<double> starts, bares, clients;
    for (int run = 0; run < runs; ++run) {
        const double client = wayland ? 0 : timeXClient(xdotool);
        const double bare = timeToWindow(d, bareWindow);
        const double start = timeToWindow(d, intro);
        if (client < 0 || bare < 0 || start < 0) {
            std::fprintf(stderr, "bench_startup: %s\n",
                         client < 0 ? "the X client could not be started"
                         : bare < 0 ? "the bare SDL window never showed"
                                    : "the launcher never showed");
            return 1;
        }
        clients.push_back(client);
        bares.push_back(bare);
        starts.push_back(start);
    }
    XCloseDisplay(d);
    const double start = median(starts), bare = median(bares), client = median(clients);
    std::printf("start to the first launcher frame, %s: median %.1f ms, fastest %.1f ms (goal < "
                "100 ms)\n",
                wayland ? "SDL's Wayland driver" : "SDL's default drivers", start * 1e3,
                fastest(starts) * 1e3);
    std::printf("baseline, a bare SDL window: median %.1f ms, fastest %.1f ms\n", bare * 1e3,
                fastest(bares) * 1e3);
    if (wayland) {
        std::printf("ratio of the medians to the bare SDL window: %.2f\n", start / bare);
        return 0;
    }
    std::printf("baseline, a small X client started and ended: median %.1f ms\n", client * 1e3);
    std::printf("ratio of the medians to the bare SDL window: %.2f, to the X client: %.2f\n",
                start / bare, start / client);
    return 0;
}
