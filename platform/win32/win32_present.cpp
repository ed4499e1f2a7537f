// Known inaccuracies: a windowed screen on a desktop without a compositor (Windows 7 with its basic
// theme, or older) is copied by GDI at whatever moment it is done and may tear. A wait for the
// vertical blank (Direct3D 9's present, the compositor's pass) that returns much sooner than one
// refresh period after the previous one is taken not to wait, and the counter paces instead: a
// display that really refreshes faster than it reports is run at the reported rate.
#include "platform/win32/win32_present.h"

#include "platform/win32/win32_wait.h"

#include <algorithm>
#include <cstdio>

namespace platform::win32 {

namespace {

// Presents returning sooner than half a refresh period after the previous one, this many times in
// a row, mean that the device does not wait for the vertical blank.
constexpr int32_t quickPresentLimit = 30;
// The counter's rate where the system tells no refresh rate: the rate the program's frames are
// made for.
constexpr int32_t assumedRefreshRate = 60;
// Refresh values the system gives for "the hardware's default", which tell nothing.
constexpr int32_t unknownRefreshLimit = 1;

// The display's refresh rate from the window's device context; 0 when it tells none.
int32_t refreshFromDeviceContext(HWND window) {
    HDC dc = GetDC(window);
    if (!dc) return 0;
    const int rate = GetDeviceCaps(dc, VREFRESH);
    ReleaseDC(window, dc);
    return rate > unknownRefreshLimit ? rate : 0;
}

int64_t now() {
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    return c.QuadPart;
}

void report(const char* text) {
    OutputDebugStringA(text);
}

SurfaceFormat formatOf(D3DFORMAT f) {
    switch (f) {
    case D3DFMT_X8R8G8B8:
    case D3DFMT_A8R8G8B8:
        return SurfaceFormat::xrgb8888;
    case D3DFMT_R5G6B5:
        return SurfaceFormat::rgb565;
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
        return SurfaceFormat::xrgb1555;
    default:
        return SurfaceFormat::unknown;
    }
}

IDirect3D9* loadDirect3D(Direct3D& d3d) {
    if (d3d.tried) return d3d.d3d;
    d3d.tried = true;
    d3d.library = LoadLibraryA("d3d9.dll");
    if (!d3d.library) return nullptr;
    using CreateFn = IDirect3D9*(WINAPI*)(UINT);
    auto create = reinterpret_cast<CreateFn>(
        reinterpret_cast<void*>(GetProcAddress(d3d.library, "Direct3DCreate9")));
    if (create) d3d.d3d = create(D3D_SDK_VERSION);
    if (!d3d.d3d) {
        FreeLibrary(d3d.library);
        d3d.library = nullptr;
    }
    return d3d.d3d;
}

// The compositor's wait for its next pass, when the desktop is composited.
HRESULT(WINAPI* loadCompositor(Direct3D& d3d))() {
    if (d3d.compositorTried) return d3d.compositorWait;
    d3d.compositorTried = true;
    d3d.compositor = LoadLibraryA("dwmapi.dll");
    if (!d3d.compositor) return nullptr;
    using EnabledFn = HRESULT(WINAPI*)(BOOL*);
    using WaitFn = HRESULT(WINAPI*)();
    auto enabled = reinterpret_cast<EnabledFn>(
        reinterpret_cast<void*>(GetProcAddress(d3d.compositor, "DwmIsCompositionEnabled")));
    auto wait = reinterpret_cast<WaitFn>(
        reinterpret_cast<void*>(GetProcAddress(d3d.compositor, "DwmFlush")));
    BOOL on = FALSE;
    if (enabled && wait && SUCCEEDED(enabled(&on)) && on) {
        d3d.compositorWait = wait;
    } else {
        FreeLibrary(d3d.compositor);
        d3d.compositor = nullptr;
    }
    return d3d.compositorWait;
}

// The frame's surface in system memory, in the back buffer's format (locking the back buffer
// itself would read it back first). Kept through a device reset, as system-memory surfaces are.
bool makeStaging(Presenter& p) {
    if (p.staging3d) p.staging3d->Release();
    p.staging3d = nullptr;
    IDirect3DSurface9* back = nullptr;
    if (FAILED(p.device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)) || !back)
        return false;
    D3DSURFACE_DESC desc{};
    HRESULT hr = back->GetDesc(&desc);
    back->Release();
    if (FAILED(hr) || formatOf(desc.Format) == SurfaceFormat::unknown) return false;
    hr = p.device->CreateOffscreenPlainSurface(static_cast<UINT>(p.width),
                                               static_cast<UINT>(p.height), desc.Format,
                                               D3DPOOL_SYSTEMMEM, &p.staging3d, nullptr);
    if (FAILED(hr)) p.staging3d = nullptr;
    return p.staging3d != nullptr;
}

bool openDirect3D(Presenter& p, Direct3D& d3d) {
    IDirect3D9* object = loadDirect3D(d3d);
    if (!object) return false;
    D3DPRESENT_PARAMETERS& pp = p.params;
    pp = D3DPRESENT_PARAMETERS{};
    pp.BackBufferWidth = static_cast<UINT>(p.width);
    pp.BackBufferHeight = static_cast<UINT>(p.height);
    pp.BackBufferCount = 1;
    pp.hDeviceWindow = p.window;
    // Asked for although the frame arrives by a copy: without it wine's Direct3D 9 on a virtual X
    // display presents nothing.
    pp.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    pp.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
    if (p.fullScreen) {
        pp.Windowed = FALSE;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.BackBufferFormat = p.depth == 16 ? D3DFMT_R5G6B5 : D3DFMT_X8R8G8B8;
        pp.FullScreen_RefreshRateInHz = 0; // the display's default rate
    } else {
        // Copying keeps the back buffer's rectangle at its place inside a larger client area.
        pp.Windowed = TRUE;
        pp.SwapEffect = D3DSWAPEFFECT_COPY;
        pp.BackBufferFormat = D3DFMT_UNKNOWN; // the desktop's format
    }
    // FPU_PRESERVE: the device must not switch the floating-point unit to single precision, the
    // program's arithmetic runs in double precision.
    DWORD flags = D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_FPU_PRESERVE;
    HRESULT hr =
        object->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, p.window, flags, &pp, &p.device);
    if (FAILED(hr) || !p.device) {
        p.device = nullptr;
        return false;
    }
    if (makeStaging(p)) return true;
    p.device->Release();
    p.device = nullptr;
    return false;
}

