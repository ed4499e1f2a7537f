// Clock counts of the 68000, from the instruction execution time tables of the MC68000 user's
// manual. The tables give each instruction's total with its read and write bus cycles, "8(1/0)"
// for 8 clocks with one read and no write. Every bus cycle takes kBusCycleClocks (cpu.h); the
// core counts its accesses as they happen, the prefetch of the next opcode word included (one
// read per instruction, counted as the instruction starts). The constants below are the rest:
// internal steps, and the few bus cycles the core makes no access for (the second word of the
// prefetch queue after a jump or a change of the status register, the interrupt acknowledge).
// Their comments give the tables' totals they come from. Where the tables give only a worst case
// (multiply and divide) the counts follow the steps of the algorithms the processor runs.
#pragma once

#include "addressing.h"

#include "m68k/cpu.h"

#include <array>

namespace m68k {

// ---- effective addresses
// -(An) computes its address first: 6(1/0) for a byte or word against 4(1/0) for (An).
inline constexpr int kPreDecrementClocks = 2;
// The index register is added in: d8(An,Xn) is 10(2/0), d16(An) 8(2/0).
inline constexpr int kIndexCalcClocks = 2;
// LEA and PEA with an index take two more: LEA d8(An,Xn) 12(2/0), PEA d8(An,Xn) 20(2/2).
inline constexpr int kLoadAddressIndexClocks = 2;

// ---- operations on 32 bits (the ALU works on 16 bits)
// The second half of a long operation: ADD.L <ea>,Dn 6(1/0)+, CMP.L and CMPA 6(1/0)+,
// CMPI.L #,Dn 14(3/0), NEG.L / NEGX.L / NOT.L / CLR.L Dn 6(1/0).
inline constexpr int kLongOpClocks = 2;
// A long operation with nothing to read from memory to overlap it with (register or immediate
// source): ADD.L Dn,Dn 8(1/0), ADDI.L #,Dn 16(3/0), ADDQ.L #,Dn 8(1/0), ADDX.L 8(1/0),
// EOR.L Dn,Dn 8(1/0). Address registers are always long: ADDA.W 8(1/0)+, ADDQ #,An 8(1/0).
inline constexpr int kLongRegisterOpClocks = 4;

// ---- other register operations
inline constexpr int kExgClocks = 2;                // EXG 6(1/0)
inline constexpr int kBcdRegisterClocks = 2;        // ABCD, SBCD Dn,Dn and NBCD Dn 6(1/0)
inline constexpr int kSccTrueRegisterClocks = 2;    // Scc Dn 6(1/0) when true, 4(1/0) when false
inline constexpr int kMoveFromSrRegisterClocks = 2; // MOVE SR,Dn 6(1/0)
// MOVE <ea>,SR and MOVE <ea>,CCR 12(2/0)+.
inline constexpr int kMoveToSrClocks = 8;
// ANDI, ORI, EORI to CCR or SR 20(3/0).
inline constexpr int kSrImmediateClocks = 12;
// TAS <ea> 10(1/1)+: the write follows the read in one indivisible cycle.
inline constexpr int kTasWriteClocks = 2;

// ---- multiply: MULU, MULS 38+2n(1/0)+, n being the ones of the MULU source or the 01 and 10
// bit pairs of the MULS source with a zero appended below it
inline constexpr int kMulBaseClocks = 34;
inline constexpr int kClocksPerMultiplierBit = 2;
static_assert(kBusCycleClocks + kMulBaseClocks == 38);
static_assert(kBusCycleClocks + kMulBaseClocks + 16 * kClocksPerMultiplierBit == 70,
              "the worst multiply, 70(1/0)+");

// ---- divide: the tables give DIVU < 140(1/0)+ and DIVS < 158(1/0)+; the time depends on the
// quotient bit by bit. Counted in microcycles of two clocks, the opcode's prefetch included.
inline constexpr int kClocksPerMicrocycle = 2;
inline constexpr int kDivStepBits = 15; // quotient bits worked out one step at a time
// DIVU: a quotient bit that the shift carries out costs nothing more, one found by the
// compare costs one microcycle (it subtracts), a clear one two.
inline constexpr int kDivuBaseMicrocycles = 38;
inline constexpr int kDivuSetBitMicrocycles = 1;
inline constexpr int kDivuClearBitMicrocycles = 2;
inline constexpr int kDivuOverflowClocks = 6; // 10 in all: the check comes before the loop
static_assert((kDivuBaseMicrocycles + kDivStepBits * kDivuClearBitMicrocycles) *
                      kClocksPerMicrocycle <
                  140,
              "DIVU stays under its worst case");
// DIVS: signs first (one more for a negative dividend), then the unsigned loop, one more per
// clear bit among the top 15 of the absolute quotient; a positive divisor takes one less with
// a positive dividend and one more with a negative one.
inline constexpr int kDivsBaseMicrocycles = 6;
inline constexpr int kDivsNegativeDividendMicrocycles = 1;
inline constexpr int kDivsOverflowMicrocycles = 2; // after the signs
inline constexpr int kDivsLoopMicrocycles = 55;
inline constexpr int kDivsSignMicrocycles = 1;
inline constexpr int kDivsClearBitMicrocycles = 1;
static_assert((kDivsBaseMicrocycles + kDivsNegativeDividendMicrocycles + kDivsLoopMicrocycles +
               kDivsSignMicrocycles + kDivStepBits * kDivsClearBitMicrocycles) *
                      kClocksPerMicrocycle <
                  158,
              "DIVS stays under its worst case");
// A zero divisor: internal steps before the exception (kChkTrapEntryClocks follows).
inline constexpr int kDivZeroClocks = 4;

// ---- CHK <ea>,Dn 10(1/0)+ without the trap
inline constexpr int kChkClocks = 6;
// A negative register whose 16-bit difference to the bound is zero or negative takes two more
// before its trap.
inline constexpr int kChkNegativeClocks = 2;

// ---- shifts and rotates of a data register: 6+2n(1/0) for a byte or word, 8+2n(1/0) long
inline constexpr int kShiftClocks = 2;
inline constexpr int kLongShiftClocks = 4;
inline constexpr int kClocksPerShiftBit = 2;

// ---- bit operations
inline constexpr int kBitTestRegisterClocks = 2;   // BTST Dn,Dn 6(1/0), BTST #,Dn 10(2/0)
inline constexpr int kBitChangeRegisterClocks = 2; // BCHG, BSET on Dn: 8(1/0) at most
inline constexpr int kBitClearRegisterClocks = 4;  // BCLR on Dn: 10(1/0) at most
// The maxima are for bits 16-31 of the register: bits 0-15 take two less.
inline constexpr int kUpperWordBitClocks = 2;
// BTST Dn,#imm: 10 clocks in all, as BTST #,Dn.
inline constexpr int kBitTestImmediateClocks = 2;

// ---- program control
// A taken branch works out its target: Bcc and BRA 10(2/0), DBcc 10(2/0), BSR 18(2/2).
inline constexpr int kBranchClocks = 2;
// Bcc not taken: 8(1/0) with a byte displacement, 12(2/0) with a word.
inline constexpr int kBranchNotTakenClocks = 4;
inline constexpr int kDbccTrueClocks = 4;    // DBcc, condition true: 12(2/0)
inline constexpr int kDbccExpiredClocks = 6; // DBcc, counter expired: 14(3/0)
// Totals of the instructions that load the PC.
inline constexpr int kBranchTakenTotal = 10; // Bcc, BRA, DBcc
inline constexpr int kBsrTotal = 18;
inline constexpr int kRtsTotal = 16;
inline constexpr int kRtrTotal = 20; // RTE too

// A jump to an odd address faults where the fetch at the target would start: after all of the
// instruction's time but its last prefetch read.
constexpr int oddTargetClocks(int total) {
    return total - kBusCycleClocks;
}

// JMP by mode (JSR takes 8 more, for its push): 8(2/0) through (An), 10(2/0) for d16(An),
// abs.W and d16(PC), 14(3/0) with an index, 12(3/0) for abs.L.
constexpr int jmpTotal(int kind) {
    switch (kind) {
    case kAddrInd:
        return 8;
    case kAddrDisp:
    case eaKind(kSpecial, kAbsShort):
    case eaKind(kSpecial, kPcDisp):
        return 10;
    case kAddrIndex:
    case eaKind(kSpecial, kPcIndex):
        return 14;
    case eaKind(kSpecial, kAbsLong):
        return 12;
    default:
        return 0; // not a control mode
    }
}
// What a JMP or JSR adds to the clocks its address calculation counted (the opcode's prefetch,
// the extension words, the index).
constexpr std::array<int, kEaKinds> jumpExtraClocks() {
    std::array<int, kEaKinds> t{};
    for (int k = 0; k < kEaKinds; ++k) {
        if (jmpTotal(k) == 0) continue;
        const int mode = k < kSpecial ? k : kSpecial, reg = k < kSpecial ? 0 : k - kSpecial;
        t[k] = jmpTotal(k) - kBusCycleClocks * (1 + extensionWords(mode, reg, 4)) -
               (indexedMode(mode, reg) ? kIndexCalcClocks : 0);
    }
    return t;
}
// Clocks a JMP or JSR has used when the fetch at an odd target fails (the JSR checks the
// target before its push).
constexpr std::array<int, kEaKinds> jumpFaultClocks() {
    std::array<int, kEaKinds> t{};
    for (int k = 0; k < kEaKinds; ++k)
        if (jmpTotal(k) != 0) t[k] = oddTargetClocks(jmpTotal(k));
    return t;
}

// ---- exceptions: 34(4/3) for TRAP, TRAPV, an illegal or privileged instruction, line A and
// line F, and trace; 44(5/3) for an interrupt; 50(4/7) for a bus or address error.
// Raised by an instruction: internal steps before the stacking and after the vector fetch.
inline constexpr int kTrapEntryClocks = 4;
inline constexpr int kTrapVectorClocks = 6;
static_assert(kBusCycleClocks + kTrapEntryClocks + 5 * kBusCycleClocks + kTrapVectorClocks == 34);
// CHK and a zero divisor reach the stacking after their own steps (kChkClocks, kDivZeroClocks).
inline constexpr int kChkTrapEntryClocks = 2;
// Trace and interrupts, between instructions: the interrupt's entry holds its acknowledge
// cycle; after the vector fetch both words of the prefetch queue are read (an instruction's
// exception had one counted as the instruction's own prefetch).
inline constexpr int kTraceEntryClocks = 4;
inline constexpr int kInterruptEntryClocks = 14;
inline constexpr int kInterruptVectorClocks = 10;
inline constexpr int kInterruptClocks = 44;
static_assert(kTraceEntryClocks + 5 * kBusCycleClocks + kInterruptVectorClocks == 34);
static_assert(kInterruptEntryClocks + 5 * kBusCycleClocks + kInterruptVectorClocks ==
              kInterruptClocks);
// Bus and address errors, after the bus cycle of the faulting access: seven words stacked and
// the vector read.
inline constexpr int kGroup0EntryClocks = 8;
inline constexpr int kGroup0VectorClocks = 6;
static_assert(kGroup0EntryClocks + 9 * kBusCycleClocks + kGroup0VectorClocks == 50);
// Processor reset 40(6/0): the stack pointer and PC are read, then the queue is filled.
inline constexpr int kResetClocks = 40;
// The RESET instruction 132(1/0): the reset output is asserted for 124 of them.
inline constexpr int kResetInstructionClocks = 128;
static_assert(kBusCycleClocks + kResetInstructionClocks == 132);

} // namespace m68k
