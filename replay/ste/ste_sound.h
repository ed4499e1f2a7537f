// STE DMA sound ($FF8900-$FF8925) and the LMC1992 volume/tone chip behind the microwire
// interface.
//
// The DMA plays signed 8-bit samples from RAM, mono or stereo (left byte first), at 6258,
// 12517, 25033 or 50066 Hz: the CPU clock divided by 1280, 640, 320 or 160, i.e. one sample
// every 40, 20, 10 or 5 chip samples of 32 CPU cycles. Frame start and end registers are
// double-buffered: a running frame keeps the addresses it started with, and a looping frame
// picks up the registers again when it ends. Each frame end pulses the MFP's timer A input
// and its GPIP 7 line (through the callback).
//
// The LMC1992 receives 11-bit commands shifted out of the data register under the mask
// register; master, left and right volume and the mixer input are applied here, bass and
// treble by the output chain (as first-order shelves at the output rate, see audio/tone.h).
//
// Sources: the STE developer documentation (register map, the four sample rates as CPU clock
// / 160 x 2^n, double-buffered frame registers, the frame-end pulse to the MFP, microwire
// command format: address 10 for the LMC1992, then a 3-bit register and its data); the LMC1992
// data sheet (master volume -80..0 dB and left/right -40..0 dB in 2 dB steps, input select,
// bass and treble +-12 dB in 2 dB steps); the STE's mixer setting "YM -12 dB / YM / no YM".
// Levels: the DMA's full scale is taken as 0.42 of the swing of three YM voices at full level
// (7.6 dB below; kDmaWeight in the source). An STE's YM is known to come out much louder than
// its DMA sound (a board-level imbalance owners correct with a resistor; reported as about six
// times), but we have no measurement: 0.42 is what the reference emulator of the bus notes gives
// (the DMA-only tunes match it in level within 0.5 dB, the YM-only ones within about 1 dB).
// Output stage: the DAC holds each sample for its whole period, so the stream leaves it as a
// staircase whose spectrum falls as sin(x)/x of the frequency over the rate (at 50066 Hz, 0.5 dB
// down at 9 kHz and 1.3 dB at 15 kHz; at 25033 Hz, 1.9 and 5.9 dB); the staircase is what we
// produce, at the chip's 250 kHz. The hardware documentation we found (register map, rates, the
// LMC1992 data sheet, whose response is flat with the tone controls at 0 dB) gives no filter
// between the DAC and the LMC1992 that changes with the rate; the rate register only sets the
// divider. Known inaccuracies, measured against that reference on tunes that use the DMA: ours
// is 0.8-1.6 dB brighter above 4 kHz. White noise played by the DMA (probe tunes) locates it: at
// 6258, 12517 and 25033 Hz ours and the reference's spectra agree within 0.5 dB up to 12 kHz,
// so there is no filter after the DAC for us to add (one would act at every rate); at 50066 Hz
// alone the reference is darker (3.3 dB at 9 kHz and 9.8 dB at 15 kHz against ours' 0.5 and 1.3
// when it records at 44100 Hz, about the same at 48000 Hz), and when it records at 50066 Hz the
// same stream comes out flat to 20 kHz, without even the staircase's fall: the darkening follows
// its own output rate, so it is its conversion of the fastest stream, not the machine's. A rate
// change in the middle of a frame acts at once, in the reference too (test tune dmaswitch;
// switches of mono/stereo, word writes to $FF8920 and a restart at a new rate agree as well). The
// tone shelves' corners depend on the board's capacitors, which we have not found documented
// either: 100 Hz and 4 kHz are estimates, the shelves are first order, and the gains are the data
// sheet's. On the one tune we have that sets the treble (+12 dB, bass +2 dB), the reference
// emulator and ours then differ by under 2 dB in each band (9.4 dB darker above 4 kHz while the
// tone was kept flat). The microwire shifts a command out in 16 steps of 8 CPU cycles without
// modelling its exact clock.
#pragma once

#include "clock/st_clock.h"

#include <cstddef>
#include <cstdint>

namespace replay::ste {

inline constexpr uint32_t kBase = 0xff8900;
inline constexpr uint32_t kEnd = 0xff8926; // one past the last register byte
inline constexpr uint32_t kCpuCyclesPerSample = clock::kCpuCyclesPerChipSample;
// The LMC1992's tone setting that leaves the sound flat (its 0..12 run from -12 to +12 dB).
inline constexpr int kToneFlat = 6;
// Corners of the bass and treble shelves on the STE's board: set by its capacitors, whose values
// we have not found documented. These are estimates (see the notes at the top).
inline constexpr double kBassCornerHz = 100.0;
inline constexpr double kTrebleCornerHz = 4000.0;

class SteSound {
  public:
    // Frame ends reach the handler when the DMA has been brought up to a cycle (runTo(), and
    // register accesses): `count` of them since the last call, the last one at `cycle`.
    using FrameEndHandler = void (*)(void* context, uint64_t cycle, uint64_t count);

