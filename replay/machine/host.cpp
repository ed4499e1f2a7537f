// The SNDH host: calls a tune's init, play and exit routines on the machine's clock, each
// within its budget, at the tune's play rate; a fault or an overrun budget stops the tune.
//
// A play call that runs past its period. On an ST the play routine is called from a timer's
// interrupt. The MFP keeps one pending bit per channel: a time-out while the previous
// interrupt is still being served sets it, and the interrupt is taken as soon as the handler
// ends (in software end-of-interrupt mode, when it clears its in-service bit); further time-
// outs meanwhile find the bit already set and are not counted twice. So a call that overruns
// by less than a period delays the next one, which then runs at once; each further whole
// period lost drops one call. The host does exactly that with its play requests
// (stats: longPlays, skippedPlays). A player that re-enables the timer's interrupt before
// calling play and ignores requests that arrive during a call (as some players do) drops the
// delayed call instead and so plays a little slower on tunes whose calls overrun.
// Test tune catchup reproduces it (OverrunPlayCallRunsLateNotSkipped): its first call runs
// for almost two periods and the calls then settle back onto their period. The comparison
// harness's player (../shared/st-reference, see the bus notes in bus.cpp) serves one pending
// tick the same way, so the tempo of tunes whose calls overrun agrees with the reference's: its
// run_one.sh prints the drift between the two renders.
#include "machine/host.h"

#include "machine/layout.h"
#include "machine/machine.h"

#include <algorithm>
#include <cstring>

