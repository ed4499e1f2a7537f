// The operating system a tune finds: system variables, the cookie jar, the exception vectors,
// the sound chip and MFP as the OS leaves them, and the GEMDOS, BIOS, XBIOS and Line-A calls
// tunes make, answered as the OS answers them (the rest return an error or nothing).
#include "machine/layout.h"
#include "machine/machine.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace replay::machine {
namespace {

inline constexpr uint8_t kOsMixer = 0xc0, kOsPortA = 0x07;
constexpr int kTrapGemdos = 1, kTrapBios = 13, kTrapXbios = 14;
constexpr int32_t kInvalidFunction = -32;

} // namespace

// The memory as the OS leaves it: vectors, system variables, its header and the cookie jar.
void Machine::bootMemory() {
    std::fill(ram_.begin(), ram_.end(), 0);
    std::fill(io_.begin(), io_.end(), 0);
    std::memcpy(ram_.data() + kHostCode, kHostCodeBytes, sizeof kHostCodeBytes);
    for (uint32_t v = 2; v < 256; ++v) poke32(v * 4, kRteStub);
    poke32(0, kSuperStackTop);
    poke32(4, kIdlePc);
    poke32(0x70, kVblHandler);
    poke32(0x114, kTimerCHandler);

    poke32(kPhystop, kRamSize);
    poke32(kMembot, kTuneBase);
    poke32(kMemtop, kPoolEnd);
    poke32(kScreenBase, kScreen);
    poke32(kSysbase, kOsHeader);
    poke16(kOsHeader, 0x602e);     // bra to the reset code, as every header starts
    poke16(kOsHeader + 2, 0x0106); // version
    poke32(kOsHeader + 8, kOsHeader);
    poke32(kCookiePtr, kCookieJar);
    poke16(kVblSem, 1);
    poke16(kNvbls, kVblQueueSlots);
    poke32(kVblQueuePtr, kVblQueue);
    poke16(kRtsStub, 0x4e75);
    for (uint32_t i = 0; i < 9; ++i) poke32(kKbdVectors + 4 * i, kRtsStub);
    for (uint32_t i = 0; i < 3; ++i) poke32(kLineAFonts + 4 * i, kLineAFontHeader);
    for (uint32_t i = 0; i < 16; ++i) poke32(kLineAFuncs + 4 * i, kRtsStub);
    const uint32_t cookies[][2] = {{0x5f435055, 0},          // _CPU 68000
                                   {0x5f56444f, 0x00010000}, // _VDO STE
                                   {0x5f4d4348, 0x00010000}, // _MCH STE
                                   {0x5f534e44, 0x00000003}, // _SND PSG + 8-bit DMA
                                   {0, 16}};
    for (size_t i = 0; i < std::size(cookies); ++i) {
        poke32(kCookieJar + 8 * static_cast<uint32_t>(i), cookies[i][0]);
        poke32(kCookieJar + 8 * static_cast<uint32_t>(i) + 4, cookies[i][1]);
    }
    io_[kScreenBaseHigh & (kIoWindow - 1)] = static_cast<uint8_t>(kScreen >> 16);
    io_[kScreenBaseMid & (kIoWindow - 1)] = static_cast<uint8_t>(kScreen >> 8);
}

// The chips as the OS leaves them.
void Machine::bootDevices() {
    // The sound chip: every register clear (all volumes 0), then the mixer at $C0 (tone and
    // noise on for every voice, both ports outputs) and port A with the floppy lines
    // deselected. Tunes that only ever set periods and volumes sound with this.
    ym_.reset();
    ym_.writeRegister(cpu_->cycles(), kYmMixer, kOsMixer);
    ym_.writeRegister(cpu_->cycles(), kYmPortA, kOsPortA);
    mfp_.reset();
    ste_.reset();
    // The MFP: vectors from $100, software end of interrupt, timer C at 200 Hz.
    const uint64_t now = cpu_->cycles();
    mfp_.advance(now);
    mfp_.write(now, mfp::kVr, 0x48);
    mfp_.write(now, mfp::kTcdr, 192);
    mfp_.write(now, mfp::kTcdcr, 0x50);
    mfp_.write(now, mfp::kIerb, 1u << mfp::kChTimerC);
    mfp_.write(now, mfp::kImrb, 1u << mfp::kChTimerC);
    mfp_.write(now, mfp::kAer, 0x04);
}

