// Known inaccuracies: the displays are listed through the display devices attached to the desktop,
// primary first; a system that reports none is taken to have one (the primary). Event codes are
// the window messages' own numbers (WM_CLOSE for a queued close request).
#include "platform/win32/win32_platform.h"

#include "platform/win32/win32_present.h"
#include "platform/win32/win32_wait.h"

#include <windows.h>

#include <mmsystem.h>

#include <algorithm>
#include <string>
#include <vector>

namespace platform {

namespace {

using win32::Presenter;

constexpr char windowClassName[] = "IntroWindow";
// The resource number of the application icon in the executable.
constexpr WORD appIconResource = 1;
// Queued close requests beyond this many are dropped: they all mean the same.
constexpr int32_t maxQueuedCloses = 64;
// Timer resolution asked for while the backend runs, in milliseconds.
constexpr UINT timerResolutionMs = 1;
// Returned for a dispatched message whose own number is 0, so that 0 keeps meaning "nothing".
constexpr int32_t nullMessageEvent = WM_USER;
// Virtual key codes run from 0 to 255.
constexpr int32_t keyCount = 256;

class Win32Backend final : public Backend {
  public:
    ~Win32Backend() override { stop(); }

    bool start() override {
        if (started) return true;
        instance = GetModuleHandleA(nullptr);
        SetProcessDPIAware(); // one window pixel per frame pixel under display scaling
        resourceIcon = LoadIconA(instance, MAKEINTRESOURCEA(appIconResource));
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof(wc);
        wc.style = CS_OWNDC;
        wc.lpfnWndProc = &Win32Backend::windowProc;
        wc.hInstance = instance;
        wc.hIcon = resourceIcon;
        wc.hIconSm =
            resourceIcon
                ? static_cast<HICON>(LoadImageA(instance, MAKEINTRESOURCEA(appIconResource),
                                                IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                                GetSystemMetrics(SM_CYSMICON), LR_SHARED))
                : nullptr;
        wc.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512)); // IDC_ARROW
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
        wc.lpszClassName = windowClassName;
        windowClass = RegisterClassExA(&wc);
        if (!windowClass) return false;
        timerPeriodSet = timeBeginPeriod(timerResolutionMs) == TIMERR_NOERROR;
        started = true;
        return true;
    }

    void stop() override {
        if (!started) return;
        closeScreen();
        while (!windows.empty()) closeWindow(reinterpret_cast<uintptr_t>(windows.back()));
        win32::releaseDirect3D(direct3d);
        showCursor(true);
        if (pixelIcon) DestroyIcon(pixelIcon);
        pixelIcon = nullptr;
        UnregisterClassA(windowClassName, instance);
        windowClass = 0;
        if (timerPeriodSet) timeEndPeriod(timerResolutionMs);
        timerPeriodSet = false;
        pendingCloses = 0;
        started = false;
    }

    int32_t displayCount() override {
        listDisplays();
        return static_cast<int32_t>(displayNames.size());
    }

    DisplayInfo display(int32_t index) override {
        DisplayInfo info;
        if (displayNames.empty()) listDisplays();
        if (index < 0 || index >= static_cast<int32_t>(displayNames.size())) return info;
        const std::string& name = displayNames[static_cast<size_t>(index)];
        DEVMODEA mode{};
        mode.dmSize = sizeof(mode);
        if (!EnumDisplaySettingsA(name.empty() ? nullptr : name.c_str(), ENUM_CURRENT_SETTINGS,
                                  &mode))
            return info;
        info.width = static_cast<int32_t>(mode.dmPelsWidth);
        info.height = static_cast<int32_t>(mode.dmPelsHeight);
        // 0 and 1 stand for the hardware's default rate, which is not known.
        info.refreshRate =
            mode.dmDisplayFrequency > 1 ? static_cast<int32_t>(mode.dmDisplayFrequency) : 0;
        info.bitsPerPixel = static_cast<int32_t>(mode.dmBitsPerPel);
        return info;
    }

    uintptr_t openWindow(int32_t x, int32_t y, int32_t w, int32_t h, const char* title,
                         uint32_t options) override {
        if (!started || w <= 0 || h <= 0) return 0;
        DWORD style = (options & windowBorderless)
                          ? WS_POPUP
                          : WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
        RECT frame{0, 0, w, h};
        AdjustWindowRectEx(&frame, style, FALSE, 0);
        if (options & windowCentred) {
            int32_t sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
            x = (sw - std::min(sw, w)) / 2;
            y = (sh - std::min(sh, h)) / 2;
        }
        HWND hwnd = CreateWindowExA(0, windowClassName, title ? title : "", style, x + frame.left,
                                    y + frame.top, frame.right - frame.left,
                                    frame.bottom - frame.top, nullptr, nullptr, instance, this);
        if (!hwnd) return 0;
        if (pixelIcon) {
            SendMessageA(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(pixelIcon));
            SendMessageA(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(pixelIcon));
        }
        ShowWindow(hwnd, SW_SHOW);
        SetForegroundWindow(hwnd);
        UpdateWindow(hwnd);
        windows.push_back(hwnd);
        return reinterpret_cast<uintptr_t>(hwnd);
    }

