// Instruction handlers of the 68000 interpreter, one family of templates per instruction
// group, specialised by operand size and addressing mode. Only the decode table (decode.cpp)
// takes their addresses; everything here is inline.
#pragma once

#include "cpu_internal.h"

#include <atomic>
#include <bit>

#include <array>
#include <utility>

namespace m68k {

enum AluKind { kAdd, kSub, kAnd, kOr, kEor, kCmp };

struct Ops : Exec {
    static int modeOf(uint32_t op) { return (op >> 3) & 7; }
    static int regOf(uint32_t op) { return op & 7; }
    static int reg9(uint32_t op) { return (op >> 9) & 7; }

    template <int S, int K> static uint32_t alu(Cpu& c, uint32_t s, uint32_t d) {
        if constexpr (K == kAdd)
            return add<S>(c, s, d);
        else if constexpr (K == kSub)
            return sub<S>(c, s, d);
        else if constexpr (K == kCmp) {
            cmp<S>(c, s, d);
            return d;
        } else {
            uint32_t r = K == kAnd ? (s & d) : K == kOr ? (s | d) : (s ^ d);
            logicFlags<S>(c, r);
            return r;
        }
    }

    // ------------------------------------------------------------------ data movement
    // Specialised per source and destination mode: the addressing switches fold away.
    template <int S, int SM, int DM> static void move(Cpu& c, uint32_t op) {
        constexpr int sm = SM, dm = DM;
        int sr = regOf(op), dr = reg9(op);
        uint32_t v = readEa<S>(c, sm, sr);
        if (dm == kAddrReg) {
            c.r_[8 + dr] = S == 2 ? static_cast<uint32_t>(static_cast<int16_t>(v)) : v;
            return;
        }
        if (dm == kDataReg) {
            setDreg<S>(c, dr, v);
            logicFlags<S>(c, v);
            return;
        }
        uint32_t stacked = c.pc_ + 2;
        uint32_t a;
        switch (dm) {
        case kAddrInd:
        case kPostInc:
            a = c.r_[8 + dr];
            break;
        case kPreDec:
            a = c.r_[8 + dr] - step<S>(dr);
            break;
        case kAddrDisp:
            a = c.r_[8 + dr] + static_cast<uint32_t>(static_cast<int16_t>(fetch(c)));
            break;
        case kAddrIndex:
            a = indexed(c, c.r_[8 + dr]);
            break;
        default:
            if (dr == kAbsShort) {
                a = static_cast<uint32_t>(static_cast<int16_t>(fetch(c)));
            } else {
                a = fetch32(c);
                if (registerOrImmediate(sm, sr)) stacked += 2;
            }
            break;
        }
        c.aePc_ = stacked;
        if (S != 1 && (a & 1)) moveWriteFault<S>(c, op, a, v);
        logicFlags<S>(c, v);
        // Bus cycle order: towards -(An) the queue is refilled before the write; an absolute
        // long destination after a memory source fetches its second address word after it.
        bool lateWord = dm == kSpecial && dr == kAbsLong && !registerOrImmediate(sm, sr);
        if (dm == kPreDec) prefetchNow(c);
        if (lateWord) c.cycles_ -= kBusCycleClocks;
        if (S == 4 && dm == kPreDec)
            wr32Down(c, a, v);
        else
            wr<S>(c, a, v);
        if (lateWord) c.cycles_ += kBusCycleClocks;
        if (dm == kPostInc)
            c.r_[8 + dr] = a + step<S>(dr);
        else if (dm == kPreDec)
            c.r_[8 + dr] = a;
    }

    // State a MOVE leaves when its write to the odd address `a` faults, then the fault.
    template <int S>
    [[noreturn]] static void moveWriteFault(Cpu& c, uint32_t op, uint32_t a, uint32_t v) {
        int sm = modeOf(op), sr = regOf(op), dm = (op >> 6) & 7, dr = reg9(op);
        const bool regSrc = registerOrImmediate(sm, sr);
        const bool absL = dm == kSpecial && dr == kAbsLong;
        if (absL && !regSrc)
            c.cycles_ -= kBusCycleClocks; // the second address word is not fetched yet
        if constexpr (S == 2) {
            logicFlags<2>(c, v);
            if (dm == kPreDec) {
                // towards -(An) the next opcode is prefetched before the write: the fault
                // stacks that opcode and leaves An decremented
                c.r_[8 + dr] = a;
                c.ir_ = static_cast<uint16_t>(rd16(c, c.pc_, Space::Program));
            }
            c.addressError(a, false, Space::Data);
        } else {
            // Flags as the microcode has them when the first word's write faults: from one
            // half of the value, V and C cleared or still the old ones.
            const bool anInd = dm == kAddrInd || dm == kPostInc;
            if (regSrc && anInd) {
                // untouched
            } else if (regSrc && (dm == kAddrDisp || dm == kAddrIndex)) {
                setNZ<2>(c, v >> 16);
            } else {
                setNZ<2>(c, (!regSrc && (anInd || absL)) ? v : v >> 16);
                c.vf_ = c.cf_ = 0;
            }
            if (dm == kPreDec) {
                // the next opcode is prefetched first; the low word goes first
                c.cycles_ += kBusCycleClocks;
                c.addressError(a + 2, false, Space::Data);
            }
            c.addressError(a, false, Space::Data);
        }
    }

    static void moveq(Cpu& c, uint32_t op) {
        uint32_t v = static_cast<uint32_t>(static_cast<int8_t>(op));
        c.r_[reg9(op)] = v;
        logicFlags<4>(c, v);
    }

    template <int M> static void lea(Cpu& c, uint32_t op) {
        constexpr int m = M;
        uint32_t a = controlAddr(c, m, regOf(op));
        if (indexedMode(m, regOf(op))) c.cycles_ += kLoadAddressIndexClocks;
        c.r_[8 + reg9(op)] = a;
    }

