#include "machine/output.h"

#include "ste/ste_sound.h"
#include "ym/ym2149.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace replay::machine {
namespace {

// 16-bit output for a swing of 1.0 in the mix, the swing of three YM voices at full level. It
// sets the absolute level, which nothing on the real machine fixes: this one puts a single YM
// voice at full volume within 0.1 dB of where the reference puts it (see the bus notes in
// bus.cpp; to check it, run test tune tone through the harness's run_one.sh: its loud_db is
// the difference), and the loudest three-voice transients from silence just within range.
constexpr float kOutputScale = 31250.0f;

// Corner of the high-pass that takes the chips' one-sided output to a signal around zero, as
// the coupling capacitors of a real output stage do. The STE's values are not known to us: the
// ST's documented monitor output (1 uF into its transistor's 8.2k/3k bias, about 70 Hz) shows
// the real corner is far above a token few hertz. 14 Hz is what the reference's output decays
// with after a step into silence, measured on its render, and lets such a tail die away in
// tens of milliseconds, as it does there. No test repeats the measurement: to do so, render
// test tune fasttone (its voice stops every ten frames) through run_one.sh and fit the decay
// after a stop in the reference's render. The filter itself is checked against its corner in
// tests/replay_chips/audio_test.cpp.
constexpr double kDcCornerHz = 14.0;

int16_t toPcm(float sample) {
    return static_cast<int16_t>(std::lrint(std::clamp(sample, -32768.0f, 32767.0f)));
}

} // namespace

bool configureOutput(Output& output, int rate) {
    if (!output.decimator.configure(rate, kChipBlock)) return false;
    output.rate = rate;
    output.ym.assign(kChipBlock, 0.0f);
    output.left.assign(kChipBlock, 0.0f);
    output.right.assign(kChipBlock, 0.0f);
    output.outLeft.assign(output.decimator.maxOutput(kChipBlock), 0.0f);
    output.outRight.assign(output.outLeft.size(), 0.0f);
    output.fifo.assign(2 * output.outLeft.size(), 0);
    output.tone.configure(rate, ste::kBassCornerHz, ste::kTrebleCornerHz);
    output.dcLeft.configure(rate, kDcCornerHz);
    output.dcRight.configure(rate, kDcCornerHz);
    return true;
}

void resetOutput(Output& output) {
    output.decimator.reset();
    output.tone.set(0, 0);
    output.tone.reset();
    output.dcLeft.reset();
    output.dcRight.reset();
    output.fifoRead = output.fifoFill = 0;
    output.framesOut = 0;
}

void padBlock(Output& output, size_t ymProduced, size_t dmaProduced) {
    for (size_t i = ymProduced; i < kChipBlock; ++i) output.ym[i] = i ? output.ym[i - 1] : 0.0f;
    for (size_t i = dmaProduced; i < kChipBlock; ++i) output.left[i] = output.right[i] = 0.0f;
}

void convertBlock(Output& output, ste::SteSound& ste) {
    ste.mixWithYm(output.ym.data(), kChipBlock, output.left.data(), output.right.data());
    float* left = output.outLeft.data();
    float* right = output.outRight.data();
    const size_t n = output.decimator.process(output.left.data(), output.right.data(), kChipBlock,
                                              ste.stereoOutput(), left, right);
    // The tone control is linear and time-invariant like the rate conversion, so it can follow it
    // and run at the output rate; a change of its settings takes effect from the next block.
    output.tone.set(ste.bassDb(), ste.trebleDb());
    if (!output.tone.flat()) output.tone.process(left, right, n);
    const float scale = kOutputScale * output.gain;
    int16_t* fifo = output.fifo.data() + 2 * output.fifoFill;
    for (size_t i = 0; i < n; ++i) {
        fifo[2 * i] = toPcm(output.dcLeft.step(left[i]) * scale);
        fifo[2 * i + 1] = toPcm(output.dcRight.step(right[i]) * scale);
    }
    output.fifoFill += n;
}

size_t takeFrames(Output& output, int16_t* out, size_t frames) {
    const size_t n = std::min(frames, output.fifoFill - output.fifoRead);
    std::memcpy(out, output.fifo.data() + 2 * output.fifoRead, n * 2 * sizeof(int16_t));
    output.fifoRead += n;
    output.framesOut += n;
    if (output.fifoRead == output.fifoFill) output.fifoRead = output.fifoFill = 0;
    return n;
}

void storeLevels(Output& output, const ym::Ym2149& ym) {
    for (int v = 0; v < 3; ++v)
        output.levels[v].store(static_cast<uint8_t>(ym.voiceLevel(v)), std::memory_order_relaxed);
}

void clearLevels(Output& output) {
    for (auto& level : output.levels) level.store(0, std::memory_order_relaxed);
}

void setVolume(Output& output, int volume) {
    output.gain = static_cast<float>(std::clamp(volume, 0, 100)) / 100.0f;
}

int voiceLevel(const Output& output, int voice) {
    if (voice < 0 || voice > 2) return 0;
    return output.levels[voice].load(std::memory_order_relaxed);
}

} // namespace replay::machine
