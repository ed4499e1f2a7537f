#include "machine/machine.h"

#include "machine/layout.h"

namespace replay::machine {

Machine::Machine(const Budgets& budgets) : budgets_(budgets), ram_(kRamSize), io_(kIoWindow) {
    attachBus();
    newCpu();
    ste_.attachMemory(ram_.data(), ram_.size());
    ste_.onFrameEnd(&Machine::frameEnd, this);
    ymBuf_.assign(kChipBlock, 0.0f);
    left_.assign(kChipBlock, 0.0f);
    right_.assign(kChipBlock, 0.0f);
    setOutputRate(44100);
}

int Machine::setOutputRate(int rate) {
    if (!decimator_.configure(rate, kChipBlock)) return kErrOutputRate;
    outputRate_ = rate;
    outLeft_.assign(decimator_.maxOutput(kChipBlock), 0.0f);
    outRight_.assign(outLeft_.size(), 0.0f);
    fifo_.assign(2 * outLeft_.size(), 0);
    tone_.configure(rate, ste::kBassCornerHz, ste::kTrebleCornerHz);
    dcLeft_.configure(rate, kDcCornerHz);
    dcRight_.configure(rate, kDcCornerHz);
    return kOk;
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
