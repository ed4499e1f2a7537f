#include "platform/web/web_platform.h"

#include <emscripten.h>

#include <cmath>

namespace platform {

namespace {

// The counter counts microseconds of the page"s high-resolution clock.
constexpr int64_t counterHz = 1000000;
constexpr int64_t ticksPerMs = counterHz / 1000;
// The program"s own frame rate: presents are kept at least one such interval apart (less a
// millisecond for the jitter of the browser"s frame times) on displays that refresh faster.
constexpr int32_t programFrameRate = 60;
constexpr int32_t paceFrameRate = programFrameRate + 1;
constexpr double frameGapSlackMs = 1.0;
// Frame-step mode: every presented frame takes this much of the counter, every read one tick.
constexpr int64_t stepFrameTicks = counterHz / programFrameRate;
// A canvas pixel: the frame"s 0x00BBGGRR with the alpha byte set.
constexpr uint32_t opaqueAlpha = 0xFF000000u;
constexpr int32_t bitsPerPixel = 32;

// The JavaScript inside the definitions below keeps its own layout.
// clang-format off
// The page"s hooks live in Module.webHooks (see web/intro.js); the screen"s state in
// Module.webScreen, made here.
EM_JS(int, web_start, (), {
    const hooks = Module.webHooks || {};
    const keyCodes = {Escape : 0x1B, F1 : 0x70, F2 : 0x71};
    const s = {down : {}, latched : {}, full : false, lastFrame : 0, canvas : Module.canvas};
    s.onKey = function(e) {
        const vk = keyCodes[e.key];
        if (!vk) return;
        e.preventDefault();
        if (e.type === "keydown") {
            s.down[vk] = true;
            s.latched[vk] = true;
        } else {
            s.down[vk] = false;
        }
    };
    // A browser leaves its full screen on Escape itself, and may keep that key from the page:
    // leaving the show"s full screen counts as Escape.
    s.onFullScreenChange = function() {
        if (!document.fullscreenElement && s.full) s.latched[0x1B] = true;
    };
    window.addEventListener("keydown", s.onKey);
    window.addEventListener("keyup", s.onKey);
    document.addEventListener("fullscreenchange", s.onFullScreenChange);
    Module.webScreen = s;
    return s.canvas ? 1 : 0;
});

EM_JS(void, web_stop, (), {
    const s = Module.webScreen;
    if (!s) return;
    window.removeEventListener("keydown", s.onKey);
    window.removeEventListener("keyup", s.onKey);
    document.removeEventListener("fullscreenchange", s.onFullScreenChange);
    if (navigator.keyboard && navigator.keyboard.unlock) navigator.keyboard.unlock();
    if (document.fullscreenElement) document.exitFullscreen().catch(function() {});
    Module.webScreen = null;
    if (Module.webHooks && Module.webHooks.onEnd) Module.webHooks.onEnd();
});

EM_JS(int, web_display_width, (), { return screen.width | 0; });
EM_JS(int, web_display_height, (), { return screen.height | 0; });

EM_JS(void, web_open_canvas, (int w, int h, int full), {
    const s = Module.webScreen;
    const c = s.canvas;
    c.width = w;
    c.height = h;
    s.ctx = c.getContext("2d", {alpha : false});
    s.image = new ImageData(w, h);
    s.full = !!full;
    if (full) {
        // The page asks for the browser"s full screen; the canvas is scaled up without
        // smoothing, its proportions kept (the style sheet of the page does that for the class).
        const target = c.parentElement || c;
        s.fullRequested = true;
        target.classList.add("full-screen");
        if (target.requestFullscreen) {
            target.requestFullscreen().then(
                function() {
                    s.fullGranted = true;
                    if (navigator.keyboard && navigator.keyboard.lock)
                        navigator.keyboard.lock([ "Escape" ]).catch(function() {});
                },
                function(e) { s.fullError = String(e); });
        }
    }
    if (Module.webHooks && Module.webHooks.onScreen) Module.webHooks.onScreen(w, h, !!full);
});

EM_JS(void, web_put_frame, (const uint32_t* pixels, int w, int h), {
    const s = Module.webScreen;
    if (!s || !s.image || s.image.width !== w || s.image.height !== h) return;
    s.image.data.set(HEAPU8.subarray(pixels, pixels + w * h * 4));
    s.ctx.putImageData(s.image, 0, 0);
});

// Waits for the display"s next animation frame at least `minGapMs` after the one before, or, in
// frame-step mode, until the test lets the next frame run.
EM_ASYNC_JS(void, web_wait_frame, (double minGapMs, int stepping), {
    const s = Module.webScreen;
    if (!s) return;
    if (stepping) {
        await Module.webHooks.stepGate();
        return;
    }
    for (;;) {
        const t = await new Promise(function(resolve) { requestAnimationFrame(resolve); });
        if (!s.lastFrame || t - s.lastFrame >= minGapMs) {
            s.lastFrame = t;
            return;
        }
    }
});

EM_ASYNC_JS(void, web_sleep, (int ms), {
    await new Promise(function(resolve) { setTimeout(resolve, ms); });
});

EM_JS(double, web_now_ms, (), { return performance.now(); });

EM_JS(int, web_step_mode, (), { return Module.webHooks && Module.webHooks.step ? 1 : 0; });

EM_JS(double, web_seed, (), {
    const hooks = Module.webHooks || {};
    if (typeof hooks.seed === "number") return hooks.seed;
    return Math.floor(Math.random() * 9007199254740991);
});

EM_JS(int, web_key, (int vk), {
    const s = Module.webScreen;
    if (!s) return 0;
    const state = (s.down[vk] ? 0x8000 : 0) | (s.latched[vk] ? 1 : 0);
    s.latched[vk] = false;
    return state;
});

EM_JS(void, web_cursor, (int show), {
    const s = Module.webScreen;
    if (s && s.canvas) s.canvas.style.cursor = show ? "" : "none";
});
// clang-format on

} // namespace

bool WebBackend::frameStepMode() {
    return web_step_mode() != 0;
}

bool WebBackend::start() {
    stepping = frameStepMode();
    presented = 0;
    counterReads = 0;
    return web_start() != 0;
}

void WebBackend::stop() {
    closeScreen();
    web_stop();
}

DisplayInfo WebBackend::display(int32_t index) {
    if (index != 0) return {};
    return {web_display_width(), web_display_height(), programFrameRate, bitsPerPixel};
}

uintptr_t WebBackend::openWindow(int32_t, int32_t, int32_t w, int32_t h, const char*, uint32_t) {
    if (w <= 0 || h <= 0) return 0;
    return nextWindow++;
}

bool WebBackend::openCanvas(int32_t w, int32_t h, bool fullScreen) {
    if (w <= 0 || h <= 0) return false;
    width = w;
    height = h;
    rgba.assign(static_cast<size_t>(w) * static_cast<size_t>(h), opaqueAlpha);
    web_open_canvas(w, h, fullScreen ? 1 : 0);
    return true;
}

bool WebBackend::openWindowedScreen(uintptr_t window, int32_t, int32_t, int32_t w, int32_t h) {
    return window != 0 && openCanvas(w, h, false);
}

bool WebBackend::openFullScreen(int32_t w, int32_t h, int32_t, const char*) {
    return openCanvas(w, h, true);
}

void WebBackend::closeScreen() {
    width = 0;
    height = 0;
}

void WebBackend::present(const uint32_t* pixels, int32_t w, int32_t h) {
    if (w == width && h == height && !rgba.empty()) {
        for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = pixels[i] | opaqueAlpha;
        web_put_frame(rgba.data(), w, h);
    }
    if (onPresent) onPresent(presented, w, h);
    ++presented;
    web_wait_frame(1000.0 / paceFrameRate - frameGapSlackMs, stepping ? 1 : 0);
}

int32_t WebBackend::presentationRefreshRate() {
    return programFrameRate;
}

int64_t WebBackend::counter() {
    if (stepping) return presented * stepFrameTicks + ++counterReads;
    return static_cast<int64_t>(std::llround(web_now_ms() * ticksPerMs));
}

int64_t WebBackend::counterFrequency() {
    return counterHz;
}

uint64_t WebBackend::tickCountMs() {
    return static_cast<uint64_t>(counter() / ticksPerMs);
}

void WebBackend::sleepMs(uint32_t milliseconds) {
    if (stepping) counterReads += static_cast<int64_t>(milliseconds) * ticksPerMs;
    web_sleep(static_cast<int>(milliseconds));
}

uint64_t WebBackend::randomSeed() {
    return static_cast<uint64_t>(web_seed());
}

int16_t WebBackend::asyncKeyState(int32_t virtualKey) {
    return static_cast<int16_t>(web_key(virtualKey));
}

void WebBackend::showCursor(bool show) {
    web_cursor(show ? 1 : 0);
}

} // namespace platform
