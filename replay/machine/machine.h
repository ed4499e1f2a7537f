// The emulated Atari STE that plays SNDH tunes: 4 MiB of RAM, the 68000, YM2149, MFP 68901,
// DMA sound with its LMC1992, a minimal operating system answering what tunes call, and the
// host that calls a tune's init and play routines and turns the chips' output into PCM.
//
// Memory map of the RAM as the host lays it out:
//   $000-$3FF  exception vectors (all pointing to host stubs until a tune takes them)
//   $400-$7FF  system variables
//   $800-$8FF  host code: idle loop, call trampoline, default timer C and VBL handlers
//   $900       cookie jar (_CPU, _VDO, _MCH = STE, _SND = PSG + DMA)
//   $A00       operating system header (_sysbase)
//   $B00-$BFF  VBL queue, keyboard vectors, serial buffer record
//   $1000-$15FF Line-A variables, font headers and routine table
//   $8000      supervisor stack (32 KiB, top at $10000), user stack above it (top $18000)
//   $2011C     the tune (see kTuneBase); after it the pool that Malloc hands out
//
// Time is the CPU's cycle count. Every device access carries it, timers raise interrupts on
// their exact cycle, and the play routine is called by the host at the tune's rate from that
// same clock (any rate, no timer needed). Every routine call has a cycle budget; a call that
// runs past it, or an exception a tune raises without a handler of its own, stops the tune.
//
// The parts, each with its own state: the bus (bus.cpp: the devices by address, the interrupt
// lines, the timing notes), the operating system (os.h), the SNDH host's calls and play
// schedule (host.h) and the output chain with the voices' levels (output.h). Machine owns the
// chips and the parts and hands each part what it works on.
#pragma once

#include "clock/st_clock.h"
#include "clock/st_video.h"
#include "machine/host.h"
#include "machine/os.h"
#include "machine/output.h"
#include "mfp/mfp68901.h"
#include "replay/formats.h"
#include "sndh/sndh_header.h"
#include "ste/ste_sound.h"
#include "ym/ym2149.h"

#include <m68k/cpu.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace replay::machine {

inline constexpr uint32_t kRamSize = 4u * 1024u * 1024u;
// Where the tune is loaded. A program the OS loads, and the memory it asks for, start wherever
// the last block ended: on an even address, seldom on a page boundary. Tunes that copy code to
// a 256- or 512-byte boundary of their own (to index it by one byte) test whether the copy is
// already there by looking at the aligned address; loaded on such a boundary, their source is
// already aligned, the test says "done", and their tables stay empty (one player fills its timer
// vector from one and jumps to address 0). So the tune starts on no such boundary here either
// (test tune aligned, TunesThatRelyOnWhereTheyAreLoadedPlay).
inline constexpr uint32_t kTuneBase = 0x2011c;
inline constexpr uint32_t kMaxTuneSize = static_cast<uint32_t>(maxTuneBytes);
// The SNDH header's three entries: init at the tune's first byte, then exit and play.
inline constexpr uint32_t kExitOffset = 4, kPlayOffset = 8;
using clock::kCpuClock;
inline constexpr uint64_t kCyclesPerVbl = clock::kCyclesPerFrame; // 50.05 Hz

// The numbers are the library's status table's (cmake/contract/status.table).
enum Status : int {
    kOk = status::ok,
    kErrNoData = status::noData,           // null or empty
    kErrDepack = status::brokenPack,       // ICE header or stream broken
    kErrNotSndh = status::notSndh,         // no SNDH header
    kErrTooLarge = status::tooLarge,       // does not fit the machine
    kErrBadSubtune = status::badSubtune,   // sub-tune outside 1..count
    kErrInitFault = status::initFault,     // init raised an exception
    kErrInitTimeout = status::initTimeout, // init did not return within its budget
    kErrNotLoaded = status::notLoaded,
    kErrOutputRate = status::badRate,
};

enum class State : uint8_t { kEmpty, kPlaying, kStopped, kFaulted };

// Why a tune stopped.
enum class FaultCause : uint8_t {
    kNone,
    kException,  // an exception without a handler of the tune's own (faultVector, at faultPc;
                 // for a bus or address error faultAddress is the access's address)
    kTimeout,    // a call ran past its budget (faultPc: where it was)
    kInterrupts, // interrupt handlers left the processor no time to start the due play call
                 // (faultVector: the last interrupt taken)
    kEmptyEntry, // an entry branches to memory the tune left empty (faultPc: the entry,
                 // faultAddress: where it branches to)
    kTerminated, // the tune ended itself with an operating-system call (Pterm)
};

struct Stats {
    uint64_t playCalls = 0;
    uint64_t skippedPlays = 0;  // play due while another one still waited to start
    uint64_t maxPlayCycles = 0; // longest play call, interrupts included
    uint64_t longPlays = 0;     // play calls longer than the play period
    uint64_t initCycles = 0;
    uint64_t timerTimeouts[4] = {}; // MFP timers A-D since init returned
    bool dmaUsed = false;
    int faultVector = 0; // exception that stopped the tune, 0 if none
    uint32_t faultPc = 0;
    bool timedOut = false; // a call ran past its budget (kTimeout or kInterrupts)
    FaultCause faultCause = FaultCause::kNone;
    uint32_t faultAddress = 0;
    bool faultRead = false; // the faulting access was a read
    int lastInterrupt = 0;  // vector of the last interrupt taken
};

