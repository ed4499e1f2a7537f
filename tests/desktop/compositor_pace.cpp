// The pace at which a window system lets a plain SDL program present: a small borderless window
// with SDL's renderer asked for the vertical blank, a streaming texture uploaded and drawn every
// frame, as the intro does it.
//   compositor_pace OUT
// Presents until SIGTERM (or two minutes), then writes the moment each present returned, in
// nanoseconds of CLOCK_MONOTONIC, one a line, to OUT. The Wayland tests run it beside the intro:
// the compositor answers both in the same repaints, so the intro's frames must follow the same
// pace.
#include <SDL.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

constexpr int frameWidth = 160, frameHeight = 120;
constexpr uint32_t frameColour = 0x00404040; // one colour throughout: the picture never changes
constexpr size_t maxFrames = 120 * 240;      // two minutes at up to 240 Hz
constexpr int64_t nanosecondsPerSecond = 1000000000;

volatile std::sig_atomic_t ended = 0;
void noteEnd(int) {
    ended = 1;
}

int fail(const char* what) {
    std::fprintf(stderr, "compositor_pace: %s (%s)\n", what, SDL_GetError());
    return 1;
}

int64_t monotonicNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * nanosecondsPerSecond + t.tv_nsec;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) return fail("usage: compositor_pace OUT");
    struct sigaction action = {};
    action.sa_handler = &noteEnd;
    sigaction(SIGTERM, &action, nullptr);
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEO_WAYLAND_ALLOW_LIBDECOR, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return fail("no video");
    SDL_Window* window =
        SDL_CreateWindow("", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, frameWidth,
                         frameHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_BORDERLESS);
    SDL_Renderer* renderer =
        window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC) : nullptr;
    SDL_Texture* texture =
        renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_XBGR8888,
                                     SDL_TEXTUREACCESS_STREAMING, frameWidth, frameHeight)
                 : nullptr;
    if (!texture) return fail("no window, renderer or texture");
    std::vector<uint32_t> pixels(static_cast<size_t>(frameWidth) * frameHeight, frameColour);
    std::vector<int64_t> times;
    times.reserve(maxFrames);
    while (!ended && times.size() < maxFrames) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
        }
        SDL_UpdateTexture(texture, nullptr, pixels.data(), frameWidth * 4);
        SDL_RenderClear(renderer);
        SDL_RenderCopy(renderer, texture, nullptr, nullptr);
        SDL_RenderPresent(renderer);
        times.push_back(monotonicNs());
    }
    FILE* out = std::fopen(argv[1], "w");
    if (!out) return fail("cannot write OUT");
    for (int64_t t : times) std::fprintf(out, "%lld\n", static_cast<long long>(t));
    std::fclose(out);
    SDL_Quit();
    return 0;
}
