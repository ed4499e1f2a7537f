#include "platform/sdl/sdl_present.h"

#include "platform/sdl/counter_wait.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace platform::sdl {

namespace {

// Presents returning sooner than half a frame period after the previous one, this many times in a
// row, mean that the renderer does not wait for the vertical blank after all.
constexpr int32_t quickPresentLimit = 30;
// Frame times kept for the log: over 18 minutes at 60 frames a second.
constexpr size_t presentLogCapacity = 1 << 16;
constexpr int64_t millisecondsPerSecond = 1000;

const char* presentLogPath() {
    const char* path = std::getenv("INTRO_PRESENT_LOG");
    return path && *path ? path : nullptr;
}

int64_t now() {
    return static_cast<int64_t>(SDL_GetPerformanceCounter());
}

int32_t displayRefreshOf(SDL_Window* window) {
    SDL_DisplayMode mode;
    const int index = SDL_GetWindowDisplayIndex(window);
    if (SDL_GetDesktopDisplayMode(index < 0 ? 0 : index, &mode) != 0) return 0;
    return mode.refresh_rate > 0 ? mode.refresh_rate : 0;
}

void describeScreen(const Presenter& p, char* out, size_t size) {
    std::snprintf(out, size, "%s screen %dx%d", p.fullScreen ? "full" : "windowed", p.dest.w,
                  p.dest.h);
}

void reportVblank(const Presenter& p, const char* rendererName, int interval) {
    char screen[64];
    describeScreen(p, screen, sizeof(screen));
    char rate[64];
    if (p.displayRefresh > 0)
        std::snprintf(rate, sizeof(rate), "display %d Hz", p.displayRefresh);
    else
        std::snprintf(rate, sizeof(rate), "display refresh unknown");
    // The frame cycle leaves its cap out where the display runs at the program's own rate.
    const bool capped = p.fullScreen || p.displayRefresh != assumedRefreshRate;
    std::fprintf(stderr,
                 "intro: %s%s presents at the vertical blank (SDL renderer %s, swap interval %d), "
                 "%s, %s\n",
                 screen, p.modeNote, rendererName, interval, rate,
                 capped ? "under the frame-rate cap of a little over 61 frames a second"
                        : "paced by the display alone");
}

void reportCounter(const Presenter& p, const char* reason) {
    char screen[64];
    describeScreen(p, screen, sizeof(screen));
    std::fprintf(
        stderr, "intro: %s%s presents by the counter at %d Hz (%s): no vertical blank because %s\n",
        screen, p.modeNote, p.paceRate,
        p.displayRefresh > 0 ? "the display's refresh rate"
                             : "the display tells no refresh rate, 60 Hz taken",
        reason);
}

void startCounterPacing(Presenter& p) {
    p.vblank = false;
    p.paceRate = p.displayRefresh > 0 ? p.displayRefresh : assumedRefreshRate;
    p.period = p.frequency / p.paceRate;
}

// Waits until a frame period has passed since the previous present (the first present does not
// wait): a precise sleep to that moment, see counter_wait.h.
void paceByCounter(Presenter& p) {
    if (p.period <= 0) return;
    p.lastPresent = p.lastPresent != 0 ? waitForCounter(p.lastPresent + p.period) : now();
}

void recordPresent(Presenter& p, int64_t t) {
    if (p.presentTimes.capacity() != 0 && p.presentTimes.size() < p.presentTimes.capacity())
        p.presentTimes.push_back(t);
}

void writePresentLog(const Presenter& p) {
    const char* path = presentLogPath();
    if (!path || p.presentTimes.size() < 2) return;
    FILE* f = std::fopen(path, "a");
    if (!f) return;
    std::fprintf(f, "screen %s %dx%d path %s rate %d intervals_ms",
                 p.fullScreen ? "full" : "windowed", p.dest.w, p.dest.h,
                 p.vblank ? "vblank" : "counter", pacedRate(p));
    for (size_t i = 1; i < p.presentTimes.size(); ++i)
        std::fprintf(f, " %.4f",
                     static_cast<double>(p.presentTimes[i] - p.presentTimes[i - 1]) * 1e3 /
                         static_cast<double>(p.frequency));
    std::fprintf(f, "\n");
    std::fclose(f);
}

bool makeTexture(Presenter& p) {
    p.texture = SDL_CreateTexture(p.renderer, SDL_PIXELFORMAT_XBGR8888, SDL_TEXTUREACCESS_STREAMING,
                                  p.dest.w, p.dest.h);
    return p.texture != nullptr;
}

// The swap interval that really took on the renderer's context: SDL quietly imitates a swap
// interval that the driver refused by sleeping whole milliseconds, and says it has one anyway.
int realSwapInterval(SDL_Renderer* r, SDL_RendererInfo& info) {
    if (SDL_GetRendererInfo(r, &info) != 0) return 0;
    if (std::strncmp(info.name, "opengl", std::strlen("opengl")) != 0) return 0;
    return SDL_GL_GetSwapInterval();
}

void dropRenderer(Presenter& p) {
    if (p.texture) SDL_DestroyTexture(p.texture);
    if (p.renderer) SDL_DestroyRenderer(p.renderer);
    p.texture = nullptr;
    p.renderer = nullptr;
}

// Moves a windowed screen from the framebuffer to a renderer at the vertical blank, or settles it
// on the framebuffer with the counter when no such renderer can be had.
void settleWindowed(Presenter& p, const GlState& gl) {
    if (!gl.known || p.settled) return;
    p.settled = true;
    if (!gl.swapControl) {
        reportCounter(p, gl.reason);
        return;
    }
    p.renderer = SDL_CreateRenderer(p.window, -1, SDL_RENDERER_PRESENTVSYNC);
    SDL_RendererInfo info{};
    const int interval = p.renderer ? realSwapInterval(p.renderer, info) : 0;
    if (interval == 0 || !makeTexture(p)) {
        char reason[160];
        std::snprintf(reason, sizeof(reason), "SDL's renderer %s gives no swap interval",
                      p.renderer ? info.name : "could not be made");
        dropRenderer(p);
        reportCounter(p, reason);
        return;
    }
    p.path = PresentPath::renderer;
    p.vblank = true;
    p.period = p.displayRefresh > 0 ? p.frequency / p.displayRefresh : 0;
    p.presentTimes.clear(); // the log holds the frames of the final path only
    reportVblank(p, info.name, interval);
}

// After a present that should have waited for the vertical blank: one that keeps returning
// sooner than half a frame period after the previous one does not, and the counter takes over.
void noteBlankWait(Presenter& p, int64_t t, int64_t before) {
    const int64_t quick = p.period > 0 ? p.period / 2 : p.frequency / millisecondsPerSecond;
    p.quickPresents = before != 0 && t - before < quick ? p.quickPresents + 1 : 0;
    if (p.quickPresents < quickPresentLimit) return;
    SDL_RenderSetVSync(p.renderer, 0);
    startCounterPacing(p);
    reportCounter(p, "the renderer's presents do not wait for it");
}

uint32_t swapRedBlue(uint32_t v) {
    constexpr uint32_t greenMask = 0x0000FF00u, lowByte = 0xFFu;
    constexpr int redBlueShift = 16;
    return (v & greenMask) | ((v & lowByte) << redBlueShift) | ((v >> redBlueShift) & lowByte);
}

void swapRedBlueRow(const uint32_t* src, int32_t width, uint32_t* dst) {
    for (int32_t x = 0; x < width; ++x) dst[x] = swapRedBlue(src[x]);
}

#if defined(__x86_64__) || defined(__i386__)
// One byte shuffle per four pixels: as fast as a memcpy of the frame, where the plain loop's
// masks and shifts take twice as long. The top byte of each pixel comes out zero, as above.
__attribute__((target("ssse3"))) void swapRedBlueRowsShuffled(const uint32_t* from, int32_t width,
                                                              int32_t height, uint8_t* to,
                                                              int toPitch) {
    constexpr char zero = static_cast<char>(0x80); // a shuffle index with its top bit set
    const __m128i order =
        _mm_setr_epi8(2, 1, 0, zero, 6, 5, 4, zero, 10, 9, 8, zero, 14, 13, 12, zero);
    constexpr int32_t perVector = sizeof(__m128i) / sizeof(uint32_t);
    for (int32_t y = 0; y < height; ++y) {
        const uint32_t* src = from + static_cast<size_t>(y) * static_cast<size_t>(width);
        auto* dst = reinterpret_cast<uint32_t*>(to + static_cast<ptrdiff_t>(y) * toPitch);
        int32_t x = 0;
        for (; x + perVector <= width; x += perVector) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), _mm_shuffle_epi8(v, order));
        }
        swapRedBlueRow(src + x, width - x, dst + x);
    }
}
#endif

