// The output chain: the chips' 250 kHz samples of a block, mixed, decimated to the output rate,
// freed of DC, shaped by the tone control, scaled by the volume and buffered until render()
// takes them; and the voices' levels, read from other threads for meters.
//
// The machine owns one Output; the chips write each block into its buffers (ym, left, right),
// convertBlock() turns the block into frames, takeFrames() hands them out. Nothing here
// allocates after configureOutput().
#pragma once

#include "audio/decimator.h"
#include "audio/tone.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace replay::ste {
class SteSound;
}
namespace replay::ym {
class Ym2149;
}

namespace replay::machine {

// Chip samples (at the chips' 250 kHz) the machine runs per block.
inline constexpr size_t kChipBlock = 2048;

struct Output {
    // One block of chip samples: the YM's mono mix and the DMA sound's two channels.
    std::vector<float> ym, left, right;
    audio::StereoDecimator decimator;
    std::vector<float> outLeft, outRight; // one block at the output rate
    audio::ToneControl tone;              // the LMC1992's bass and treble
    audio::DcBlocker dcLeft, dcRight;
    int rate = 0;
    float gain = 1.0f; // the volume, 0..1
    // Frames converted and not yet taken, interleaved left and right.
    std::vector<int16_t> fifo;
    size_t fifoRead = 0;
    size_t fifoFill = 0;
    uint64_t framesOut = 0; // frames taken since the tune started
    std::atomic<uint8_t> levels[3] = {};
};

// Sizes the chain for an output rate (32000..62000 Hz); false, and nothing changed, outside it.
bool configureOutput(Output& output, int rate);
// Empties the chain and its filters' memories for a new tune.
void resetOutput(Output& output);
// Pads a block whose chips stopped short of its end (time stood still): the YM holds its last
// value, the DMA sound is silent.
void padBlock(Output& output, size_t ymProduced, size_t dmaProduced);
// Mixes the block, converts it to the output rate and appends it to the frames to take.
void convertBlock(Output& output, ste::SteSound& ste);
// Copies up to `frames` buffered frames to out; returns how many.
size_t takeFrames(Output& output, int16_t* out, size_t frames);
void storeLevels(Output& output, const ym::Ym2149& ym);
void clearLevels(Output& output);
void setVolume(Output& output, int volume); // 0..100, 100 = full
int voiceLevel(const Output& output, int voice);

} // namespace replay::machine