    void closeWindow(uintptr_t handle) override {
        HWND hwnd = reinterpret_cast<HWND>(handle);
        auto it = std::find(windows.begin(), windows.end(), hwnd);
        if (it == windows.end()) return;
        if (presenter.window == hwnd && !presenter.fullScreen) closeScreen();
        windows.erase(it);
        DestroyWindow(hwnd);
    }

    void keepWindowOnTop(uintptr_t handle, bool on) override {
        HWND hwnd = reinterpret_cast<HWND>(handle);
        if (std::find(windows.begin(), windows.end(), hwnd) == windows.end()) return;
        SetWindowPos(hwnd, on ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }

    int32_t pollEvent() override {
        if (pendingCloses > 0) {
            --pendingCloses;
            return WM_CLOSE;
        }
        MSG msg;
        if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) return 0;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
        return msg.message != 0 ? static_cast<int32_t>(msg.message) : nullMessageEvent;
    }

    bool openWindowedScreen(uintptr_t handle, int32_t x, int32_t y, int32_t w, int32_t h) override {
        closeScreen();
        HWND hwnd = reinterpret_cast<HWND>(handle);
        if (std::find(windows.begin(), windows.end(), hwnd) == windows.end() || w <= 0 || h <= 0)
            return false;
        int32_t refresh = displayCount() > 0 ? display(0).refreshRate : 0;
        return win32::openPresenter(presenter, direct3d, hwnd, x, y, w, h, false, 0, refresh);
    }

    bool openFullScreen(int32_t w, int32_t h, int32_t depth, const char* title) override {
        closeScreen();
        if (!started || w <= 0 || h <= 0 || (depth != 16 && depth != 32)) return false;
        fullWindow = CreateWindowExA(WS_EX_TOPMOST, windowClassName, title ? title : "", WS_POPUP,
                                     0, 0, w, h, nullptr, nullptr, instance, this);
        if (!fullWindow) return false;
        ShowWindow(fullWindow, SW_SHOW);
        SetForegroundWindow(fullWindow);
        if (!win32::openPresenter(presenter, direct3d, fullWindow, 0, 0, w, h, true, depth, 0)) {
            DestroyWindow(fullWindow);
            fullWindow = nullptr;
            return false;
        }
        showCursor(false);
        return true;
    }

    void closeScreen() override {
        HWND shown = presenter.window;
        bool full = presenter.fullScreen;
        win32::closePresenter(presenter);
        if (fullWindow) {
            DestroyWindow(fullWindow);
            fullWindow = nullptr;
            showCursor(true);
        } else if (shown && !full) {
            // The window stays; its screen area goes back to the window's black background.
            InvalidateRect(shown, nullptr, TRUE);
            UpdateWindow(shown);
        }
    }

    bool screenAvailable() override {
        if (presenter.path == win32::PresentPath::none) return false;
        if (!presenter.fullScreen) return true;
        return active && win32::presenterReady(presenter);
    }

    void present(const uint32_t* pixels, int32_t w, int32_t h) override {
        win32::presentFrame(presenter, pixels, w, h);
    }

    int32_t presentationRefreshRate() override { return win32::presenterPacedRate(presenter); }
    bool endRequested() override { return sessionEnding; }

    int64_t counter() override {
        LARGE_INTEGER c;
        return QueryPerformanceCounter(&c) ? c.QuadPart : 0;
    }
    int64_t counterFrequency() override {
        LARGE_INTEGER f;
        return QueryPerformanceFrequency(&f) ? f.QuadPart : 0;
    }
    int64_t waitForCounter(int64_t deadline) override { return win32::waitForCounter(deadline); }
    uint64_t tickCountMs() override { return GetTickCount64(); }
    void sleepMs(uint32_t ms) override { Sleep(ms); }
    uint64_t randomSeed() override {
        uint64_t thread = GetCurrentThreadId();
        return thread * 0x9E3779B97F4A7C15ull ^ GetTickCount64() ^ static_cast<uint64_t>(counter());
    }

    // The system's state, plus presses that reached one of our windows as key messages since the
    // previous query: where the system keeps no "pressed since" bit (wine drops it when a press
    // and its release arrive between two queries), a short tap would otherwise go unseen.
    int16_t asyncKeyState(int32_t key) override {
        int16_t state = GetAsyncKeyState(key);
        if (key >= 0 && key < keyCount && latched[key]) {
            latched[key] = false;
            state = static_cast<int16_t>(state | 1);
        }
        return state;
    }

    // The system keeps a display count per thread: hide and show are each applied once.
    void showCursor(bool show) override {
        if (show == !cursorHidden) return;
        ShowCursor(show ? TRUE : FALSE);
        cursorHidden = !show;
    }