// The frame's 0x00BBGGRR pixels into a window whose pixels are 0xXXRRGGBB (X11's usual format):
// red and blue change places, by byte shuffles where the processor has them, else in a plain loop
// the compiler turns into vector code; SDL's general conversion takes several times as long.
void swapRedBlue(const uint32_t* from, int32_t width, int32_t height, uint8_t* to, int toPitch) {
#if defined(__x86_64__) || defined(__i386__)
    static const bool shuffles = __builtin_cpu_supports("ssse3");
    if (shuffles) {
        swapRedBlueRowsShuffled(from, width, height, to, toPitch);
        return;
    }
#endif
    for (int32_t y = 0; y < height; ++y)
        swapRedBlueRow(from + static_cast<size_t>(y) * static_cast<size_t>(width), width,
                       reinterpret_cast<uint32_t*>(to + static_cast<ptrdiff_t>(y) * toPitch));
}

// The rectangle of `window` x `height` where a scaled full screen shows its picture: as large as
// fits with its proportions kept, centred, black bars on the rest.
SDL_Rect scaledPlace(int32_t frameW, int32_t frameH, int surfaceW, int surfaceH) {
    const int64_t byWidth = static_cast<int64_t>(surfaceW) * frameH;
    const int64_t byHeight = static_cast<int64_t>(surfaceH) * frameW;
    int w = surfaceW, h = surfaceH;
    if (byWidth > byHeight)
        w = static_cast<int>(byHeight / frameH); // bars at the sides
    else
        h = static_cast<int>(byWidth / frameW); // bars at the top and bottom
    return SDL_Rect{(surfaceW - w) / 2, (surfaceH - h) / 2, w, h};
}

