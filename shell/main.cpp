#include "platform/sdl/sdl_platform.h"
#include "shell/shell.h"
#include "winsvc/winsvc.h"

namespace {

// The sound system's start (loading and probing drivers, on the replay library's own thread)
// waits for the first launcher frame, so that the window comes up first.
void firstFrameShown() {
    winsvc::recordStartEvent("first launcher frame");
    winsvc::releaseSoundStart();
}

} // namespace

int main() {
    winsvc::holdSoundStart();
    auto backend = platform::makeSdlBackend(firstFrameShown);
    platform::setBackend(backend.get());
    int code = runIntro();
    // The replay library's threads may still run in its mapped copies: no static destructors.
    endProcess(code);
}
