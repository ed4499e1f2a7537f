#include "machine/os.h"

#include "machine/layout.h"
#include "machine/machine.h"
#include "machine/ram.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace replay::machine {
namespace {

inline constexpr uint8_t kOsMixer = 0xc0, kOsPortA = 0x07;
constexpr int kTrapGemdos = 1, kTrapBios = 13, kTrapXbios = 14;
constexpr int32_t kInvalidFunction = -32;
constexpr uint16_t kSupervisorBit = 0x2000; // in the status register
// The pool that the tune's Malloc calls take from starts on the 64 KiB boundary at most 64 KiB
// past the tune's end.
constexpr uint32_t kPoolGap = 0x10000;
static_assert(kTuneBase + kMaxTuneSize + kPoolGap < kPoolEnd, "the largest tune leaves a pool");
constexpr uint32_t kMallocGranule = 16;
// Dosound's commands: 0-15 set that register; these two sweep one; the rest wait.
constexpr uint8_t kDosoundSetTemp = 0x80, kDosoundSweep = 0x81;
constexpr int kDosoundCommandsPerFrame = 256; // a guard against a list that never waits

OsAnswer answer(int32_t d0) {
    OsAnswer a;
    a.d0 = d0;
    return a;
}

// An answer of 0 after which the machine looks at the MFP's interrupt request again.
OsAnswer interruptsChanged() {
    OsAnswer a;
    a.interruptsChanged = true;
    return a;
}

bool supervisor(const m68k::Cpu& cpu) {
    return cpu.sr() & kSupervisorBit;
}

uint32_t malloc(Os& os, int32_t size) {
    if (size < 0) return kPoolEnd - os.mallocNext; // largest free block
    const uint32_t rounded =
        (static_cast<uint32_t>(size) + kMallocGranule - 1) & ~(kMallocGranule - 1);
    if (rounded > kPoolEnd - os.mallocNext) return 0;
    const uint32_t block = os.mallocNext;
    os.mallocNext += rounded;
    return block;
}

// Super: toggles supervisor mode, or (with 1) asks which one runs.
int32_t super(const OsMachine& m, uint32_t stack) {
    m68k::Cpu& cpu = m.cpu;
    if (stack == 1) return supervisor(cpu) ? -1 : 0;
    if (!supervisor(cpu)) {
        const uint32_t old = cpu.ssp();
        const uint32_t usp = cpu.usp();
        cpu.setSr(static_cast<uint16_t>(cpu.sr() | kSupervisorBit));
        cpu.setSsp(stack ? stack : usp);
        return static_cast<int32_t>(old);
    }
    const uint32_t usp = cpu.usp();
    cpu.setSr(static_cast<uint16_t>(cpu.sr() & ~kSupervisorBit));
    if (stack) cpu.setSsp(stack);
    return static_cast<int32_t>(usp);
}

OsAnswer gemdos(Os& os, const OsMachine& m, uint32_t sp) {
    switch (peek16(m.ram, sp)) {
    case 0x00: // Pterm0
    case 0x4c: // Pterm
    {
        OsAnswer a;
        a.terminated = true;
        return a;
    }
    case 0x20:
        return answer(super(m, peek32(m.ram, sp + 2)));
    case 0x30:
        return answer(0x0019); // Sversion 0.25
    case 0x44:                 // Mxalloc
    case 0x48:                 // Malloc
        return answer(
            static_cast<int32_t>(malloc(os, static_cast<int32_t>(peek32(m.ram, sp + 2)))));
    case 0x49: // Mfree
    case 0x4a: // Mshrink
    case 0x01: // Cconin
    case 0x02: // Cconout
    case 0x06: // Crawio: no key waiting
    case 0x09: // Cconws
    case 0x0b: // Cconis: no key waiting
    case 0x19: // Dgetdrv
        return {};
    default:
        return answer(kInvalidFunction);
    }
}

int32_t bios(const OsMachine& m, uint32_t sp) {
    switch (peek16(m.ram, sp)) {
    case 5: { // Setexc
        const uint32_t vector = peek16(m.ram, sp + 2) & 0xff;
        const uint32_t address = peek32(m.ram, sp + 4);
        const uint32_t old = peek32(m.ram, vector * 4);
        if (address != 0xffffffff) poke32(m.ram, vector * 4, address);
        return static_cast<int32_t>(old);
    }
    case 6:
        return 20; // Tickcal: milliseconds between timer C ticks
    default:
        return 0;
    }
}

// Jdisint and Jenabint: one MFP channel's interrupt enabled and unmasked, or both cleared.
void enableMfpChannel(const OsMachine& m, int channel, bool on) {
    const uint64_t now = m.cpu.cycles();
    const unsigned ier = channel >= 8 ? mfp::kIera : mfp::kIerb;
    const unsigned imr = channel >= 8 ? mfp::kImra : mfp::kImrb;
    const uint8_t bit = static_cast<uint8_t>(1u << (channel & 7));
    const uint8_t e = m.mfp.read(now, ier), k = m.mfp.read(now, imr);
    m.mfp.write(now, ier, on ? e | bit : e & ~bit);
    m.mfp.write(now, imr, on ? k | bit : k & ~bit);
}

// Giaccess: register number with bit 7 set writes the data, else reads the register.
int32_t giaccess(const OsMachine& m, uint32_t sp) {
    const uint16_t data = peek16(m.ram, sp + 2);
    const uint16_t reg = peek16(m.ram, sp + 4);
    if (reg & 0x80) {
        m.ym.writeRegister(m.cpu.cycles(), reg & 0x0f, static_cast<uint8_t>(data));
        return data & 0xff;
    }
    return m.ym.reg(reg & 0x0f);
}

// Offgibit and Ongibit: port A's bits cleared where the mask has none, or set where it has.
void portABits(const OsMachine& m, uint8_t mask, bool set) {
    const uint8_t port = m.ym.reg(kYmPortA);
    m.ym.writeRegister(m.cpu.cycles(), kYmPortA, set ? port | mask : port & mask);
}

// Xbtimer: stops the timer, sets its control and data and its vector, and enables it again.
void xbtimer(const OsMachine& m, uint32_t sp) {
    static constexpr uint32_t kVectors[4] = {0x134, 0x120, 0x114, 0x110};
    static constexpr int kChannels[4] = {mfp::kChTimerA, mfp::kChTimerB, mfp::kChTimerC,
                                         mfp::kChTimerD};
    const uint64_t now = m.cpu.cycles();
    const int timer = peek16(m.ram, sp + 2) & 3;
    const uint8_t control = static_cast<uint8_t>(peek16(m.ram, sp + 4));
    const uint8_t data = static_cast<uint8_t>(peek16(m.ram, sp + 6));
    const uint32_t vector = peek32(m.ram, sp + 8);
    enableMfpChannel(m, kChannels[timer], false);
    if (timer == 2 || timer == 3) {
        const uint8_t cd = m.mfp.read(now, mfp::kTcdcr);
        m.mfp.write(now, mfp::kTcdcr, timer == 2 ? (cd & 0x07) : (cd & 0x70));
        m.mfp.write(now, mfp::kTcdr + static_cast<unsigned>(timer - 2), data);
        m.mfp.write(now, mfp::kTcdcr,
                    timer == 2 ? (cd & 0x07) | ((control & 7) << 4) : (cd & 0x70) | (control & 7));
    } else {
        const unsigned cr = timer == 0 ? mfp::kTacr : mfp::kTbcr;
        m.mfp.write(now, cr, 0);
        m.mfp.write(now, cr == mfp::kTacr ? mfp::kTadr : mfp::kTbdr, data);
        m.mfp.write(now, cr, control);
    }
    poke32(m.ram, kVectors[timer], vector);
    enableMfpChannel(m, kChannels[timer], true);
}

// Dosound: starts a new command list (a negative pointer only asks); answers the old one.
int32_t dosound(Os& os, uint32_t list) {
    const uint32_t old = os.soundPtr;
    if (static_cast<int32_t>(list) >= 0) {
        os.soundPtr = list;
        os.soundDelay = 0;
    }
    return static_cast<int32_t>(old);
}

// Vsync and Supexec run 68000 code and come back behind the trap: the return address goes on
// the stack and the processor continues at `routine`. Both answer with d0 as it was.
int32_t callBehindTrap(const OsMachine& m, uint32_t routine) {
    m68k::Cpu& cpu = m.cpu;
    const uint32_t sp = cpu.a(7) - 4;
    poke32(m.ram, sp, cpu.pc());
    cpu.setA(7, sp);
    cpu.setPc(routine);
    return static_cast<int32_t>(cpu.d(0));
}

// Supexec: the routine runs in supervisor mode.
int32_t supexec(const OsMachine& m, uint32_t routine) {
    m68k::Cpu& cpu = m.cpu;
    if (!supervisor(cpu)) {
        cpu.setSsp(cpu.usp());
        cpu.setSr(static_cast<uint16_t>(cpu.sr() | kSupervisorBit));
    }
    return callBehindTrap(m, routine);
}

OsAnswer xbios(Os& os, const OsMachine& m, uint32_t sp) {
    const uint16_t fn = peek16(m.ram, sp);
    switch (fn) {
    case 2: // Physbase
    case 3: // Logbase
        return answer(static_cast<int32_t>(kScreen));
    case 14: // Iorec
        return answer(static_cast<int32_t>(kIoRecord));
    case 17: // Random: the documented 24-bit generator
        os.randomSeed = os.randomSeed * 3141592621u + 1u;
        return answer(static_cast<int32_t>((os.randomSeed >> 8) & 0xffffff));
    case 34: // Kbdvbase
        return answer(static_cast<int32_t>(kKbdVectors));
    case 37: // Vsync: waits for the next frame in 68000 code
        return answer(callBehindTrap(m, supervisor(m.cpu) ? kVsyncSuper : kVsyncUser));
    case 26: // Jdisint
    case 27: // Jenabint
        enableMfpChannel(m, peek16(m.ram, sp + 2) & 15, fn == 27);
        return interruptsChanged();
    case 28:
        return answer(giaccess(m, sp));
    case 29: // Offgibit
    case 30: // Ongibit
        portABits(m, static_cast<uint8_t>(peek16(m.ram, sp + 2)), fn == 30);
        return {};
    case 31:
        xbtimer(m, sp);
        return interruptsChanged();
    case 32:
        return answer(dosound(os, peek32(m.ram, sp + 2)));
    case 38:
        return answer(supexec(m, peek32(m.ram, sp + 2)));
    case 128:
        return answer(1); // Locksnd
    default:              // Unlocksnd, Soundcmd, Devconnect, Sndstatus and the rest
        return {};
    }
}

} // namespace

