#include "ym/ym2149.h"

#include "audio/dsp_math.h"
#include "audio/fill_run.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace replay::ym {
namespace {

// Register masks: unused bits read back as zero.
constexpr uint8_t kMask[kRegisterCount] = {0xff, 0x0f, 0xff, 0x0f, 0xff, 0x0f, 0x1f, 0xff,
                                           0x1f, 0x1f, 0x1f, 0xff, 0xff, 0x0f, 0xff, 0xff};

// Single-voice output for the 16 fixed volumes, measured on an ST and normalised to the top
// level. Fixed volume v is envelope step 2v+1 of the chip's 32 steps.
constexpr double kMeasuredLevel[16] = {0.000, 0.005, 0.008, 0.012, 0.018, 0.024, 0.036, 0.048,
                                       0.069, 0.095, 0.139, 0.191, 0.287, 0.407, 0.648, 1.000};

// Share of the supply that one voice at full level puts across the shared load on its own.
constexpr double kSingleVoiceSwing = 1.0 / 3.0;

// Time constant with which the load lets the shared output down when the outputs stop pulling
// it up (see the top of ym2149.h for where it comes from), and the residue below which the
// decay is taken as finished (under half a step of a 16-bit output at full scale).
constexpr double kDischargeSeconds = 3.7e-6;
constexpr float kSettled = 1.0e-5f;

// The envelope's course: the first cycle (32 steps), then two more cycles that repeat for ever
// (a shape that alternates needs both, one up and one down).
constexpr uint32_t kEnvelopeSteps = 32;
constexpr uint32_t kEnvelopeLoopStart = kEnvelopeSteps;
constexpr uint32_t kEnvelopeLoop = 2 * kEnvelopeSteps;
constexpr uint32_t kEnvelopePositions = kEnvelopeLoopStart + kEnvelopeLoop;

} // namespace

struct Tables {
    // Conductance of one voice for each of the 32 steps, in units of the load's conductance.
    std::array<double, 32> conductance{};
    double fullScale = 1.0;
    // Envelope: 16 shapes x 96 positions (first cycle, second cycle, third cycle); after 95
    // the position wraps to 32, so cycles 2 and 3 repeat for ever.
    std::array<std::array<uint8_t, kEnvelopePositions>, 16> envelope{};
    // Over one chip sample the discharge keeps dischargeEnd of the output's height above its
    // target at the sample's end and dischargeAverage on average across the sample.
    float dischargeEnd = 0.0f;
    float dischargeAverage = 0.0f;

    [[gnu::noinline]] Tables() {
        const double ratio = 1.0 / (clock::kChipRate * kDischargeSeconds); // sample / time constant
        const double end = dsp::exponential(-ratio);
        dischargeEnd = static_cast<float>(end);
        dischargeAverage = static_cast<float>((1.0 - end) / ratio);
        std::array<double, 32> level{};
        for (int v = 0; v < 16; ++v) {
            level[2 * v + 1] = kMeasuredLevel[v];
            double below = v > 0 ? kMeasuredLevel[v - 1] : 0.0;
            level[2 * v] =
                below > 0.0 ? std::sqrt(below * kMeasuredLevel[v]) : kMeasuredLevel[v] * 0.7071;
        }
        for (int n = 0; n < 32; ++n) {
            // One voice alone: V = g / (g + 1) of the supply, which must equal its level.
            double v = level[n] * kSingleVoiceSwing;
            conductance[n] = v / (1.0 - v);
        }
        double all = 3.0 * conductance[31];
        fullScale = all / (all + 1.0);

        for (int shape = 0; shape < 16; ++shape) {
            const bool attack = shape & 4;
            const bool cont = shape & 8;
            const bool alt = shape & 2;
            const bool hold = shape & 1;
            auto ramp = [](bool up, int i) { return static_cast<uint8_t>(up ? i : 31 - i); };
            for (int i = 0; i < 32; ++i) {
                envelope[shape][i] = ramp(attack, i);
                uint8_t second;
                uint8_t third;
                if (!cont) {
                    second = third = 0;
                } else if (hold) {
                    const bool endHigh = attack != alt;
                    second = third = endHigh ? 31 : 0;
                } else if (alt) {
                    second = ramp(!attack, i);
                    third = ramp(attack, i);
                } else {
                    second = third = ramp(attack, i);
                }
                envelope[shape][32 + i] = second;
                envelope[shape][64 + i] = third;
            }
        }
    }
};

namespace {

// Built on first use. The constructor stays out of line so that the look-up, which every
// stretch of output and every change of level makes, is inlined to a test of the guard.
inline const Tables& tables() {
    static const Tables t;
    return t;
}

// The load lets the shared output (`node`) down towards `target` below it over the first
// samples of a run: each sample holds the average of the exponential decay across it, and the
// decay is followed until it is below what a 16-bit output resolves. Returns the samples
// written.
inline size_t discharge(const Tables& t, float& node, float* out, size_t run, float target) {
    size_t i = 0;
    float above = node - target;
    while (i < run && above > kSettled) {
        out[i++] = target + above * t.dischargeAverage;
        above *= t.dischargeEnd;
    }
    node = above > kSettled ? target + above : target;
    return i;
}

// Whether the envelope can still change: shapes that end in a constant level stop mattering.
bool envelopeHolds(unsigned shape, uint32_t pos) {
    return pos >= kEnvelopeLoopStart && (!(shape & 8) || (shape & 1));
}

} // namespace

