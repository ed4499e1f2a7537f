#include "machine/machine.h"

#include "machine/layout.h"

namespace replay::machine {

Machine::Machine(const Budgets& budgets) : budgets_(budgets), ram_(kRamSize), io_(kIoWindow) {
    attachBus();
    newCpu();
    ste_.attachMemory(ram_.data(), ram_.size());
    ste_.onFrameEnd(&Machine::frameEnd, this);
    configureOutput(output_, kDefaultOutputRate);
}

int Machine::setOutputRate(int rate) {
    return configureOutput(output_, rate) ? kOk : kErrOutputRate;
}

// One block of chip samples: runs the machine over it and, when kept, turns it into output.
void Machine::produceBlock(bool keep) {
    const uint64_t end = blockStart_ + clock::cyclesOf(clock::ChipSamples{kChipBlock});
    ym_.beginBlock(output_.ym.data(), kChipBlock);
    ste_.beginBlock(output_.left.data(), output_.right.data(), kChipBlock);
    if (state_ == State::kPlaying) runCpuTo(end); // otherwise only the chips' clock moves on
    ym_.runTo(end);
    ste_.runTo(end);
    padBlock(output_, ym_.produced(), ste_.produced());
    blockStart_ = end;
    storeLevels(output_, ym_);
    if (keep) convertBlock(output_, ste_);
}

void Machine::render(int16_t* out, size_t frames) {
    while (frames > 0) {
        const size_t n = takeFrames(output_, out, frames);
        if (n == 0) produceBlock(true);
        out += 2 * n;
        frames -= n;
    }
    for (int t = 0; t < 4; ++t) stats_.timerTimeouts[t] = mfp_.timeouts(t) - timerBase_[t];
    stats_.dmaUsed = ste_.used();
}

double Machine::playedSeconds() const {
    return static_cast<double>(output_.framesOut) / output_.rate;
}

uint32_t Machine::peek32(uint32_t a) const {
    return a + 4 <= kRamSize ? (uint32_t{ram_[a]} << 24) | (uint32_t{ram_[a + 1]} << 16) |
                                   (uint32_t{ram_[a + 2]} << 8) | ram_[a + 3]
                             : 0;
}
uint16_t Machine::peek16(uint32_t a) const {
    return a + 2 <= kRamSize ? static_cast<uint16_t>((ram_[a] << 8) | ram_[a + 1]) : 0;
}
void Machine::poke32(uint32_t a, uint32_t v) {
    if (a + 4 > kRamSize) return;
    for (int i = 0; i < 4; ++i) ram_[a + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
void Machine::poke16(uint32_t a, uint16_t v) {
    if (a + 2 > kRamSize) return;
    ram_[a] = static_cast<uint8_t>(v >> 8);
    ram_[a + 1] = static_cast<uint8_t>(v);
}

} // namespace replay::machine