void Machine::boot() {
    newCpu();
    bootMemory();
    bootDevices();
    const uint64_t now = cpu_->cycles();
    cpu_->setUsp(kUserStackTop);
    cpu_->setSr(kIdleSr);
    cpu_->setSsp(kSuperStackTop);
    cpu_->setPc(kIdlePc);
    cpu_->setHalted(false);
    cpu_->setStopped(false);
    updateIpl();
    soundPtr_ = 0;
    soundDelay_ = 0;
    randomSeed_ = 1; // the OS seeds from its clock; a fixed seed keeps renders repeatable
    vblPending_ = false;
    nextVbl_ = now + kCyclesPerVbl;
}

uint32_t Machine::malloc(int32_t size) {
    if (size < 0) return kPoolEnd - mallocNext_; // largest free block
    const uint32_t rounded = (static_cast<uint32_t>(size) + 15u) & ~15u;
    if (rounded > kPoolEnd - mallocNext_) return 0;
    const uint32_t block = mallocNext_;
    mallocNext_ += rounded;
    return block;
}

int32_t Machine::gemdos(uint32_t sp) {
    m68k::Cpu& cpu = *cpu_;
    switch (peek16(sp)) {
    case 0x00: // Pterm0
    case 0x4c: // Pterm
        fault(FaultCause::kTerminated, 0, cpu.pc());
        return 0;
    case 0x20: { // Super
        const uint32_t stack = peek32(sp + 2);
        const bool super = cpu.sr() & 0x2000;
        if (stack == 1) return super ? -1 : 0;
        if (!super) {
            const uint32_t old = cpu.ssp();
            const uint32_t usp = cpu.usp();
            cpu.setSr(static_cast<uint16_t>(cpu.sr() | 0x2000));
            cpu.setSsp(stack ? stack : usp);
            return static_cast<int32_t>(old);
        }
        const uint32_t usp = cpu.usp();
        cpu.setSr(static_cast<uint16_t>(cpu.sr() & ~0x2000));
        if (stack) cpu.setSsp(stack);
        return static_cast<int32_t>(usp);
    }
    case 0x30:
        return 0x0019; // Sversion 0.25
    case 0x44:
        return static_cast<int32_t>(malloc(static_cast<int32_t>(peek32(sp + 2)))); // Mxalloc
    case 0x48:
        return static_cast<int32_t>(malloc(static_cast<int32_t>(peek32(sp + 2)))); // Malloc
    case 0x49:
        return 0; // Mfree
    case 0x4a:
        return 0; // Mshrink
    case 0x01:    // Cconin
    case 0x02:    // Cconout
    case 0x06:    // Crawio: no key waiting
    case 0x09:    // Cconws
    case 0x0b:    // Cconis: no key waiting
    case 0x19:    // Dgetdrv
        return 0;
    default:
        return kInvalidFunction;
    }
}

int32_t Machine::bios(uint32_t sp) {
    switch (peek16(sp)) {
    case 5: { // Setexc
        const uint32_t vector = peek16(sp + 2) & 0xff;
        const uint32_t address = peek32(sp + 4);
        const uint32_t old = peek32(vector * 4);
        if (address != 0xffffffff) poke32(vector * 4, address);
        return static_cast<int32_t>(old);
    }
    case 6:
        return 20; // Tickcal: milliseconds between timer C ticks
    default:
        return 0;
    }
}

