// The start-up order record and the hold on the sound system's start.
#include "winsvc/winsvc.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace winsvc {
namespace {

using Clock = std::chrono::steady_clock;

struct StartState {
    std::mutex lock;
    std::condition_variable released;
    bool held = false;
    bool timed = false; // the first event has set `origin`
    Clock::time_point origin;
};

// Never destroyed: the replay library's thread may still record while the process exits.
StartState& state() {
    static StartState* s = new StartState;
    return *s;
}

} // namespace

void recordStartEvent(const char* what) {
    const char* path = std::getenv("INTRO_START_ORDER");
    if (path == nullptr || *path == 0 || what == nullptr) return;
    StartState& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    const auto now = Clock::now();
    if (!s.timed) {
        s.origin = now;
        s.timed = true;
    }
    if (FILE* f = std::fopen(path, "a")) {
        const auto ms = std::chrono::duration<double, std::milli>(now - s.origin).count();
        std::fprintf(f, "%.3f %s\n", ms, what);
        std::fclose(f);
    }
}

void holdSoundStart() {
    StartState& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    s.held = true;
}

void releaseSoundStart() {
    StartState& s = state();
    {
        std::lock_guard<std::mutex> g(s.lock);
        s.held = false;
    }
    s.released.notify_all();
}

namespace detail {

// Called by the sound-buffer service before it starts the sound system.
void waitForSoundStart() {
    StartState& s = state();
    std::unique_lock<std::mutex> g(s.lock);
    s.released.wait_for(g, std::chrono::milliseconds(kSoundStartHoldMs), [&] { return !s.held; });
}

} // namespace detail
} // namespace winsvc