void bootOsMemory(std::span<uint8_t> ram, std::span<uint8_t> io) {
    std::fill(ram.begin(), ram.end(), 0);
    std::fill(io.begin(), io.end(), 0);
    std::memcpy(ram.data() + kHostCode, kHostCodeBytes, sizeof kHostCodeBytes);
    for (uint32_t v = 2; v < 256; ++v) poke32(ram, v * 4, kRteStub);
    poke32(ram, 0, kSuperStackTop);
    poke32(ram, 4, kIdlePc);
    poke32(ram, 0x70, kVblHandler);
    poke32(ram, 0x114, kTimerCHandler);

    poke32(ram, kPhystop, static_cast<uint32_t>(ram.size()));
    poke32(ram, kMembot, kTuneBase);
    poke32(ram, kMemtop, kPoolEnd);
    poke32(ram, kScreenBase, kScreen);
    poke32(ram, kSysbase, kOsHeader);
    poke16(ram, kOsHeader, 0x602e);     // bra to the reset code, as every header starts
    poke16(ram, kOsHeader + 2, 0x0106); // version
    poke32(ram, kOsHeader + 8, kOsHeader);
    poke32(ram, kCookiePtr, kCookieJar);
    poke16(ram, kVblSem, 1);
    poke16(ram, kNvbls, kVblQueueSlots);
    poke32(ram, kVblQueuePtr, kVblQueue);
    poke16(ram, kRtsStub, 0x4e75);
    for (uint32_t i = 0; i < 9; ++i) poke32(ram, kKbdVectors + 4 * i, kRtsStub);
    for (uint32_t i = 0; i < 3; ++i) poke32(ram, kLineAFonts + 4 * i, kLineAFontHeader);
    for (uint32_t i = 0; i < 16; ++i) poke32(ram, kLineAFuncs + 4 * i, kRtsStub);
    const uint32_t cookies[][2] = {{0x5f435055, 0},          // _CPU 68000
                                   {0x5f56444f, 0x00010000}, // _VDO STE
                                   {0x5f4d4348, 0x00010000}, // _MCH STE
                                   {0x5f534e44, 0x00000003}, // _SND PSG + 8-bit DMA
                                   {0, 16}};
    for (size_t i = 0; i < std::size(cookies); ++i) {
        poke32(ram, kCookieJar + 8 * static_cast<uint32_t>(i), cookies[i][0]);
        poke32(ram, kCookieJar + 8 * static_cast<uint32_t>(i) + 4, cookies[i][1]);
    }
    io[kScreenBaseHigh & (kIoWindow - 1)] = static_cast<uint8_t>(kScreen >> 16);
    io[kScreenBaseMid & (kIoWindow - 1)] = static_cast<uint8_t>(kScreen >> 8);
}

