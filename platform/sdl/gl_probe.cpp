#include "platform/sdl/gl_probe.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#ifdef INTRO_HAVE_X11
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#endif

namespace platform {

#ifdef INTRO_HAVE_X11

namespace {

// From the GLX headers; the library is loaded at run time so that the program does not load it
// at its start.
constexpr int glxRgba = 4;
constexpr int glxDoubleBuffer = 5;
using GlxContext = void*;
using ChooseVisual = XVisualInfo* (*)(Display*, int, int*);
using CreateContext = GlxContext (*)(Display*, XVisualInfo*, GlxContext, Bool);
using DestroyContext = void (*)(Display*, GlxContext);
using QueryExtensions = const char* (*)(Display*, int);

// The extensions through which SDL sets a swap interval on X11.
constexpr const char* swapControlExtensions[] = {"GLX_EXT_swap_control", "GLX_MESA_swap_control",
                                                 "GLX_SGI_swap_control"};

bool hasExtension(const char* list, const char* name) {
    const size_t n = std::strlen(name);
    for (const char* p = list; p && (p = std::strstr(p, name)) != nullptr; p += n)
        if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
    return false;
}

} // namespace

struct GlProbe {
    std::thread thread;
    std::atomic<bool> done{false};
    bool swapControl = false;
    const char* reason = "";
    double seconds = 0;
    void* library = nullptr;
    Display* display = nullptr;

    void run() {
        const auto t0 = std::chrono::steady_clock::now();
        probe();
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        done.store(true, std::memory_order_release);
    }

    void probe() {
        library = dlopen("libGL.so.1", RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            reason = "there is no GL library";
            return;
        }
        auto choose = reinterpret_cast<ChooseVisual>(dlsym(library, "glXChooseVisual"));
        auto create = reinterpret_cast<CreateContext>(dlsym(library, "glXCreateContext"));
        auto destroy = reinterpret_cast<DestroyContext>(dlsym(library, "glXDestroyContext"));
        auto query = reinterpret_cast<QueryExtensions>(dlsym(library, "glXQueryExtensionsString"));
        display = XOpenDisplay(nullptr);
        if (!choose || !create || !destroy || !query || !display) {
            reason = "the GL library has no GLX on this display";
            return;
        }
        int attributes[] = {glxRgba, glxDoubleBuffer, None};
        XVisualInfo* visual =
            choose(display, DefaultScreen(display), attributes); // loads the driver
        if (!visual) {
            reason = "the GL driver offers no double-buffered visual";
            return;
        }
        if (GlxContext context = create(display, visual, nullptr, True)) destroy(display, context);
        XFree(visual);
        const char* extensions = query(display, DefaultScreen(display));
        for (const char* name : swapControlExtensions)
            if (hasExtension(extensions, name)) swapControl = true;
        if (!swapControl) reason = "the GL driver offers no swap interval (no GLX swap control)";
    }
};

GlProbe* startGlProbe() {
    auto* probe = new GlProbe;
    probe->thread = std::thread([probe] { probe->run(); });
    return probe;
}

GlProbeResult glProbeResult(GlProbe* probe) {
    GlProbeResult r;
    if (!probe || !probe->done.load(std::memory_order_acquire)) return r;
    r.done = true;
    r.swapControl = probe->swapControl;
    r.reason = probe->reason;
    r.seconds = probe->seconds;
    return r;
}

GlProbeResult waitForGlProbe(GlProbe* probe) {
    if (probe && probe->thread.joinable()) probe->thread.join();
    return glProbeResult(probe);
}

void endGlProbe(GlProbe* probe) {
    if (!probe) return;
    if (!probe->done.load(std::memory_order_acquire)) {
        // Loading a driver can take a good part of a second: an ending program does not wait for
        // it. The probe is left to its thread, which only ever touches the probe itself.
        probe->thread.detach();
        return;
    }
    if (probe->thread.joinable()) probe->thread.join();
    // The display connection is left open: closing it takes the GL driver's screen down with
    // threads and all, which an ending program need not wait for. The process's end closes it.
    delete probe;
}

#else

GlProbe* startGlProbe() {
    return nullptr;
}
GlProbeResult glProbeResult(GlProbe*) {
    return {};
}
GlProbeResult waitForGlProbe(GlProbe*) {
    return {};
}
void endGlProbe(GlProbe*) {}

#endif

} // namespace platform
