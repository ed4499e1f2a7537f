// Runs the whole program over a headless backend: the launcher is left with a choice after a
// number of its frames, the show with Escape after a number of its own frames (the splash's frames
// in between count for neither).
#pragma once

#include "platform/headless/headless_platform.h"
#include "platform/platform.h"
#include "shell/shell.h"

#include <cstdint>
#include <functional>

struct HeadlessRun {
    int32_t choiceKey = platform::keyF2;
    int64_t launcherFrames = 1; // the choice reads as pressed once this many were shown
    int64_t showFrames = 1;     // Escape reads as pressed once this many were begun
    // Called for every frame presented, with the stage it belongs to.
    enum class Stage { launcher, splash, show };
    std::function<void(Stage, const uint32_t* pixels, int32_t w, int32_t h)> onFrame;

    int exitCode = -1;
    int64_t launcherShown = 0, splashShown = 0;

    void run(platform::HeadlessBackend& backend) {
        backend.keyScript = [this](int32_t key) -> int16_t {
            if (key == choiceKey && launcherShown >= launcherFrames) return 1;
            if (key == platform::keyEscape && showState.showFrame >= showFrames) return 1;
            return 0;
        };
        backend.onPresent = [this](int64_t, const uint32_t* px, int32_t w, int32_t h) {
            Stage stage = w != mainWidth             ? Stage::launcher
                          : showState.showFrame == 0 ? Stage::splash
                                                     : Stage::show;
            if (stage == Stage::launcher) ++launcherShown;
            if (stage == Stage::splash) ++splashShown;
            if (onFrame) onFrame(stage, px, w, h);
        };
        platform::setBackend(&backend);
        exitCode = runIntro();
        platform::setBackend(nullptr);
    }
};