void fillBars(SDL_Surface* surface, const SDL_Rect& picture) {
    const SDL_Rect bars[] = {
        {0, 0, surface->w, picture.y},
        {0, picture.y + picture.h, surface->w, surface->h - picture.y - picture.h},
        {0, picture.y, picture.x, picture.h},
        {picture.x + picture.w, picture.y, surface->w - picture.x - picture.w, picture.h}};
    for (const SDL_Rect& r : bars)
        if (r.w > 0 && r.h > 0) SDL_FillRect(surface, &r, 0);
}

// A full screen whose window is larger than the frame: the frame converted into the window's
// format, then scaled up without smoothing.
void copyScaled(Presenter& p, SDL_Surface* surface, const uint32_t* pixels, int pitch) {
    const SDL_Rect& d = p.dest;
    if (p.staging && p.staging->format->format != surface->format->format) {
        SDL_FreeSurface(p.staging);
        p.staging = nullptr;
    }
    if (!p.staging)
        p.staging = SDL_CreateRGBSurfaceWithFormat(0, d.w, d.h, 32, surface->format->format);
    if (!p.staging) return;
    const Uint32 format = p.staging->format->format;
    if (format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888)
        swapRedBlue(pixels, d.w, d.h, static_cast<uint8_t*>(p.staging->pixels), p.staging->pitch);
    else
        SDL_ConvertPixels(d.w, d.h, SDL_PIXELFORMAT_XBGR8888, pixels, pitch, format,
                          p.staging->pixels, p.staging->pitch);
    SDL_Rect place = scaledPlace(d.w, d.h, surface->w, surface->h);
    fillBars(surface, place);
    SDL_SoftStretch(p.staging, nullptr, surface, &place);
    SDL_UpdateWindowSurface(p.window);
}

