// The opcode decode table of the 68000 interpreter: for each of the 65536 opcodes the handler
// specialised for its size and addressing modes, or the illegal, line-A or line-F exception.
// Addressing modes are named by the classes the programmer's manual gives for each
// instruction's effective address (data, memory, control, alterable).
#include "ops.h"

#include <array>
#include <utility>

namespace m68k {
namespace {

// One bit per addressing mode, by eaKind.
enum : unsigned {
    kDn = 1u << kDataReg,
    kAn = 1u << kAddrReg,
    kInd = 1u << kAddrInd,
    kPost = 1u << kPostInc,
    kPre = 1u << kPreDec,
    kD16 = 1u << kAddrDisp,
    kD8 = 1u << kAddrIndex,
    kAbsW = 1u << eaKind(kSpecial, kAbsShort),
    kAbsL = 1u << eaKind(kSpecial, kAbsLong),
    kPcD16 = 1u << eaKind(kSpecial, kPcDisp),
    kPcD8 = 1u << eaKind(kSpecial, kPcIndex),
    kImm = 1u << eaKind(kSpecial, kImmediate),
    kAll = (1u << kEaKinds) - 1,
    kData = kAll & ~kAn,
    kMem = kAll & ~(kDn | kAn),
    kControl = kInd | kD16 | kD8 | kAbsW | kAbsL | kPcD16 | kPcD8,
    kAlt = kDn | kAn | kInd | kPost | kPre | kD16 | kD8 | kAbsW | kAbsL,
    kDataAlt = kAlt & ~kAn,
    kMemAlt = kDataAlt & ~kDn,
};

bool eaOk(uint32_t op, unsigned cls) {
    const int kind = eaKind((op >> 3) & 7, op & 7);
    unsigned bit = kind < kEaKinds ? 1u << kind : 0u;
    return (bit & cls) != 0;
}

using H = Exec::Handler;

// Handler families specialised per size S, kind K and effective-address mode M: byMode picks
// the instance for an opcode's mode field, so the addressing switches fold away.
struct AluToRegF {
    template <int S, int K, int M> static constexpr H get() { return &Ops::aluToReg<S, K, M>; }
};
struct AluToEaF {
    template <int S, int K, int M> static constexpr H get() { return &Ops::aluToEa<S, K, M>; }
};
struct AluImmF {
    template <int S, int K, int M> static constexpr H get() { return &Ops::aluImm<S, K, M>; }
};
struct UnaryF {
    template <int S, int K, int M> static constexpr H get() { return &Ops::unary<S, K, M>; }
};
struct AddqF {
    template <int S, int K, int M> static constexpr H get() { return &Ops::addq<S, K != 0, M>; }
};
struct TstF {
    template <int S, int K, int M> static constexpr H get() { return &Ops::tst<S, M>; }
};
struct LeaF {
    template <int S, int K, int M> static constexpr H get() { return &Ops::lea<M>; }
};
struct BitOpF { // S is the operation, K whether the bit number is immediate
    template <int S, int K, int M> static constexpr H get() { return &Ops::bitOp<S, K != 0, M>; }
};
struct AddaF {
    template <int S, int K, int M> static constexpr H get() { return &Ops::adda<S, K, M>; }
};

template <class F, int S, int K, int... M>
constexpr std::array<H, 8> modeTable(std::integer_sequence<int, M...>) {
    return {F::template get<S, K, M>()...};
}

template <class F, int S, int K> H byMode(uint32_t op) {
    static constexpr std::array<H, 8> kTable =
        modeTable<F, S, K>(std::make_integer_sequence<int, 8>{});
    return kTable[(op >> 3) & 7];
}

template <class F, int K> H bySize(int s, uint32_t op) {
    return s == 0 ? byMode<F, 1, K>(op) : s == 1 ? byMode<F, 2, K>(op) : byMode<F, 4, K>(op);
}

template <int K> H aluToRegFor(int s, uint32_t op) {
    return bySize<AluToRegF, K>(s, op);
}
template <int K> H aluToEaFor(int s, uint32_t op) {
    return bySize<AluToEaF, K>(s, op);
}
template <int K> H aluImmFor(int s, uint32_t op) {
    return bySize<AluImmF, K>(s, op);
}
template <int K> H unaryFor(int s, uint32_t op) {
    return bySize<UnaryF, K>(s, op);
}

// BTST, BCHG, BCLR, BSET (by `s`), the bit number in a register or, `immediate`, in the
// extension word. BTST alone reads a data mode; BTST #n cannot test an immediate.
template <int Immediate> H decodeBitOp(int s, uint32_t op) {
    switch (s) {
    case 0:
        return eaOk(op, Immediate ? kData & ~kImm : kData) ? byMode<BitOpF, 0, Immediate>(op)
                                                           : nullptr;
    case 1:
        return eaOk(op, kDataAlt) ? byMode<BitOpF, 1, Immediate>(op) : nullptr;
    case 2:
        return eaOk(op, kDataAlt) ? byMode<BitOpF, 2, Immediate>(op) : nullptr;
    default:
        return eaOk(op, kDataAlt) ? byMode<BitOpF, 3, Immediate>(op) : nullptr;
    }
}

// ORI, ANDI, EORI to CCR (byte) or SR (word); `kind` is the operation's field.
H decodeLogicToSr(int s, int kind) {
    if (s == 2) return nullptr;
    bool sr = s == 1;
    switch (kind) {
    case 0:
        return sr ? &Ops::logicToSr<kOr, true> : &Ops::logicToSr<kOr, false>;
    case 1:
        return sr ? &Ops::logicToSr<kAnd, true> : &Ops::logicToSr<kAnd, false>;
    default:
        return sr ? &Ops::logicToSr<kEor, true> : &Ops::logicToSr<kEor, false>;
    }
}

// ORI, ANDI, SUBI, ADDI, EORI, CMPI by the operation's field `kind`.
H decodeAluImmediate(int s, int kind, uint32_t op) {
    if (!eaOk(op, kDataAlt)) return nullptr;
    switch (kind) {
    case 0:
        return aluImmFor<kOr>(s, op);
    case 1:
        return aluImmFor<kAnd>(s, op);
    case 2:
        return aluImmFor<kSub>(s, op);
    case 3:
        return aluImmFor<kAdd>(s, op);
    case 5:
        return aluImmFor<kEor>(s, op);
    case 6:
        return aluImmFor<kCmp>(s, op);
    default:
        return nullptr;
    }
}

// Line 0: bit operations, MOVEP and the immediate operations.
H decodeLine0(uint32_t op) {
    constexpr int kStaticBitKind = 4; // BTST #n... sits where an immediate operation 4 would
    int s = (op >> 6) & 3;
    if (op & 0x100) {
        if (((op >> 3) & 7) == kAddrReg) // MOVEP sits where BTST to An would be
            return (s == 0 || s == 2) ? &Ops::movep<2> : &Ops::movep<4>;
        return decodeBitOp<0>(s, op);
    }
    int kind = (op >> 9) & 7;
    if (kind == kStaticBitKind) return decodeBitOp<1>(s, op);
    if (s == 3) return nullptr;
    if ((op & 0x3F) == eaField(kSpecial, kImmediate) && (kind == 0 || kind == 1 || kind == 5))
        return decodeLogicToSr(s, kind);
    return decodeAluImmediate(s, kind, op);
}

template <int S, int... M> constexpr std::array<H, 64> moveTable(std::integer_sequence<int, M...>) {
    return {&Ops::move<S, (M & 7), (M / 8)>...};
}

template <int S> H moveFor(uint32_t op) {
    static constexpr std::array<H, 64> kTable = moveTable<S>(std::make_integer_sequence<int, 64>{});
    return kTable[(op >> 3 & 7) | ((op >> 6 & 7) << 3)];
}

H decodeMove(uint32_t op) {
    int line = op >> 12;
    int dm = (op >> 6) & 7, dr = (op >> 9) & 7;
    uint32_t dest = eaField(dm, dr);
    if (line == 1) {
        if (!eaOk(op, kData) || dm == kAddrReg || !eaOk(dest, kDataAlt)) return nullptr;
        return moveFor<1>(op);
    }
    if (!eaOk(op, kAll) || !eaOk(dest, kAlt)) return nullptr;
    return line == 2 ? moveFor<4>(op) : moveFor<2>(op);
}

// NEGX, CLR, NEG, NOT (`kind` 0 to 3) and, in their size 3, MOVE from SR, MOVE to CCR and
// MOVE to SR (CLR has none).
H decodeUnaryOrStatus(int s, int kind, uint32_t op) {
    if (s == 3) {
        switch (kind) {
        case 0:
            return eaOk(op, kDataAlt) ? &Ops::moveFromSr : nullptr;
        case 1:
            return nullptr;
        case 2:
            return eaOk(op, kData) ? &Ops::moveToCcr : nullptr;
        default:
            return eaOk(op, kData) ? &Ops::moveToSr : nullptr;
        }
    }
    if (!eaOk(op, kDataAlt)) return nullptr;
    switch (kind) {
    case 0:
        return unaryFor<0>(s, op);
    case 1:
        return unaryFor<1>(s, op);
    case 2:
        return unaryFor<2>(s, op);
    default:
        return unaryFor<3>(s, op);
    }
}

// $48xx: NBCD, SWAP, PEA, EXT and MOVEM to memory (MOVEM stores to control modes or -(An)).
H decodeLine48(int s, uint32_t op) {
    const bool dataReg = ((op >> 3) & 7) == kDataReg;
    const bool movemOk = eaOk(op, kControl | kPre) && !eaOk(op, kPcD16 | kPcD8);
    switch (s) {
    case 0:
        return eaOk(op, kDataAlt) ? &Ops::nbcd : nullptr;
    case 1:
        if (dataReg) return &Ops::swap;
        return eaOk(op, kControl) ? &Ops::pea : nullptr;
    case 2:
        if (dataReg) return &Ops::extw;
        return movemOk ? &Ops::movemToMem<2> : nullptr;
    default:
        if (dataReg) return &Ops::extl;
        return movemOk ? &Ops::movemToMem<4> : nullptr;
    }
}

// $4E70 to $4E77: the instructions without operands.
H decodeNoOperand(uint32_t op) {
    switch (op & 0xFFFF) {
    case 0x4E70:
        return &Ops::reset;
    case 0x4E71:
        return &Ops::nop;
    case 0x4E72:
        return &Ops::stop;
    case 0x4E73:
        return &Ops::rte;
    case 0x4E75:
        return &Ops::rts;
    case 0x4E76:
        return &Ops::trapv;
    case 0x4E77:
        return &Ops::rtr;
    default:
        return nullptr;
    }
}

// $4Exx: TRAP, LINK, UNLK, MOVE USP, the instructions without operands, JSR and JMP.
H decodeLine4E(int s, uint32_t op) {
    if (s == 2) return eaOk(op, kControl) ? &Ops::jsr : nullptr;
    if (s == 3) return eaOk(op, kControl) ? &Ops::jmp : nullptr;
    if (s != 1) return nullptr;
    switch ((op >> 3) & 7) {
    case 0:
    case 1:
        return &Ops::trap;
    case 2:
        return &Ops::link;
    case 3:
        return &Ops::unlk;
    case 4:
    case 5:
        return &Ops::moveUsp;
    default:
        return decodeNoOperand(op);
    }
}

// Line 4: the miscellaneous instructions, by bits 8 to 11.
H decodeLine4(uint32_t op) {
    constexpr uint32_t kIllegal = 0x4AFC; // ILLEGAL, the opcode the manual reserves as illegal
    int s = (op >> 6) & 3;
    if (op & 0x100) {
        if (s == 2) return eaOk(op, kData) ? &Ops::chk : nullptr;
        if (s == 3) return eaOk(op, kControl) ? byMode<LeaF, 0, 0>(op) : nullptr;
        return nullptr;
    }
    const int group = (op >> 8) & 15;
    switch (group) {
    case 0x0:
    case 0x2:
    case 0x4:
    case 0x6:
        return decodeUnaryOrStatus(s, group / 2, op);
    case 0x8:
        return decodeLine48(s, op);
    case 0xA:
        if (op == kIllegal) return nullptr;
        if (s == 3) return eaOk(op, kDataAlt) ? &Ops::tas : nullptr;
        return eaOk(op, kDataAlt) ? bySize<TstF, 0>(s, op) : nullptr;
    case 0xC:
        if (s == 2) return eaOk(op, kControl | kPost) ? &Ops::movemToReg<2> : nullptr;
        if (s == 3) return eaOk(op, kControl | kPost) ? &Ops::movemToReg<4> : nullptr;
        return nullptr;
    case 0xE:
        return decodeLine4E(s, op);
    default:
        return nullptr;
    }
}

H decodeLine5(uint32_t op) {
    int s = (op >> 6) & 3;
    if (s == 3) {
        if (((op >> 3) & 7) == kAddrReg) return &Ops::dbcc;
        return eaOk(op, kDataAlt) ? &Ops::scc : nullptr;
    }
    if (!eaOk(op, kAlt)) return nullptr;
    if (s == 0 && ((op >> 3) & 7) == kAddrReg) return nullptr; // no byte operations on An
    bool sub = op & 0x100;
    return sub ? bySize<AddqF, 1>(s, op) : bySize<AddqF, 0>(s, op);
}

// Lines 8, 9, B, C, D: the two-operand arithmetic groups.
H decodeArith(uint32_t op) {
    int line = op >> 12;
    int opmode = (op >> 6) & 7;
    int m = (op >> 3) & 7;
    int s = opmode & 3;
    switch (line) {
    case 0x8: // OR, DIVU, DIVS, SBCD
        if (opmode == 3) return eaOk(op, kData) ? &Ops::divu : nullptr;
        if (opmode == 7) return eaOk(op, kData) ? &Ops::divs : nullptr;
        if (opmode == 4 && registerDirect(m)) return &Ops::bcdOp<true>;
        if (opmode < 3) return eaOk(op, kData) ? aluToRegFor<kOr>(s, op) : nullptr;
        return eaOk(op, kMemAlt) ? aluToEaFor<kOr>(s, op) : nullptr;
    case 0xC: // AND, MULU, MULS, ABCD, EXG
        if (opmode == 3) return eaOk(op, kData) ? &Ops::mulu : nullptr;
        if (opmode == 7) return eaOk(op, kData) ? &Ops::muls : nullptr;
        if (opmode == 4 && registerDirect(m)) return &Ops::bcdOp<false>;
        if ((opmode == 5 && registerDirect(m)) || (opmode == 6 && m == kAddrReg)) return &Ops::exg;
        if (opmode < 3) return eaOk(op, kData) ? aluToRegFor<kAnd>(s, op) : nullptr;
        return eaOk(op, kMemAlt) ? aluToEaFor<kAnd>(s, op) : nullptr;
    case 0xB: // CMP, CMPA, CMPM, EOR
        if (opmode == 3) return eaOk(op, kAll) ? byMode<AddaF, 2, kCmp>(op) : nullptr;
        if (opmode == 7) return eaOk(op, kAll) ? byMode<AddaF, 4, kCmp>(op) : nullptr;
        if (opmode < 3) {
            if (s == 0 && m == kAddrReg) return nullptr;
            return eaOk(op, kAll) ? aluToRegFor<kCmp>(s, op) : nullptr;
        }
        if (m == kAddrReg) return s == 0 ? &Ops::cmpm<1> : s == 1 ? &Ops::cmpm<2> : &Ops::cmpm<4>;
        return eaOk(op, kDataAlt) ? aluToEaFor<kEor>(s, op) : nullptr;
    default: { // 0x9 SUB, 0xD ADD
        bool sub = line == 9;
        if (opmode == 3)
            return eaOk(op, kAll) ? (sub ? byMode<AddaF, 2, kSub>(op) : byMode<AddaF, 2, kAdd>(op))
                                  : nullptr;
        if (opmode == 7)
            return eaOk(op, kAll) ? (sub ? byMode<AddaF, 4, kSub>(op) : byMode<AddaF, 4, kAdd>(op))
                                  : nullptr;
        if (opmode < 3) {
            if (s == 0 && m == kAddrReg) return nullptr;
            if (!eaOk(op, kAll)) return nullptr;
            return sub ? aluToRegFor<kSub>(s, op) : aluToRegFor<kAdd>(s, op);
        }
        if (registerDirect(m)) { // ADDX, SUBX: Dy,Dx or -(Ay),-(Ax)
            constexpr H kAddx[2][2][3] = {
                {{&Ops::addx<1, false, false>, &Ops::addx<2, false, false>,
                  &Ops::addx<4, false, false>},
                 {&Ops::addx<1, false, true>, &Ops::addx<2, false, true>,
                  &Ops::addx<4, false, true>}},
                {{&Ops::addx<1, true, false>, &Ops::addx<2, true, false>,
                  &Ops::addx<4, true, false>},
                 {&Ops::addx<1, true, true>, &Ops::addx<2, true, true>, &Ops::addx<4, true, true>}},
            };
            return kAddx[sub ? 1 : 0][m == kAddrReg ? 1 : 0][s];
        }
        if (!eaOk(op, kMemAlt)) return nullptr;
        return sub ? aluToEaFor<kSub>(s, op) : aluToEaFor<kAdd>(s, op);
    }
    }
}

H decodeLineE(uint32_t op) {
    int s = (op >> 6) & 3;
    if (s == 3) {
        if (op & 0x800) return nullptr;
        return eaOk(op, kMemAlt) ? &Ops::shiftMem : nullptr;
    }
    return s == 0 ? &Ops::shiftReg<1> : s == 1 ? &Ops::shiftReg<2> : &Ops::shiftReg<4>;
}

// Line 6: Bcc by its condition; condition 1 (never) is BSR's place.
template <size_t... Cc>
constexpr std::array<H, sizeof...(Cc)> branchHandlers(std::index_sequence<Cc...>) {
    return {&Ops::bcc<static_cast<int>(Cc)>...};
}
H decodeBranch(uint32_t op) {
    constexpr int kBsrCondition = 1;
    static constexpr auto kBranches = branchHandlers(std::make_index_sequence<16>());
    const unsigned cc = (op >> 8) & 15;
    return cc == kBsrCondition ? &Ops::bsr : kBranches[cc];
}

H decode(uint32_t op) {
    switch (op >> 12) {
    case 0x0:
        return decodeLine0(op);
    case 0x1:
    case 0x2:
    case 0x3:
        return decodeMove(op);
    case 0x4:
        return decodeLine4(op);
    case 0x5:
        return decodeLine5(op);
    case 0x6:
        return decodeBranch(op);
    case 0x7:
        return (op & 0x100) ? nullptr : &Ops::moveq;
    case 0xA:
        return &Ops::lineA;
    case 0xE:
        return decodeLineE(op);
    case 0xF:
        return &Ops::lineF;
    default:
        return decodeArith(op);
    }
}

// The decode table, zero-filled storage (so it takes no room in a program image) until the first
// processor is made; several threads may make the first processors at once.
H decodeTable[65536];
std::atomic<int> decodeTableState{0}; // 0: empty, 1: being filled, 2: ready

} // namespace

const Exec::Handler* Exec::table() {
    if (decodeTableState.load(std::memory_order_acquire) != 2) {
        int expected = 0;
        if (decodeTableState.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
            for (uint32_t op = 0; op < 65536; ++op) {
                H f = decode(op);
                decodeTable[op] = f ? f : &Ops::illegalOp;
            }
            decodeTableState.store(2, std::memory_order_release);
        } else {
            while (decodeTableState.load(std::memory_order_acquire) != 2) {
            }
        }
    }
    return decodeTable;
}

} // namespace m68k