class Machine {
  public:
    // The budgets bound every routine call of every tune this machine plays.
    explicit Machine(const Budgets& budgets = {});
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    static constexpr int kDefaultOutputRate = 44100;
    // Output rate for render(); 32000..62000 Hz. Call before load().
    int setOutputRate(int rate);
    int outputRate() const { return output_.rate; }

    // Loads a tune (ICE-packed or plain SNDH), calls its init for the sub-tune (1-based; 0 picks
    // the tune's default) and gets ready to play. Returns kOk or a negative Status.
    int load(const uint8_t* data, size_t size, int subtune);
    // Renders interleaved 16-bit stereo frames. Always fills all frames (silence when nothing
    // plays).
    void render(int16_t* out, size_t frames);
    // Calls the tune's exit routine and silences the chips.
    void stop();

    void setVolume(int volume) { machine::setVolume(output_, volume); } // 0..100, 100 = full
    int voiceLevel(int voice) const { return machine::voiceLevel(output_, voice); }
    // Bits 0-2: the YM's voices A-C, bit 3: the DMA sound; a cleared bit mutes that source.
    void setVoiceMask(uint32_t mask) {
        ym_.setVoiceMask(mask & 7u);
        ste_.setDmaMuted(!(mask & 8u));
    }

    State state() const { return state_; }
    const sndh::Header& header() const { return header_; }
    int subtune() const { return subtune_; }
    const Stats& stats() const { return stats_; }
    // Seconds of sound rendered since the tune started playing.
    double playedSeconds() const;
    // Cycles between two play calls.
    uint64_t playPeriod() const { return host_.play.period; }
    // Bytes of the plain (unpacked) tune in memory.
    uint32_t tuneSize() const { return tuneSize_; }
    // Whether the loaded tune came ICE-packed.
    bool tunePacked() const { return packed_; }

    const Budgets& budgets() const { return host_.budgets; }

  private:
    // Bus (bus.cpp).
    void attachBus();
    void newCpu();
    static uint32_t busRead(void* ctx, uint32_t addr, int size, m68k::Fc fc);
    static bool busWrite(void* ctx, uint32_t addr, uint32_t value, int size, m68k::Fc fc);
    static int busAcknowledge(void* ctx, int level);
    static m68k::ExceptionAction busException(void* ctx, m68k::Cpu& cpu, int vector);
    static void frameEnd(void* ctx, uint64_t cycle, uint64_t count);
    enum class Device : uint8_t { kYm, kDma, kMfp, kOther };
    static Device deviceAt(uint32_t addr);
    static unsigned mfpRegisterAt(uint32_t addr);
    void catchUpFor(Device device, unsigned mfpRegister, uint64_t now);

    uint8_t ioRead(uint32_t addr);
    void ioWrite(uint32_t addr, uint8_t value);

    // The operating system's calls (os.h) as the machine hands them over.
    void boot();
    OsMachine osMachine() { return {ram_, *cpu_, ym_, mfp_}; }
    bool handleTrap(int trap);

    // Host (host.cpp); the block (machine.cpp).
    void startCall(uint32_t entry, uint32_t d0, uint64_t budget, bool isPlay);
    bool idle() const;
    void runCpuTo(uint64_t cycle);
    bool schedule(uint64_t now);
    uint64_t sliceEnd(uint64_t now, uint64_t cycle) const;
    void callHalted();
    void produceBlock(bool keep);
    void updateIpl();
    void silence();
    void fault(FaultCause cause, int vector, uint32_t pc, uint32_t address = 0);
    static uint32_t branchTarget(uint32_t at, uint32_t bytes);
    void resolveEntries(uint32_t loadedPlay, uint32_t loadedExit);

    uint32_t peek32(uint32_t a) const;
    uint16_t peek16(uint32_t a) const;
    void poke32(uint32_t a, uint32_t v);
    void poke16(uint32_t a, uint16_t v);

    std::vector<uint8_t> ram_;
    std::vector<uint8_t> io_; // register file of the I/O area nothing else claims
    m68k::Bus bus_;
    std::unique_ptr<m68k::Cpu> cpu_;
    ym::Ym2149 ym_;
    mfp::Mfp68901 mfp_;
    ste::SteSound ste_;

    sndh::Header header_;
    int subtune_ = 1;
    uint32_t tuneSize_ = 0;
    bool packed_ = false;
    State state_ = State::kEmpty;
    Stats stats_;

    Host host_;
    Os os_;
    uint64_t nextVbl_ = 0; // the vertical blank: its next cycle, and its interrupt's request
    bool vblPending_ = false;
    uint64_t timerBase_[4] = {}; // the MFP timers' time-outs when init returned

    uint64_t blockStart_ = 0; // cycle of the first chip sample of the next block
    Output output_;
};

} // namespace replay::machine
