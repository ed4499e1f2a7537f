// Finds out, off the main thread, whether the window system's GL driver can wait for the vertical
// blank, and loads that driver on the way, so that making a renderer on the main thread later
// costs only the context and not the loading of the driver (on a software-rendered display the
// driver alone takes more processor time than the whole start to the launcher's first frame).
#pragma once

#include <cstdint>

namespace platform {

struct GlProbe;

struct GlProbeResult {
    bool done = false;
    // The driver offers a swap interval (one of the GLX swap-control extensions).
    bool swapControl = false;
    // Why not, when it does not: a short phrase for the report line.
    const char* reason = "";
    double seconds = 0; // wall time the probe took
};

// Starts the probe on a thread of its own; null where there is nothing to probe (no X11 build).
GlProbe* startGlProbe();
// Never waits: done is false while the probe runs.
GlProbeResult glProbeResult(GlProbe* probe);
// Waits for the probe to finish first.
GlProbeResult waitForGlProbe(GlProbe* probe);
// Releases the probe, leaving its display connection and the driver to the process's end; a
// probe still running is left to finish on its own thread.
void endGlProbe(GlProbe* probe);

} // namespace platform