// Switches the display to the full screen's size and depth (GDI path); true when it took.
bool switchToMode(const Presenter& p) {
    DEVMODEA mode{};
    mode.dmSize = sizeof(mode);
    mode.dmPelsWidth = static_cast<DWORD>(p.width);
    mode.dmPelsHeight = static_cast<DWORD>(p.height);
    mode.dmBitsPerPel = static_cast<DWORD>(p.depth);
    mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL;
    return ChangeDisplaySettingsExA(nullptr, &mode, nullptr, CDS_FULLSCREEN, nullptr) ==
           DISP_CHANGE_SUCCESSFUL;
}

bool openGdi(Presenter& p) {
    p.dc = GetDC(p.window);
    if (!p.dc) return false;
    p.staging.assign(static_cast<size_t>(p.width) * static_cast<size_t>(p.height), 0);
    if (p.fullScreen) {
        p.modeChanged = switchToMode(p);
        // Without the mode the frame is stretched over the whole primary display.
        int32_t w = p.modeChanged ? p.width : GetSystemMetrics(SM_CXSCREEN);
        int32_t h = p.modeChanged ? p.height : GetSystemMetrics(SM_CYSCREEN);
        SetWindowPos(p.window, HWND_TOPMOST, 0, 0, w, h, SWP_SHOWWINDOW);
    }
    return true;
}