namespace replay::machine {
namespace {

// a * b / c without overflow for products beyond 64 bits.
uint64_t mulDiv(uint64_t a, uint64_t b, uint64_t c) {
#if defined(__SIZEOF_INT128__)
    return static_cast<uint64_t>((static_cast<unsigned __int128>(a) * b) / c);
#else
    // Split a into quotient and remainder of c: a * b / c = q * b + r * b / c, exact while
    // r * b fits (c and b are clock-sized values here).
    const uint64_t q = a / c, r = a % c;
    return q * b + r * b / c;
#endif
}

} // namespace

void startPlaying(Host& host, uint64_t now, int rate) {
    PlaySchedule& play = host.play;
    play.on = true;
    play.rate = static_cast<uint64_t>(rate);
    play.period = kCpuClock / play.rate;
    play.start = now;
    play.count = 0;
    play.next = now;
    play.due = false;
}

void stopPlaying(Host& host) {
    host.play.on = false;
    host.play.due = false;
}

void raisePlayRequest(Host& host, Stats& stats) {
    PlaySchedule& play = host.play;
    if (play.due) {
        ++stats.skippedPlays;
    } else {
        play.due = true;
        play.dueSince = play.next;
    }
    ++play.count;
    play.next = play.start + mulDiv(play.count, kCpuClock, play.rate);
}

void beginCall(Host& host, uint64_t now, uint64_t budget, bool isPlay) {
    host.call = HostCall{.active = true,
                         .returned = false,
                         .isPlay = isPlay,
                         .start = now,
                         .deadline = now + budget};
}

void endCall(Host& host, uint64_t now, Stats& stats) {
    if (host.call.isPlay) {
        const uint64_t length = now - host.call.start;
        stats.maxPlayCycles = std::max(stats.maxPlayCycles, length);
        stats.longPlays += length > host.play.period;
    }
    host.call.active = false;
    host.call.returned = false;
    host.call.isPlay = false;
}

void Machine::fault(FaultCause cause, int vector, uint32_t pc, uint32_t address) {
    if (state_ == State::kFaulted) return;
    stats_.faultCause = cause;
    stats_.faultVector = vector;
    stats_.faultPc = pc;
    stats_.faultAddress = address;
    stats_.timedOut = cause == FaultCause::kTimeout || cause == FaultCause::kInterrupts;
    state_ = State::kFaulted;
    host_.call.active = false;
    host_.play.on = false;
    cpu_->setHalted(true);
    silence();
}

void Machine::silence() {
    const uint64_t now = cpu_->cycles();
    ym_.writeRegister(now, kYmMixer, kYmAllOff);
    for (unsigned r = kYmVolumeA; r <= kYmVolumeC; ++r) ym_.writeRegister(now, r, 0);
    ste_.write(now, kDmaControl, 0);
}

void Machine::startCall(uint32_t entry, uint32_t d0, uint64_t budget, bool isPlay) {
    m68k::Cpu& cpu = *cpu_;
    poke32(kCallTarget, entry);
    cpu.setSr(kIdleSr);
    cpu.setSsp(kSuperStackTop);
    cpu.setD(0, d0);
    cpu.setPc(kCallPc);
    cpu.setStopped(false);
    cpu.setHalted(false);
    beginCall(host_, cpu.cycles(), budget, isPlay);
}

bool Machine::idle() const {
    return !host_.call.active && (cpu_->stopped() || cpu_->pc() == kIdlePc);
}

// The host's work before a slice of the CPU's time: the frame's vertical blank, the tune's play
// requests and the calls that serve them, and the budgets. False when the tune stopped.
// (Inlined by force: it runs once a slice of the CPU loop, whose calls cost 0.5 % of a render.)
[[gnu::always_inline]] inline bool Machine::schedule(uint64_t now) {
    if (now >= nextVbl_) {
        nextVbl_ += kCyclesPerVbl;
        vblPending_ = true;
        osVbl(os_, osMachine());
    }
    if (host_.play.on && now >= host_.play.next) raisePlayRequest(host_, stats_);
    if (host_.play.on && host_.play.due) {
        if (idle()) {
            host_.play.due = false;
            ++stats_.playCalls;
            startCall(host_.playEntry, 0, host_.budgets.play, true);
        } else if (!host_.call.active && now - host_.play.dueSince > host_.budgets.play) {
            // Stuck in interrupt handlers: each one is due again by the time it ends.
            fault(FaultCause::kInterrupts, stats_.lastInterrupt, cpu_->pc());
            return false;
        }
    }
    if (host_.call.active && now > host_.call.deadline) {
        fault(FaultCause::kTimeout, 0, cpu_->pc());
        return false;
    }
    return true;
}

// Where the CPU's next slice ends: at `cycle` or at the first event before it that the host or
// a device must see on its own cycle.
[[gnu::always_inline]] inline uint64_t Machine::sliceEnd(uint64_t now, uint64_t cycle) const {
    uint64_t limit = std::min({cycle, nextVbl_, mfp_.nextEventCycle()});
    // DMA frame ends pulse timer A's input and GPIP 7. The slice only has to end on the one
    // that raises an interrupt; the ones before it are delivered when the slice ends or when
    // the program looks at the MFP (a tune playing one-sample frames ends one every 160
    // cycles, and counts three of them per interrupt).
    if (const uint64_t pulses = mfp_.pulsesUntilChange(7))
        limit = std::min(limit, ste_.frameEndCycle(pulses));
    limit = hostSliceEnd(host_, now, limit);
    return limit <= now ? now + 1 : limit;
}

// The CPU halted: a call that returned goes back to the idle loop; halted on its own, it met a
// double fault.
void Machine::callHalted() {
    m68k::Cpu& cpu = *cpu_;
    if (!host_.call.returned) {
        fault(FaultCause::kException, 0, cpu.pc());
        return;
    }
    endCall(host_, cpu.cycles(), stats_);
    cpu.setHalted(false);
    cpu.setSr(kIdleSr);
    cpu.setSsp(kSuperStackTop);
    cpu.setPc(kIdlePc);
}

// Runs the CPU and the timers up to cycle (the CPU may end a few cycles past it, inside the
// instruction that crosses it). Calls that return go back to the idle loop.
void Machine::runCpuTo(uint64_t cycle) {
    m68k::Cpu& cpu = *cpu_;
    while (cpu.cycles() < cycle && state_ != State::kFaulted) {
        const uint64_t now = cpu.cycles();
        if (!schedule(now)) break;
        updateIpl();
        const uint64_t limit = sliceEnd(now, cycle);
        cpu.run(static_cast<int>(std::min<uint64_t>(limit - now, 1u << 24)));
        ste_.syncTo(cpu.cycles()); // only when a frame end is due; else the samples wait
        mfp_.advance(cpu.cycles());
        if (cpu.halted() && state_ != State::kFaulted) callHalted();
    }
}

// The target of a BRA.S or BRA.W at `at` whose first four bytes are `bytes` (big-endian), or 0
// when they hold no such branch.
uint32_t Machine::branchTarget(uint32_t at, uint32_t bytes) {
    constexpr uint32_t kBra = 0x60, kWordDisplacement = 0x00, kLongDisplacement = 0xff; // 68020+
    const uint32_t op = bytes >> 24, small = (bytes >> 16) & 0xff;
    if (op != kBra || small == kLongDisplacement) return 0;
    const int32_t displacement = small == kWordDisplacement
                                     ? static_cast<int16_t>(static_cast<uint16_t>(bytes))
                                     : static_cast<int8_t>(static_cast<uint8_t>(small));
    return (at + 2 + static_cast<uint32_t>(displacement)) & kBusMask;
}

// What play and exit calls jump to once init has returned.
//  - Some tunes keep a byte variable at an entry's label: one writes its master volume over the
//    opcode byte of the play entry's BRA.W in init. A player that reads where the entries lead
//    when it loads the tune, and calls there, plays them; calling the entry runs the variable
//    as an instruction. So when init has changed an entry's opcode byte alone (the branch's
//    displacement as loaded), the call goes where the branch led. A tune that points its entry
//    elsewhere (a new displacement, a JMP, an RTS) changes more than that byte and is followed.
//  - An entry that branches to memory the tune left empty (a BRA.W whose displacement was
//    meant as unsigned, reaching 32 KiB below the tune) would run zeros until its budget ends;
//    the tune stops at once instead, and says where its entry leads.
void Machine::resolveEntries(uint32_t loadedPlay, uint32_t loadedExit) {
    const auto resolve = [this](uint32_t entry, uint32_t loaded) {
        constexpr uint32_t kAfterOpcodeByte = 0x00ffffff;
        const uint32_t now = peek32(entry);
        const bool opcodeByteOnly =
            now != loaded && (now & kAfterOpcodeByte) == (loaded & kAfterOpcodeByte);
        const uint32_t loadedTarget = branchTarget(entry, loaded);
        return opcodeByteOnly && loadedTarget ? loadedTarget : entry;
    };
    host_.playEntry = resolve(kTuneBase + kPlayOffset, loadedPlay);
    host_.exitEntry = resolve(kTuneBase + kExitOffset, loadedExit);
    const uint32_t target = branchTarget(host_.playEntry, peek32(host_.playEntry));
    const bool inTune = target >= kTuneBase && target < kTuneBase + tuneSize_;
    const bool inRam = target + 2 <= kRamSize; // beyond it, the call meets a bus error
    constexpr uint16_t kNothing = 0;           // no routine starts with ORI.B #0,D0
    if (target && !inTune && inRam && peek16(target) == kNothing)
        fault(FaultCause::kEmptyEntry, 0, host_.playEntry, target);
}

int Machine::load(const uint8_t* data, size_t size, int subtune) {
    state_ = State::kEmpty;
    stopPlaying(host_);
    host_.call.active = false;
    stats_ = Stats{};
    std::vector<uint8_t> depacked;
    sndh::TuneBytes bytes;
    const int unpacked = sndh::unpackTune(data, size, depacked, bytes);
    if (unpacked == sndh::kNoData) return kErrNoData;
    if (unpacked == sndh::kTooLarge) return kErrTooLarge;
    if (unpacked != sndh::kOk) return kErrDepack;
    data = bytes.data;
    size = bytes.size;
    packed_ = bytes.packed;
    if (sndh::parseHeader(data, size, header_) != sndh::kOk) return kErrNotSndh;
    if (size > kMaxTuneSize) return kErrTooLarge;
    if (subtune == 0) subtune = header_.defaultSubtune;
    if (subtune < 1 || subtune > header_.subtuneCount) return kErrBadSubtune;
    subtune_ = subtune;

    boot();
    std::memcpy(ram_.data() + kTuneBase, data, size);
    tuneSize_ = static_cast<uint32_t>(size);
    const uint32_t loadedPlay = peek32(kTuneBase + kPlayOffset);
    const uint32_t loadedExit = peek32(kTuneBase + kExitOffset);
    resetOs(os_, kTuneBase + tuneSize_);

    resetOutput(output_);
    blockStart_ = 0;
    state_ = State::kPlaying;

    // Init runs on the machine's clock but its sound is not part of the tune.
    startCall(kTuneBase, static_cast<uint32_t>(subtune), host_.budgets.init, false);
    const uint64_t start = cpu_->cycles();
    while (host_.call.active && state_ == State::kPlaying) produceBlock(false);
    stats_.initCycles = cpu_->cycles() - start;
    if (state_ == State::kFaulted) return stats_.timedOut ? kErrInitTimeout : kErrInitFault;

    resolveEntries(loadedPlay, loadedExit);
    if (state_ == State::kFaulted) return kOk; // it stops before its first play call
    startPlaying(host_, cpu_->cycles(), header_.rate);
    for (int t = 0; t < 4; ++t) timerBase_[t] = mfp_.timeouts(t);
    return kOk;
}

void Machine::stop() {
    if (state_ == State::kPlaying) {
        stopPlaying(host_);
        // A play call still running finishes first (within its budget), then exit runs.
        while (host_.call.active && state_ == State::kPlaying) produceBlock(false);
        if (state_ == State::kPlaying) {
            startCall(host_.exitEntry, 0, host_.budgets.exit, false);
            while (host_.call.active && state_ == State::kPlaying) produceBlock(false);
        }
        silence();
        if (state_ == State::kPlaying) state_ = State::kStopped;
    }
    clearLevels(output_);
}

} // namespace replay::machine
