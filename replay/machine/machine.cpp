#include "machine/machine.h"

#include "machine/layout.h"
#include "machine/ram.h"

namespace replay::machine {

Machine::Machine(const Budgets& budgets) : ram_(kRamSize), io_(kIoWindow) {
    host_.budgets = budgets;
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
    return machine::peek32(ram_, a);
}
uint16_t Machine::peek16(uint32_t a) const {
    return machine::peek16(ram_, a);
}
void Machine::poke32(uint32_t a, uint32_t v) {
    machine::poke32(ram_, a, v);
}
void Machine::poke16(uint32_t a, uint16_t v) {
    machine::poke16(ram_, a, v);
}

// A fresh processor, the memory and the chips as the OS leaves them, the CPU in the idle loop.
void Machine::boot() {
    newCpu();
    bootOsMemory(ram_, io_);
    const uint64_t now = cpu_->cycles();
    bootOsDevices(ym_, mfp_, now);
    ste_.reset();
    cpu_->setUsp(kUserStackTop);
    cpu_->setSr(kIdleSr);
    cpu_->setSsp(kSuperStackTop);
    cpu_->setPc(kIdlePc);
    cpu_->setHalted(false);
    cpu_->setStopped(false);
    updateIpl();
    vblPending_ = false;
    nextVbl_ = now + kCyclesPerVbl;
}

// A TRAP the tune has no handler for: the OS answers its calls in d0.
bool Machine::handleTrap(int trap) {
    if (!isOsTrap(trap)) return false;
    m68k::Cpu& cpu = *cpu_;
    cpu.endRun(); // the OS may have set timers
    const OsAnswer answer = osTrap(os_, osMachine(), trap, cpu.a(7));
    if (answer.terminated) fault(FaultCause::kTerminated, 0, cpu.pc());
    if (answer.interruptsChanged) updateIpl();
    cpu.setD(0, static_cast<uint32_t>(answer.d0)); // Supexec answers with d0 as it was
    return true;
}

} // namespace replay::machine
