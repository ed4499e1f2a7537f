#include "stage/stage.h"

#include "platform/platform.h"

#include <cstdio>
#include <cstdlib>

ShowState showState;

int32_t drawBorderBars() {
    if (spriteExists(borderBarSprite) == 0)
        createSprite(borderBarSprite, mainWidth, borderBarHeight);
    drawOpaque(borderBarSprite, 0, 0);
    drawOpaque(borderBarSprite, 0, mainHeight - borderBarHeight);
    return 0;
}

void shutdownPlatform() {
    releaseGraphics();
    if (platform::backend()) platform::backend()->stop();
}

void endProcess(int code) {
    std::fflush(nullptr);
    std::_Exit(code);
}