    // The executable's own icon is used where it has one; these pixels only stand in for it.
    void setWindowIcon(const uint32_t* pixels, int32_t w, int32_t h) override {
        if (resourceIcon || !pixels || w <= 0 || h <= 0) return;
        if (pixelIcon) DestroyIcon(pixelIcon);
        pixelIcon = iconFromPixels(pixels, w, h);
    }

  private:
    static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wp, LPARAM lp) {
        if (message == WM_NCCREATE) {
            auto* create = reinterpret_cast<CREATESTRUCTA*>(lp);
            SetWindowLongPtrA(hwnd, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        auto* self = reinterpret_cast<Win32Backend*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
        if (!self) return DefWindowProcA(hwnd, message, wp, lp);
        switch (message) {
        case WM_CLOSE:
            // Never closed by the system: a window's request is queued, the full screen's dropped.
            if (hwnd != self->fullWindow && self->pendingCloses < maxQueuedCloses)
                ++self->pendingCloses;
            return 0;
        case WM_ENDSESSION:
            // The session ends (logout, shutdown): the loop's next pass ends the program as
            // Escape ends it, unless the system, free to end the process once this returns,
            // does so first.
            if (wp != FALSE) self->sessionEnding = true;
            return 0;
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            if (wp < keyCount) self->latched[wp] = true;
            break;
        case WM_ACTIVATEAPP:
            self->active = wp != FALSE;
            win32::presenterActivation(self->presenter, self->active);
            break;
        case WM_SYSCOMMAND:
            // No screen saver or display power-down while the full screen is up.
            if (hwnd == self->fullWindow &&
                ((wp & 0xFFF0) == SC_SCREENSAVE || (wp & 0xFFF0) == SC_MONITORPOWER))
                return 0;
            break;
        default:
            break;
        }
        return DefWindowProcA(hwnd, message, wp, lp);
    }

    void listDisplays() {
        displayNames.clear();
        DISPLAY_DEVICEA device{};
        device.cb = sizeof(device);
        for (DWORD i = 0; EnumDisplayDevicesA(nullptr, i, &device, 0); ++i) {
            if (!(device.StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP)) continue;
            if (device.StateFlags & DISPLAY_DEVICE_PRIMARY_DEVICE)
                displayNames.insert(displayNames.begin(), device.DeviceName);
            else
                displayNames.push_back(device.DeviceName);
            device = DISPLAY_DEVICEA{};
            device.cb = sizeof(device);
        }
        if (displayNames.empty()) displayNames.push_back(std::string()); // the primary
    }

    static HICON iconFromPixels(const uint32_t* pixels, int32_t w, int32_t h) {
        BITMAPV5HEADER header{};
        header.bV5Size = sizeof(header);
        header.bV5Width = w;
        header.bV5Height = -h;
        header.bV5Planes = 1;
        header.bV5BitCount = 32;
        header.bV5Compression = BI_BITFIELDS;
        header.bV5RedMask = 0x00FF0000;
        header.bV5GreenMask = 0x0000FF00;
        header.bV5BlueMask = 0x000000FF;
        header.bV5AlphaMask = 0xFF000000;
        void* bits = nullptr;
        HDC screen = GetDC(nullptr);
        HBITMAP colour = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header),
                                          DIB_RGB_COLORS, &bits, nullptr, 0);
        ReleaseDC(nullptr, screen);
        if (!colour) return nullptr;
        // 0xAABBGGRR in, 0xAARRGGBB out.
        auto* out = static_cast<uint32_t*>(bits);
        for (int32_t i = 0; i < w * h; ++i)
            out[i] = (pixels[i] & 0xFF00FF00u) | ((pixels[i] & 0xFFu) << 16) |
                     ((pixels[i] >> 16) & 0xFFu);
        HBITMAP mask = CreateBitmap(w, h, 1, 1, nullptr);
        ICONINFO info{};
        info.fIcon = TRUE;
        info.hbmColor = colour;
        info.hbmMask = mask;
        HICON icon = CreateIconIndirect(&info);
        DeleteObject(colour);
        if (mask) DeleteObject(mask);
        return icon;
    }

    bool started = false;
    HINSTANCE instance = nullptr;
    ATOM windowClass = 0;
    HICON resourceIcon = nullptr;
    HICON pixelIcon = nullptr;
    bool timerPeriodSet = false;
    bool cursorHidden = false;
    bool active = true;
    int32_t pendingCloses = 0;
    bool sessionEnding = false;
    bool latched[keyCount] = {};
    std::vector<HWND> windows;
    std::vector<std::string> displayNames;
    HWND fullWindow = nullptr;
    win32::Direct3D direct3d;
    Presenter presenter;
};

} // namespace

std::unique_ptr<Backend> makeWin32Backend() {
    return std::make_unique<Win32Backend>();
}

} // namespace platform