void restoreMode(Presenter& p) {
    if (p.modeChanged) ChangeDisplaySettingsExA(nullptr, nullptr, nullptr, 0, nullptr);
}

// Waits until a refresh period has passed since the previous present (win32_wait.h).
void paceByCounter(Presenter& p) {
    if (!p.counterPaced || p.period <= 0) return;
    p.lastPresent = waitForCounter(p.lastPresent + p.period);
}

// After a wait that should have lasted until the vertical blank: returns sooner than half a
// refresh period (a millisecond where the rate is unknown) after the previous one, this many times
// in a row, mean that it does not wait, and the counter paces the frames from then on.
void noteBlankWait(Presenter& p, const char* what) {
    const int64_t before = p.lastPresent;
    const int64_t t = now();
    p.lastPresent = t;
    const int64_t quick = p.period > 0 ? p.period / 2 : p.frequency / 1000;
    p.quickPresents = before != 0 && t - before < quick ? p.quickPresents + 1 : 0;
    if (p.quickPresents < quickPresentLimit) return;
    p.counterPaced = true;
    report(what);
}

void presentDirect3D(Presenter& p, const uint32_t* pixels) {
    if (p.deviceLost && !presenterReady(p)) return;
    D3DSURFACE_DESC desc{};
    D3DLOCKED_RECT locked{};
    if (FAILED(p.staging3d->GetDesc(&desc)) || FAILED(p.staging3d->LockRect(&locked, nullptr, 0)))
        return;
    convertFrame(pixels, p.width, p.height, formatOf(desc.Format), locked.pBits, locked.Pitch);
    p.staging3d->UnlockRect();
    IDirect3DSurface9* back = nullptr;
    if (FAILED(p.device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)) || !back) return;
    HRESULT copied = p.device->UpdateSurface(p.staging3d, nullptr, back, nullptr);
    back->Release();
    if (FAILED(copied)) return;
    RECT dest{p.x, p.y, p.x + p.width, p.y + p.height};
    HRESULT hr = p.device->Present(nullptr, p.fullScreen ? nullptr : &dest, nullptr, nullptr);
    if (hr == D3DERR_DEVICELOST) p.deviceLost = true;
    if (p.fullScreen || p.counterPaced || p.period <= 0) {
        paceByCounter(p);
        return;
    }
    noteBlankWait(p, "intro: Direct3D 9 presents without waiting for the vertical blank; "
                     "frames paced by the counter\n");
}

void presentGdi(Presenter& p, const uint32_t* pixels) {
    convertFrame(pixels, p.width, p.height, SurfaceFormat::xrgb8888, p.staging.data(),
                 static_cast<ptrdiff_t>(p.width) * 4);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = p.width;
    info.bmiHeader.biHeight = -p.height; // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    if (p.fullScreen && !p.modeChanged) {
        StretchDIBits(p.dc, 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), 0,
                      0, p.width, p.height, p.staging.data(), &info, DIB_RGB_COLORS, SRCCOPY);
    } else {
        SetDIBitsToDevice(p.dc, p.x, p.y, static_cast<DWORD>(p.width), static_cast<DWORD>(p.height),
                          0, 0, 0, static_cast<UINT>(p.height), p.staging.data(), &info,
                          DIB_RGB_COLORS);
    }
    GdiFlush();
    if (!p.compositorWait || p.counterPaced) {
        paceByCounter(p);
        return;
    }
    p.compositorWait();
    noteBlankWait(p, "intro: the compositor's pass does not wait for the vertical blank; frames "
                     "paced by the counter\n");
}

} // namespace

