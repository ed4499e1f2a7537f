// The browser's entry: the whole program over the web backend and music binding. The page starts
// it after its click-to-start overlay; the run ends with Escape, in the launcher or in the show,
// and the page then offers to play again.
#include "music/web/web_music.h"
#include "platform/web/web_platform.h"
#include "shell/level_script.h"
#include "shell/shell.h"

#include <emscripten.h>

namespace {

enum FrameKind { launcherFrame = 0, splashFrame = 1, showFrame = 2 };

// The JavaScript inside the definitions below keeps its own layout.
// clang-format off
// Tells the page which frame was presented: kind and number within it, counted from 1 (the same
// numbering as tools/capture).
EM_JS(void, web_frame_shown, (int kind, double number), {
    if (Module.webHooks && Module.webHooks.onFrame) Module.webHooks.onFrame(kind, number);
});
// clang-format on

platform::WebBackend backend;
int64_t launcherFrames = 0;
int64_t splashFrames = 0;

void classifyFrame(int64_t, int32_t width, int32_t) {
    if (width != mainWidth) {
        web_frame_shown(launcherFrame, static_cast<double>(++launcherFrames));
    } else if (showState.showFrame == 0) {
        web_frame_shown(splashFrame, static_cast<double>(++splashFrames));
    } else {
        web_frame_shown(showFrame, static_cast<double>(showState.showFrame));
    }
}

} // namespace

int main() {
    backend.onPresent = classifyFrame;
    if (platform::WebBackend::frameStepMode())
        webmusic::setLevelScript(
            [](int32_t channel) { return scriptedLevel(launcherFrames, channel); });
    platform::setBackend(&backend);
    return runIntro();
}