void bootOsDevices(ym::Ym2149& ym, mfp::Mfp68901& mfp, uint64_t now) {
    // The sound chip: every register clear (all volumes 0), then the mixer at $C0 (tone and
    // noise on for every voice, both ports outputs) and port A with the floppy lines
    // deselected. Tunes that only ever set periods and volumes sound with this.
    ym.reset();
    ym.writeRegister(now, kYmMixer, kOsMixer);
    ym.writeRegister(now, kYmPortA, kOsPortA);
    mfp.reset();
    // The MFP: vectors from $100, software end of interrupt, timer C at 200 Hz.
    mfp.advance(now);
    mfp.write(now, mfp::kVr, 0x48);
    mfp.write(now, mfp::kTcdr, 192);
    mfp.write(now, mfp::kTcdcr, 0x50);
    mfp.write(now, mfp::kIerb, 1u << mfp::kChTimerC);
    mfp.write(now, mfp::kImrb, 1u << mfp::kChTimerC);
    mfp.write(now, mfp::kAer, 0x04);
}

void resetOs(Os& os, uint32_t tuneEnd) {
    os = Os{};
    os.mallocNext = (tuneEnd + kPoolGap) & ~(kPoolGap - 1);
    os.randomSeed = 1; // the OS seeds from its clock; a fixed seed keeps renders repeatable
}

