// YM2149 sound chip as wired in the Atari ST.
//
// The chip runs from the 2 MHz clock (the 8 MHz CPU clock divided by 4) and is stepped here at
// 2 MHz / 8 = 250 kHz: one output sample per 32 CPU cycles. Register writes carry the CPU cycle
// at which they happen; the chip first produces every sample before that cycle, so a write
// lands on the right sample.
//
// Output: the three voices' pins are tied together on the ST and loaded by one resistor, so the
// mix is not the sum of the voices. Each voice is modelled as a conductance that depends on its
// 5-bit level (measured single-voice levels of a real machine, the in-between envelope steps
// interpolated on the logarithmic scale); the mix is the voltage across the shared load.
// The outputs can only pull the shared line up (source followers); when they let go, the load
// and the line's capacitance let it down with a time constant of a few microseconds. A tone
// too fast to follow (periods 0 to about 8, the trick behind many sample and "SID" sounds) is
// therefore held above half its level: 0.81 of the voice's full level for periods 0 and 1,
// 0.69 for 2, 0.61 for 4, where a symmetric model gives 0.5. Rising edges are taken as instant.
//
// Sources: the YM2149 data sheet (register map and bit widths, tone period 16 x N clocks, noise
// 5-bit period and 17-bit shift register, envelope period 256 x N clocks in 32 steps, the ten
// envelope shapes, the logarithmic 32-step converter of about 1.5 dB a step); the ST's
// schematic (the three outputs tied together onto one load resistor, clock = CPU clock / 4);
// single-voice output levels measured on an ST for the 16 fixed volumes (kMeasuredLevel in
// ym2149.cpp; Ym2149.LevelsAndMixing checks them against the data sheet's steps). The discharge
// time constant (3.7 us) is not measured by us: it is fitted to the comparison renders of the
// bus notes (replay/machine/bus.cpp) for fast tones, whose mix is built on measurements of real
// machines. Test tune fasttone (tests/replay_machine, TestTunes.FastTonesHoldTheOutputUp) holds
// those renders' levels for periods 0 to 8, which this model meets within the test's 0.025
// of full level.
// Known inaccuracies: the envelope's odd (in-between) steps are interpolated, not measured;
// the tied-output model uses one ideal load. Loud voices together compress more here than in
// the comparison renders (two at full level: 1.50 times one here, 1.61 there), and a quiet
// voice beside a loud one is louder here (volume 8 beside one at 15: 0.45 of its level alone
// here, 0.21 there); no test holds these figures and, with no measurement of our own of mixed
// voices, the model is kept. The ST's own output stage (a 0.1 uF capacitor across the load on
// the ST, not on the STE) and the monitor's or TV's speaker are not modelled; the chip is
// stepped at 250 kHz, so tone periods below 2 (frequencies above 62.5 kHz) are not resolved
// beyond their average. The tone counters start from zero at reset; on a real machine their
// phase against the program is whatever the time since power-on made it. Voices whose volume
// an MFP timer gates at nearly their tone's own frequency ("SID" voices) beat at the
// difference of the two, and where the beats fall follows that phase: such a tune never
// sounds the same twice on an ST, and here a play start moved by a few cycles changes it.
#pragma once

#include "clock/st_clock.h"

#include <cstddef>
#include <cstdint>

namespace replay::ym {

struct Tables;

inline constexpr uint32_t kCpuCyclesPerSample = clock::kCpuCyclesPerChipSample;
inline constexpr int kRegisterCount = 16;

class Ym2149 {
  public:
    Ym2149();

    void reset();

    // Bus side: $FF8800 selects (write) or reads the selected register; $FF8802 writes it.
    void select(uint8_t reg) { selected_ = reg; }
    uint8_t readSelected() const;
    void writeSelected(uint64_t cycle, uint8_t value) { writeRegister(cycle, selected_, value); }
    void writeRegister(uint64_t cycle, unsigned reg, uint8_t value);
    uint8_t reg(unsigned r) const { return r < kRegisterCount ? regs_[r] : 0xff; }

    // Output goes to out[0..capacity) from the next sample on; runTo(cycle) produces every
    // sample that ends at or before cycle (never past capacity). produced() counts this block.
    void beginBlock(float* out, size_t capacity);
    void runTo(uint64_t cycle);
    size_t produced() const { return produced_; }

    // Current level of a voice, 0..15: its fixed volume, or the envelope's level when the
    // voice follows the envelope. The tone and noise state do not matter here.
    int voiceLevel(int voice) const;

    // Voices that reach the output: bit 0 for A, 1 for B, 2 for C. A voice left out sounds as
    // if its level were 0; its generators run on. Not part of the chip's state: reset() keeps
    // it.
    void setVoiceMask(unsigned mask) { voiceMask_ = mask & 7u; }

    // Mix of the three voices for the given 5-bit levels, 0..1 (1 = all three at full level).
    static float mix(unsigned levelA, unsigned levelB, unsigned levelC);

  private:
    // What the registers make of the voices during one generate() call (they hold still within
    // one). Heard: the generators whose events can change the output, so end a run of equal
    // samples. Gates: per voice, the mixer bits that hold its tone and noise gates open, whether
    // the voice mask lets it through, and its fixed level (0 to 31) or that it follows the
    // envelope.
    struct Voices {
        bool heardTone[3];
        bool heardNoise;
        bool heardEnvelope; // some voice follows the envelope (which may hold)
        unsigned toneOpen[3];
        unsigned noiseOpen[3];
        unsigned passes[3];
        unsigned level[3];
        bool followsEnvelope[3];
    };
    void generate(size_t count);
    Voices voices() const;
    uint32_t runLength(const Voices& v, unsigned shape, size_t left) const;
    float currentMix(const Voices& v, const uint8_t* envelope);
    void writeRun(const Tables& t, size_t at, uint32_t run, float value);
    void advance(uint32_t run, bool noiseHeard);
    void updatePeriods();
    unsigned envelopeLevel() const;

    uint8_t regs_[kRegisterCount] = {};
    uint8_t selected_ = 0;
    unsigned voiceMask_ = 7;

    // Generators: counters count 250 kHz steps up to their period.
    uint32_t tonePeriod_[3] = {1, 1, 1};
    uint32_t toneCount_[3] = {};
    uint32_t toneOut_[3] = {};
    uint32_t noisePeriod_ = 2; // in steps: the noise shifts at half the tone rate
    uint32_t noiseCount_ = 0;
    uint32_t lfsr_ = 1;
    uint32_t envPeriod_ = 1;
    uint32_t envCount_ = 0;
    uint32_t envPos_ = 0; // 0..95, see the shape table

    float* out_ = nullptr;
    size_t capacity_ = 0;
    size_t produced_ = 0;
    uint64_t sampleClock_ = 0;

    uint32_t lastKey_ = 0xffffffff;
    float lastValue_ = 0.0f;
    // Mixes worked out before, by key (the three 5-bit levels): a mix costs two divisions, and
    // a tune comes back to the same few combinations. A slot whose key has bits above the 15
    // of a level key holds nothing yet. Only the tables decide a mix, so it never goes stale.
    struct MixMemo {
        uint32_t key = 0xffffffff;
        float value = 0.0f;
    };
    static constexpr int kMixMemoBits = 10;
    MixMemo mixMemo_[1 << kMixMemoBits];
    float memoMix(uint32_t key, const unsigned levels[3]);
    // Voltage of the shared output at the end of the last sample, on the mix's scale: the
    // outputs only pull it up, the load lets it down (see the top of this file).
    float node_ = 0.0f;
};

} // namespace replay::ym
