#include "platform/sdl/sdl_platform.h"

#include "platform/sdl/counter_wait.h"
#include "platform/sdl/display_modes.h"
#include "platform/sdl/gl_probe.h"
#include "platform/sdl/global_keys.h"
#include "platform/sdl/sdl_present.h"

#include <SDL.h>
#ifdef INTRO_HAVE_X11
#include <X11/Xlib.h>
#endif

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

namespace platform {

namespace {

// The system's requests to end the program: a session's end or kill (SIGTERM), a terminal's
// Ctrl+C (SIGINT). SDL would turn them into a quit event, which the program drops with the
// windows' close requests; the backend keeps them apart.
constexpr int endSignals[] = {SIGTERM, SIGINT};
volatile std::sig_atomic_t endSignalled = 0;

void noteEndSignal(int) {
    endSignalled = 1;
}

struct SignalHandlers {
    struct sigaction previous[std::size(endSignals)] = {};
    bool installed = false;
};

void installEndSignals(SignalHandlers& h) {
    if (h.installed) return;
    struct sigaction action = {};
    action.sa_handler = &noteEndSignal;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(endSignals); ++i)
        sigaction(endSignals[i], &action, &h.previous[i]);
    h.installed = true;
}

void restoreEndSignals(SignalHandlers& h) {
    if (!h.installed) return;
    for (size_t i = 0; i < std::size(endSignals); ++i)
        sigaction(endSignals[i], &h.previous[i], nullptr);
    h.installed = false;
}

// Frames presented before the GL driver is looked at: half a second at 60 Hz.
constexpr int32_t probeDelayFrames = 30;

struct WindowSlot {
    SDL_Window* window = nullptr;
};

SDL_Scancode scancodeFor(int32_t virtualKey) {
    switch (virtualKey) {
    case keyEscape:
        return SDL_SCANCODE_ESCAPE;
    case keyF1:
        return SDL_SCANCODE_F1;
    case keyF2:
        return SDL_SCANCODE_F2;
    default:
        return SDL_SCANCODE_UNKNOWN;
    }
}

class SdlBackend final : public Backend {
  public:
    ~SdlBackend() override { stop(); }

