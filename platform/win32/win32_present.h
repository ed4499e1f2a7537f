// Presentation of frames into a window.
//
// A full screen goes through Direct3D 9: each frame is written into a surface in system memory,
// copied into the back buffer and presented as an exclusive mode at the vertical blank; where the
// library or a device cannot be had, GDI copies the frame and the display mode is switched by hand.
//
// A windowed screen goes through GDI. On a composited desktop (every Windows since 8) the
// compositor puts the window on the display at the vertical blank, so a window's frame cannot tear
// whichever way it arrives, and waiting for the compositor's next pass paces the frames at the
// display's rate; a Direct3D 9 device would only add its start-up (a tenth of a second on a
// machine with a graphics card, seconds where it is emulated in software) and one more copy.
// Where there is no compositor, or its wait returns at once, the frame is paced by the
// performance counter at the display's refresh rate. A windowed Direct3D 9 screen can still be
// asked for (PresentChoice::direct3d9); one whose presents do not wait for the vertical blank
// (seen on some virtual displays) is paced by the counter the same way.
#pragma once

#include "platform/win32/win32_pixels.h"

#include <windows.h>

#include <d3d9.h>

#include <cstdint>
#include <vector>

namespace platform::win32 {

enum class PresentPath { none, direct3d9, gdi };
// What openPresenter tries: automatic is Direct3D 9 for a full screen and GDI for a window.
enum class PresentChoice { automatic, direct3d9, gdi };

// The libraries presentation uses, each loaded when first needed and kept until stop: Direct3D 9
// and its object, and the compositor's wait.
struct Direct3D {
    bool tried = false;
    HMODULE library = nullptr;
    IDirect3D9* d3d = nullptr;
    bool compositorTried = false;
    HMODULE compositor = nullptr;
    HRESULT(WINAPI* compositorWait)() = nullptr; // null: no compositor on this desktop
};

struct Presenter {
    PresentPath path = PresentPath::none;
    HWND window = nullptr;
    bool fullScreen = false;
    int32_t x = 0, y = 0, width = 0, height = 0;
    int32_t depth = 0;

    IDirect3DDevice9* device = nullptr;
    IDirect3DSurface9* staging3d =
        nullptr; // system memory, filled by the CPU, copied to the device
    D3DPRESENT_PARAMETERS params{};
    bool deviceLost = false;

    HDC dc = nullptr;
    bool modeChanged = false; // GDI full screen: the display mode was switched
    std::vector<uint32_t> staging;
    HRESULT(WINAPI* compositorWait)() = nullptr; // GDI window: paces by the compositor's passes

    // Pacing where presentation does not wait for the vertical blank (windowed screens only; a
    // full screen is paced by the frame cycle itself).
    int64_t frequency = 0;
    int64_t period = 0;     // counter ticks per refresh at counterRate
    int32_t systemRate = 0; // the display's refresh rate as the system tells it, 0 when it does not
    int32_t counterRate = 0; // the rate the counter paces at: systemRate, else 60 Hz
    int64_t lastPresent = 0;
    int32_t quickPresents = 0;
    bool counterPaced = false;
};

// Opens presentation into `window`: a windowed screen at (x, y) of its client area, or the
// exclusive full screen of width x height at `depth` bits. `refreshRate` is the display's (0 when
// unknown: the window's device context is asked then, and failing that 60 Hz is taken for the
// counter's pacing). Falls back to GDI where Direct3D 9 cannot be had.
bool openPresenter(Presenter& p, Direct3D& d3d, HWND window, int32_t x, int32_t y, int32_t width,
                   int32_t height, bool fullScreen, int32_t depth, int32_t refreshRate,
                   PresentChoice choice = PresentChoice::automatic);
void closePresenter(Presenter& p);
void releaseDirect3D(Direct3D& d3d);

// False while a full screen has lost the display (another application is active).
bool presenterReady(Presenter& p);
// The full screen's window lost or regained the activation (GDI: the display mode follows).
void presenterActivation(Presenter& p, bool active);
void presentFrame(Presenter& p, const uint32_t* pixels, int32_t width, int32_t height);

const char* presentPathName(const Presenter& p);
// The rate a windowed screen's presents keep by themselves: the counter's, or the compositor's
// where the system tells the display's rate; 0 otherwise.
int32_t presenterPacedRate(const Presenter& p);

} // namespace platform::win32