Ym2149::Ym2149() {
    reset();
}

void Ym2149::reset() {
    std::fill(std::begin(regs_), std::end(regs_), 0);
    regs_[7] = 0xff;
    selected_ = 0;
    std::fill(std::begin(toneCount_), std::end(toneCount_), 0);
    std::fill(std::begin(toneOut_), std::end(toneOut_), 0);
    noiseCount_ = 0;
    lfsr_ = 1;
    envCount_ = 0;
    envPos_ = 0;
    sampleClock_ = 0;
    produced_ = 0;
    lastKey_ = 0xffffffff;
    node_ = 0.0f;
    updatePeriods();
}

uint8_t Ym2149::readSelected() const {
    return selected_ < kRegisterCount ? regs_[selected_] : 0xff;
}

void Ym2149::updatePeriods() {
    for (int v = 0; v < 3; ++v) {
        uint32_t p = regs_[2 * v] | ((regs_[2 * v + 1] & 0x0f) << 8);
        tonePeriod_[v] = std::max<uint32_t>(p, 1);
        if (toneCount_[v] >= tonePeriod_[v]) toneCount_[v] = tonePeriod_[v] - 1;
    }
    noisePeriod_ = 2 * std::max<uint32_t>(regs_[6] & 0x1f, 1);
    if (noiseCount_ >= noisePeriod_) noiseCount_ = noisePeriod_ - 1;
    envPeriod_ = std::max<uint32_t>(regs_[11] | (regs_[12] << 8), 1);
    if (envCount_ >= envPeriod_) envCount_ = envPeriod_ - 1;
}

void Ym2149::writeRegister(uint64_t cycle, unsigned reg, uint8_t value) {
    if (reg >= kRegisterCount) return;
    runTo(cycle);
    regs_[reg] = value & kMask[reg];
    if (reg == 13) {
        envPos_ = 0;
        envCount_ = 0;
    }
    if (reg <= 6 || reg == 11 || reg == 12) updatePeriods();
}

void Ym2149::beginBlock(float* out, size_t capacity) {
    out_ = out;
    capacity_ = out ? capacity : 0;
    produced_ = 0;
}

void Ym2149::runTo(uint64_t cycle) {
    const uint64_t target = cycle / kCpuCyclesPerSample;
    if (target <= sampleClock_) return;
    size_t n =
        static_cast<size_t>(std::min<uint64_t>(target - sampleClock_, capacity_ - produced_));
    if (n) generate(n);
}

unsigned Ym2149::envelopeLevel() const {
    return tables().envelope[regs_[13] & 15][envPos_];
}

int Ym2149::voiceLevel(int voice) const {
    if (voice < 0 || voice > 2) return 0;
    uint8_t v = regs_[8 + voice];
    return (v & 0x10) ? static_cast<int>(envelopeLevel() >> 1) : (v & 0x0f);
}

float Ym2149::mix(unsigned a, unsigned b, unsigned c) {
    const Tables& t = tables();
    double g = t.conductance[a & 31] + t.conductance[b & 31] + t.conductance[c & 31];
    return static_cast<float>(g / (g + 1.0) / t.fullScale);
}

float Ym2149::memoMix(uint32_t key, const unsigned levels[3]) {
    // Fibonacci hashing: the key times 2^32 / golden ratio, top bits as the slot.
    constexpr uint32_t kGoldenRatio32 = 0x9E3779B9u;
    MixMemo& slot = mixMemo_[(key * kGoldenRatio32) >> (32 - kMixMemoBits)];
    if (slot.key != key) {
        slot.key = key;
        slot.value = mix(levels[0], levels[1], levels[2]);
    }
    return slot.value;
}

[[gnu::always_inline]] inline Ym2149::Voices Ym2149::voices() const {
    const unsigned mixer = regs_[7];
    Voices s{};
    for (int v = 0; v < 3; ++v) {
        const uint8_t vol = regs_[8 + v];
        const bool levelCanSound = (vol & 0x1f) != 0;
        s.heardEnvelope |= (vol & 0x10) != 0;
        s.heardTone[v] = levelCanSound && !(mixer & (1u << v));
        s.heardNoise |= levelCanSound && !(mixer & (8u << v));
        s.toneOpen[v] = (mixer >> v) & 1u;
        s.noiseOpen[v] = (mixer >> (3 + v)) & 1u;
        s.passes[v] = (voiceMask_ >> v) & 1u;
        // Fixed volume n is step 2n + 1 of the 32; volume 0 is silent.
        s.level[v] = (vol & 0x0f) ? 2u * (vol & 0x0f) + 1u : 0u;
        s.followsEnvelope[v] = (vol & 0x10) != 0;
    }
    return s;
}