bool isOsTrap(int trap) {
    return trap == kTrapGemdos || trap == kTrapBios || trap == kTrapXbios;
}

OsAnswer osTrap(Os& os, const OsMachine& machine, int trap, uint32_t sp) {
    if (trap == kTrapGemdos) return gemdos(os, machine, sp);
    if (trap == kTrapBios) return answer(bios(machine, sp));
    return xbios(os, machine, sp);
}

// Line-A: Init answers with the addresses of the variables, the font headers and the routine
// table, as the OS does; the drawing and mouse calls (tunes hide the mouse) do nothing here.
void osLineA(m68k::Cpu& cpu) {
    if (cpu.opcode() == kLineAInit) {
        cpu.setD(0, kLineAVars);
        cpu.setA(0, kLineAVars);
        cpu.setA(1, kLineAFonts);
        cpu.setA(2, kLineAFuncs);
    }
    cpu.setPc(cpu.pc() + 2);
}

// The sound-effect interpreter of Dosound.
void osVbl(Os& os, const OsMachine& m) {
    if (!os.soundPtr) return;
    if (os.soundDelay > 0) {
        --os.soundDelay;
        return;
    }
    const uint64_t now = m.cpu.cycles();
    for (int guard = 0; guard < kDosoundCommandsPerFrame && os.soundPtr; ++guard) {
        if (os.soundPtr + 4 > m.ram.size()) {
            os.soundPtr = 0;
            return;
        }
        const uint8_t* command = m.ram.data() + os.soundPtr;
        if (command[0] < 0x10) {
            m.ym.writeRegister(now, command[0], command[1]);
            os.soundPtr += 2;
        } else if (command[0] == kDosoundSetTemp) {
            os.soundTemp = command[1];
            os.soundPtr += 2;
        } else if (command[0] == kDosoundSweep) {
            // Register, step, end value: one step per frame.
            m.ym.writeRegister(now, command[1] & 0x0f, os.soundTemp);
            os.soundTemp = static_cast<uint8_t>(os.soundTemp + static_cast<int8_t>(command[2]));
            if (os.soundTemp == command[3]) os.soundPtr += 4;
            return;
        } else {
            const uint8_t n = command[1]; // wait n frames; 0 ends the list
            os.soundPtr = n ? os.soundPtr + 2 : 0;
            os.soundDelay = n ? n - 1 : 0;
            return;
        }
    }
}

} // namespace replay::machine
