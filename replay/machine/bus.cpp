// The ST's bus: RAM, the no-memory gap, the ROM area and the I/O devices by address; the
// interrupt lines; the DMA's frame-end pulses into the MFP.
#include "machine/layout.h"
#include "machine/machine.h"

#include <algorithm>

namespace replay::machine {
namespace {

// The ST's bus: the video chip and the processor share the memory in turns, so the processor
// gets the bus every fourth cycle and each of its accesses starts on a slot boundary. The
// processor's instructions and exceptions are therefore counted in whole slots (an instruction
// of 6 or 10 cycles takes 8 or 12).
//
// Where the timing figures come from. No real machine was at hand: each figure below was
// measured in the reference emulator, an ST emulator whose timing follows measurements of real
// machines, with a probe tune of tests/replay_machine/tunes. A probe times a loop or an
// interrupt with MFP timer A and turns the count into a voice's tone period, so the pitch of a
// render carries the measurement; test_tunes_test.cpp expects the reference's figures. To
// repeat a measurement, build sndhtool and icepack (here in build/dev), then from the
// project's root:
//   cp -r ../shared/st-reference "$SCRATCH/st-ref"
//   TUNES=build/dev/tests/replay_machine/tunes
//   BUILD=build/dev "$SCRATCH/st-ref/run_one.sh" "$TUNES/NAME.sndh" 5 "$SCRATCH/out"
// It renders the probe with ours and three times with the reference (at three start frames)
// into that folder; its README has the set-up and how to read the figures. Elsewhere in the
// machine "the reference" means this emulator, reached through that harness.
//
//  - Whole slots per instruction: probe bustime (BusSlotsAsAnStProgramMeasuresThem), 200 times
//    ten EXG and a DBF take 84 counts there and here, 67 on a bare 68000. The whole instruction
//    is rounded, not each access: an instruction whose prefetch comes first and its internal steps
//    last (EXG, register shifts, multiply, divide) shares its last slot with a following branch
//    (the m68k core's shareSlot). The same loop with LSL.L, MULS, MULU, MOVEM, indexed reads or
//    aligned pairs instead of EXG (edit bustime's loop) agrees with the reference to the count,
//    DIVS and DIVU within one. Not modelled: other instructions that end on internal steps (ADD.L
//    Dn,Dn...) and the first steps of -(An) and d8(An,Xn) operands after them.
//  - The MFP answers on its own clock: each access to one of its registers takes a bus slot
//    more (kMfpWaitCycles; probe mfpbus, MfpRegisterAccessesWaitABusSlot: 31 counts with it, 22
//    without), and the chip takes the access when its lengthened bus cycle ends
//    (kMfpAccessCycles after it starts; probes timerstart and irqtime land on the reference's
//    figures only so, TimerStartAndReloadAsTheDataRegisterShowsThem and
//    InterruptLatencyOfAnMfpTimer). Its interrupt acknowledge waits three slots
//    (mfp::kAcknowledgeWaitCycles; irqtime: 65 steps between two interrupts, 104 without).
//  - Not modelled: a wait state on sound chip accesses. The YM and DMA registers answer within
//    the slot here; cycle counting notes of ST programmers speak of a wait state on sound chip
//    accesses, and the reference has one (mfpbus's loops pointed at the sound chip's select
//    register take 31 counts there, 22 here). Added as 4 cycles per access, it brought the
//    renders of the timer-driven tunes of ../shared/sndh no closer to the reference's (the
//    harness's similarity figures moved by 0.01 at most either way, and one tune fell below its
//    bar), so it stays out until a measurement of a real machine decides. To try it again, give the
//    YM's cases of ioRead and ioWrite the MFP's addWaitCycles and run run_all.sh over
//    ../shared/sndh before and after.
constexpr int kBusSlotCycles = 4;
constexpr int kVblLevel = 4; // the vertical blank's interrupt level (autovectored)
constexpr int kMfpWaitCycles = 4;
constexpr int kMfpAccessCycles = 4 + kMfpWaitCycles;
// The sound chip's registers fill one 256-byte page.
constexpr int kYmPageShift = 8;
static_assert(kYmEnd - kYmBase == 1u << kYmPageShift);

bool inYmPage(uint32_t addr) {
    return (addr >> kYmPageShift) == (kYmBase >> kYmPageShift);
}

} // namespace

void Machine::attachBus() {
    bus_.ram = ram_.data();
    bus_.ramLo = 0;
    bus_.ramHi = kRamSize;
    bus_.ctx = this;
    bus_.read = &Machine::busRead;
    bus_.write = &Machine::busWrite;
    bus_.acknowledge = &Machine::busAcknowledge;
    bus_.exception = &Machine::busException;
}

void Machine::newCpu() {
    // A fresh processor: its cycle count is the clock of every device, all starting at zero.
    cpu_ = std::make_unique<m68k::Cpu>(bus_);
    cpu_->setBusSlot(kBusSlotCycles);
}

// The device an I/O address belongs to.
Machine::Device Machine::deviceAt(uint32_t addr) {
    if (addr >= kYmBase && addr < kYmEnd) return Device::kYm;
    if (addr >= ste::kBase && addr < ste::kEnd) return Device::kDma;
    if (addr >= kMfpBase && addr < kMfpEnd) return Device::kMfp;
    return Device::kOther;
}

// Every device works out its own state up to the cycle an access carries. What it cannot see
// is what other devices fed it meanwhile: the DMA's frame ends pulse the MFP's timer A input
// and GPIP 7, and are handed over late, in bursts (see frameEnd; the one that raises an
// interrupt always ends the CPU's slice and arrives on time). So before an MFP register that
// counts them, decides whether they count or holds their pending bits is touched, the DMA is
// brought up to the access's cycle first.
void Machine::catchUpFor(Device device, unsigned mfpRegister, uint64_t now) {
    if (device != Device::kMfp) return;
    switch (mfpRegister) {
    case mfp::kAer:
    case mfp::kIera:
    case mfp::kIerb:
    case mfp::kIpra:
    case mfp::kIprb:
    case mfp::kTacr:
    case mfp::kTadr:
        ste_.syncTo(now);
        break;
    default:
        break;
    }
}

unsigned Machine::mfpRegisterAt(uint32_t addr) {
    return (addr - kMfpFirstRegister) / 2;
}

uint8_t Machine::ioRead(uint32_t addr) {
    const uint64_t now = cpu_->cycles();
    switch (deviceAt(addr)) {
    case Device::kYm:
        // The YM sits on the upper data byte: even addresses only, mirrored every 4 bytes.
        return (addr & 1) ? 0xff : ym_.readSelected();
    case Device::kDma:
        return ste_.read(now, addr);
    case Device::kMfp: {
        if (!(addr & 1)) return 0xff; // the MFP sits on the lower data byte
        const unsigned reg = mfpRegisterAt(addr);
        const uint64_t at = now + kMfpAccessCycles;
        catchUpFor(Device::kMfp, reg, at);
        const uint8_t v = mfp_.read(at, reg);
        cpu_->addWaitCycles(kMfpWaitCycles);
        updateIpl();
        return v;
    }
    case Device::kOther:
        break;
    }
    switch (addr) {
    case kSyncMode:
        return kSyncMode50Hz;
    case kKeyboardAciaControl:
    case kMidiAciaControl:
        return kAciaReadyToSend;
    default:
        return io_[addr & (kIoWindow - 1)];
    }
}

void Machine::ioWrite(uint32_t addr, uint8_t value) {
    const uint64_t now = cpu_->cycles();
    switch (deviceAt(addr)) {
    case Device::kYm:
        if (addr & 1) return; // the lower half of a word write: nothing listens there
        if (addr & 2) {
            ym_.writeSelected(now, value);
        } else {
            ym_.select(value);
        }
        return;
    case Device::kDma:
        ste_.write(now, addr, value);
        if (addr < kDmaSlicingEnd) cpu_->endRun(); // control, frame or mode: new frame ends
        return;
    case Device::kMfp:
        if (addr & 1) {
            const unsigned reg = mfpRegisterAt(addr);
            const uint64_t at = now + kMfpAccessCycles;
            catchUpFor(Device::kMfp, reg, at);
            mfp_.write(at, reg, value);
            cpu_->addWaitCycles(kMfpWaitCycles);
            updateIpl();
            // Enables and timer settings move the next timer event: the CPU's slice ends here
            // so that it is taken on its cycle.
            if (reg == mfp::kIera || reg == mfp::kIerb || (reg >= mfp::kTacr && reg <= mfp::kTddr))
                cpu_->endRun();
        }
        return;
    case Device::kOther:
        io_[addr & (kIoWindow - 1)] = value;
        return;
    }
}

uint32_t Machine::busRead(void* ctx, uint32_t addr, int size, m68k::Fc) {
    auto* m = static_cast<Machine*>(ctx);
    addr &= kBusMask;
    if (addr < kNoMemoryEnd) return m68k::kBusError; // no memory between RAM and ROM
    if (addr < kIoBase) {
        // ROM and cartridge: the OS lives in RAM here, so these read as nothing.
        return size == 2 ? 0xffffu : 0xffu;
    }
    if (size == 1) return m->ioRead(addr);
    return (uint32_t{m->ioRead(addr)} << 8) | m->ioRead(addr + 1);
}

bool Machine::busWrite(void* ctx, uint32_t addr, uint32_t value, int size, m68k::Fc) {
    auto* m = static_cast<Machine*>(ctx);
    addr &= kBusMask;
    if (addr < kNoMemoryEnd) return false;
    if (addr < kIoBase) return true;
    if (size == 1) {
        // The 68000 puts a byte it writes on both halves of the data bus, whichever address it
        // goes to, and the sound chip is selected by the address alone: a byte written to one
        // of its odd addresses reaches it on the upper lines as if written to the even one.
        // (Without a branch: this sits on the path of every byte written to a device.)
        addr &= ~static_cast<uint32_t>(inYmPage(addr));
        m->ioWrite(addr, static_cast<uint8_t>(value));
    } else if (inYmPage(addr)) {
        // The sound chip listens on the upper lines only (the usual word or long writes of
        // replay routines come here).
        m->ioWrite(addr, static_cast<uint8_t>(value >> 8));
    } else {
        m->ioWrite(addr, static_cast<uint8_t>(value >> 8));
        m->ioWrite(addr + 1, static_cast<uint8_t>(value));
    }
    return true;
}

int Machine::busAcknowledge(void* ctx, int level) {
    auto* m = static_cast<Machine*>(ctx);
    if (level == mfp::kIrqLevel) {
        m->mfp_.advance(m->cpu_->cycles());
        int vector = m->mfp_.acknowledge();
        if (vector >= 0) {
            m->cpu_->addWaitCycles(mfp::kAcknowledgeWaitCycles);
            m->stats_.lastInterrupt = vector;
        }
        m->updateIpl();
        return vector >= 0 ? vector : m68k::kSpurious;
    }
    if (level == kVblLevel) {
        m->stats_.lastInterrupt = m68k::kVecAutovector1 + kVblLevel - 1;
        m->vblPending_ = false;
        m->updateIpl();
    }
    return m68k::kAutovector;
}

m68k::ExceptionAction Machine::busException(void* ctx, m68k::Cpu& cpu, int vector) {
    auto* m = static_cast<Machine*>(ctx);
    const uint32_t pc = cpu.pc();
    if (vector == m68k::kVecIllegal && m->host_.call.active &&
        (pc == kReturnPc || pc == kReturnPc + 2)) {
        m->host_.call.returned = true;
        return m68k::ExceptionAction::Halt;
    }
    // Whether the tune put a handler of its own on the vector (asked only where it matters,
    // not for the interrupts, which come most often).
    const auto ownHandler = [m, vector] {
        return m->peek32(static_cast<uint32_t>(vector) * 4) != kRteStub;
    };
    if (vector >= m68k::kVecTrap0 && vector < m68k::kVecTrap0 + 16) {
        if (!ownHandler() && m->handleTrap(vector - m68k::kVecTrap0))
            return m68k::ExceptionAction::Skip;
        return m68k::ExceptionAction::Take;
    }
    if (vector == m68k::kVecLineA && !ownHandler()) {
        osLineA(cpu);
        return m68k::ExceptionAction::Skip;
    }
    switch (vector) {
    case m68k::kVecBusError:
    case m68k::kVecAddressError:
    case m68k::kVecIllegal:
    case m68k::kVecPrivilege:
    case m68k::kVecLineA:
    case m68k::kVecLineF:
        if (ownHandler()) return m68k::ExceptionAction::Take;
        if (vector == m68k::kVecBusError || vector == m68k::kVecAddressError) {
            // The instruction that made the access (the stacked PC lies a few bytes past it).
            m->stats_.faultRead = cpu.faultWasRead();
            m->fault(FaultCause::kException, vector, cpu.instructionPc(), cpu.faultAddress());
        } else {
            m->fault(FaultCause::kException, vector, pc);
        }
        return m68k::ExceptionAction::Halt;
    default:
        return m68k::ExceptionAction::Take;
    }
}

// The frame ends since the DMA was last brought up to date. Only the last of them can have
// raised an interrupt (the CPU's slices end on that one), so they count as one burst.
void Machine::frameEnd(void* ctx, uint64_t cycle, uint64_t count) {
    auto* m = static_cast<Machine*>(ctx);
    if (!m->mfp_.observesPulses(7)) return; // neither counted nor an interrupt: nothing to do
    m->mfp_.timerAInput(cycle, count);
    m->mfp_.gpipPulse(cycle, 7);
    m->updateIpl();
}

void Machine::updateIpl() {
    int level = mfp_.irqPending() ? mfp::kIrqLevel : (vblPending_ ? kVblLevel : 0);
    cpu_->setIpl(level);
}

} // namespace replay::machine