    static void pea(Cpu& c, uint32_t op) {
        int m = modeOf(op);
        uint32_t a = controlAddr(c, m, regOf(op));
        if (indexedMode(m, regOf(op))) c.cycles_ += kLoadAddressIndexClocks;
        if (!absoluteMode(m, regOf(op))) prefetchNow(c); // absolute: pushes come first
        c.aePc_ = c.pc_ + 2;
        push32(c, a);
    }

    static void exg(Cpu& c, uint32_t op) {
        int x = reg9(op), y = regOf(op);
        int mode = (op >> 3) & 0x1F;
        int rx = mode == 0x09 ? 8 + x : x;
        int ry = mode == 0x08 ? y : 8 + y;
        uint32_t t = c.r_[rx];
        c.r_[rx] = c.r_[ry];
        c.r_[ry] = t;
        c.cycles_ += kExgClocks;
        endsInternally(c);
    }

    static void swap(Cpu& c, uint32_t op) {
        uint32_t& d = c.r_[regOf(op)];
        d = d << 16 | d >> 16;
        logicFlags<4>(c, d);
    }

    static void extw(Cpu& c, uint32_t op) {
        uint32_t v = static_cast<uint32_t>(static_cast<int8_t>(c.r_[regOf(op)]));
        setDreg<2>(c, regOf(op), v);
        logicFlags<2>(c, v);
    }
    static void extl(Cpu& c, uint32_t op) {
        uint32_t v = static_cast<uint32_t>(static_cast<int16_t>(c.r_[regOf(op)]));
        c.r_[regOf(op)] = v;
        logicFlags<4>(c, v);
    }

    // ---- MOVEM. The registers of the mask go in ascending order (A7 to D0 for -(An)); each
    // takes S/2 bus cycles. When the most a mask can move (16 registers) falls in plain memory,
    // the loops below move them at once: nothing can fault or see the cycle of a single access
    // there. They return the bytes moved.
    template <int S> static constexpr uint32_t kMovemMostBytes = 16 * S;
    static int64_t movemClocks(uint32_t bytes) { return int64_t{bytes / 2} * kBusCycleClocks; }
    // Stores the registers of `mask` (bit i: register i) upwards from `addr`.
    template <int S> static uint32_t movemStoreRam(Cpu& c, uint32_t addr, uint32_t mask) {
        uint8_t* const start = c.bus_.ram + (addr & kAddrMask);
        uint8_t* p = start;
        for (; mask != 0; mask &= mask - 1, p += S) {
            const uint32_t v = c.r_[std::countr_zero(mask)];
            if constexpr (S == 4) store16(p + 2, v);
            store16(p, S == 4 ? v >> 16 : v);
        }
        return static_cast<uint32_t>(p - start);
    }
    // Stores the registers of a -(An) mask (bit i: register 15 - i) downwards, the first one
    // ending at `end`, which lies `below` bytes above the most the mask can reach.
    template <int S> static uint32_t movemStoreRamDown(Cpu& c, uint32_t below, uint32_t mask) {
        uint8_t* const end = c.bus_.ram + (below & kAddrMask) + kMovemMostBytes<S>;
        uint8_t* p = end;
        for (; mask != 0; mask &= mask - 1) {
            p -= S;
            const uint32_t v = c.r_[15 - std::countr_zero(mask)];
            if constexpr (S == 4) store16(p + 2, v);
            store16(p, S == 4 ? v >> 16 : v);
        }
        return static_cast<uint32_t>(end - p);
    }
    // Loads the registers of `mask` upwards from `addr` (words sign-extended).
    template <int S> static uint32_t movemLoadRam(Cpu& c, uint32_t addr, uint32_t mask) {
        const uint8_t* const start = c.bus_.ram + (addr & kAddrMask);
        const uint8_t* p = start;
        for (; mask != 0; mask &= mask - 1, p += S) {
            uint32_t v = load16(p);
            if constexpr (S == 2)
                v = static_cast<uint32_t>(static_cast<int16_t>(v));
            else
                v = v << 16 | load16(p + 2);
            c.r_[std::countr_zero(mask)] = v;
        }
        return static_cast<uint32_t>(p - start);
    }

    template <int S> static void movemToMem(Cpu& c, uint32_t op) {
        uint32_t mask = fetch(c);
        int m = modeOf(op), r = regOf(op);
        constexpr uint32_t most = kMovemMostBytes<S>;
        if (m == kPreDec) {
            uint32_t a = c.r_[8 + r];
            c.aePc_ = c.pc_ + 2;
            if (spanInRam(c, a - most, most)) {
                const uint32_t bytes = movemStoreRamDown<S>(c, a - most, mask);
                c.cycles_ += movemClocks(bytes);
                c.r_[8 + r] = a - bytes;
                return;
            }
            for (int i = 0; i < 16; ++i) {
                if (!(mask & (1u << i))) continue;
                a -= S;
                uint32_t v = c.r_[15 - i];
                if constexpr (S == 2) {
                    wr16(c, a, v);
                } else {
                    if (a & 1) c.addressError(a + 2, false, Space::Data); // low word first
                    wr32Down(c, a, v);
                }
            }
            c.r_[8 + r] = a;
            return;
        }
        uint32_t a = controlAddr(c, m, r);
        c.aePc_ = c.pc_ + 2;
        if (spanInRam(c, a, most)) {
            c.cycles_ += movemClocks(movemStoreRam<S>(c, a, mask));
            return;
        }
        for (int i = 0; i < 16; ++i) {
            if (!(mask & (1u << i))) continue;
            if constexpr (S == 2)
                wr16(c, a, c.r_[i]);
            else
                wr32(c, a, c.r_[i]);
            a += S;
        }
    }