void copyToFramebuffer(Presenter& p, const uint32_t* pixels) {
    // The surface is made again by SDL when the window changed: ask for it every time.
    SDL_Surface* surface = SDL_GetWindowSurface(p.window);
    if (!surface) return;
    const SDL_Rect& d = p.dest;
    const int pitch = d.w * static_cast<int>(sizeof(uint32_t));
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
    if (p.fullScreen && (surface->w != d.w || surface->h != d.h)) {
        if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
        copyScaled(p, surface, pixels, pitch);
        return;
    }
    if (d.x < 0 || d.y < 0 || d.x + d.w > surface->w || d.y + d.h > surface->h) {
        if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
        return;
    }
    auto* target = static_cast<uint8_t*>(surface->pixels) + d.y * surface->pitch +
                   d.x * surface->format->BytesPerPixel;
    const Uint32 format = surface->format->format;
    if (format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888)
        swapRedBlue(pixels, d.w, d.h, target, surface->pitch);
    else
        SDL_ConvertPixels(d.w, d.h, SDL_PIXELFORMAT_XBGR8888, pixels, pitch, format, target,
                          surface->pitch);
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    SDL_UpdateWindowSurfaceRects(p.window, &p.dest, 1);
}

void renderFrame(Presenter& p, const uint32_t* pixels) {
    const int pitch = p.dest.w * static_cast<int>(sizeof(uint32_t));
    SDL_UpdateTexture(p.texture, nullptr, pixels, pitch);
    SDL_RenderClear(p.renderer);
    SDL_RenderCopy(p.renderer, p.texture, nullptr, p.fullScreen ? nullptr : &p.dest);
    SDL_RenderPresent(p.renderer);
}

void begin(Presenter& p, SDL_Window* window, SDL_Rect dest, bool full) {
    p = Presenter{};
    p.window = window;
    p.dest = dest;
    p.fullScreen = full;
    p.frequency = static_cast<int64_t>(SDL_GetPerformanceFrequency());
    p.displayRefresh = displayRefreshOf(window);
    if (presentLogPath()) p.presentTimes.reserve(presentLogCapacity);
}

} // namespace

bool openWindowed(Presenter& p, SDL_Window* window, SDL_Rect dest, const GlState& gl,
                  const char* placeNote) {
    begin(p, window, dest, false);
    std::snprintf(p.modeNote, sizeof(p.modeNote), "%s", placeNote);
    startCounterPacing(p); // until the path settles
    // Where a swap interval is known to be had the renderer comes first: a Wayland window has no
    // framebuffer of its own to copy into, and a window that never gets a frame is never shown.
    if (gl.known && gl.swapControl) {
        settleWindowed(p, gl);
        if (p.path == PresentPath::renderer) return true;
    }
    if (!SDL_GetWindowSurface(window)) {
        p = Presenter{};
        return false;
    }
    p.path = PresentPath::framebuffer;
    settleWindowed(p, gl);
    return true;
}