// Jdisint and Jenabint: one MFP channel's interrupt enabled and unmasked, or both cleared.
void Machine::enableMfpChannel(int channel, bool on) {
    const uint64_t now = cpu_->cycles();
    const unsigned ier = channel >= 8 ? mfp::kIera : mfp::kIerb;
    const unsigned imr = channel >= 8 ? mfp::kImra : mfp::kImrb;
    const uint8_t bit = static_cast<uint8_t>(1u << (channel & 7));
    const uint8_t e = mfp_.read(now, ier), k = mfp_.read(now, imr);
    mfp_.write(now, ier, on ? e | bit : e & ~bit);
    mfp_.write(now, imr, on ? k | bit : k & ~bit);
}

// Giaccess: register number with bit 7 set writes the data, else reads the register.
int32_t Machine::giaccess(uint32_t sp) {
    const uint16_t data = peek16(sp + 2);
    const uint16_t reg = peek16(sp + 4);
    if (reg & 0x80) {
        ym_.writeRegister(cpu_->cycles(), reg & 0x0f, static_cast<uint8_t>(data));
        return data & 0xff;
    }
    return ym_.reg(reg & 0x0f);
}

// Xbtimer: stops the timer, sets its control and data and its vector, and enables it again.
void Machine::xbtimer(uint32_t sp) {
    static constexpr uint32_t kVectors[4] = {0x134, 0x120, 0x114, 0x110};
    static constexpr int kChannels[4] = {mfp::kChTimerA, mfp::kChTimerB, mfp::kChTimerC,
                                         mfp::kChTimerD};
    const uint64_t now = cpu_->cycles();
    const int timer = peek16(sp + 2) & 3;
    const uint8_t control = static_cast<uint8_t>(peek16(sp + 4));
    const uint8_t data = static_cast<uint8_t>(peek16(sp + 6));
    const uint32_t vector = peek32(sp + 8);
    enableMfpChannel(kChannels[timer], false);
    if (timer == 2 || timer == 3) {
        const uint8_t cd = mfp_.read(now, mfp::kTcdcr);
        mfp_.write(now, mfp::kTcdcr, timer == 2 ? (cd & 0x07) : (cd & 0x70));
        mfp_.write(now, mfp::kTcdr + static_cast<unsigned>(timer - 2), data);
        mfp_.write(now, mfp::kTcdcr,
                   timer == 2 ? (cd & 0x07) | ((control & 7) << 4) : (cd & 0x70) | (control & 7));
    } else {
        const unsigned cr = timer == 0 ? mfp::kTacr : mfp::kTbcr;
        mfp_.write(now, cr, 0);
        mfp_.write(now, cr == mfp::kTacr ? mfp::kTadr : mfp::kTbdr, data);
        mfp_.write(now, cr, control);
    }
    poke32(kVectors[timer], vector);
    enableMfpChannel(kChannels[timer], true);
    updateIpl();
}

// Vsync and Supexec run 68000 code and come back behind the trap: the return address goes on
// the stack and the processor continues at `routine`. Both answer with d0 as it was.
int32_t Machine::callBehindTrap(uint32_t routine) {
    m68k::Cpu& cpu = *cpu_;
    const uint32_t sp = cpu.a(7) - 4;
    poke32(sp, cpu.pc());
    cpu.setA(7, sp);
    cpu.setPc(routine);
    return static_cast<int32_t>(cpu.d(0));
}

