// The SNDH host's own state: the routine call in flight (init, play or exit, each within its
// budget) and the play schedule that raises the tune's play requests at its rate from the CPU's
// clock. The machine runs the calls; what is due when is worked out here.
#pragma once

#include "clock/st_clock.h"

#include <algorithm>
#include <cstdint>

namespace replay::machine {

struct Stats;

// How long each routine call may run, in CPU cycles; a call past its budget stops the tune.
struct Budgets {
    uint64_t init = 5 * clock::kCpuClock;
    uint64_t play = clock::kCpuClock; // a play call (or an interrupt storm) past this stops it
    uint64_t exit = clock::kCpuClock / 2;
};

// The routine call in flight.
struct HostCall {
    bool active = false;
    bool returned = false; // it came back to the trampoline (the CPU halts there)
    bool isPlay = false;
    uint64_t start = 0;
    uint64_t deadline = 0; // its start plus its budget
};

// The play requests: one every `period` cycles, counted from `start` at the tune's rate.
struct PlaySchedule {
    bool on = false;
    uint64_t rate = 0; // calls a second
    uint64_t start = 0;
    uint64_t count = 0; // requests raised
    uint64_t next = 0;  // cycle of the next request
    uint64_t period = 0;
    bool due = false; // a request waits for the running call to return
    uint64_t dueSince = 0;
};

struct Host {
    Budgets budgets;
    uint32_t playEntry = 0; // what a play or exit call jumps to (see Machine::resolveEntries)
    uint32_t exitEntry = 0;
    HostCall call;
    PlaySchedule play;
};

// Starts the play requests at `now`, `rate` a second.
void startPlaying(Host& host, uint64_t now, int rate);
// No more play requests; one still waiting is dropped.
void stopPlaying(Host& host);
// Raises the request that fell due (play.next has passed). Like a timer's interrupt, one request
// stays pending while a call still runs and is served as soon as it returns; a request due
// while one already waits is lost (stats.skippedPlays).
void raisePlayRequest(Host& host, Stats& stats);
void beginCall(Host& host, uint64_t now, uint64_t budget, bool isPlay);
// The call returned at `now`; a play call's length goes into the stats.
void endCall(Host& host, uint64_t now, Stats& stats);
// Where the CPU's slice from `now` must end at the latest for the host to see its next event:
// a play request, a deadline, or a pending call that waits for the idle loop.
inline uint64_t hostSliceEnd(const Host& host, uint64_t now, uint64_t limit) {
    // Cycles between two looks at the idle loop while a play call waits for it.
    constexpr uint64_t kPendingCallPoll = 64;
    if (host.play.on) limit = std::min(limit, host.play.next);
    // A pending call waits for the idle loop: look again soon (a running call's return stops
    // the CPU by itself).
    if (host.play.due && !host.call.active) limit = std::min(limit, now + kPendingCallPoll);
    if (host.call.active) limit = std::min(limit, host.call.deadline + 1);
    return limit;
}

} // namespace replay::machine