    bool start() override {
        if (started) return true;
#ifdef INTRO_HAVE_X11
        // The GL driver is looked at from a thread of its own, over a display connection of its
        // own: Xlib must know of threads before its first call.
        XInitThreads();
#endif
        SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "0");
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        // Every window of the program is borderless, so it needs no decorations drawn for it on
        // Wayland; and with libdecor (0.1.1) SDL 2.26 crashes in its first event dispatch after
        // a window has been closed and another opened, as the launcher's gives way to the show's.
        SDL_SetHint(SDL_HINT_VIDEO_WAYLAND_ALLOW_LIBDECOR, "0");
        installEndSignals(signals);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER) != 0) {
            restoreEndSignals(signals);
            return false;
        }
        const char* driver = SDL_GetCurrentVideoDriver();
        // Without a real window system no key can ever be read.
        if (!driver || std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0 ||
            std::strcmp(driver, "evdev") == 0) {
            SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER);
            restoreEndSignals(signals);
            return false;
        }
        x11 = std::strcmp(driver, "x11") == 0;
        wayland = std::strcmp(driver, "wayland") == 0;
        // On X11 window framebuffers are plain memory copied to the window, never a graphics
        // context. A Wayland window has no framebuffer of its own: there SDL may make one of a
        // renderer, the way a screen presents when its renderer cannot wait for the compositor.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, x11 ? "0" : "1");
        if (x11) keys = openGlobalKeys();
        SDL_AddEventWatch(&SdlBackend::watchEvents, this);
        started = true;
        return true;
    }

    void stop() override {
        if (!started) return;
        closeScreen();
        for (auto& w : windows) destroyWindow(w);
        windows.clear();
        endGlProbe(probe);
        probe = nullptr;
        SDL_DelEventWatch(&SdlBackend::watchEvents, this);
        closeGlobalKeys(keys);
        keys = nullptr;
        if (icon) SDL_FreeSurface(icon);
        icon = nullptr;
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER);
        restoreEndSignals(signals);
        started = false;
    }

    int32_t displayCount() override {
        return std::max(0, SDL_GetNumVideoDisplays());
    }

    DisplayInfo display(int32_t index) override {
        DisplayInfo info;
        SDL_DisplayMode mode;
        if (SDL_GetDesktopDisplayMode(index, &mode) != 0) return info;
        info.width = mode.w;
        info.height = mode.h;
        info.refreshRate = mode.refresh_rate;
        int bytes = SDL_BYTESPERPIXEL(mode.format);
        info.bitsPerPixel = bytes == 4 ? 32 : static_cast<int32_t>(SDL_BITSPERPIXEL(mode.format));
        return info;
    }

    uintptr_t openWindow(int32_t x, int32_t y, int32_t w, int32_t h, const char* title,
                         uint32_t options) override {
        if (!started) return 0;
        Uint32 flags = SDL_WINDOW_HIDDEN;
        // Where a renderer at the vertical blank is known to be had, the window is made for it at
        // once (SDL would otherwise make the window again when the renderer comes).
        if (glState().known && glState().swapControl) flags |= SDL_WINDOW_OPENGL;
        if (options & windowBorderless) flags |= SDL_WINDOW_BORDERLESS;
        if (options & windowCentred) {
            SDL_Rect bounds{0, 0, 0, 0};
            if (SDL_GetDisplayBounds(0, &bounds) == 0) {
                x = bounds.x + (bounds.w - std::min(bounds.w, w)) / 2;
                y = bounds.y + (bounds.h - std::min(bounds.h, h)) / 2;
            }
        }
        SDL_Window* win = SDL_CreateWindow(title ? title : "", x, y, w, h, flags);
        if (!win) return 0;
        if (icon) SDL_SetWindowIcon(win, icon);
        SDL_ShowWindow(win);
        SDL_RaiseWindow(win);
        windows.push_back({win});
        return static_cast<uintptr_t>(SDL_GetWindowID(win));
    }

    void closeWindow(uintptr_t handle) override {
        auto it = std::find_if(windows.begin(), windows.end(), [&](const WindowSlot& s) {
            return SDL_GetWindowID(s.window) == handle;
        });
        if (it == windows.end()) return;
        if (screenWindow == it->window && !fullScreen) {
            screenWindow = nullptr; // its area goes with the window
            closeScreen();
        }
        destroyWindow(*it);
        windows.erase(it);
    }

    void keepWindowOnTop(uintptr_t handle, bool on) override {
        if (SDL_Window* w = find(handle)) SDL_SetWindowAlwaysOnTop(w, on ? SDL_TRUE : SDL_FALSE);
    }

    int32_t pollEvent() override {
        SDL_Event e;
        if (!SDL_PollEvent(&e)) return 0;
        return static_cast<int32_t>(e.type);
    }

    bool openWindowedScreen(uintptr_t handle, int32_t x, int32_t y, int32_t w, int32_t h) override {
        closeScreen();
        SDL_Window* win = find(handle);
        if (!win || w <= 0 || h <= 0) return false;
        // A Wayland client can neither place its window nor keep it on top: the compositor does.
        const char* place = wayland ? ", placed by the Wayland compositor (not centred, not kept "
                                      "on top)"
                                    : "";
        if (!sdl::openWindowed(presenter, win, SDL_Rect{x, y, w, h}, glState(), place))
            return false;
        screenWindow = win;
        fullScreen = false;
        return true;
    }

    bool openFullScreen(int32_t w, int32_t h, int32_t depth, const char* title) override {
        closeScreen();
        if (!started || w <= 0 || h <= 0 || (depth != 16 && depth != 32)) return false;
        // The full screen's way of presenting is decided before its window is made: the look at
        // the GL driver, if still running, is waited for.
        if (x11 && !probeStarted) {
            probeStarted = true;
            probe = startGlProbe();
        }
        const sdl::GlState gl = x11 ? glStateOf(waitForGlProbe(probe)) : glState();
        const Uint32 glFlag = gl.swapControl ? SDL_WINDOW_OPENGL : 0;
        char note[200] = {};
        // A Wayland client cannot switch the display's mode (SDL only imitates one by scaling).
        SDL_Window* win = nullptr;
        if (wayland)
            std::snprintf(note, sizeof(note), "a Wayland client cannot switch the display's mode");
        else
            win = openExclusiveMode(w, h, title, glFlag, note, sizeof(note));
        if (!win) win = openScaledWindow(w, h, title, glFlag, note, sizeof(note));
        if (!win) return false;
        if (icon) SDL_SetWindowIcon(win, icon);
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
        if (!sdl::openFull(presenter, win, w, h, note, gl)) {
            SDL_DestroyWindow(win);
            return false;
        }
        SDL_ShowCursor(SDL_DISABLE);
        SDL_RaiseWindow(win);
        fullWindow = win;
        screenWindow = win;
        fullScreen = true;
        return true;
    }

    void closeScreen() override {
        sdl::closePresenter(presenter);
        if (fullWindow) {
            SDL_DestroyWindow(fullWindow);
            SDL_ShowCursor(SDL_ENABLE);
            fullWindow = nullptr;
        }
        screenWindow = nullptr;
        fullScreen = false;
    }

    bool screenAvailable() override {
        if (!fullWindow) return screenWindow != nullptr;
        SDL_PumpEvents();
        return (SDL_GetWindowFlags(fullWindow) & SDL_WINDOW_MINIMIZED) == 0;
    }

    void present(const uint32_t* pixels, int32_t w, int32_t h) override {
        if (!screenWindow) return;
        sdl::presentFrame(presenter, pixels, w, h, glState());
        if (firstFrameShown) {
            void (*shown)() = firstFrameShown;
            firstFrameShown = nullptr;
            shown();
        }
        // The GL driver is looked at once the first frames are on the screen, off the start's
        // path: its loading would take a processor from whatever else the start still does.
        if (!probeStarted && x11 && ++framesBeforeProbe > probeDelayFrames) {
            probeStarted = true;
            probe = startGlProbe();
        }
    }

    int32_t presentationRefreshRate() override {
        return sdl::pacedRate(presenter);
    }

    bool endRequested() override {
        return endSignalled != 0;
    }

    int64_t counter() override {
        return static_cast<int64_t>(SDL_GetPerformanceCounter());
    }
    int64_t counterFrequency() override {
        return static_cast<int64_t>(SDL_GetPerformanceFrequency());
    }
    int64_t waitForCounter(int64_t deadline) override {
        return sdl::waitForCounter(deadline);
    }
    uint64_t tickCountMs() override {
        return SDL_GetTicks64();
    }
    void sleepMs(uint32_t ms) override {
        SDL_Delay(ms);
    }
    uint64_t randomSeed() override {
        uint64_t thread = static_cast<uint64_t>(SDL_ThreadID());
        return thread * 0x9E3779B97F4A7C15ull ^ SDL_GetTicks64() ^ SDL_GetPerformanceCounter();
    }

    int16_t asyncKeyState(int32_t key) override {
        if (keys) return globalKeyState(keys, key);
        // No global state: the focused window's keyboard state, plus presses seen since.
        SDL_Scancode sc = scancodeFor(key);
        if (sc == SDL_SCANCODE_UNKNOWN) return 0;
        SDL_PumpEvents();
        int16_t state = 0;
        if (latched[sc]) {
            latched[sc] = false;
            state |= 1;
        }
        const Uint8* now = SDL_GetKeyboardState(nullptr);
        if (now && now[sc]) state |= static_cast<int16_t>(0x8000);
        return state;
    }

    void showCursor(bool show) override {
        SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
    }

    void setWindowIcon(const uint32_t* pixels, int32_t w, int32_t h) override {
        if (icon) SDL_FreeSurface(icon);
        icon = nullptr;
        if (!pixels || w <= 0 || h <= 0) return;
        iconPixels.assign(pixels, pixels + static_cast<size_t>(w) * static_cast<size_t>(h));
        icon = SDL_CreateRGBSurfaceWithFormatFrom(iconPixels.data(), w, h, 32, w * 4,
                                                  SDL_PIXELFORMAT_ABGR8888);
    }

    void (*firstFrameShown)() = nullptr;

  private:
    static int watchEvents(void* self, SDL_Event* e) {
        auto* b = static_cast<SdlBackend*>(self);
        if (e->type == SDL_KEYDOWN && e->key.keysym.scancode < SDL_NUM_SCANCODES)
            b->latched[e->key.keysym.scancode] = true;
        return 0;
    }

    SDL_Window* find(uintptr_t handle) {
        for (auto& s : windows)
            if (SDL_GetWindowID(s.window) == handle) return s.window;
        return nullptr;
    }

    sdl::GlState glState() {
        // Without X11 there is nothing to look at beforehand: a renderer is simply tried.
        if (!x11) return {true, true, ""};
        return glStateOf(glProbeResult(probe));
    }

    static sdl::GlState glStateOf(const GlProbeResult& r) {
        return {r.done, r.swapControl, r.reason};
    }

    void destroyWindow(WindowSlot& s) {
        if (screenWindow == s.window && !fullScreen) screenWindow = nullptr;
        SDL_DestroyWindow(s.window);
        s = WindowSlot{};
    }

    // The exclusive mode of this size at the refresh rate that chooseFullScreenMode picks; null
    // where the display offers none or does not really switch (a virtual X server, a session
    // that refuses mode changes). `note` gets the choice and its reason, or why there is none.
    SDL_Window* openExclusiveMode(int32_t w, int32_t h, const char* title, Uint32 glFlag,
                                  char* note, size_t size) {
        std::vector<ModeCandidate> list;
        std::vector<SDL_DisplayMode> modes;
        const int count = SDL_GetNumDisplayModes(0);
        for (int i = 0; i < count; ++i) {
            SDL_DisplayMode m;
            if (SDL_GetDisplayMode(0, i, &m) != 0) continue;
            modes.push_back(m);
            list.push_back({m.w, m.h, m.refresh_rate, bitsOf(m.format)});
        }
        SDL_DisplayMode desktop{};
        SDL_GetDesktopDisplayMode(0, &desktop);
        const ModeChoice choice = chooseFullScreenMode(
            list.data(), list.size(), w, h, desktop.refresh_rate, bitsOf(desktop.format));
        if (choice.index < 0) {
            std::snprintf(note, size, "%s", modeReasonText(choice.reason));
            return nullptr;
        }
        const SDL_DisplayMode& mode = modes[static_cast<size_t>(choice.index)];
        SDL_Window* win =
            SDL_CreateWindow(title ? title : "", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w,
                             h, SDL_WINDOW_FULLSCREEN | glFlag);
        if (win && (SDL_SetWindowDisplayMode(win, &mode) != 0 || !showsExactMode(win, w, h))) {
            SDL_DestroyWindow(win);
            std::snprintf(note, size, "the display did not switch to its mode at %d Hz",
                          mode.refresh_rate);
            return nullptr;
        }
        if (win)
            std::snprintf(note, size, " in the display's mode at %d Hz (%s)", mode.refresh_rate,
                          modeReasonText(choice.reason));
        else
            std::snprintf(note, size, "no window could be made in the display's mode");
        return win;
    }

    // A borderless window over the whole display that shows the picture scaled up, its
    // proportions kept. `note` comes in with the reason there is no exclusive mode and leaves as
    // the whole phrase for the report line.
    static SDL_Window* openScaledWindow(int32_t w, int32_t h, const char* title, Uint32 glFlag,
                                        char* note, size_t size) {
        SDL_Rect bounds{0, 0, w, h};
        SDL_GetDisplayBounds(0, &bounds);
        SDL_Window* win =
            SDL_CreateWindow(title ? title : "", bounds.x, bounds.y, bounds.w, bounds.h,
                             SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_BORDERLESS | glFlag);
        // Without a window manager the full-screen request may go unanswered: the window then
        // covers the display by its own position and size.
        if (win) SDL_SetWindowAlwaysOnTop(win, SDL_TRUE);
        char why[120];
        std::snprintf(why, sizeof(why), "%s", note);
        std::snprintf(note, size, ", scaled into a window of %dx%d over the display (%.110s)",
                      bounds.w, bounds.h, why);
        return win;
    }

    static int32_t bitsOf(Uint32 format) {
        return SDL_BYTESPERPIXEL(format) == 4 ? 32 : static_cast<int32_t>(SDL_BITSPERPIXEL(format));
    }

    // True when the display really switched: the window and the display's mode are w x h.
    static bool showsExactMode(SDL_Window* win, int32_t w, int32_t h) {
        SDL_PumpEvents();
        int ww = 0, wh = 0;
        SDL_GetWindowSize(win, &ww, &wh);
        SDL_DisplayMode current;
        const int index = SDL_GetWindowDisplayIndex(win);
        return ww == w && wh == h && index >= 0 &&
               SDL_GetCurrentDisplayMode(index, &current) == 0 && current.w == w && current.h == h;
    }

    bool started = false;
    SignalHandlers signals;
    GlobalKeys* keys = nullptr;
    std::vector<WindowSlot> windows;
    SDL_Window* fullWindow = nullptr;
    SDL_Window* screenWindow = nullptr;
    sdl::Presenter presenter;
    bool fullScreen = false;
    bool x11 = false;
    bool wayland = false;
    GlProbe* probe = nullptr;
    bool probeStarted = false;
    int32_t framesBeforeProbe = 0;
    bool latched[SDL_NUM_SCANCODES] = {};
    SDL_Surface* icon = nullptr;
    std::vector<uint32_t> iconPixels;
};

} // namespace

std::unique_ptr<Backend> makeSdlBackend(void (*firstFrameShown)()) {
    auto backend = std::make_unique<SdlBackend>();
    backend->firstFrameShown = firstFrameShown;
    return backend;
}

} // namespace platform