    template <int S> static void movemToReg(Cpu& c, uint32_t op) {
        uint32_t mask = fetch(c);
        int m = modeOf(op), r = regOf(op);
        uint32_t a = m == kPostInc ? c.r_[8 + r] : controlAddr(c, m, r);
        c.aePc_ = c.pc_ + 2;
        Space fc = pcRelativeMode(m, r) ? Space::Program : Space::Data;
        if (spanInRam(c, a, kMovemMostBytes<S> + 2)) { // the extra word read below included
            const uint32_t bytes = movemLoadRam<S>(c, a, mask);
            c.cycles_ += movemClocks(bytes);
            a += bytes;
        } else {
            for (int i = 0; i < 16; ++i) {
                if (!(mask & (1u << i))) continue;
                uint32_t v = rd16(c, a, fc);
                if constexpr (S == 2)
                    v = static_cast<uint32_t>(static_cast<int16_t>(v));
                else
                    v = v << 16 | rd16(c, a + 2, fc);
                c.r_[i] = v;
                a += S;
            }
        }
        rd16(c, a, fc); // the 68000 reads one word past the last register
        if (m == kPostInc) c.r_[8 + r] = a;
    }

    template <int S> static void movep(Cpu& c, uint32_t op) {
        int dr = reg9(op);
        uint32_t a = c.r_[8 + regOf(op)] + static_cast<uint32_t>(static_cast<int16_t>(fetch(c)));
        if (op & 0x80) {
            uint32_t v = c.r_[dr];
            for (int sh = S * 8 - 8; sh >= 0; sh -= 8, a += 2) wr8(c, a, v >> sh);
        } else {
            uint32_t v = 0;
            for (int i = 0; i < S; ++i, a += 2) v = v << 8 | rd8(c, a);
            setDreg<S>(c, dr, v);
        }
    }

    // ------------------------------------------------------------------ arithmetic and logic
    template <int S, int K, int M> static void aluToReg(Cpu& c, uint32_t op) {
        constexpr int m = M;
        uint32_t s = readEa<S>(c, m, regOf(op));
        int dr = reg9(op);
        uint32_t r = alu<S, K>(c, s, c.r_[dr]);
        if constexpr (K != kCmp) setDreg<S>(c, dr, r);
        if constexpr (S == 4) {
            if (K == kCmp)
                c.cycles_ += kLongOpClocks;
            else
                c.cycles_ +=
                    registerOrImmediate(m, regOf(op)) ? kLongRegisterOpClocks : kLongOpClocks;
        }
    }

    template <int S, int K, int M> static void aluToEa(Cpu& c, uint32_t op) {
        constexpr int m = M;
        int r = regOf(op);
        uint32_t addr = 0;
        uint32_t d = readRmw<S>(c, m, r, addr);
        uint32_t res = alu<S, K>(c, c.r_[reg9(op)], d);
        writeRmw<S>(c, m, r, addr, res);
        if (S == 4 && m == kDataReg) c.cycles_ += kLongRegisterOpClocks;
    }

    template <int S, int K, int M> static void aluImm(Cpu& c, uint32_t op) {
        uint32_t s = immediate<S>(c);
        constexpr int m = M;
        int r = regOf(op);
        if (m == kDataReg) {
            uint32_t res = alu<S, K>(c, s, c.r_[r]);
            if constexpr (K != kCmp) setDreg<S>(c, r, res);
            if constexpr (S == 4) c.cycles_ += K == kCmp ? kLongOpClocks : kLongRegisterOpClocks;
            return;
        }
        uint32_t addr = 0;
        uint32_t d = readRmw<S>(c, m, r, addr);
        uint32_t res = alu<S, K>(c, s, d);
        if constexpr (K != kCmp) writeRmw<S>(c, m, r, addr, res);
    }

    template <int S, bool Sub, int M> static void addq(Cpu& c, uint32_t op) {
        uint32_t q = reg9(op);
        if (q == 0) q = 8;
        constexpr int m = M;
        int r = regOf(op);
        if (m == kAddrReg) {
            c.r_[8 + r] += Sub ? -q : q;
            c.cycles_ += kLongRegisterOpClocks;
            return;
        }
        uint32_t addr = 0;
        uint32_t d = readRmw<S>(c, m, r, addr);
        uint32_t res = Sub ? sub<S>(c, q, d) : add<S>(c, q, d);
        writeRmw<S>(c, m, r, addr, res);
        if (S == 4 && m == kDataReg) c.cycles_ += kLongRegisterOpClocks;
    }

    template <int S, int K, int M> static void adda(Cpu& c, uint32_t op) {
        constexpr int m = M;
        uint32_t s = readEa<S>(c, m, regOf(op));
        if (S == 2) s = static_cast<uint32_t>(static_cast<int16_t>(s));
        uint32_t& a = c.r_[8 + reg9(op)];
        if constexpr (K == kCmp) {
            cmp<4>(c, s, a);
            c.cycles_ += kLongOpClocks;
        } else {
            a = K == kAdd ? a + s : a - s;
            if (S == 2 || registerOrImmediate(m, regOf(op)))
                c.cycles_ += kLongRegisterOpClocks;
            else
                c.cycles_ += kLongOpClocks;
        }
    }

