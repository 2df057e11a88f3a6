// Instruction execution of the 6809: the bodies of CPU's bus-generic members. Included by
// cpu.h; not meant to be included on its own.
//
// No access is made beyond the ones each instruction names: no dummy reads, no prefetch and
// no read-before-write other than the read-modify-write instructions. Some board addresses
// change state when read, so this is part of the behaviour.
#pragma once

namespace m6809 {

// ---------------------------------------------------------------------------------------------
// Memory primitives

template <class BusT>
inline uint8_t CPU::rd(BusT& bus, uint16_t address) {
  return bus.Read(address);
}

template <class BusT>
inline void CPU::wr(BusT& bus, uint16_t address, uint8_t value) {
  bus.Write(address, value);
}

template <class BusT>
inline uint16_t CPU::rd16(BusT& bus, uint16_t address) {
  const uint8_t high = bus.Read(address);
  const uint8_t low = bus.Read(static_cast<uint16_t>(address + 1));
  return static_cast<uint16_t>(high << 8 | low);
}

template <class BusT>
inline void CPU::wr16(BusT& bus, uint16_t address, uint16_t value) {
  bus.Write(address, static_cast<uint8_t>(value >> 8));
  bus.Write(static_cast<uint16_t>(address + 1), static_cast<uint8_t>(value));
}

template <class BusT>
inline uint8_t CPU::fetch(BusT& bus) {
  const uint8_t value = bus.Read(PC);
  PC = static_cast<uint16_t>(PC + 1);
  return value;
}

template <class BusT>
inline uint16_t CPU::fetch16(BusT& bus) {
  const uint8_t high = fetch(bus);
  const uint8_t low = fetch(bus);
  return static_cast<uint16_t>(high << 8 | low);
}

template <bool UserStack, class BusT>
inline void CPU::push8(BusT& bus, uint8_t value) {
  uint16_t& sp = UserStack ? U : S;
  sp = static_cast<uint16_t>(sp - 1);
  bus.Write(sp, value);
}

// Low byte first, so the word sits big-endian at the new stack pointer.
template <bool UserStack, class BusT>
inline void CPU::push16(BusT& bus, uint16_t value) {
  push8<UserStack>(bus, static_cast<uint8_t>(value));
  push8<UserStack>(bus, static_cast<uint8_t>(value >> 8));
}

template <bool UserStack, class BusT>
inline uint8_t CPU::pull8(BusT& bus) {
  uint16_t& sp = UserStack ? U : S;
  const uint8_t value = bus.Read(sp);
  sp = static_cast<uint16_t>(sp + 1);
  return value;
}

template <bool UserStack, class BusT>
inline uint16_t CPU::pull16(BusT& bus) {
  const uint8_t high = pull8<UserStack>(bus);
  const uint8_t low = pull8<UserStack>(bus);
  return static_cast<uint16_t>(high << 8 | low);
}

// The frame RTI pulls when E is set: from the new S upwards CC, A, B, DP, X, Y, U, PC.
template <class BusT>
inline void CPU::pushAll(BusT& bus) {
  push16<false>(bus, PC);
  push16<false>(bus, U);
  push16<false>(bus, Y);
  push16<false>(bus, X);
  push8<false>(bus, DP);
  push8<false>(bus, B);
  push8<false>(bus, A);
  push8<false>(bus, CC);
}

// ---------------------------------------------------------------------------------------------
// Step and interrupts

inline bool CPU::interruptDue() const {
  return nmiPending || (FIRQ && !(CC & cc::F)) || (IRQ && !(CC & cc::I));
}

template <class BusT>
int CPU::Step(BusT& bus) {
  nmiArmed = true;
  if (Waiting) [[unlikely]] {
    if (const int n = serviceInterrupts(bus); n > 0) {
      Cycles += static_cast<uint64_t>(n);
      return n;
    }
    // A SYNC wait ends on any asserted line even when it is masked; execution then goes on
    // with the next instruction. CWAI waits for an interrupt that is actually taken.
    if (cwai || !(IRQ || FIRQ || nmiPending)) {
      Cycles += 1;
      return 1;
    }
    Waiting = false;
  } else if (interruptDue()) [[unlikely]] {
    const int n = serviceInterrupts(bus);
    Cycles += static_cast<uint64_t>(n);
    return n;
  }
  const uint16_t at = PC;
  const uint8_t op = fetch(bus);
  const int n = exec(bus, op, at);
  Cycles += static_cast<uint64_t>(n);
  return n;
}

// Priority NMI, FIRQ, IRQ. From a CWAI wait nothing is pushed: CWAI already stacked the whole
// state with E set, so the handler's RTI pulls the full frame even for FIRQ.
template <class BusT>
int CPU::serviceInterrupts(BusT& bus) {
  if (nmiPending) {
    nmiPending = false;
    if (!cwai) {
      CC |= cc::E;
      pushAll(bus);
    }
    CC |= cc::F | cc::I;
    PC = rd16(bus, kVectorNMI);
    Waiting = false;
    cwai = false;
    return 19;
  }
  if (FIRQ && !(CC & cc::F)) {
    if (!cwai) {
      CC &= static_cast<uint8_t>(~cc::E);
      push16<false>(bus, PC);
      push8<false>(bus, CC);
    }
    CC |= cc::F | cc::I;
    PC = rd16(bus, kVectorFIRQ);
    Waiting = false;
    cwai = false;
    return 10;
  }
  if (IRQ && !(CC & cc::I)) {
    if (!cwai) {
      CC |= cc::E;
      pushAll(bus);
    }
    CC |= cc::I;
    PC = rd16(bus, kVectorIRQ);
    Waiting = false;
    cwai = false;
    return 19;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Dispatch

template <class BusT, std::size_t... Op>
constexpr std::array<CPU::Handler<BusT>, 256> CPU::opcodeTable(std::index_sequence<Op...>) {
  return {{&CPU::opcode<static_cast<uint8_t>(Op), BusT>...}};
}

// One prefix byte selects page 1 (0x10) or 2 (0x11) and costs nothing by itself; a second
// prefix is decoded as the opcode of the page, where it is undefined.
template <class BusT>
inline int CPU::exec(BusT& bus, uint8_t opcode, uint16_t at) {
  static constexpr std::array<Handler<BusT>, 256> kHandlers =
      opcodeTable<BusT>(std::make_index_sequence<256>{});
  int page = 0;
  if (opcode == 0x10 || opcode == 0x11) {
    page = opcode == 0x10 ? 1 : 2;
    opcode = fetch(bus);
  }
  return kHandlers[opcode](*this, bus, page, at);
}

template <uint8_t Op, class BusT>
int CPU::opcode(CPU& cpu, BusT& bus, int page, uint16_t at) {
  if constexpr (Op < 0x10) {
    return cpu.directRMW<Op>(bus, at);
  } else if constexpr (Op < 0x20) {
    return cpu.misc1x<Op>(bus, at);
  } else if constexpr (Op < 0x30) {
    return cpu.branch<Op>(bus, page);
  } else if constexpr (Op < 0x40) {
    return cpu.misc3x<Op>(bus, page, at);
  } else if constexpr (Op < 0x60) {
    return cpu.inherentAB<Op>(at);
  } else if constexpr (Op < 0x70) {
    return cpu.indexedRMW<Op>(bus, at);
  } else if constexpr (Op < 0x80) {
    return cpu.extendedRMW<Op>(bus, at);
  } else {
    return cpu.alu<Op>(bus, page, at);
  }
}

// Undefined opcodes change no register or flag; the board may watch them.
inline void CPU::illegal(uint16_t at, uint8_t opcode) {
  if (Illegal != nullptr) Illegal(*this, at, opcode, IllegalUser);
}

// ---------------------------------------------------------------------------------------------
// Addressing modes

template <class BusT>
inline uint16_t CPU::direct(BusT& bus) {
  return static_cast<uint16_t>(DP << 8 | fetch(bus));
}

inline uint16_t& CPU::reg16(uint8_t postByte) {
  static constexpr uint16_t CPU::*kIndexRegisters[4] = {&CPU::X, &CPU::Y, &CPU::U, &CPU::S};
  return this->*kIndexRegisters[(postByte >> 5) & 3];
}

// Reads the post-byte and its offset bytes and returns the effective address; `extra` gets the
// cycles the mode adds. Bit 4 of a post-byte with bit 7 set asks for indirection on every form,
// the undefined ones (pointer read from 0x0000) and the auto-increments included.
template <class BusT>
uint16_t CPU::indexed(BusT& bus, int& extra) {
  const uint8_t p = fetch(bus);
  uint16_t& r = reg16(p);
  if (!(p & 0x80)) {
    // 5-bit signed offset; bit 4 is its sign, so this form has no indirection.
    const int offset = (p & 0x0F) - (p & 0x10);
    extra = 1;
    return static_cast<uint16_t>(r + offset);
  }
  uint16_t ea = 0;
  switch (p & 0x0F) {
    case 0x0:  // ,R+
      ea = r;
      r = static_cast<uint16_t>(r + 1);
      extra = 2;
      break;
    case 0x1:  // ,R++
      ea = r;
      r = static_cast<uint16_t>(r + 2);
      extra = 3;
      break;
    case 0x2:  // ,-R
      r = static_cast<uint16_t>(r - 1);
      ea = r;
      extra = 2;
      break;
    case 0x3:  // ,--R
      r = static_cast<uint16_t>(r - 2);
      ea = r;
      extra = 3;
      break;
    case 0x4:  // ,R
      ea = r;
      extra = 0;
      break;
    case 0x5:  // B,R
      ea = static_cast<uint16_t>(r + static_cast<int8_t>(B));
      extra = 1;
      break;
    case 0x6:  // A,R
      ea = static_cast<uint16_t>(r + static_cast<int8_t>(A));
      extra = 1;
      break;
    case 0x8: {  // n,R with an 8-bit n
      const int8_t n = static_cast<int8_t>(fetch(bus));
      ea = static_cast<uint16_t>(r + n);
      extra = 1;
      break;
    }
    case 0x9: {  // n,R with a 16-bit n
      const uint16_t n = fetch16(bus);
      ea = static_cast<uint16_t>(r + n);
      extra = 4;
      break;
    }
    case 0xB:  // D,R
      ea = static_cast<uint16_t>(r + D());
      extra = 4;
      break;
    case 0xC: {  // n,PCR with an 8-bit n, relative to the PC after the offset
      const int8_t n = static_cast<int8_t>(fetch(bus));
      ea = static_cast<uint16_t>(PC + n);
      extra = 1;
      break;
    }
    case 0xD: {  // n,PCR with a 16-bit n
      const uint16_t n = fetch16(bus);
      ea = static_cast<uint16_t>(PC + n);
      extra = 5;
      break;
    }
    case 0xF:  // extended: the address follows, the register bits are ignored
      ea = fetch16(bus);
      extra = 5;
      break;
    default:  // 0x7, 0xA, 0xE: undefined, address 0
      ea = 0;
      extra = 0;
      break;
  }
  if (p & 0x10) {
    ea = rd16(bus, ea);
    extra += 3;
  }
  return ea;
}

// ---------------------------------------------------------------------------------------------
// Read-modify-write rows 0x00, 0x40-0x7F

constexpr bool illegalRMW(uint8_t opcode) {
  const int low = opcode & 0x0F;
  return low == 0x1 || low == 0x2 || low == 0x5 || low == 0xB;
}

template <int Operation>
inline uint8_t CPU::rmw(uint8_t v) {
  static_assert(!illegalRMW(Operation) && Operation != 0xE, "no read-modify-write operation");
  uint8_t r = 0;
  if constexpr (Operation == 0x0) {  // NEG
    r = static_cast<uint8_t>(0 - v);
    nz8(r);
    flag(cc::V, v == 0x80);
    flag(cc::C, v != 0);
  } else if constexpr (Operation == 0x3) {  // COM
    r = static_cast<uint8_t>(~v);
    logic(r);
    CC |= cc::C;
  } else if constexpr (Operation == 0x4) {  // LSR
    r = static_cast<uint8_t>(v >> 1);
    nz8(r);
    flag(cc::C, v & 0x01);
  } else if constexpr (Operation == 0x6) {  // ROR
    r = static_cast<uint8_t>((CC & cc::C) << 7 | v >> 1);
    nz8(r);
    flag(cc::C, v & 0x01);
  } else if constexpr (Operation == 0x7) {  // ASR
    r = static_cast<uint8_t>((v & 0x80) | v >> 1);
    nz8(r);
    flag(cc::C, v & 0x01);
  } else if constexpr (Operation == 0x8) {  // ASL, LSL
    r = static_cast<uint8_t>(v << 1);
    nz8(r);
    flag(cc::V, ((v >> 7) ^ (v >> 6)) & 1);
    flag(cc::C, v & 0x80);
  } else if constexpr (Operation == 0x9) {  // ROL
    r = static_cast<uint8_t>(v << 1 | (CC & cc::C));
    nz8(r);
    flag(cc::V, ((v >> 7) ^ (v >> 6)) & 1);
    flag(cc::C, v & 0x80);
  } else if constexpr (Operation == 0xA) {  // DEC
    r = static_cast<uint8_t>(v - 1);
    nz8(r);
    flag(cc::V, v == 0x80);
  } else if constexpr (Operation == 0xC) {  // INC
    r = static_cast<uint8_t>(v + 1);
    nz8(r);
    flag(cc::V, v == 0x7F);
  } else if constexpr (Operation == 0xD) {  // TST
    r = v;
    logic(r);
  } else {  // 0xF CLR
    CC = static_cast<uint8_t>((CC & ~(cc::N | cc::V | cc::C)) | cc::Z);
  }
  return r;
}

// One read, one write; TST only reads. CLR therefore reads its address before writing 0.
template <int Operation, class BusT>
inline void CPU::rmwMem(BusT& bus, uint16_t ea) {
  const uint8_t r = rmw<Operation>(rd(bus, ea));
  if constexpr (Operation != 0xD) wr(bus, ea, r);
}

template <uint8_t Op, class BusT>
int CPU::directRMW(BusT& bus, uint16_t at) {
  if constexpr (Op == 0x0E) {  // JMP direct
    PC = direct(bus);
    return 3;
  } else if constexpr (illegalRMW(Op)) {  // the operand byte is not consumed
    illegal(at, Op);
    return 2;
  } else {
    rmwMem<Op & 0x0F>(bus, direct(bus));
    return 6;
  }
}

template <uint8_t Op>
int CPU::inherentAB(uint16_t at) {
  constexpr int low = Op & 0x0F;
  if constexpr (illegalRMW(Op) || low == 0xE) {
    illegal(at, Op);
  } else if constexpr (Op < 0x50) {
    A = rmw<low>(A);
  } else {
    B = rmw<low>(B);
  }
  return 2;
}

template <uint8_t Op, class BusT>
int CPU::indexedRMW(BusT& bus, uint16_t at) {
  int extra = 0;
  const uint16_t ea = indexed(bus, extra);
  if constexpr ((Op & 0x0F) == 0xE) {  // JMP
    PC = ea;
    return 3 + extra;
  } else if constexpr (illegalRMW(Op)) {  // after the post-byte and any indirect read
    illegal(at, Op);
    return 2;
  } else {
    rmwMem<Op & 0x0F>(bus, ea);
    return 6 + extra;
  }
}

template <uint8_t Op, class BusT>
int CPU::extendedRMW(BusT& bus, uint16_t at) {
  const uint16_t ea = fetch16(bus);
  if constexpr ((Op & 0x0F) == 0xE) {  // JMP
    PC = ea;
    return 4;
  } else if constexpr (illegalRMW(Op)) {
    illegal(at, Op);
    return 2;
  } else {
    rmwMem<Op & 0x0F>(bus, ea);
    return 7;
  }
}

// ---------------------------------------------------------------------------------------------
// Rows 0x80-0xFF: A side 0x80-0xBF, B side 0xC0-0xFF; bits 5-4 immediate, direct, indexed,
// extended; bits 3-0 the operation.

namespace detail {

enum AluGroup { kAlu8 = 0, kArith16 = 1, kLoadStore16 = 2 };

// Base cycles by group and mode (immediate, direct, indexed, extended).
inline constexpr int kAluCycles[3][4] = {{2, 4, 4, 5}, {4, 6, 6, 7}, {3, 5, 5, 6}};

constexpr AluGroup aluGroup(bool sideB, int low) {
  if (low == 0x3) return kArith16;
  if (low == 0xC) return sideB ? kLoadStore16 : kArith16;
  if (low >= 0xD) return kLoadStore16;
  return kAlu8;
}

}  // namespace detail

// Extra indexed cycles are added once, after the page cycle of prefixed opcodes.
template <uint8_t Op, class BusT>
int CPU::alu(BusT& bus, int page, uint16_t at) {
  constexpr bool sideB = (Op & 0x40) != 0;
  constexpr int mode = (Op >> 4) & 3;
  constexpr int low = Op & 0x0F;
  constexpr bool store = low == 0x7 || low == 0xF || (sideB && low == 0xD);

  if constexpr (!sideB && low == 0xD) {
    return subroutineCall<Op>(bus);
  } else if constexpr (mode == 0 && store) {
    // Stores to an immediate operand do not exist; nothing after the opcode is consumed.
    illegal(at, Op);
    return 2;
  } else {
    [[maybe_unused]] uint16_t ea = 0;
    int extra = 0;
    if constexpr (mode == 1) {
      ea = direct(bus);
    } else if constexpr (mode == 2) {
      ea = indexed(bus, extra);
    } else if constexpr (mode == 3) {
      ea = fetch16(bus);
    }
    [[maybe_unused]] auto operand8 = [&]() -> uint8_t {
      if constexpr (mode == 0) {
        return fetch(bus);
      } else {
        return rd(bus, ea);
      }
    };
    [[maybe_unused]] auto operand16 = [&]() -> uint16_t {
      if constexpr (mode == 0) {
        return fetch16(bus);
      } else {
        return rd16(bus, ea);
      }
    };
    [[maybe_unused]] uint8_t& r = sideB ? B : A;

    if constexpr (low == 0x0) {  // SUB
      r = sub8(r, operand8(), 0);
    } else if constexpr (low == 0x1) {  // CMP
      sub8(r, operand8(), 0);
    } else if constexpr (low == 0x2) {  // SBC
      r = sub8(r, operand8(), CC & cc::C);
    } else if constexpr (low == 0x3) {
      const uint16_t m = operand16();
      if constexpr (sideB) {
        SetD(add16(D(), m));  // ADDD
      } else if (page == 0) {
        SetD(sub16(D(), m));  // SUBD
      } else if (page == 1) {
        sub16(D(), m);  // CMPD
      } else {
        sub16(U, m);  // CMPU
      }
    } else if constexpr (low == 0x4) {  // AND
      r = r & operand8();
      logic(r);
    } else if constexpr (low == 0x5) {  // BIT
      logic(r & operand8());
    } else if constexpr (low == 0x6) {  // LD
      r = operand8();
      logic(r);
    } else if constexpr (low == 0x7) {  // ST
      wr(bus, ea, r);
      logic(r);
    } else if constexpr (low == 0x8) {  // EOR
      r = r ^ operand8();
      logic(r);
    } else if constexpr (low == 0x9) {  // ADC
      r = add8(r, operand8(), CC & cc::C);
    } else if constexpr (low == 0xA) {  // OR
      r = r | operand8();
      logic(r);
    } else if constexpr (low == 0xB) {  // ADD
      r = add8(r, operand8(), 0);
    } else if constexpr (low == 0xC) {
      const uint16_t m = operand16();
      if constexpr (sideB) {
        SetD(m);  // LDD
        load16(m);
      } else {
        sub16(page == 0 ? X : page == 1 ? Y : S, m);  // CMPX, CMPY, CMPS
      }
    } else if constexpr (low == 0xD) {  // STD
      const uint16_t v = D();
      wr16(bus, ea, v);
      load16(v);
    } else if constexpr (low == 0xE) {  // LDX, LDY; LDU, LDS
      uint16_t& target = sideB ? (page == 0 ? U : S) : (page == 0 ? X : Y);
      target = operand16();
      load16(target);
    } else {  // STX, STY; STU, STS
      const uint16_t v = sideB ? (page == 1 ? S : U) : (page == 1 ? Y : X);
      wr16(bus, ea, v);
      load16(v);
    }
    return detail::kAluCycles[detail::aluGroup(sideB, low)][mode] + (page != 0 ? 1 : 0) + extra;
  }
}

// BSR and JSR push the address of the next instruction; the page adds nothing to them.
template <uint8_t Op, class BusT>
int CPU::subroutineCall(BusT& bus) {
  if constexpr (Op == 0x8D) {  // BSR
    const int8_t offset = static_cast<int8_t>(fetch(bus));
    push16<false>(bus, PC);
    PC = static_cast<uint16_t>(PC + offset);
    return 7;
  } else if constexpr (Op == 0x9D) {
    const uint16_t ea = direct(bus);
    push16<false>(bus, PC);
    PC = ea;
    return 7;
  } else if constexpr (Op == 0xAD) {
    int extra = 0;
    const uint16_t ea = indexed(bus, extra);
    push16<false>(bus, PC);
    PC = ea;
    return 7 + extra;
  } else {
    const uint16_t ea = fetch16(bus);
    push16<false>(bus, PC);
    PC = ea;
    return 8;
  }
}

// ---------------------------------------------------------------------------------------------
// Rows 0x10-0x3F

template <uint8_t Op, class BusT>
int CPU::misc1x(BusT& bus, uint16_t at) {
  if constexpr (Op == 0x12) {  // NOP
    return 2;
  } else if constexpr (Op == 0x13) {  // SYNC: Step holds the wait
    Waiting = true;
    return 4;
  } else if constexpr (Op == 0x16) {  // LBRA
    const uint16_t offset = fetch16(bus);
    PC = static_cast<uint16_t>(PC + offset);
    return 5;
  } else if constexpr (Op == 0x17) {  // LBSR
    const uint16_t offset = fetch16(bus);
    push16<false>(bus, PC);
    PC = static_cast<uint16_t>(PC + offset);
    return 9;
  } else if constexpr (Op == 0x19) {
    daa();
    return 2;
  } else if constexpr (Op == 0x1A) {  // ORCC
    CC = CC | fetch(bus);
    return 3;
  } else if constexpr (Op == 0x1C) {  // ANDCC
    CC = CC & fetch(bus);
    return 3;
  } else if constexpr (Op == 0x1D) {  // SEX
    A = (B & 0x80) ? 0xFF : 0x00;
    load16(D());
    return 2;
  } else if constexpr (Op == 0x1E) {  // EXG: the second write wins where both share storage
    const uint8_t p = fetch(bus);
    const uint16_t first = getReg(p >> 4);
    const uint16_t second = getReg(p & 0x0F);
    setReg(p >> 4, second);
    setReg(p & 0x0F, first);
    return 8;
  } else if constexpr (Op == 0x1F) {  // TFR
    const uint8_t p = fetch(bus);
    setReg(p & 0x0F, getReg(p >> 4));
    return 6;
  } else {  // 0x10, 0x11 after a prefix, 0x14, 0x15, 0x18, 0x1B
    illegal(at, Op);
    return 2;
  }
}

template <int Condition>
inline bool CPU::branchCond() const {
  [[maybe_unused]] const bool c = CC & cc::C;
  [[maybe_unused]] const bool z = CC & cc::Z;
  [[maybe_unused]] const bool v = CC & cc::V;
  [[maybe_unused]] const bool n = CC & cc::N;
  if constexpr (Condition == 0x0) return true;          // BRA
  if constexpr (Condition == 0x1) return false;         // BRN
  if constexpr (Condition == 0x2) return !c && !z;      // BHI
  if constexpr (Condition == 0x3) return c || z;        // BLS
  if constexpr (Condition == 0x4) return !c;            // BCC
  if constexpr (Condition == 0x5) return c;             // BCS
  if constexpr (Condition == 0x6) return !z;            // BNE
  if constexpr (Condition == 0x7) return z;             // BEQ
  if constexpr (Condition == 0x8) return !v;            // BVC
  if constexpr (Condition == 0x9) return v;             // BVS
  if constexpr (Condition == 0xA) return !n;            // BPL
  if constexpr (Condition == 0xB) return n;             // BMI
  if constexpr (Condition == 0xC) return n == v;        // BGE
  if constexpr (Condition == 0xD) return n != v;        // BLT
  if constexpr (Condition == 0xE) return !z && n == v;  // BGT
  return z || n != v;                                   // BLE
}

// Page 1 makes the long form: 16-bit offset, one more cycle when taken. Page 2 is ignored.
template <uint8_t Op, class BusT>
int CPU::branch(BusT& bus, int page) {
  const bool taken = branchCond<Op & 0x0F>();
  if (page == 1) {
    const uint16_t offset = fetch16(bus);
    if (!taken) return 5;
    PC = static_cast<uint16_t>(PC + offset);
    return 6;
  }
  const int8_t offset = static_cast<int8_t>(fetch(bus));
  if (taken) PC = static_cast<uint16_t>(PC + offset);
  return 3;
}

template <uint8_t Op, class BusT>
int CPU::misc3x(BusT& bus, int page, uint16_t at) {
  if constexpr (Op <= 0x33) {  // LEAX, LEAY, LEAS, LEAU: EA overwrites any auto-increment
    int extra = 0;
    const uint16_t ea = indexed(bus, extra);
    if constexpr (Op == 0x30) {
      X = ea;
      flag(cc::Z, ea == 0);
    } else if constexpr (Op == 0x31) {
      Y = ea;
      flag(cc::Z, ea == 0);
    } else if constexpr (Op == 0x32) {
      S = ea;
    } else {
      U = ea;
    }
    return 4 + extra;
  } else if constexpr (Op == 0x34) {
    return pushRegisters<false>(bus);
  } else if constexpr (Op == 0x35) {
    return pullRegisters<false>(bus);
  } else if constexpr (Op == 0x36) {
    return pushRegisters<true>(bus);
  } else if constexpr (Op == 0x37) {
    return pullRegisters<true>(bus);
  } else if constexpr (Op == 0x39) {  // RTS
    PC = pull16<false>(bus);
    return 5;
  } else if constexpr (Op == 0x3A) {  // ABX, B unsigned
    X = static_cast<uint16_t>(X + B);
    return 3;
  } else if constexpr (Op == 0x3B) {  // RTI: E in the pulled CC tells which frame it is
    CC = pull8<false>(bus);
    if (CC & cc::E) {
      A = pull8<false>(bus);
      B = pull8<false>(bus);
      DP = pull8<false>(bus);
      X = pull16<false>(bus);
      Y = pull16<false>(bus);
      U = pull16<false>(bus);
      PC = pull16<false>(bus);
      return 15;
    }
    PC = pull16<false>(bus);
    return 6;
  } else if constexpr (Op == 0x3C) {  // CWAI: stack everything now, then wait
    const uint8_t mask = fetch(bus);
    CC = static_cast<uint8_t>((CC & mask) | cc::E);
    pushAll(bus);
    Waiting = true;
    cwai = true;
    return 20;
  } else if constexpr (Op == 0x3D) {  // MUL
    SetD(static_cast<uint16_t>(A * B));
    flag(cc::Z, D() == 0);
    flag(cc::C, B & 0x80);
    return 11;
  } else if constexpr (Op == 0x3F) {
    return softwareInterrupt(bus, page);
  } else {  // 0x38, 0x3E
    illegal(at, Op);
    return 2;
  }
}

// Order from PC down to CC, so the bytes end up in pushAll's layout. The other stack pointer
// is U for PSHS and S for PSHU.
template <bool UserStack, class BusT>
int CPU::pushRegisters(BusT& bus) {
  const uint8_t m = fetch(bus);
  const uint16_t other = UserStack ? S : U;
  int bytes = 0;
  if (m & 0x80) {
    push16<UserStack>(bus, PC);
    bytes += 2;
  }
  if (m & 0x40) {
    push16<UserStack>(bus, other);
    bytes += 2;
  }
  if (m & 0x20) {
    push16<UserStack>(bus, Y);
    bytes += 2;
  }
  if (m & 0x10) {
    push16<UserStack>(bus, X);
    bytes += 2;
  }
  if (m & 0x08) {
    push8<UserStack>(bus, DP);
    bytes += 1;
  }
  if (m & 0x04) {
    push8<UserStack>(bus, B);
    bytes += 1;
  }
  if (m & 0x02) {
    push8<UserStack>(bus, A);
    bytes += 1;
  }
  if (m & 0x01) {
    push8<UserStack>(bus, CC);
    bytes += 1;
  }
  return 5 + bytes;
}

template <bool UserStack, class BusT>
int CPU::pullRegisters(BusT& bus) {
  const uint8_t m = fetch(bus);
  int bytes = 0;
  if (m & 0x01) {
    CC = pull8<UserStack>(bus);
    bytes += 1;
  }
  if (m & 0x02) {
    A = pull8<UserStack>(bus);
    bytes += 1;
  }
  if (m & 0x04) {
    B = pull8<UserStack>(bus);
    bytes += 1;
  }
  if (m & 0x08) {
    DP = pull8<UserStack>(bus);
    bytes += 1;
  }
  if (m & 0x10) {
    X = pull16<UserStack>(bus);
    bytes += 2;
  }
  if (m & 0x20) {
    Y = pull16<UserStack>(bus);
    bytes += 2;
  }
  if (m & 0x40) {
    const uint16_t value = pull16<UserStack>(bus);
    (UserStack ? S : U) = value;
    bytes += 2;
  }
  if (m & 0x80) {
    PC = pull16<UserStack>(bus);
    bytes += 2;
  }
  return 5 + bytes;
}

// E is set before the push, so the stacked CC has it; only SWI masks FIRQ and IRQ.
template <class BusT>
int CPU::softwareInterrupt(BusT& bus, int page) {
  CC |= cc::E;
  pushAll(bus);
  if (page == 0) {
    CC |= cc::F | cc::I;
    PC = rd16(bus, kVectorSWI);
  } else {
    PC = rd16(bus, page == 1 ? kVectorSWI2 : kVectorSWI3);
  }
  return 19;
}

// ---------------------------------------------------------------------------------------------
// Flags

inline void CPU::flag(uint8_t mask, bool condition) {
  CC = static_cast<uint8_t>(condition ? (CC | mask) : (CC & ~mask));
}

inline void CPU::nz8(uint8_t value) {
  CC = static_cast<uint8_t>((CC & ~(cc::N | cc::Z)) | ((value & 0x80) >> 4) |
                            (value == 0 ? cc::Z : 0));
}

inline void CPU::nz16(uint16_t value) {
  CC = static_cast<uint8_t>((CC & ~(cc::N | cc::Z)) | ((value & 0x8000) >> 12) |
                            (value == 0 ? cc::Z : 0));
}

inline void CPU::logic(uint8_t value) {
  nz8(value);
  CC &= static_cast<uint8_t>(~cc::V);
}

inline void CPU::load16(uint16_t value) {
  nz16(value);
  CC &= static_cast<uint8_t>(~cc::V);
}

inline uint8_t CPU::add8(uint8_t a, uint8_t b, int carry) {
  const unsigned s = unsigned{a} + unsigned{b} + static_cast<unsigned>(carry);
  const unsigned half = ((a ^ b ^ s) & 0x10) << 1;            // into H
  const unsigned negative = (s & 0x80) >> 4;                  // into N
  const unsigned zero = (s & 0xFF) == 0 ? cc::Z : 0;          // into Z
  const unsigned overflow = ((a ^ s) & (b ^ s) & 0x80) >> 6;  // into V
  const unsigned carryOut = (s >> 8) & 1;                     // into C
  CC = static_cast<uint8_t>((CC & ~(cc::H | cc::N | cc::Z | cc::V | cc::C)) | half | negative |
                            zero | overflow | carryOut);
  return static_cast<uint8_t>(s);
}

inline uint8_t CPU::sub8(uint8_t a, uint8_t b, int carry) {
  const int d = int{a} - int{b} - carry;
  const int negative = (d & 0x80) >> 4;
  const int zero = (d & 0xFF) == 0 ? cc::Z : 0;
  const int overflow = ((a ^ b) & (a ^ d) & 0x80) >> 6;
  const int borrow = d < 0 ? cc::C : 0;
  CC = static_cast<uint8_t>((CC & ~(cc::N | cc::Z | cc::V | cc::C)) | negative | zero | overflow |
                            borrow);
  return static_cast<uint8_t>(d);
}

inline uint16_t CPU::add16(uint16_t a, uint16_t b) {
  const uint32_t s = uint32_t{a} + uint32_t{b};
  const uint32_t negative = (s & 0x8000) >> 12;
  const uint32_t zero = (s & 0xFFFF) == 0 ? cc::Z : 0;
  const uint32_t overflow = ((a ^ s) & (b ^ s) & 0x8000) >> 14;
  const uint32_t carryOut = (s >> 16) & 1;
  CC = static_cast<uint8_t>((CC & ~(cc::N | cc::Z | cc::V | cc::C)) | negative | zero | overflow |
                            carryOut);
  return static_cast<uint16_t>(s);
}

inline uint16_t CPU::sub16(uint16_t a, uint16_t b) {
  const int d = int{a} - int{b};
  const int negative = (d & 0x8000) >> 12;
  const int zero = (d & 0xFFFF) == 0 ? cc::Z : 0;
  const int overflow = ((a ^ b) & (a ^ d) & 0x8000) >> 14;
  const int borrow = d < 0 ? cc::C : 0;
  CC = static_cast<uint8_t>((CC & ~(cc::N | cc::Z | cc::V | cc::C)) | negative | zero | overflow |
                            borrow);
  return static_cast<uint16_t>(d);
}

// Decimal adjust after an 8-bit addition: corrects each BCD digit that went past 9. C is only
// ever set here (a carry out of the hundreds), never cleared.
inline void CPU::daa() {
  const int low = A & 0x0F;
  const int high = A & 0xF0;
  int adjust = 0;
  if (low > 9 || (CC & cc::H)) adjust |= 0x06;
  if ((CC & cc::C) || high > 0x90 || (high > 0x80 && low > 9)) adjust |= 0x60;
  const int t = A + adjust;
  A = static_cast<uint8_t>(t);
  nz8(A);
  if (t > 0xFF) CC |= cc::C;
}

// EXG/TFR register codes. 8-bit registers read with 0xFF in the high byte; codes with no
// register read 0xFFFF and absorb writes.
inline uint16_t CPU::getReg(int code) const {
  switch (code) {
    case 0x0: return D();
    case 0x1: return X;
    case 0x2: return Y;
    case 0x3: return U;
    case 0x4: return S;
    case 0x5: return PC;
    case 0x8: return static_cast<uint16_t>(0xFF00 | A);
    case 0x9: return static_cast<uint16_t>(0xFF00 | B);
    case 0xA: return static_cast<uint16_t>(0xFF00 | CC);
    case 0xB: return static_cast<uint16_t>(0xFF00 | DP);
    default: return 0xFFFF;
  }
}

inline void CPU::setReg(int code, uint16_t value) {
  switch (code) {
    case 0x0: SetD(value); break;
    case 0x1: X = value; break;
    case 0x2: Y = value; break;
    case 0x3: U = value; break;
    case 0x4: S = value; break;
    case 0x5: PC = value; break;
    case 0x8: A = static_cast<uint8_t>(value); break;
    case 0x9: B = static_cast<uint8_t>(value); break;
    case 0xA: CC = static_cast<uint8_t>(value); break;
    case 0xB: DP = static_cast<uint8_t>(value); break;
    default: break;
  }
}

}  // namespace m6809
