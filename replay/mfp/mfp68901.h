// MC68901 multi-function peripheral as used in the Atari ST: the four timers, the interrupt
// controller and the general purpose input lines (the serial port is reduced to registers).
//
// Registers sit at the odd addresses $FFFA01 + 2 * index. Timers count the 2.4576 MHz MFP clock
// through prescalers of 4, 10, 16, 50, 64, 100 or 200 (delay mode) or pulses on their inputs
// (event mode): timer A's is fed by the STE sound DMA's frame ends, timer B's by the video's
// display enable, one edge per displayed line (clock/st_video.h). All times are CPU cycles of the 8
// MHz clock; the device converts them exactly to MFP clock ticks, so timer effects land on the same
// cycle whatever the caller's step size.
//
// The interrupt side: a timeout (or input edge) sets the channel's pending bit when the channel
// is enabled; the highest enabled, unmasked, pending channel above every channel in service
// asks the CPU for an interrupt at level 6. acknowledge() hands out the vector number and, in
// software end-of-interrupt mode (VR bit 3), marks the channel in service until the program
// clears its in-service bit; in the automatic mode the in-service bits are held low, so
// switching to it releases every channel still in service.
//
// Sources: the MC68901 data sheet (register map, prescalers, delay and event modes, data
// register reload on time-out: after 01 the next count pulse reloads the counter and gives the
// time-out pulse, the counter never reads 00; on an interrupt acknowledge the chip resolves its
// priorities, then passes the vector and asserts DTACK; one pending bit per channel, priorities,
// in-service blocking, vector = VR high nibble + channel, in-service bits forced low in the
// automatic end-of-interrupt mode, the active edge register choosing the timer inputs' edge); the
// ST's wiring (2.4576 MHz timer clock, timer A's input and GPIP 7 fed by the STE's DMA sound frame
// ends, timer B's input by display enable, interrupt level 6).
//
// Known inaccuracies: the other GPIP lines (printer, ACIA, disk) are not connected; the video
// always runs at 50 Hz (a tune that switches the ST to 60 Hz still gets 50 Hz lines for timer B),
// and its display edges are placed within a few cycles; pulse-width modes count as delay modes; a
// write to a running timer's data register only takes effect at its next reload, as on the chip; a
// timer started from the stopped state counts its first prescaler clock one MFP clock after the
// write (kStartDelayTicks, below). Between the start and the first reload the data register
// reads as the data sheet gives it: the first count one prescaler period after the first
// prescaler clock, and never 0 (after 01 the next count reloads). The comparison renders of the
// bus notes (replay/machine/bus.cpp) count about 2 CPU cycles earlier there and read 0 once just
// before the reload; test tune timerstart (tests/replay_machine,
// TestTunes.TimerStartAndReloadAsTheDataRegisterShowsThem) holds where the two agree (the reload
// and the interrupt on the same 4-cycle step) and where they differ. The data sheet's latching
// of the value read (taken when the data strobe last went high) is not modelled: a read sees the
// counter as the access ends (the bus notes). A control write that changes a running timer's
// prescaler starts the prescaler over: the data sheet says only that in delay mode the prescaler
// is always active, and no test measures the real chip here. A control write of the mode the
// timer has changes nothing (Mfp68901.RewritingTheSameModeLeavesTheTimerRunning). The USART is
// only a register file.
#pragma once

#include "clock/st_clock.h"

#include <cstdint>