    // Mem: the -(Ay),-(Ax) form (register form otherwise).
    template <int S, bool Sub, bool Mem> static void addx(Cpu& c, uint32_t op) {
        int ry = regOf(op), rx = reg9(op);
        uint8_t z = c.zf_;
        if constexpr (Mem) {
            c.cycles_ += kPreDecrementClocks;
            c.aePc_ = c.pc_ + 2;
            uint32_t s, d;
            if constexpr (S == 4) {
                s = preDecReadLong(c, ry);
                d = preDecReadLong(c, rx);
            } else {
                c.r_[8 + ry] -= step<S>(ry);
                s = rd<S>(c, c.r_[8 + ry]);
                c.r_[8 + rx] -= step<S>(rx);
                d = rd<S>(c, c.r_[8 + rx]);
            }
            uint32_t res = Sub ? sub<S>(c, s, d, c.xf_) : add<S>(c, s, d, c.xf_);
            if constexpr (S == 4) { // low word, queue refill, high word
                wr16(c, c.r_[8 + rx] + 2, res);
                prefetchNow(c);
                wr16(c, c.r_[8 + rx], res >> 16);
            } else {
                prefetchNow(c);
                wr<S>(c, c.r_[8 + rx], res);
            }
            if (res) z = 0;
            c.zf_ = z;
        } else {
            uint32_t res =
                Sub ? sub<S>(c, c.r_[ry], c.r_[rx], c.xf_) : add<S>(c, c.r_[ry], c.r_[rx], c.xf_);
            setDreg<S>(c, rx, res);
            if (res) z = 0;
            c.zf_ = z;
            if (S == 4) c.cycles_ += kLongRegisterOpClocks;
        }
    }

    template <int S> static void cmpm(Cpu& c, uint32_t op) {
        int ry = regOf(op), rx = reg9(op);
        uint32_t s;
        if constexpr (S == 4) {
            // a fault on the first long read has already stepped Ay by one word
            c.aePc_ = c.pc_ + 2;
            uint32_t a = c.r_[8 + ry];
            c.r_[8 + ry] = a + 2;
            s = rd32(c, a);
            c.r_[8 + ry] = a + 4;
        } else {
            s = postIncRead<S>(c, ry, c.pc_ + 2);
        }
        c.aePc_ = c.pc_ + 2;
        uint32_t d = rd<S>(c, c.r_[8 + rx]); // a fault here leaves Ax alone
        c.r_[8 + rx] += step<S>(rx);
        cmp<S>(c, s, d);
    }

    template <int S, int K, int M> static void unary(Cpu& c, uint32_t op) {
        // K: 0 NEGX, 1 CLR, 2 NEG, 3 NOT
        constexpr int m = M;
        int r = regOf(op);
        uint32_t addr = 0;
        uint32_t d = readRmw<S>(c, m, r, addr);
        uint32_t res;
        if constexpr (K == 0) {
            uint8_t z = c.zf_;
            res = sub<S>(c, d, 0, c.xf_);
            c.zf_ = res ? 0 : z;
        } else if constexpr (K == 1) {
            res = 0;
            logicFlags<S>(c, 0);
        } else if constexpr (K == 2) {
            res = sub<S>(c, d, 0);
        } else {
            res = ~d & sizeMask<S>();
            logicFlags<S>(c, res);
        }
        writeRmw<S>(c, m, r, addr, res);
        if (S == 4 && m == kDataReg) c.cycles_ += kLongOpClocks;
    }

    template <int S, int M> static void tst(Cpu& c, uint32_t op) {
        logicFlags<S>(c, readEa<S>(c, M, regOf(op)));
    }

    static void tas(Cpu& c, uint32_t op) {
        int m = modeOf(op), r = regOf(op);
        uint32_t addr = 0;
        uint32_t d = readRmw<1>(c, m, r, addr);
        logicFlags<1>(c, d);
        if (m == kDataReg) {
            setDreg<1>(c, r, d | 0x80);
        } else {
            // an indivisible read-modify-write cycle: the write follows at once
            c.cycles_ += kTasWriteClocks;
            wr8(c, addr, d | 0x80);
        }
    }

    static void scc(Cpu& c, uint32_t op) {
        int m = modeOf(op), r = regOf(op);
        bool t = cond(c, (op >> 8) & 15);
        if (m == kDataReg) {
            setDreg<1>(c, r, t ? 0xFF : 0);
            if (t) c.cycles_ += kSccTrueRegisterClocks;
            return;
        }
        uint32_t addr = 0;
        readRmw<1>(c, m, r, addr);
        prefetchNow(c);
        wr8(c, addr, t ? 0xFF : 0);
    }

    static void mulu(Cpu& c, uint32_t op) {
        uint32_t s = readEa<2>(c, modeOf(op), regOf(op));
        uint32_t& d = c.r_[reg9(op)];
        uint32_t res = (d & 0xFFFF) * s;
        d = res;
        logicFlags<4>(c, res);
        c.cycles_ += kMulBaseClocks + kClocksPerMultiplierBit * __builtin_popcount(s);
        endsInternally(c);
    }
    static void muls(Cpu& c, uint32_t op) {
        uint32_t s = readEa<2>(c, modeOf(op), regOf(op));
        uint32_t& d = c.r_[reg9(op)];
        int32_t res = static_cast<int32_t>(static_cast<int16_t>(d)) * static_cast<int16_t>(s);
        d = static_cast<uint32_t>(res);
        logicFlags<4>(c, d);
        uint32_t pattern = (s << 1) ^ s; // bit pairs (with an appended zero) that differ
        c.cycles_ +=
            kMulBaseClocks + kClocksPerMultiplierBit * __builtin_popcount(pattern & 0xFFFF);
        endsInternally(c);
    }

    // Clocks of a DIVU that does not overflow, its prefetch included.
    static int divuCycles(uint32_t dividend, uint32_t divisor) {
        int mcycles = kDivuBaseMicrocycles;
        uint32_t hdivisor = divisor << 16;
        for (int i = 0; i < kDivStepBits; ++i) {
            uint32_t temp = dividend;
            dividend <<= 1;
            if (temp & 0x80000000u) {
                dividend -= hdivisor;
            } else if (dividend >= hdivisor) {
                dividend -= hdivisor;
                mcycles += kDivuSetBitMicrocycles;
            } else {
                mcycles += kDivuClearBitMicrocycles;
            }
        }
        return mcycles * kClocksPerMicrocycle;
    }