bool openFull(Presenter& p, SDL_Window* window, int32_t width, int32_t height, const char* modeNote,
              const GlState& gl) {
    begin(p, window, SDL_Rect{0, 0, width, height}, true);
    std::snprintf(p.modeNote, sizeof(p.modeNote), "%s", modeNote);
    p.settled = true;
    char reason[160];
    std::snprintf(reason, sizeof(reason), "%s", gl.reason);
    if (gl.swapControl) {
        p.renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC);
        SDL_RendererInfo info{};
        const int interval = p.renderer ? realSwapInterval(p.renderer, info) : 0;
        if (interval != 0 && makeTexture(p)) {
            SDL_RenderSetLogicalSize(p.renderer, width, height);
            p.path = PresentPath::renderer;
            p.vblank = true;
            p.period = p.displayRefresh > 0 ? p.frequency / p.displayRefresh : 0;
            reportVblank(p, info.name, interval);
            return true;
        }
        std::snprintf(reason, sizeof(reason), "SDL's renderer %s gives no swap interval",
                      p.renderer ? info.name : "could not be made");
        dropRenderer(p);
    }
    if (!SDL_GetWindowSurface(window)) {
        p = Presenter{};
        return false;
    }
    p.path = PresentPath::framebuffer;
    startCounterPacing(p);
    reportCounter(p, reason);
    return true;
}

bool openWithRenderer(Presenter& p, SDL_Window* window, SDL_Rect dest, bool fullScreen) {
    begin(p, window, dest, fullScreen);
    p.renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC);
    if (!p.renderer || !makeTexture(p)) {
        dropRenderer(p);
        p = Presenter{};
        return false;
    }
    if (fullScreen) SDL_RenderSetLogicalSize(p.renderer, dest.w, dest.h);
    p.path = PresentPath::renderer;
    p.settled = true;
    return true;
}

bool openUnpacedFramebuffer(Presenter& p, SDL_Window* window, SDL_Rect dest, bool fullScreen) {
    begin(p, window, dest, fullScreen);
    if (!SDL_GetWindowSurface(window)) return false;
    p.path = PresentPath::framebuffer;
    p.settled = true;
    return true;
}

void closePresenter(Presenter& p) {
    if (p.path == PresentPath::none) return;
    if (!p.settled) reportCounter(p, "the screen closed before the GL driver had been looked at");
    writePresentLog(p);
    if (p.path == PresentPath::renderer && !p.fullScreen) {
        // The window stays open; its screen area is cleared away.
        SDL_RenderClear(p.renderer);
        SDL_RenderPresent(p.renderer);
    } else if (p.path == PresentPath::framebuffer) {
        if (SDL_Surface* surface = SDL_GetWindowSurface(p.window)) {
            SDL_FillRect(surface, &p.dest, 0);
            SDL_UpdateWindowSurfaceRects(p.window, &p.dest, 1);
        }
    }
    dropRenderer(p);
    if (p.staging) SDL_FreeSurface(p.staging);
    p = Presenter{};
}

void presentFrame(Presenter& p, const uint32_t* pixels, int32_t width, int32_t height,
                  const GlState& gl) {
    if (p.path == PresentPath::none || width != p.dest.w || height != p.dest.h) return;
    if (!p.settled) settleWindowed(p, gl);
    // The moment a frame is released is the end of its pacing wait: the counter's, or the
    // renderer's present, which returns at the vertical blank.
    if (p.path == PresentPath::framebuffer) {
        paceByCounter(p);
        p.lastRelease = p.period > 0 ? p.lastPresent : now();
        copyToFramebuffer(p, pixels);
        recordPresent(p, p.lastRelease);
        return;
    }
    if (!p.vblank) paceByCounter(p);
    const int64_t paced = p.lastPresent;
    renderFrame(p, pixels);
    const int64_t t = now();
    if (p.vblank) {
        p.lastPresent = t;
        noteBlankWait(p, t, paced);
    }
    p.lastRelease = p.vblank || p.period <= 0 ? t : paced;
    recordPresent(p, p.lastRelease);
}

int32_t pacedRate(const Presenter& p) {
    if (p.path == PresentPath::none) return 0;
    return p.vblank ? p.displayRefresh : p.paceRate;
}

} // namespace platform::sdl
