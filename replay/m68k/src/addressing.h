// Effective-address modes of the 68000 as an opcode encodes them: a three-bit mode field and a
// three-bit register field. Mode 7 uses the register field to pick one of five further modes.
#pragma once

namespace m68k {

// The mode field.
enum EaMode : int {
    kDataReg = 0,   // Dn
    kAddrReg = 1,   // An
    kAddrInd = 2,   // (An)
    kPostInc = 3,   // (An)+
    kPreDec = 4,    // -(An)
    kAddrDisp = 5,  // d16(An)
    kAddrIndex = 6, // d8(An,Xn)
    kSpecial = 7,   // the register field names the mode (below)
};

// The register field under mode kSpecial.
enum SpecialMode : int {
    kAbsShort = 0,  // abs.W
    kAbsLong = 1,   // abs.L
    kPcDisp = 2,    // d16(PC)
    kPcIndex = 3,   // d8(PC,Xn)
    kImmediate = 4, // #imm
};

// The twelve modes as one number: the mode field for modes 0-6, then abs.W, abs.L, d16(PC),
// d8(PC,Xn) and #imm as 7-11. Register fields 5-7 under mode 7 (no mode) give 12-14.
inline constexpr int kEaKinds = 12;
constexpr int eaKind(int mode, int reg) {
    return mode == kSpecial ? kSpecial + reg : mode;
}

// The six-bit effective-address field of an opcode (mode in bits 5-3, register in 2-0).
constexpr unsigned eaField(int mode, int reg) {
    return static_cast<unsigned>(mode << 3 | reg);
}

// Extension words after the opcode for an operand of `size` bytes.
constexpr int extensionWords(int mode, int reg, int size) {
    switch (mode) {
    case kAddrDisp:
    case kAddrIndex:
        return 1;
    case kSpecial:
        if (reg == kAbsLong) return 2;
        if (reg == kImmediate) return size == 4 ? 2 : 1;
        return 1;
    default:
        return 0;
    }
}

// Dn or An.
constexpr bool registerDirect(int mode) {
    return mode <= kAddrReg;
}
// Dn, An or #imm: the operand is at hand without a memory read.
constexpr bool registerOrImmediate(int mode, int reg) {
    return registerDirect(mode) || (mode == kSpecial && reg == kImmediate);
}
// d8(An,Xn) or d8(PC,Xn): the brief extension word with an index register.
constexpr bool indexedMode(int mode, int reg) {
    return mode == kAddrIndex || (mode == kSpecial && reg == kPcIndex);
}
// abs.W or abs.L.
constexpr bool absoluteMode(int mode, int reg) {
    return mode == kSpecial && reg <= kAbsLong;
}
// d16(PC) or d8(PC,Xn): operands read in program space.
constexpr bool pcRelativeMode(int mode, int reg) {
    return mode == kSpecial && (reg == kPcDisp || reg == kPcIndex);
}

} // namespace m68k