    static void divu(Cpu& c, uint32_t op) {
        uint32_t s = readEa<2>(c, modeOf(op), regOf(op));
        uint32_t& d = c.r_[reg9(op)];
        if (s == 0) {
            divZero(c);
            return;
        }
        if ((d >> 16) >= s) {
            divOverflow(c);
            c.cycles_ += kDivuOverflowClocks;
            return;
        }
        uint32_t q = d / s, rem = d % s;
        c.cycles_ += divuCycles(d, s) - kBusCycleClocks; // the prefetch is counted already
        endsInternally(c);
        d = rem << 16 | q;
        logicFlags<2>(c, q);
    }

    static void divs(Cpu& c, uint32_t op) {
        uint32_t s = readEa<2>(c, modeOf(op), regOf(op));
        uint32_t& d = c.r_[reg9(op)];
        if (s == 0) {
            divZero(c);
            return;
        }
        int32_t dividend = static_cast<int32_t>(d);
        int32_t divisor = static_cast<int16_t>(s);
        int mcycles = kDivsBaseMicrocycles;
        if (dividend < 0) mcycles += kDivsNegativeDividendMicrocycles;
        uint32_t adividend = dividend < 0 ? 0u - static_cast<uint32_t>(dividend) : dividend;
        uint32_t adivisor = divisor < 0 ? static_cast<uint32_t>(-divisor) : divisor;
        if ((adividend >> 16) >= adivisor) {
            divOverflow(c);
            c.cycles_ +=
                (mcycles + kDivsOverflowMicrocycles) * kClocksPerMicrocycle - kBusCycleClocks;
            return;
        }
        uint32_t aq = adividend / adivisor;
        mcycles += kDivsLoopMicrocycles;
        if (divisor >= 0) mcycles += dividend >= 0 ? -kDivsSignMicrocycles : kDivsSignMicrocycles;
        for (int i = 0; i < kDivStepBits; ++i) {
            if (!(aq & 0x8000)) mcycles += kDivsClearBitMicrocycles;
            aq <<= 1;
        }
        c.cycles_ += mcycles * kClocksPerMicrocycle - kBusCycleClocks;
        endsInternally(c);
        int64_t q = static_cast<int64_t>(dividend) / divisor;
        int64_t rem = static_cast<int64_t>(dividend) % divisor;
        if (q > 32767 || q < -32768) {
            divOverflow(c);
            return;
        }
        d = (static_cast<uint32_t>(rem) & 0xFFFF) << 16 | (static_cast<uint32_t>(q) & 0xFFFF);
        logicFlags<2>(c, static_cast<uint32_t>(q));
    }

    // A quotient too large for 16 bits: the destination keeps its value; V and N set, C and Z
    // clear.
    static void divOverflow(Cpu& c) {
        c.vf_ = 1;
        c.cf_ = 0;
        c.nf_ = 1;
        c.zf_ = 0;
    }

    static void divZero(Cpu& c) {
        c.cf_ = 0;
        c.cycles_ += kDivZeroClocks; // internal cycles before the trap
        c.exception(kVecZeroDivide, c.pc_, kChkTrapEntryClocks, kTrapVectorClocks);
    }

    static void chk(Cpu& c, uint32_t op) {
        int32_t bound = static_cast<int16_t>(readEa<2>(c, modeOf(op), regOf(op)));
        int32_t v = static_cast<int16_t>(c.r_[reg9(op)]);
        c.cycles_ += kChkClocks;
        c.nf_ = v < 0;
        c.zf_ = v == 0;
        c.vf_ = 0;
        c.cf_ = 0;
        if (v > bound) {
            c.exception(kVecChk, c.pc_, kChkTrapEntryClocks, kTrapVectorClocks);
        } else if (v < 0) {
            // the bound comparison's 16-bit difference decides whether two more cycles pass
            uint32_t diff = static_cast<uint32_t>(v - bound) & 0xFFFF;
            if (diff == 0 || (diff & 0x8000)) c.cycles_ += kChkNegativeClocks;
            c.exception(kVecChk, c.pc_, kChkTrapEntryClocks, kTrapVectorClocks);
        }
    }

    // ------------------------------------------------------------------ BCD
    static uint32_t abcd(Cpu& c, uint32_t s, uint32_t d) {
        uint32_t x = c.xf_;
        uint32_t bin = s + d + x;
        uint32_t res = bin;
        if (((s & 0xF) + (d & 0xF) + x) > 9) res += 6;
        if (res > 0x9F) {
            res += 0x60;
            c.cf_ = c.xf_ = 1;
        } else {
            c.cf_ = c.xf_ = 0;
        }
        c.vf_ = ((~bin & res) & 0x80) != 0;
        res &= 0xFF;
        c.nf_ = (res & 0x80) != 0;
        if (res) c.zf_ = 0;
        return res;
    }
    static uint32_t sbcd(Cpu& c, uint32_t s, uint32_t d) {
        uint32_t x = c.xf_;
        uint32_t bin = d - s - x;
        uint32_t res = bin;
        if ((d & 0xF) < (s & 0xF) + x) res -= 6; // borrow out of the low digit
        if (bin & 0x100) res -= 0x60;
        c.cf_ = c.xf_ = ((bin | res) & 0x100) != 0;
        c.vf_ = ((bin & ~res) & 0x80) != 0;
        res &= 0xFF;
        c.nf_ = (res & 0x80) != 0;
        if (res) c.zf_ = 0;
        return res;
    }

    template <bool Sub> static void bcdOp(Cpu& c, uint32_t op) {
        int ry = regOf(op), rx = reg9(op);
        if (op & 8) { // -(Ay),-(Ax)
            c.cycles_ += kPreDecrementClocks;
            c.r_[8 + ry] -= step<1>(ry);
            uint32_t s = rd8(c, c.r_[8 + ry]);
            c.r_[8 + rx] -= step<1>(rx);
            uint32_t d = rd8(c, c.r_[8 + rx]);
            uint32_t res = Sub ? sbcd(c, s, d) : abcd(c, s, d);
            prefetchNow(c);
            wr8(c, c.r_[8 + rx], res);
        } else {
            uint32_t res = Sub ? sbcd(c, c.r_[ry] & 0xFF, c.r_[rx] & 0xFF)
                               : abcd(c, c.r_[ry] & 0xFF, c.r_[rx] & 0xFF);
            setDreg<1>(c, rx, res);
            c.cycles_ += kBcdRegisterClocks;
        }
    }