// Samples up to the next event of a generator that the output hears, at most `left`.
[[gnu::always_inline]] inline uint32_t Ym2149::runLength(const Voices& s, unsigned shape,
                                                         size_t left) const {
    // Any cap keeps the counters' sums far from overflowing; a million samples is four seconds.
    constexpr size_t kLongestRun = size_t{1} << 20;
    uint32_t run = static_cast<uint32_t>(std::min(left, kLongestRun));
    for (int v = 0; v < 3; ++v)
        if (s.heardTone[v]) run = std::min(run, tonePeriod_[v] - toneCount_[v]);
    if (s.heardNoise) run = std::min(run, noisePeriod_ - noiseCount_);
    if (s.heardEnvelope && !envelopeHolds(shape, envPos_))
        run = std::min(run, envPeriod_ - envCount_);
    return run;
}

// The mix of the voices' present levels: a voice's level reaches the output while its tone
// gate, its noise gate and the voice mask all let it through.
[[gnu::always_inline]] inline float Ym2149::currentMix(const Voices& s, const uint8_t* envelope) {
    const unsigned envLevel = envelope[envPos_];
    const unsigned noiseBit = lfsr_ & 1u;
    unsigned levels[3];
    for (int v = 0; v < 3; ++v) {
        const unsigned tone = toneOut_[v] | s.toneOpen[v];
        const unsigned noise = noiseBit | s.noiseOpen[v];
        const unsigned level = s.followsEnvelope[v] ? envLevel : s.level[v];
        levels[v] = (tone & noise & s.passes[v]) ? level : 0u;
    }
    const uint32_t key = levels[0] | (levels[1] << 5) | (levels[2] << 10);
    if (key != lastKey_) {
        lastKey_ = key;
        lastValue_ = memoMix(key, levels);
    }
    return lastValue_;
}

// Writes `run` samples of `value` at `at` samples into this call's output: the shared output
// follows a fall with the load's discharge, a rise at once.
[[gnu::always_inline]] inline void Ym2149::writeRun(const Tables& t, size_t at, uint32_t run,
                                                    float value) {
    float* out = out_ + produced_ + at;
    const size_t room = capacity_ - produced_ - at;
    size_t falling = 0;
    if (node_ > value)
        falling = discharge(t, node_, out, run, value);
    else
        node_ = value;
    audio::fillRun(out + falling, run - falling, room - falling, value);
}

// Moves every generator on by the run. A run ends on the next event of every generator that
// is heard, so one period is the usual step; only unheard ones need a division.
[[gnu::always_inline]] inline void Ym2149::advance(uint32_t run, bool noiseHeard) {
    for (int v = 0; v < 3; ++v) {
        uint32_t c = toneCount_[v] + run;
        const uint32_t p = tonePeriod_[v];
        if (c >= p) {
            const uint32_t toggles = c < 2 * p ? 1 : c / p;
            c -= toggles * p;
            toneOut_[v] ^= toggles & 1u;
        }
        toneCount_[v] = c;
    }
    noiseCount_ += run;
    if (noiseCount_ >= noisePeriod_) {
        const uint32_t shifts = noiseCount_ < 2 * noisePeriod_ ? 1 : noiseCount_ / noisePeriod_;
        noiseCount_ -= shifts * noisePeriod_;
        // 17-bit shift register, taps at bits 0 and 3. When nothing listens, only its phase
        // is kept.
        if (noiseHeard)
            for (uint32_t s = 0; s < shifts; ++s)
                lfsr_ = (lfsr_ >> 1) | (((lfsr_ ^ (lfsr_ >> 3)) & 1u) << 16);
    }
    envCount_ += run;
    if (envCount_ >= envPeriod_) {
        const uint32_t steps = envCount_ < 2 * envPeriod_ ? 1 : envCount_ / envPeriod_;
        envCount_ -= steps * envPeriod_;
        if (envPos_ + steps < kEnvelopePositions) {
            envPos_ += steps;
        } else {
            envPos_ = kEnvelopeLoopStart + (envPos_ + steps - kEnvelopeLoopStart) % kEnvelopeLoop;
        }
    }
}

// Produces count samples. The output is constant between generator events, so the work is
// done per run of equal samples: the next event of any generator that can change the output
// ends the run, and generators that cannot (a tone masked off, a held envelope) are only
// moved on arithmetically.
void Ym2149::generate(size_t count) {
    const unsigned shape = regs_[13] & 15;
    const Tables& t = tables();
    const uint8_t* envelope = t.envelope[shape].data();
    const Voices s = voices();
    for (size_t done = 0; done < count;) {
        const uint32_t run = runLength(s, shape, count - done);
        writeRun(t, done, run, currentMix(s, envelope));
        done += run;
        advance(run, s.heardNoise);
    }
    produced_ += count;
    sampleClock_ += count;
}

} // namespace replay::ym