int32_t Machine::xbios(uint32_t sp) {
    const uint16_t fn = peek16(sp);
    switch (fn) {
    case 2: // Physbase
    case 3: // Logbase
        return static_cast<int32_t>(kScreen);
    case 14: // Iorec
        return static_cast<int32_t>(kIoRecord);
    case 17: { // Random: the documented 24-bit generator
        randomSeed_ = randomSeed_ * 3141592621u + 1u;
        return static_cast<int32_t>((randomSeed_ >> 8) & 0xffffff);
    }
    case 34: // Kbdvbase
        return static_cast<int32_t>(kKbdVectors);
    case 37: // Vsync: waits for the next frame in 68000 code
        return callBehindTrap((cpu_->sr() & 0x2000) ? kVsyncSuper : kVsyncUser);
    case 26: // Jdisint
    case 27: // Jenabint
        enableMfpChannel(peek16(sp + 2) & 15, fn == 27);
        updateIpl();
        return 0;
    case 28:
        return giaccess(sp);
    case 29:   // Offgibit
    case 30: { // Ongibit
        const uint8_t mask = static_cast<uint8_t>(peek16(sp + 2));
        const uint8_t port = ym_.reg(14);
        ym_.writeRegister(cpu_->cycles(), 14, fn == 29 ? port & mask : port | mask);
        return 0;
    }
    case 31:
        xbtimer(sp);
        return 0;
    case 32: { // Dosound
        const uint32_t ptr = peek32(sp + 2);
        const uint32_t old = soundPtr_;
        if (static_cast<int32_t>(ptr) >= 0) {
            soundPtr_ = ptr;
            soundDelay_ = 0;
        }
        return static_cast<int32_t>(old);
    }
    case 38: { // Supexec: the routine runs in supervisor mode
        m68k::Cpu& cpu = *cpu_;
        if (!(cpu.sr() & 0x2000)) {
            cpu.setSsp(cpu.usp());
            cpu.setSr(static_cast<uint16_t>(cpu.sr() | 0x2000));
        }
        return callBehindTrap(peek32(sp + 2));
    }
    case 128:
        return 1; // Locksnd
    default:      // Unlocksnd, Soundcmd, Devconnect, Sndstatus and the rest
        return 0;
    }
}

// Line-A: Init answers with the addresses of the variables, the font headers and the routine
// table, as the OS does; the drawing and mouse calls (tunes hide the mouse) do nothing here.
void Machine::lineA(m68k::Cpu& cpu) {
    if (cpu.opcode() == kLineAInit) {
        cpu.setD(0, kLineAVars);
        cpu.setA(0, kLineAVars);
        cpu.setA(1, kLineAFonts);
        cpu.setA(2, kLineAFuncs);
    }
    cpu.setPc(cpu.pc() + 2);
}

bool Machine::handleTrap(int trap) {
    if (trap != kTrapGemdos && trap != kTrapBios && trap != kTrapXbios) return false;
    m68k::Cpu& cpu = *cpu_;
    cpu.endRun(); // the OS may have set timers
    const uint32_t sp = cpu.a(7);
    const int32_t result = trap == kTrapGemdos ? gemdos(sp)
                           : trap == kTrapBios ? bios(sp)
                                               : xbios(sp);
    cpu.setD(0, static_cast<uint32_t>(result)); // Supexec answers with d0 as it was
    return true;
}

// Work the OS does once per frame: the sound-effect interpreter of Dosound.
void Machine::vblHost() {
    if (!soundPtr_) return;
    if (soundDelay_ > 0) {
        --soundDelay_;
        return;
    }
    const uint64_t now = cpu_->cycles();
    for (int guard = 0; guard < 256 && soundPtr_; ++guard) {
        if (soundPtr_ + 4 > kRamSize) {
            soundPtr_ = 0;
            return;
        }
        const uint8_t cmd = ram_[soundPtr_];
        if (cmd < 0x10) {
            ym_.writeRegister(now, cmd, ram_[soundPtr_ + 1]);
            soundPtr_ += 2;
        } else if (cmd == 0x80) {
            soundTemp_ = ram_[soundPtr_ + 1];
            soundPtr_ += 2;
        } else if (cmd == 0x81) {
            const uint8_t reg = ram_[soundPtr_ + 1];
            const int8_t step = static_cast<int8_t>(ram_[soundPtr_ + 2]);
            const uint8_t end = ram_[soundPtr_ + 3];
            ym_.writeRegister(now, reg & 0x0f, soundTemp_);
            soundTemp_ = static_cast<uint8_t>(soundTemp_ + step);
            if (soundTemp_ == end) soundPtr_ += 4;
            return; // one step per frame
        } else {
            const uint8_t n = ram_[soundPtr_ + 1];
            soundPtr_ = n ? soundPtr_ + 2 : 0;
            soundDelay_ = n ? n - 1 : 0;
            return;
        }
    }
}

} // namespace replay::machine