    static void nbcd(Cpu& c, uint32_t op) {
        int m = modeOf(op), r = regOf(op);
        uint32_t addr = 0;
        uint32_t d = readRmw<1>(c, m, r, addr);
        uint32_t res = sbcd(c, d, 0);
        writeRmw<1>(c, m, r, addr, res);
        if (m == kDataReg) c.cycles_ += kBcdRegisterClocks;
    }

    // ------------------------------------------------------------------ shifts and rotates
    // The four kinds of shift, each for a count of 1 to 63 on a value of size S: the result;
    // C (and X where the kind sets it) and, for ASL, V as the programmer's manual gives them.
    template <int S>
    static M68K_HOT uint32_t arithShift(Cpu& c, bool left, uint32_t d, uint32_t cnt) {
        constexpr uint32_t n = S * 8;
        if (left) {
            const uint32_t res = cnt < n ? (d << cnt) & sizeMask<S>() : 0;
            c.cf_ = c.xf_ = cnt <= n ? (d >> (n - cnt)) & 1 : 0;
            if (cnt >= n) {
                c.vf_ = d != 0;
            } else { // V: the bits shifted through the sign were not all equal
                uint32_t m =
                    static_cast<uint32_t>(((uint64_t(1) << (cnt + 1)) - 1) << (n - cnt - 1));
                c.vf_ = (d & m) != 0 && (d & m) != m;
            }
            return res;
        }
        const int64_t sd = signExtend<S>(d);
        if (cnt >= n) {
            c.cf_ = c.xf_ = sd < 0;
            return sd < 0 ? sizeMask<S>() : 0;
        }
        c.cf_ = c.xf_ = (sd >> (cnt - 1)) & 1;
        return static_cast<uint32_t>(sd >> cnt) & sizeMask<S>();
    }

    template <int S>
    static M68K_HOT uint32_t logicalShift(Cpu& c, bool left, uint32_t d, uint32_t cnt) {
        constexpr uint32_t n = S * 8;
        if (left) {
            c.cf_ = c.xf_ = cnt <= n ? (d >> (n - cnt)) & 1 : 0;
            return cnt < n ? (d << cnt) & sizeMask<S>() : 0;
        }
        c.cf_ = c.xf_ = cnt <= n ? (d >> (cnt - 1)) & 1 : 0;
        return cnt < n ? d >> cnt : 0;
    }

    // Through X: the value and X make a ring of n + 1 bits.
    template <int S>
    static M68K_HOT uint32_t rotateThroughX(Cpu& c, bool left, uint32_t d, uint32_t cnt) {
        constexpr uint32_t n = S * 8;
        uint32_t res = d;
        uint32_t k = cnt % (n + 1);
        uint32_t x = c.xf_;
        for (uint32_t i = 0; i < k; ++i) {
            if (left) {
                uint32_t out = (res >> (n - 1)) & 1;
                res = ((res << 1) | x) & sizeMask<S>();
                x = out;
            } else {
                uint32_t out = res & 1;
                res = (res >> 1) | (x << (n - 1));
                x = out;
            }
        }
        c.xf_ = c.cf_ = x;
        return res;
    }

    template <int S> static M68K_HOT uint32_t rotate(Cpu& c, bool left, uint32_t d, uint32_t cnt) {
        constexpr uint32_t n = S * 8;
        uint32_t res = d;
        uint32_t k = cnt % n;
        if (k) {
            res = left ? ((d << k) | (d >> (n - k))) : ((d >> k) | (d << (n - k)));
            res &= sizeMask<S>();
        }
        c.cf_ = left ? (res & 1) : (res >> (n - 1)) & 1;
        return res;
    }

    // `type` as the opcode gives it: 0 ASL/ASR, 1 LSL/LSR, 2 ROXL/ROXR, 3 ROL/ROR.
    template <int S> static uint32_t shift(Cpu& c, int type, bool left, uint32_t d, uint32_t cnt) {
        d &= sizeMask<S>();
        uint32_t res = d;
        c.vf_ = 0;
        if (cnt == 0) {
            c.cf_ = type == 2 ? c.xf_ : 0;
            setNZ<S>(c, d);
            return d;
        }
        switch (type) {
        case 0:
            res = arithShift<S>(c, left, d, cnt);
            break;
        case 1:
            res = logicalShift<S>(c, left, d, cnt);
            break;
        case 2:
            res = rotateThroughX<S>(c, left, d, cnt);
            break;
        default:
            res = rotate<S>(c, left, d, cnt);
            break;
        }
        setNZ<S>(c, res);
        return res;
    }

    template <int S> static void shiftReg(Cpu& c, uint32_t op) {
        uint32_t cnt = (op & 0x20) ? (c.r_[reg9(op)] & 63) : (reg9(op) ? reg9(op) : 8);
        int r = regOf(op);
        uint32_t res = shift<S>(c, (op >> 3) & 3, (op & 0x100) != 0, c.r_[r], cnt);
        setDreg<S>(c, r, res);
        c.cycles_ += (S == 4 ? kLongShiftClocks : kShiftClocks) + kClocksPerShiftBit * cnt;
        endsInternally(c);
    }

    static void shiftMem(Cpu& c, uint32_t op) {
        int m = modeOf(op), r = regOf(op);
        uint32_t addr = 0;
        uint32_t d = readRmw<2>(c, m, r, addr);
        uint32_t res = shift<2>(c, (op >> 9) & 3, (op & 0x100) != 0, d, 1);
        writeRmw<2>(c, m, r, addr, res);
    }