namespace replay::mfp {

using clock::kCpuClock;
using clock::kMfpClock;
inline constexpr int kIrqLevel = 6;
// A timer started from the stopped state gets its first prescaler clock one MFP clock after the
// control write is seen. Measured in the comparison renders of the bus notes: without this
// delay a started timer's reload (in its data register) and its interrupt came one MFP clock,
// about 4 CPU cycles, earlier than there. Test tunes timerstart and irqtime (tests/replay_machine,
// TestTunes.TimerStartAndReloadAsTheDataRegisterShowsThem and
// TestTunes.InterruptLatencyOfAnMfpTimer) fail without it.
inline constexpr uint64_t kStartDelayTicks = 1;
// Wait states of the interrupt acknowledge cycle: the MFP answers the processor's acknowledge
// with its vector and DTACK only after prioritizing its channels on its own clock (data sheet).
// How long: a handler of two instructions on timer A at a fixed period leaves the interrupted
// program 12 cycles less between two interrupts than the 68000's 44-cycle interrupt exception
// alone would (three bus slots more, 56 cycles in all), in the comparison renders of the bus
// notes. Test tune irqtime (TestTunes.InterruptLatencyOfAnMfpTimer) holds the figure: without
// the wait it counts 8 slide steps a run between the two interrupts instead of 5.
inline constexpr int kAcknowledgeWaitCycles = 12;
inline constexpr uint64_t kNever = ~uint64_t{0};

// Register indices (address = 0xFFFA01 + 2 * index).
enum Reg : unsigned {
    kGpip = 0,
    kAer,
    kDdr,
    kIera,
    kIerb,
    kIpra,
    kIprb,
    kIsra,
    kIsrb,
    kImra,
    kImrb,
    kVr,
    kTacr,
    kTbcr,
    kTcdcr,
    kTadr,
    kTbdr,
    kTcdr,
    kTddr,
    kScr,
    kUcr,
    kRsr,
    kTsr,
    kUdr,
    kRegCount
};

// The vector register's S bit: set, the software end-of-interrupt mode; clear, the automatic one.
inline constexpr uint8_t kVrSoftwareEoi = 0x08;

enum Timer : int { kTimerA = 0, kTimerB, kTimerC, kTimerD };

// Interrupt channels, 15 the highest priority.
enum Channel : int {
    kChGpip0 = 0,
    kChGpip1,
    kChGpip2,
    kChGpip3,
    kChTimerD,
    kChTimerC,
    kChGpip4,
    kChGpip5,
    kChTimerB,
    kChTxError,
    kChTxEmpty,
    kChRxError,
    kChRxFull,
    kChTimerA,
    kChGpip6,
    kChGpip7
};

class Mfp68901 {
  public:
    Mfp68901() { reset(); }
    void reset();

    uint8_t read(uint64_t cycle, unsigned reg);
    void write(uint64_t cycle, unsigned reg, uint8_t value);

    // Runs the timers up to cycle, setting pending bits for every timeout on the way.
    void advance(uint64_t cycle);
    // Earliest cycle after the last advance() at which an enabled timer times out; kNever if
    // none. The caller runs the CPU no further than this before calling advance() again.
    uint64_t nextEventCycle() const;

    // Whether the MFP asks the CPU for an interrupt (at kIrqLevel).
    bool irqPending() const { return highestRequest() >= 0; }
    // The CPU takes the interrupt: returns the vector number, or -1 when nothing is pending.
    int acknowledge();

    // `count` pulses on the timer A input (counts in event mode), the last one at `cycle`.
    void timerAInput(uint64_t cycle, uint64_t count = 1);
    // A low-high-low pulse on a general purpose input line (bit 0..7): the edge that the active
    // edge register selects raises the line's interrupt.
    void gpipPulse(uint64_t cycle, int bit);

    // Whether pulses on the timer A input or GPIP line `bit` would change anything now: timer A
    // counts events, or the line's interrupt is enabled. When not, a host may deliver them late.
    bool observesPulses(int bit) const;
    // How many pulses (on timer A's input and GPIP line `bit` together) may come before one of
    // them changes anything but timer A's count: 1 while the line's interrupt is enabled, the
    // counter in event mode, 0 when pulses do not matter at all.
    uint64_t pulsesUntilChange(int bit) const;

    // Times timer t has run out since reset (for statistics and tests).
    uint64_t timeouts(int t) const { return timers_[t].timeouts; }

  private:
    struct TimerState {
        uint8_t mode = 0;       // 0 stop, 1-7 delay prescaler code, 8 event count, 9-15 pulse
        uint8_t data = 0;       // reload value, 0 meaning 256
        uint32_t counter = 256; // value at anchor (1..256)
        uint64_t anchor = 0;    // MFP tick where the prescaler started from zero with 'counter'
        uint32_t prescale = 0;  // MFP ticks per count while running in delay mode, else 0
        uint64_t timeouts = 0;
    };

    static uint64_t tickAt(uint64_t cycle) { return clock::mfpTickAt(cycle).count; }
    static uint64_t cycleAt(uint64_t tick) { return clock::cycleAtMfpTick(clock::MfpTicks{tick}); }

    void writeInterruptRegister(unsigned reg, uint8_t value);
    void writeTimerControl(unsigned reg, uint8_t value);
    void runTimer(int t, uint64_t tick);
    void countEvents(int t, uint64_t count);
    uint64_t lineEdge() const;
    uint32_t currentCount(int t, uint64_t tick) const;
    void setMode(int t, uint8_t mode, uint64_t tick);
    void timeout(int t, uint64_t count);
    void raise(int channel);
    int highestRequest() const;

    uint8_t regs_[kRegCount] = {};
    uint16_t ier_ = 0, ipr_ = 0, isr_ = 0, imr_ = 0;
    uint8_t gpipInput_ = 0xff;
    TimerState timers_[4];
    uint64_t nowTick_ = 0;
    uint64_t nowCycle_ = 0; // the cycle nowTick_ was worked out from
};

} // namespace replay::mfp
