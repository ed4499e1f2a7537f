// Presentation of the program's frames into SDL windows, and the pacing that goes with it.
//
// A windowed screen presents through an SDL renderer whose presents wait for the vertical blank.
// Making one costs a graphics context, and on a display without a graphics card the loading of a
// software GL driver, more than the launcher's whole start: so a windowed screen starts by copying
// its frames into the window's own framebuffer, paced by the counter, while another thread loads
// the GL driver and finds out whether it can wait for the vertical blank at all; once it knows,
// the screen switches to the renderer, or stays on the copy for good. A renderer whose swap
// interval does not take (SDL then only imitates the wait with a sleep of whole milliseconds) is
// not used. Frames that do not wait for the vertical blank are paced by the counter at the
// display's refresh rate, or at 60 Hz where the display does not tell its rate.
//
// A full screen (the exclusive mode, or a window over the whole display with the picture scaled
// up without smoothing, its proportions kept) presents through a renderer at the vertical blank
// where the driver offers it; where it does not, the frame is copied (and scaled) into the window's
// framebuffer and paced by the counter as above: a software GL driver would take ten times the
// processor time of that copy to draw the same scaled picture.
//
// Every screen says once on standard error which way its frames go and, when not at the vertical
// blank, why. With INTRO_PRESENT_LOG naming a file, the times between the releases of presented
// frames (the end of each frame's pacing wait: the renderer's present returning at the vertical
// blank, or the counter's wait) are appended to it for every screen when the screen closes.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <vector>

namespace platform::sdl {

enum class PresentPath { none, framebuffer, renderer };

struct Presenter {
    SDL_Window* window = nullptr;
    SDL_Rect dest{0, 0, 0, 0};
    bool fullScreen = false;
    PresentPath path = PresentPath::none;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    SDL_Surface* staging = nullptr; // framebuffer path, scaled: the frame in the window's format

    bool vblank = false;        // presents wait for the vertical blank
    bool settled = false;       // the path is final and has been reported
    int32_t displayRefresh = 0; // as the display reports it, 0 when unknown
    int32_t paceRate = 0;       // counter pacing (when not at the vertical blank)
    int64_t frequency = 0;
    int64_t period = 0;      // counter ticks per frame at paceRate or displayRefresh
    int64_t lastPresent = 0; // end of the previous pacing wait
    int64_t lastRelease = 0; // counter value at which the last frame was released
    int32_t quickPresents = 0;
    char modeNote[200] =
        {}; // after the size in the report line: the mode and why, or the placement

    std::vector<int64_t> presentTimes; // reserved at open when the log is asked for
};

// Where the GL driver stands, as the probe found it (see gl_probe.h).
struct GlState {
    bool known = false;       // the probe has finished
    bool swapControl = false; // a real swap interval can be had
    const char* reason = "";
};

// A windowed screen at `dest` of the window's client area. `placeNote` goes into its report line
// after the size (empty, or how the window was placed where the program could not place it).
bool openWindowed(Presenter& p, SDL_Window* window, SDL_Rect dest, const GlState& gl,
                  const char* placeNote = "");
// A full screen in `window` (made by the caller in the chosen mode, or over the display); `gl`
// must be known.
bool openFull(Presenter& p, SDL_Window* window, int32_t width, int32_t height, const char* modeNote,
              const GlState& gl);
// For measurements: presents through a renderer asked for the vertical blank, whatever its swap
// interval turns out to be, with no pacing of its own; no report line.
bool openWithRenderer(Presenter& p, SDL_Window* window, SDL_Rect dest, bool fullScreen);
// For measurements: the framebuffer copy with no pacing of its own; no report line.
bool openUnpacedFramebuffer(Presenter& p, SDL_Window* window, SDL_Rect dest, bool fullScreen);
// Writes the log, reports a path never settled, releases the renderer. The window stays.
void closePresenter(Presenter& p);
// Shows one frame of 0x00BBGGRR pixels, paced as the path requires; `gl` may settle the path.
void presentFrame(Presenter& p, const uint32_t* pixels, int32_t width, int32_t height,
                  const GlState& gl);
// The rate that presentFrame keeps by itself (vertical blank or counter); 0 when none.
int32_t pacedRate(const Presenter& p);

// The rate assumed where the display does not report its own: the rate the program's frames are
// made for.
constexpr int32_t assumedRefreshRate = 60;

} // namespace platform::sdl