    // ------------------------------------------------------------------ bit operations
    // K: 0 BTST, 1 BCHG, 2 BCLR, 3 BSET
    template <int K, bool Imm, int M> static void bitOp(Cpu& c, uint32_t op) {
        uint32_t num = Imm ? fetch(c) & 0xFF : c.r_[reg9(op)];
        constexpr int m = M;
        int r = regOf(op);
        if (m == kDataReg) {
            num &= 31;
            uint32_t bit = 1u << num;
            uint32_t& d = c.r_[r];
            c.zf_ = (d & bit) == 0;
            if constexpr (K == 0) {
                c.cycles_ += kBitTestRegisterClocks;
            } else {
                if (K == 1)
                    d ^= bit;
                else if (K == 2)
                    d &= ~bit;
                else
                    d |= bit;
                c.cycles_ += (K == 2 ? kBitClearRegisterClocks : kBitChangeRegisterClocks) +
                             (num >= 16 ? kUpperWordBitClocks : 0);
            }
            return;
        }
        num &= 7;
        uint32_t bit = 1u << num;
        if constexpr (K == 0) {
            uint32_t d = readEa<1>(c, m, r);
            c.zf_ = (d & bit) == 0;
            if (m == kSpecial && r == kImmediate) c.cycles_ += kBitTestImmediateClocks;
        } else {
            uint32_t addr = 0;
            uint32_t d = readRmw<1>(c, m, r, addr);
            c.zf_ = (d & bit) == 0;
            if (K == 1)
                d ^= bit;
            else if (K == 2)
                d &= ~bit;
            else
                d |= bit;
            prefetchNow(c);
            wr8(c, addr, d);
        }
    }

    // ------------------------------------------------------------------ program control
    // ---- bus slots shared by two instructions (with a bus slot, see Cpu::setBusSlot)
    // An instruction whose prefetch comes first and its internal steps last (EXG 6(1/0), LSL.L
    // #7 22(1/0), MULU, DIVU) can end halfway into a slot; a branch, whose first step is
    // internal, does that step in the rest of the slot instead of in a slot of its own.
    // The two are worked out here, where such instructions are rare, so that the branches,
    // which are frequent, only compare their start with the boundary.
    static void endsInternally(Cpu& c) {
        c.shareAt_ = (c.cycles_ + c.slotMask_) & ~c.slotMask_;
        c.shareCycles_ = c.shareAt_ - c.cycles_; // 0 without slots or on a boundary
    }
    static void shareSlot(Cpu& c) {
        if (c.instrCycles_ == c.shareAt_) c.cycles_ -= c.shareCycles_; // only the one before
    }

    // One handler per condition (Cc, bits 8-11 of the opcode), so the test is not looked up at
    // every branch.
    template <int Cc> static void bcc(Cpu& c, uint32_t op) {
        shareSlot(c);
        uint32_t base = c.pc_;
        int32_t disp = static_cast<int8_t>(op);
        bool word = disp == 0;
        if (word) disp = static_cast<int16_t>(fetch(c));
        if (cond(c, Cc)) {
            // the queue takes two words at the target; a word displacement's fetch stood for one
            c.cycles_ += word ? kBranchClocks : kBranchClocks + kBusCycleClocks;
            jump(c, base + static_cast<uint32_t>(disp), base, oddTargetClocks(kBranchTakenTotal));
        } else {
            c.cycles_ += kBranchNotTakenClocks;
        }
    }

    static void bsr(Cpu& c, uint32_t op) {
        shareSlot(c);
        uint32_t base = c.pc_;
        int32_t disp = static_cast<int8_t>(op);
        bool word = disp == 0;
        if (word) {
            disp = static_cast<int16_t>(fetch(c));
            // the word was in the prefetch queue; its refill comes last
            c.cycles_ -= kBusCycleClocks;
        }
        uint32_t target = base + static_cast<uint32_t>(disp);
        c.aePc_ = c.pc_ + 2;
        c.cycles_ += kBranchClocks;
        push32(c, c.pc_);
        c.cycles_ += kBusCycleClocks; // the second word of the queue at the target
        jump(c, target, target, oddTargetClocks(kBsrTotal));
    }

    static void dbcc(Cpu& c, uint32_t op) {
        shareSlot(c);
        uint32_t base = c.pc_;
        int32_t disp = static_cast<int16_t>(fetch(c));
        if (cond(c, (op >> 8) & 15)) {
            c.cycles_ += kDbccTrueClocks;
            return;
        }
        int r = regOf(op);
        uint32_t cnt = (c.r_[r] - 1) & 0xFFFF;
        if (cnt != 0xFFFF) {
            c.cycles_ += kBranchClocks;
            // a fault keeps Dn
            jump(c, base + static_cast<uint32_t>(disp), c.pc_, oddTargetClocks(kBranchTakenTotal));
        } else {
            c.cycles_ += kDbccExpiredClocks;
        }
        setDreg<2>(c, r, cnt);
    }

    // By eaKind: the clocks a JMP or JSR adds to those of its address, and those it has used
    // when the fetch at an odd target fails.
    static constexpr std::array<int, kEaKinds> kJumpExtra = jumpExtraClocks();
    static constexpr std::array<int, kEaKinds> kJumpFault = jumpFaultClocks();

    static void jmp(Cpu& c, uint32_t op) {
        int m = modeOf(op), r = regOf(op);
        uint32_t start = c.pc_;
        uint32_t a = controlAddr(c, m, r);
        int idx = eaKind(m, r);
        c.cycles_ += kJumpExtra[idx];
        jump(c, a, start, kJumpFault[idx]);
    }

