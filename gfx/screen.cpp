// Displays, windows, screens and the paced frame cycle.
#include "gfx/internal.h"

#include "platform/platform.h"

#include <algorithm>
#include <cstring>

namespace gfx {

State& state() {
    static State s;
    return s;
}

} // namespace gfx

using gfx::state;

namespace {

// How long a flip waits for a lost full screen to come back before it returns unpaced.
constexpr int lostScreenWaitMs = 32;

platform::Backend* be() {
    return platform::backend();
}

gfx::WindowEntry* findWindow(int32_t number) {
    for (auto& w : state().windows.open)
        if (w.number == number) return &w;
    return nullptr;
}

void openBackBuffer(int32_t width, int32_t height, bool full, int32_t refresh) {
    auto& sc = state().screen;
    sc.open = true;
    sc.full = full;
    sc.refreshRate = refresh;
    sc.back.width = width;
    sc.back.height = height;
    sc.back.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
}

} // namespace

int32_t examineDisplays() {
    auto& ws = state().windows;
    ws.displayDepths.clear();
    ws.displays = be() ? be()->displayCount() : 0;
    for (int32_t i = 0; i < ws.displays; ++i)
        ws.displayDepths.push_back(be()->display(i).bitsPerPixel);
    return ws.displays;
}

int32_t displayDepth(int32_t index) {
    const auto& depths = state().windows.displayDepths;
    if (index < 0 || index >= static_cast<int32_t>(depths.size())) return 0;
    return depths[static_cast<size_t>(index)];
}

int32_t openWindow(int32_t number, int32_t x, int32_t y, int32_t width, int32_t height,
                   const char* title, uint32_t options) {
    if (!be() || width <= 0 || height <= 0) return 0;
    if (number == -1) {
        number = 0;
        while (findWindow(number)) ++number;
    } else if (number < 0) {
        return 0;
    } else if (findWindow(number)) {
        closeWindow(number);
    }
    uintptr_t handle = be()->openWindow(x, y, width, height, title, options);
    if (handle == 0) return 0;
    state().windows.open.push_back({number, handle});
    return number;
}

WindowHandle windowHandle(int32_t number) {
    auto* w = findWindow(number);
    return w ? w->handle : 0;
}

void keepWindowOnTop(int32_t number, int32_t on) {
    if (auto* w = findWindow(number)) be()->keepWindowOnTop(w->handle, on != 0);
}

void closeWindow(int32_t number) {
    auto& ws = state().windows.open;
    auto it = std::find_if(ws.begin(), ws.end(), [&](const auto& w) { return w.number == number; });
    if (it == ws.end()) return;
    be()->closeWindow(it->handle);
    ws.erase(it);
}

int32_t pollWindowEvent() {
    return be() ? be()->pollEvent() : 0;
}

int32_t openFullScreen(int32_t width, int32_t height, int32_t depth, const char* title) {
    if (!be() || width <= 0 || height <= 0) return 0;
    closeScreen();
    if (!be()->openFullScreen(width, height, depth, title)) return 0;
    openBackBuffer(width, height, true, 0);
    return 1;
}

int32_t openWindowedScreen(WindowHandle window, int32_t x, int32_t y, int32_t width,
                           int32_t height) {
    if (!be() || width <= 0 || height <= 0) return 0;
    closeScreen();
    if (!be()->openWindowedScreen(window, x, y, width, height)) return 0;
    // Only a presentation that really waits for the vertical blank may stand in for pacing.
    openBackBuffer(width, height, false, be()->presentationRefreshRate());
    return 1;
}

int32_t setFrameRate(int32_t rate) {
    int64_t f = be() ? be()->counterFrequency() : 0;
    if (f <= 0) return 0;
    auto& pacing = state().pacing;
    pacing.frameRate = rate;
    pacing.intervalTicks = rate + 1 > 0 ? f / (static_cast<int64_t>(rate) + 1) : 0;
    pacing.lastFlip = 0;
    return 1;
}

void clearScreenRows(Colour colour, int32_t top, int32_t bottom) {
    auto& sc = state().screen;
    if (!sc.open) return;
    top = std::max(top, 0);
    bottom = std::min(bottom, sc.back.height);
    if (top >= bottom) return;
    const uint32_t value = static_cast<uint32_t>(colour) & 0xFFFFFFu;
    uint32_t* first = sc.back.pixels.data() + static_cast<size_t>(top) * sc.back.width;
    uint32_t* end = sc.back.pixels.data() + static_cast<size_t>(bottom) * sc.back.width;
    if (value == 0) // the usual black: the library's widest stores
        std::memset(first, 0, static_cast<size_t>(end - first) * sizeof(uint32_t));
    else
        std::fill(first, end, value);
}

void clearScreen(Colour colour) {
    clearScreenRows(colour, 0, state().screen.back.height);
}

int32_t flipBuffers() {
    auto& st = state();
    endDrawing();
    if (!st.screen.open || !be()) return 0;
    auto* b = be();
    // A full screen takes every pending message here; a windowed one leaves them to the program.
    auto dispatchMessages = [&] {
        if (st.screen.full)
            while (b->pollEvent() != 0) {
            }
    };
    dispatchMessages();
    if (!b->screenAvailable()) {
        // A lost full screen: wait a little for it to come back, else return unpaced.
        for (int i = 0; i < lostScreenWaitMs && !b->screenAvailable(); ++i) {
            b->sleepMs(1);
            dispatchMessages();
        }
        if (!b->screenAvailable()) return 1;
    }
    b->present(st.screen.back.pixels.data(), st.screen.back.width, st.screen.back.height);
    if (!st.screen.full) st.screen.refreshRate = b->presentationRefreshRate();
    auto& pacing = st.pacing;
    if (pacing.frameRate > 0 && pacing.frameRate != st.screen.refreshRate) {
        // Until more than the cap's ticks have passed since the previous flip.
        if (b->counterFrequency() > 0)
            pacing.lastFlip = b->waitForCounter(pacing.lastFlip + pacing.intervalTicks + 1);
    }
    return 1;
}

void closeScreen() {
    auto& st = state();
    if (!st.screen.open) return;
    if (st.context.open) endDrawing();
    gfx::forgetSprites();
    if (be()) be()->closeScreen();
    st.screen = gfx::Screen{};
}

void releaseGraphics() {
    auto& st = state();
    closeScreen();
    while (!st.windows.open.empty()) closeWindow(st.windows.open.back().number);
    st = gfx::State{};
}

const uint32_t* backBuffer() {
    auto& sc = state().screen;
    return sc.open ? sc.back.pixels.data() : nullptr;
}
int32_t screenWidth() {
    return state().screen.open ? state().screen.back.width : 0;
}
int32_t screenHeight() {
    return state().screen.open ? state().screen.back.height : 0;
}
int64_t pacingTicks() {
    return state().pacing.intervalTicks;
}
