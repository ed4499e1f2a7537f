// The output chain: the chips' 250 kHz samples of a block, mixed, decimated to the output rate,
// freed of DC, scaled by the volume and buffered for render().
#include "machine/layout.h"
#include "machine/machine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace replay::machine {
namespace {

// 16-bit output for a swing of 1.0 in the mix, the swing of three YM voices at full level. It
// sets the absolute level, which nothing on the real machine fixes: this one puts a single YM
// voice where a reference ST emulator puts it (within 0.1 dB), and the loudest three-voice
// transients from silence just within range.
constexpr float kOutputScale = 31250.0f;

} // namespace

// One block of chip samples: runs the machine over it and, when kept, turns it into output.
void Machine::produceBlock(bool keep) {
    const uint64_t end = blockStart_ + clock::cyclesOf(clock::ChipSamples{kChipBlock});
    ym_.beginBlock(ymBuf_.data(), kChipBlock);
    ste_.beginBlock(left_.data(), right_.data(), kChipBlock);
    if (state_ == State::kPlaying) runCpuTo(end); // otherwise only the chips' clock moves on
    ym_.runTo(end);
    ste_.runTo(end);
    // A block whose chips did not reach its end (time stood still) is padded with the last value.
    for (size_t i = ym_.produced(); i < kChipBlock; ++i) ymBuf_[i] = i ? ymBuf_[i - 1] : 0.0f;
    for (size_t i = ste_.produced(); i < kChipBlock; ++i) left_[i] = right_[i] = 0.0f;
    blockStart_ = end;
    for (int v = 0; v < 3; ++v)
        levels_[v].store(static_cast<uint8_t>(ym_.voiceLevel(v)), std::memory_order_relaxed);
    if (!keep) return;
    ste_.mixWithYm(ymBuf_.data(), kChipBlock, left_.data(), right_.data());
    const size_t n = decimator_.process(left_.data(), right_.data(), kChipBlock,
                                        ste_.stereoOutput(), outLeft_.data(), outRight_.data());
    // The tone control is linear and time-invariant like the rate conversion, so it can follow it
    // and run at the output rate; a change of its settings takes effect from the next block.
    tone_.set(ste_.bassDb(), ste_.trebleDb());
    if (!tone_.flat()) tone_.process(outLeft_.data(), outRight_.data(), n);
    const float scale = kOutputScale * gain_;
    for (size_t i = 0; i < n; ++i) {
        const float l = std::clamp(dcLeft_.step(outLeft_[i]) * scale, -32768.0f, 32767.0f);
        const float r = std::clamp(dcRight_.step(outRight_[i]) * scale, -32768.0f, 32767.0f);
        fifo_[2 * (fifoFill_ + i)] = static_cast<int16_t>(std::lrint(l));
        fifo_[2 * (fifoFill_ + i) + 1] = static_cast<int16_t>(std::lrint(r));
    }
    fifoFill_ += n;
}

void Machine::render(int16_t* out, size_t frames) {
    while (frames > 0) {
        if (fifoRead_ == fifoFill_) {
            fifoRead_ = fifoFill_ = 0;
            produceBlock(true);
            if (fifoFill_ == 0) continue;
        }
        const size_t n = std::min(frames, fifoFill_ - fifoRead_);
        std::memcpy(out, fifo_.data() + 2 * fifoRead_, n * 2 * sizeof(int16_t));
        out += 2 * n;
        frames -= n;
        fifoRead_ += n;
        framesOut_ += n;
    }
    for (int t = 0; t < 4; ++t) stats_.timerTimeouts[t] = mfp_.timeouts(t) - timerBase_[t];
    stats_.dmaUsed = ste_.used();
}

void Machine::setVolume(int volume) {
    gain_ = static_cast<float>(std::clamp(volume, 0, 100)) / 100.0f;
}

int Machine::voiceLevel(int voice) const {
    if (voice < 0 || voice > 2) return 0;
    return levels_[voice].load(std::memory_order_relaxed);
}

double Machine::playedSeconds() const {
    return static_cast<double>(framesOut_) / outputRate_;
}

} // namespace replay::machine