    static void jsr(Cpu& c, uint32_t op) {
        int m = modeOf(op), r = regOf(op);
        uint32_t start = c.pc_;
        uint32_t a = controlAddr(c, m, r);
        int idx = eaKind(m, r);
        c.cycles_ += kJumpExtra[idx];
        uint32_t ret = c.pc_;
        jump(c, a, m == kAddrInd ? start : ret, kJumpFault[idx]); // the target is checked first
        c.aePc_ = ret + 2;
        push32(c, ret);
    }

    static void rts(Cpu& c, uint32_t) {
        uint32_t start = c.pc_;
        c.aePc_ = c.pc_ + 2;
        uint32_t a = pop32(c);
        c.cycles_ += kBusCycleClocks; // the second word of the queue at the return address
        jump(c, a, start, oddTargetClocks(kRtsTotal));
    }

    static void rtr(Cpu& c, uint32_t) {
        uint32_t start = c.pc_;
        c.aePc_ = c.pc_ + 2;
        uint32_t ccr = pop16(c);
        uint32_t a = pop32(c);
        c.setSr(static_cast<uint16_t>((c.sr() & 0xFF00) | (ccr & 0x1F)));
        c.cycles_ += kBusCycleClocks; // the second word of the queue at the return address
        jump(c, a, start, oddTargetClocks(kRtrTotal));
    }

    static void rte(Cpu& c, uint32_t) {
        if (!supervisor(c)) return privilege(c);
        uint32_t start = c.pc_;
        c.aePc_ = c.pc_ + 2;
        uint32_t sr = pop16(c);
        uint32_t a = pop32(c);
        c.setSr(static_cast<uint16_t>(sr));
        c.cycles_ += kBusCycleClocks; // the second word of the queue at the return address
        jump(c, a, start, oddTargetClocks(kRtrTotal));
    }

    static void link(Cpu& c, uint32_t op) {
        int r = regOf(op);
        int32_t disp = static_cast<int16_t>(fetch(c));
        c.aePc_ = c.pc_ + 2;
        push32(c, c.r_[8 + r]); // LINK A7 stores A7 as it was before the push
        c.r_[8 + r] = c.r_[15];
        c.r_[15] += static_cast<uint32_t>(disp);
    }

    static void unlk(Cpu& c, uint32_t op) {
        int r = regOf(op);
        c.aePc_ = c.pc_ + 2;
        uint32_t a = c.r_[8 + r];
        uint32_t v = rd32(c, a);
        c.r_[15] = a + 4;
        c.r_[8 + r] = v;
    }

    static void trap(Cpu& c, uint32_t op) {
        c.exception(kVecTrap0 + (op & 15), c.pc_, kTrapEntryClocks, kTrapVectorClocks);
    }

    static void trapv(Cpu& c, uint32_t) {
        if (c.vf_) c.exception(kVecTrapv, c.pc_, kTrapEntryClocks, kTrapVectorClocks);
    }

    static void nop(Cpu&, uint32_t) {}

    static void reset(Cpu& c, uint32_t) {
        if (!supervisor(c)) return privilege(c);
        if (c.bus_.resetDevices) c.bus_.resetDevices(c.bus_.ctx);
        c.cycles_ += kResetInstructionClocks;
    }

    static void stop(Cpu& c, uint32_t) {
        if (!supervisor(c)) return privilege(c);
        uint32_t v = fetch(c);
        c.cycles_ -= kBusCycleClocks; // STOP takes 4 cycles in all: the queue is not refilled
        c.setSr(static_cast<uint16_t>(v));
        c.stopped_ = true;
    }

    static void moveUsp(Cpu& c, uint32_t op) {
        if (!supervisor(c)) return privilege(c);
        if (op & 8)
            c.r_[8 + regOf(op)] = c.otherSp_;
        else
            c.otherSp_ = c.r_[8 + regOf(op)];
    }

    static void moveFromSr(Cpu& c, uint32_t op) {
        int m = modeOf(op), r = regOf(op);
        if (m == kDataReg) {
            setDreg<2>(c, r, c.sr());
            c.cycles_ += kMoveFromSrRegisterClocks;
            return;
        }
        uint32_t addr = 0;
        readRmw<2>(c, m, r, addr);
        prefetchNow(c);
        wr16(c, addr, c.sr());
    }

    static void moveToCcr(Cpu& c, uint32_t op) {
        uint32_t v = readEa<2>(c, modeOf(op), regOf(op));
        c.setSr(static_cast<uint16_t>((c.sr() & 0xFF00) | (v & 0x1F)));
        c.cycles_ += kMoveToSrClocks;
    }

    static void moveToSr(Cpu& c, uint32_t op) {
        if (!supervisor(c)) return privilege(c);
        uint32_t v = readEa<2>(c, modeOf(op), regOf(op));
        c.setSr(static_cast<uint16_t>(v));
        c.cycles_ += kMoveToSrClocks;
    }

    // K: kOr, kAnd, kEor
    template <int K, bool Sr> static void logicToSr(Cpu& c, uint32_t) {
        if (Sr && !supervisor(c)) return privilege(c);
        uint32_t v = fetch(c);
        uint32_t cur = c.sr();
        uint32_t res = K == kOr ? (cur | v) : K == kAnd ? (cur & v) : (cur ^ v);
        if (!Sr) res = (cur & 0xFF00) | (res & 0xFF); // the CCR forms leave the system byte
        c.setSr(static_cast<uint16_t>(res));
        c.cycles_ += kSrImmediateClocks;
    }

    static void lineA(Cpu& c, uint32_t) {
        c.exception(kVecLineA, c.instrPc_, kTrapEntryClocks, kTrapVectorClocks);
    }
    static void lineF(Cpu& c, uint32_t) {
        c.exception(kVecLineF, c.instrPc_, kTrapEntryClocks, kTrapVectorClocks);
    }
    static void illegalOp(Cpu& c, uint32_t op) { illegal(c, op); }
};

} // namespace m68k
