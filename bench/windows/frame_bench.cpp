// frame_bench [FRAMES] [--direct3d9]   (in either order)
// Times frames of the show in a 640 x 480 window: the drawing of a frame and its presentation,
// without any pacing (on Windows the frame goes to a presenter opened with no refresh rate, so it
// waits for nothing the device itself does not wait for). On Windows the presenter takes the path
// the program takes for a window, or Direct3D 9 with --direct3d9. Prints one line:
//   frames N draw D ms present P ms frame F ms path NAME
// Built for Linux over SDL2 and for Windows over the native backend.
#include "gfx/gfx.h"
#include "gfx/inspect.h"
#include "platform/platform.h"
#include "shell/shell.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#if defined(_WIN32)
#include "platform/win32/win32_platform.h"
#include "platform/win32/win32_present.h"
#else
#include "platform/sdl/sdl_platform.h"
#endif

namespace {

constexpr int32_t width = 640, height = 480;
constexpr int warmUpFrames = 30;
constexpr int defaultFrames = 300;

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

} // namespace

int main(int argc, char** argv) {
    int frames = defaultFrames;
    bool direct3d9 = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--direct3d9") {
            direct3d9 = true;
            continue;
        }
        if (a.rfind("--", 0) == 0) {
            std::fprintf(stderr,
                         "frame_bench: unknown option %s (usage: frame_bench [FRAMES] "
                         "[--direct3d9])\n",
                         a.c_str());
            return 2;
        }
        char* end = nullptr;
        const long n = std::strtol(a.c_str(), &end, 10);
        frames = a.empty() || *end != 0 || n <= 0 || n > 1000000 ? 0 : static_cast<int>(n);
    }
    if (frames <= 0) {
        std::fprintf(stderr, "frame_bench: the number of frames must be a positive integer\n");
        return 2;
    }
#if defined(_WIN32)
    auto backend = platform::makeWin32Backend();
#else
    auto backend = platform::makeSdlBackend();
#endif
    platform::setBackend(backend.get());
    if (!backend->start()) {
        std::fprintf(stderr, "frame_bench: no display\n");
        return 1;
    }
    initSprites();
    if (!openWindowedMode(width, height)) {
        std::fprintf(stderr, "frame_bench: cannot open the screen\n");
        return 1;
    }
    setUpShow();
#if defined(_WIN32)
    // The backend's own presenter goes (the program's screen and sprites stay); frames go to one
    // that paces nothing.
    HWND window = reinterpret_cast<HWND>(windowHandle(0));
    backend->closeScreen();
    platform::win32::Direct3D d3d;
    platform::win32::Presenter presenter;
    const auto choice = direct3d9 ? platform::win32::PresentChoice::direct3d9
                                  : platform::win32::PresentChoice::automatic;
    if (!platform::win32::openPresenter(presenter, d3d, window, 0, 0, width, height, false, 0, 0,
                                        choice)) {
        std::fprintf(stderr, "frame_bench: cannot present\n");
        return 1;
    }
    auto present = [&] { platform::win32::presentFrame(presenter, backBuffer(), width, height); };
    const char* path = platform::win32::presentPathName(presenter);
#else
    (void)direct3d9; // SDL2 presents one way only
    auto present = [&] { backend->present(backBuffer(), width, height); };
    const char* path = "SDL2";
#endif
    for (int i = 0; i < warmUpFrames; ++i) {
        drawShowFrame();
        present();
    }
    Clock::duration draw{}, shown{};
    for (int i = 0; i < frames; ++i) {
        auto t0 = Clock::now();
        drawShowFrame();
        auto t1 = Clock::now();
        present();
        auto t2 = Clock::now();
        draw += t1 - t0;
        shown += t2 - t1;
        pollWindowEvent();
    }
    std::printf("frames %d draw %.3f ms present %.3f ms frame %.3f ms path %s\n", frames,
                ms(draw) / frames, ms(shown) / frames, ms(draw + shown) / frames, path);
    std::fflush(stdout);
#if defined(_WIN32)
    platform::win32::closePresenter(presenter);
    platform::win32::releaseDirect3D(d3d);
#endif
    shutdownPlatform();
    platform::setBackend(nullptr);
    return 0;
}
