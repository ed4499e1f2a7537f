// The browser backend: the screen is a canvas on the page, frames are paced by the browser's
// animation frames (the display's vertical blank), keys come from the page's key events, the
// counter from the page's high-resolution clock. The program's loops stay as they are: a present
// or a sleep hands control back to the browser (Asyncify) and resumes when the frame is due.
//
// For tests the page can ask for a frame-step mode: every presented frame then waits until the
// test lets the next one run, and the counter and clock advance by a fixed amount per frame, so
// that a run is the same frame for frame whatever the machine's speed.
#pragma once

#include "platform/platform.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace platform {

class WebBackend final : public Backend {
  public:
    // Called for every presented frame, before the wait for the next one, with the number of
    // frames presented before it (frame-step mode and the page's probes use it).
    std::function<void(int64_t frame, int32_t width, int32_t height)> onPresent;

    // True when the page asked for the frame-step mode.
    static bool frameStepMode();

    bool start() override;
    void stop() override;
    int32_t displayCount() override { return 1; }
    DisplayInfo display(int32_t index) override;
    uintptr_t openWindow(int32_t x, int32_t y, int32_t w, int32_t h, const char* title,
                         uint32_t options) override;
    void closeWindow(uintptr_t) override {}
    void keepWindowOnTop(uintptr_t, bool) override {}
    int32_t pollEvent() override { return 0; }
    bool openWindowedScreen(uintptr_t window, int32_t x, int32_t y, int32_t w, int32_t h) override;
    bool openFullScreen(int32_t w, int32_t h, int32_t depth, const char* title) override;
    void closeScreen() override;
    bool screenAvailable() override { return true; }
    void present(const uint32_t* pixels, int32_t w, int32_t h) override;
    // Every present waits for the display's next animation frame, and on displays faster than
    // the program's rate for as many as keep the frames at most that rate apart.
    int32_t presentationRefreshRate() override;

    int64_t counter() override;
    int64_t counterFrequency() override;
    uint64_t tickCountMs() override;
    void sleepMs(uint32_t milliseconds) override;
    uint64_t randomSeed() override;
    int16_t asyncKeyState(int32_t virtualKey) override;
    void showCursor(bool show) override;
    void setWindowIcon(const uint32_t*, int32_t, int32_t) override {}

  private:
    bool openCanvas(int32_t w, int32_t h, bool fullScreen);

    std::vector<uint32_t> rgba; // the frame with its alpha set, as the canvas takes it
    int32_t width = 0;
    int32_t height = 0;
    int64_t presented = 0;
    int64_t counterReads = 0;
    uintptr_t nextWindow = 1;
    bool stepping = false;
};

} // namespace platform
