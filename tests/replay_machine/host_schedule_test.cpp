// The SNDH host's play schedule on its own, without a CPU: when requests fall due, which are
// lost, and where the CPU's slice must end for the host to see its next event.
#include "machine/host.h"
#include "machine/machine.h"

#include <gtest/gtest.h>

namespace {

using replay::machine::Host;
using replay::machine::Stats;

// The PAL ST's processor clock (8.010613 MHz, the ST's 32.084988 MHz crystal divided by 4).
constexpr uint64_t kClock = 8'010'613;

// Raises every request due up to `until` as the host's loop does, serving none of them.
void raiseUntil(Host& host, uint64_t until, Stats& stats) {
    while (host.play.on && host.play.next <= until) {
        raisePlayRequest(host, stats);
        host.play.due = false; // served at once
    }
}

// Requests follow the exact rate from the start, not an accumulated whole-cycle period: for
// rates whose period is not a whole number of cycles, the n-th request is at n * clock / rate
// (rounded down), so a second of requests ends on the clock's second exactly.
TEST(HostSchedule, RequestsKeepTheExactRate) {
    struct Case {
        int rate;
        uint64_t period; // clock / rate, rounded down
    } cases[] = {{50, 160'212}, {200, 40'053}, {960, 8'344}, {7, 1'144'373}};
    for (const Case& c : cases) {
        Host host;
        Stats stats;
        const uint64_t start = 1000;
        startPlaying(host, start, c.rate);
        EXPECT_EQ(host.play.period, c.period) << c.rate;
        raiseUntil(host, start + kClock - 1, stats);
        EXPECT_EQ(host.play.count, static_cast<uint64_t>(c.rate)) << c.rate;
        EXPECT_EQ(host.play.next, start + kClock) << c.rate; // not start + rate * period
        EXPECT_EQ(stats.skippedPlays, 0u) << c.rate;
    }
}

// One request waits while a call runs; each further one due meanwhile is lost.
TEST(HostSchedule, OneRequestWaitsAndFurtherOnesAreLost) {
    Host host;
    Stats stats;
    startPlaying(host, 0, 50);
    beginCall(host, 0, host.budgets.play, true);
    for (int i = 0; i < 4; ++i) raisePlayRequest(host, stats); // requests 0..3 during the call
    EXPECT_TRUE(host.play.due);
    EXPECT_EQ(host.play.dueSince, 0u); // the first one waits
    EXPECT_EQ(stats.skippedPlays, 3u);
    endCall(host, 3 * host.play.period + 1, stats);
    EXPECT_EQ(stats.longPlays, 1u);
    EXPECT_EQ(stats.maxPlayCycles, 3 * host.play.period + 1);
    stopPlaying(host);
    EXPECT_FALSE(host.play.due);
}

// The slice ends on the next request, on a call's deadline, or soon while a request waits for
// the idle loop.
TEST(HostSchedule, SliceEndsOnTheHostsNextEvent) {
    Host host;
    Stats stats;
    const uint64_t far = 1'000'000'000;
    EXPECT_EQ(hostSliceEnd(host, 0, far), far); // nothing playing
    startPlaying(host, 100, 50);
    EXPECT_EQ(hostSliceEnd(host, 0, far), 100u);
    host.play.next = 500'000;
    beginCall(host, 10, 1000, false);
    EXPECT_EQ(hostSliceEnd(host, 20, far), 1011u); // just past the deadline
    endCall(host, 30, stats);
    host.play.due = true;
    const uint64_t poll = hostSliceEnd(host, 40, far);
    EXPECT_GT(poll, 40u);
    EXPECT_LT(poll, 40u + host.play.period / 100); // looks again well within a period
}

} // namespace
