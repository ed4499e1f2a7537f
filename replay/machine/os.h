// The operating system a tune finds: system variables, the cookie jar, the exception vectors,
// and the GEMDOS, BIOS, XBIOS and Line-A calls tunes make, answered as the OS answers them (the
// rest return an error or nothing), and its once-a-frame work (the Dosound interpreter).
//
// Its state is its own (Os); what a call may touch on the machine is handed to it (OsMachine).
// What the machine must do after a call (re-evaluate its interrupt lines, end the tune) comes
// back in the answer.
#pragma once

#include <cstdint>
#include <span>

namespace m68k {
class Cpu;
}
namespace replay::mfp {
class Mfp68901;
}
namespace replay::ym {
class Ym2149;
}

namespace replay::machine {

struct Os {
    uint32_t soundPtr = 0; // Dosound: the next command, 0 when none
    int soundDelay = 0;    // frames to wait before it
    uint8_t soundTemp = 0; // its register-sweep value
    uint32_t mallocNext = 0;
    uint32_t randomSeed = 0;
};

// The parts of the machine an OS call works on.
struct OsMachine {
    std::span<uint8_t> ram;
    m68k::Cpu& cpu;
    ym::Ym2149& ym;
    mfp::Mfp68901& mfp;
};

struct OsAnswer {
    int32_t d0 = 0;
    bool interruptsChanged = false; // the MFP's enables or timers changed
    bool terminated = false;        // the tune ended itself (Pterm)
};

// Vectors, system variables, the OS header, the cookie jar and the I/O registers the OS sets.
void bootOsMemory(std::span<uint8_t> ram, std::span<uint8_t> io);
// The chips' registers as the OS leaves them, from cycle `now`.
void bootOsDevices(ym::Ym2149& ym, mfp::Mfp68901& mfp, uint64_t now);
// Fresh OS state for a tune of `tuneEnd` (its last byte + 1): the memory pool starts behind it.
void resetOs(Os& os, uint32_t tuneEnd);

// Whether a TRAP is an OS call the OS answers (GEMDOS, BIOS, XBIOS).
bool isOsTrap(int trap);
// Answers the call of `trap` whose arguments start at the stack pointer `sp`.
OsAnswer osTrap(Os& os, const OsMachine& machine, int trap, uint32_t sp);
// A Line-A opcode the tune has no handler for.
void osLineA(m68k::Cpu& cpu);
// The OS's work once a frame (the vertical blank).
void osVbl(Os& os, const OsMachine& machine);

} // namespace replay::machine
