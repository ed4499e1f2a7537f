// The replay library's public interface: play Atari ST tunes in the SNDH format (plain or
// ICE-packed) on an emulated STE and get 16-bit stereo PCM. Everything outside the library's core
// (the Windows DLL, the command-line tools, the benchmarks) uses only this header.
//
// A Player is not thread-safe, with one exception: channelLevel() may be called from any thread at
// any time while another thread renders. Whoever shares a Player between threads serialises the
// other calls. No call allocates except start() (which copies the tune) and the constructor.
#pragma once

#include <cstddef>
#include <cstdint>

#include "replay_status.h" // made from cmake/contract/status.table

namespace replay {

namespace machine {
class Machine;
}

// Results of start() and readTuneInfo(): 0, or one of these negative values. The numbers and
// texts are those of the library's status table (cmake/contract/status.table).
enum Status : int {
    statusOk = status::ok,
    statusNoData = status::noData,           // no bytes given
    statusBrokenPack = status::brokenPack,   // "ICE!" header or packed stream broken
    statusNotSndh = status::notSndh,         // no SNDH header
    statusTooLarge = status::tooLarge,       // does not fit the machine's memory
    statusBadSubtune = status::badSubtune,   // sub-tune outside 1..count
    statusInitFault = status::initFault,     // the tune's init raised an exception
    statusInitTimeout = status::initTimeout, // the tune's init did not return in time
    statusNotLoaded = status::notLoaded,     // nothing to play
    statusBadRate = status::badRate,         // output rate not supported
};

// One line that says what a status means, e.g. "the ICE-packed data is broken"; "unknown error"
// for a number that is no status. Answers every status of the table, whichever part reports it.
const char* statusText(int status);

inline constexpr int minOutputRate = 32000;
inline constexpr int maxOutputRate = 62000;
inline constexpr int maxSubtunes = 99;
inline constexpr int voiceCount = 3; // the sound chip's three voices
inline constexpr uint32_t voiceMaskA = 1, voiceMaskB = 2, voiceMaskC = 4, voiceMaskDma = 8;
inline constexpr uint32_t voiceMaskAll = voiceMaskA | voiceMaskB | voiceMaskC | voiceMaskDma;

// What the header says about a tune. Texts are NUL-terminated and cut to fit.
struct TuneInfo {
    char title[64];
    char composer[64];
    char ripper[64];
    char converter[64];
    char year[16];
    int32_t subtuneCount;   // 1..maxSubtunes
    int32_t defaultSubtune; // 1..subtuneCount
    int32_t rate;           // play calls per second
    char timer;             // 'A'..'D' for an MFP timer, 'V' for the vertical blank, 0 unspecified
    uint8_t packed;         // 1 when the bytes were ICE-packed
    uint32_t unpackedSize;  // bytes of the plain SNDH file
    // Tagged length of each sub-tune in seconds, FRMS first, then TIME; 0 when not given or
    // endless. How long a sub-tune plays is the playout rule's (replay/playout.h).
    double subtuneSeconds[maxSubtunes];
    uint32_t subtuneFrames[maxSubtunes]; // FRMS: play calls, 0 when not given or endless
};

// Reads a tune's header (unpacking an ICE-packed one first). Returns statusOk or a negative status;
// on failure `info` is zeroed.
int readTuneInfo(const uint8_t* data, size_t size, TuneInfo& info);

enum class PlayState : uint8_t {
    empty,   // nothing started yet, or the last start failed
    playing, // render() produces the tune
    stopped, // stop() was called; render() gives silence
    faulted, // the tune stopped itself: see faultReport()
};

enum FaultCause : int32_t {
    faultNone = 0,
    faultException = 1,  // an exception the tune has no handler for (vector, at pc; for a bus or
                         // address error, address is the access's address)
    faultTimeout = 2,    // a routine did not return within its budget (pc: where it was)
    faultInterrupts = 3, // interrupt handlers left no time to call play (vector: the last one)
    faultEmptyEntry = 4, // the play entry (at pc) branches to memory the tune left empty
                         // (address)
    faultTerminated = 5, // the tune ended itself with an operating-system call
};

// Why a tune stopped by itself (in its init, or while it played).
struct FaultReport {
    int32_t vector; // 68000 exception vector the tune raised without a handler (for
                    // faultInterrupts: the last interrupt's), 0 if none
    uint32_t pc;    // where
    bool timedOut;  // a routine ran past its cycle budget, or interrupts left no time for play
    int32_t cause;  // a FaultCause
    uint32_t address;
    bool read; // the access at address was a read
};

// One line that says what stopped a tune, e.g. "illegal instruction at $020126", into text
// (cut to fit, NUL-terminated). Returns text.
char* faultText(const FaultReport& fault, char* text, size_t size);

// Counters of the tune's play calls since start().
struct PlayStats {
    uint64_t playCalls;
    uint64_t skippedPlays;  // a play call came due while the previous one still ran
    uint64_t longPlays;     // play calls longer than the play period
    uint64_t maxPlayCycles; // CPU cycles of the longest play call, interrupts included
    uint64_t playPeriodCycles;
    uint64_t cpuClock; // CPU cycles per second
    bool dmaUsed;      // the tune played STE DMA sound
};

class Player {
  public:
    // rate: output frames per second, minOutputRate..maxOutputRate; another value gives 44100.
    explicit Player(int outputRate = 44100);
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // Stops what plays, then loads the tune (the bytes are copied) and runs its init for the
    // sub-tune (1-based; 0 picks the tune's default). Returns statusOk or a negative status.
    int start(const uint8_t* data, size_t size, int subtune);
    // Runs the tune's exit routine and silences the chips; render() then gives silence.
    void stop();
    // Interleaved 16-bit stereo frames (left, right) at the output rate; always fills all frames.
    void render(int16_t* out, size_t frames);

    // 0 (silent) to 100 (full, no attenuation); values outside are clamped.
    void setVolume(int volume);
    // Sources that reach the output: voiceMaskA/B/C for the sound chip's voices, voiceMaskDma for
    // the STE DMA sound; voiceMaskAll (the default) plays everything. Kept across start().
    void setVoiceMask(uint32_t mask);
    // Level 0..15 of voice 0, 1 or 2 in the sound rendered last; 0 for other numbers.
    int channelLevel(int channel) const;

    int outputRate() const;
    PlayState state() const;
    int subtune() const;
    const TuneInfo& info() const; // of the last successful start
    FaultReport faultReport() const;
    PlayStats stats() const;
    // Seconds of sound rendered since the tune started.
    double playedSeconds() const;

  private:
    machine::Machine* machine_;
    TuneInfo info_;
};

} // namespace replay