bool openPresenter(Presenter& p, Direct3D& d3d, HWND window, int32_t x, int32_t y, int32_t width,
                   int32_t height, bool fullScreen, int32_t depth, int32_t refreshRate,
                   PresentChoice choice) {
    closePresenter(p);
    p.window = window;
    p.fullScreen = fullScreen;
    p.x = x;
    p.y = y;
    p.width = width;
    p.height = height;
    p.depth = depth;
    LARGE_INTEGER f;
    p.frequency = QueryPerformanceFrequency(&f) ? f.QuadPart : 0;
    p.systemRate =
        refreshRate > unknownRefreshLimit ? refreshRate : refreshFromDeviceContext(window);
    p.counterRate = p.systemRate > 0 ? p.systemRate : assumedRefreshRate;
    p.period = p.frequency > 0 ? p.frequency / p.counterRate : 0;
    const bool tryDirect3D =
        choice == PresentChoice::direct3d9 || (choice == PresentChoice::automatic && fullScreen);
    if (tryDirect3D && openDirect3D(p, d3d)) {
        p.path = PresentPath::direct3d9;
    } else if (openGdi(p)) {
        p.path = PresentPath::gdi;
        if (!fullScreen) p.compositorWait = loadCompositor(d3d);
        p.counterPaced = !fullScreen && !p.compositorWait;
    } else {
        p = Presenter{};
        return false;
    }
    char pacing[160] = "";
    if (p.compositorWait)
        std::snprintf(pacing, sizeof(pacing), ", paced by the compositor");
    else if (p.counterPaced)
        std::snprintf(pacing, sizeof(pacing),
                      ", paced by the counter at %d Hz (%s) because the desktop has no compositor",
                      static_cast<int>(p.counterRate),
                      p.systemRate > 0 ? "the display's refresh rate"
                                       : "the system tells no refresh rate, 60 Hz taken");
    char line[320];
    std::snprintf(line, sizeof(line), "intro: %s screen %dx%d presented through %s%s\n",
                  fullScreen ? "full" : "windowed", static_cast<int>(width),
                  static_cast<int>(height), presentPathName(p), pacing);
    report(line);
    return true;
}

void closePresenter(Presenter& p) {
    if (p.staging3d) p.staging3d->Release();
    if (p.device) p.device->Release();
    if (p.dc) ReleaseDC(p.window, p.dc);
    restoreMode(p);
    p = Presenter{};
}

void releaseDirect3D(Direct3D& d3d) {
    if (d3d.d3d) d3d.d3d->Release();
    if (d3d.library) FreeLibrary(d3d.library);
    if (d3d.compositor) FreeLibrary(d3d.compositor);
    d3d = Direct3D{};
}

bool presenterReady(Presenter& p) {
    switch (p.path) {
    case PresentPath::direct3d9: {
        HRESULT hr = p.device->TestCooperativeLevel();
        if (hr == D3DERR_DEVICENOTRESET) hr = p.device->Reset(&p.params);
        p.deviceLost = FAILED(hr);
        return !p.deviceLost;
    }
    case PresentPath::gdi:
        return !p.fullScreen || !IsIconic(p.window);
    case PresentPath::none:
        break;
    }
    return false;
}

void presenterActivation(Presenter& p, bool active) {
    if (p.path != PresentPath::gdi || !p.fullScreen) return;
    if (active) {
        if (p.modeChanged) switchToMode(p);
        ShowWindow(p.window, SW_RESTORE);
    } else {
        restoreMode(p);
        ShowWindow(p.window, SW_MINIMIZE);
    }
}

void presentFrame(Presenter& p, const uint32_t* pixels, int32_t width, int32_t height) {
    if (!pixels || width != p.width || height != p.height) return;
    if (p.path == PresentPath::direct3d9)
        presentDirect3D(p, pixels);
    else if (p.path == PresentPath::gdi)
        presentGdi(p, pixels);
}

int32_t presenterPacedRate(const Presenter& p) {
    if (p.fullScreen || p.path == PresentPath::none) return 0;
    if (p.counterPaced) return p.counterRate;
    return p.compositorWait ? p.systemRate : 0;
}

const char* presentPathName(const Presenter& p) {
    switch (p.path) {
    case PresentPath::direct3d9:
        return "Direct3D 9";
    case PresentPath::gdi:
        return "GDI";
    case PresentPath::none:
        break;
    }
    return "nothing";
}

} // namespace platform::win32