    SteSound() { reset(); }
    void reset();

    void attachMemory(const uint8_t* ram, size_t size) {
        ram_ = ram;
        ramSize_ = size;
    }
    void onFrameEnd(FrameEndHandler handler, void* context) {
        frameEnd_ = handler;
        frameEndContext_ = context;
    }

    // Byte access to kBase..kEnd-1 (other addresses read 0 and ignore writes).
    uint8_t read(uint64_t cycle, uint32_t address);
    void write(uint64_t cycle, uint32_t address, uint8_t value);
    // The microwire registers are words; word writes must go through here to send a command.
    uint16_t readWord(uint64_t cycle, uint32_t address);
    void writeWord(uint64_t cycle, uint32_t address, uint16_t value);

    // DMA output goes to left/right[0..capacity) from the next chip sample on.
    void beginBlock(float* left, float* right, size_t capacity);
    void runTo(uint64_t cycle);
    // Like runTo() when a frame end is due by `cycle`; otherwise nothing (the samples wait for
    // the next runTo()). For hosts that only need the frame ends on time.
    void syncTo(uint64_t cycle) {
        if (cycle >= nextEnd_) runTo(cycle);
    }
    size_t produced() const { return produced_; }
    // Cycle of the n-th frame end from now (n >= 1) with the registers as they are, ~0 if the
    // DMA stops before it.
    uint64_t frameEndCycle(uint64_t n) const;
    bool playing() const { return control_ & 1; }
    // True once the DMA has played anything since reset.
    bool used() const { return used_; }
    // Whether the two output channels can differ: the DMA has played, or the volumes differ.
    bool stereoOutput() const { return used_ || left_ != right_; }

    // Mixes the YM stream into the DMA stream of this block and applies the LMC1992 settings:
    // left/right[i] = (dma + ymWeight * ym[i]) * gains. Until the DMA first plays, the block's
    // DMA buffers are left unwritten and the mix is the YM's alone.
    void mixWithYm(const float* ym, size_t n, float* left, float* right) const;
    // Leaves the DMA stream out of the mix (for listening to the YM alone); reset() keeps it.
    void setDmaMuted(bool muted) { dmaMuted_ = muted; }

    // Linear gains from the current LMC1992 settings (1 = 0 dB).
    float masterGain() const;
    float leftGain() const;
    float rightGain() const;
    float ymGain() const;
    int masterVolume() const { return master_; } // 0..40, 2 dB steps
    // Bass and treble in dB, -12..+12 in 2 dB steps (0 = flat).
    int bassDb() const { return 2 * (bass_ - kToneFlat); }
    int trebleDb() const { return 2 * (treble_ - kToneFlat); }
    int leftVolume() const { return left_; }   // 0..20
    int rightVolume() const { return right_; } // 0..20

  private:
    void start();
    void produce(size_t count);
    void command(uint16_t bits);
    uint32_t frameRegister(int first) const;
    uint32_t samplePeriod() const { return 40u >> (mode_ & 3); }
    bool stereo() const { return !(mode_ & 0x80); }

    const uint8_t* ram_ = nullptr;
    size_t ramSize_ = 0;
    FrameEndHandler frameEnd_ = nullptr;
    void* frameEndContext_ = nullptr;

    uint8_t regs_[0x26] = {};
    uint8_t control_ = 0;
    uint8_t mode_ = 0;
    uint32_t frameStart_ = 0; // the running frame's latched addresses
    uint32_t frameStop_ = 0;
    uint32_t counter_ = 0;
    uint32_t countdown_ = 0; // chip samples until the next DMA sample
    float sampleLeft_ = 0.0f;
    float sampleRight_ = 0.0f;
    bool used_ = false;
    bool dmaMuted_ = false;

    uint16_t microwireRotated(uint64_t cycle, uint16_t value) const;

    uint64_t microwireStart_ = ~uint64_t{0}; // cycle the last command started shifting
    uint16_t microwireData_ = 0;
    uint16_t microwireMask_ = 0;
    int master_ = 40;
    int left_ = 20;
    int right_ = 20;
    int bass_ = kToneFlat;
    int treble_ = kToneFlat;
    int mixer_ = 1; // 0: YM at -12 dB, 1: YM mixed in, 2: YM off

    float* outLeft_ = nullptr;
    float* outRight_ = nullptr;
    size_t capacity_ = 0;
    size_t produced_ = 0;
    uint64_t sampleClock_ = 0;
    uint64_t pendingEnds_ = 0;        // frame ends not yet handed to the handler
    uint64_t lastEndCycle_ = 0;       // cycle of the newest of them
    uint64_t nextEnd_ = ~uint64_t{0}; // frameEndCycle(1) as of the last change
};

} // namespace replay::ste
