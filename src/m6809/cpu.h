// 6809 instruction-level interpreter, shared by the main board and the sound board.
//
// How the processor reaches memory
// --------------------------------
// `Bus` is an abstract interface with one call per byte. A board derives its own bus class
// from it (marked `final`), stores itself in `CPU::Bus` and then has two ways to run the
// processor:
//
//   cpu.Step()          reads and writes through the `Bus` pointer: one virtual call per byte.
//   cpu.Step(*this)     a template on the board's own final class: every Read/Write is a direct
//                       call the compiler can inline, and no indirect call is made per access.
//
// Both run the same instruction code (instructions.h); the template form is the one a board's
// run loop should use, the pointer form serves tests and anything that is not hot. `Reset`
// always reads the reset vector through the `Bus` pointer, so it must be set in either case.
//
// Opcodes are dispatched through a 256-entry table of handlers, each one compiled for its own
// opcode, so the row, addressing mode, register and cycle count of an instruction are fixed at
// compile time and only the page (prefix 0x10/0x11) is decided while running.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace m6809 {

// Memory interface of the processor: every access is one call for one byte.
class Bus {
 public:
  virtual uint8_t Read(uint16_t address) = 0;
  virtual void Write(uint16_t address, uint8_t value) = 0;

 protected:
  ~Bus() = default;
};

// Condition-code bits of CC.
namespace cc {
inline constexpr uint8_t E = 0x80;  // entire state stacked (RTI pulls the full frame)
inline constexpr uint8_t F = 0x40;  // FIRQ mask
inline constexpr uint8_t H = 0x20;  // half carry out of bit 3
inline constexpr uint8_t I = 0x10;  // IRQ mask
inline constexpr uint8_t N = 0x08;  // negative
inline constexpr uint8_t Z = 0x04;  // zero
inline constexpr uint8_t V = 0x02;  // two's complement overflow
inline constexpr uint8_t C = 0x01;  // carry / borrow
}  // namespace cc

// Interrupt and reset vectors at the top of the address space.
inline constexpr uint16_t kVectorReset = 0xFFFE;
inline constexpr uint16_t kVectorNMI = 0xFFFC;
inline constexpr uint16_t kVectorSWI = 0xFFFA;
inline constexpr uint16_t kVectorIRQ = 0xFFF8;
inline constexpr uint16_t kVectorFIRQ = 0xFFF6;
inline constexpr uint16_t kVectorSWI2 = 0xFFF4;
inline constexpr uint16_t kVectorSWI3 = 0xFFF2;

struct CPU {
  // Called when an undefined opcode is decoded: address of the instruction's first byte (the
  // prefix when there is one) and the opcode byte (the one after the prefix).
  using IllegalHandler = void (*)(CPU& cpu, uint16_t address, uint8_t opcode, void* user);

  uint8_t A = 0;                     // accumulator A, high byte of D
  uint8_t B = 0;                     // accumulator B, low byte of D
  uint8_t DP = 0;                    // direct page: high byte of every direct-mode address
  uint8_t CC = 0;                    // condition codes E F H I N Z V C
  uint16_t X = 0;                    // index register
  uint16_t Y = 0;                    // index register
  uint16_t U = 0;                    // user stack pointer
  uint16_t S = 0;                    // hardware stack pointer (interrupts, subroutine calls)
  uint16_t PC = 0;                   // program counter
  m6809::Bus* Bus = nullptr;         // every access of the processor goes through the board's bus
  uint64_t Cycles = 0;               // cycles executed since the record was created
  bool IRQ = false;                  // IRQ input, level, true while asserted; written by the board
  bool FIRQ = false;                 // FIRQ input, level, true while asserted; written by the board
  bool NMI = false;                  // NMI line level as last given to SetNMI
  bool nmiPending = false;           // an NMI edge was latched and waits for service
  bool nmiArmed = false;             // NMI edges are accepted; set by the first Step, never cleared
  bool Waiting = false;              // stopped in SYNC or CWAI, executing nothing
  bool cwai = false;                 // the wait is a CWAI wait: the whole state is already stacked
  IllegalHandler Illegal = nullptr;  // optional
  void* IllegalUser = nullptr;       // handed to Illegal

  // The processor's state: registers, count, interrupt inputs and latches, the wait. The bus
  // and the illegal-opcode handler belong to the host.
  template <class Archive>
  void Serialize(Archive& s) {
    s(A), s(B), s(DP), s(CC), s(X), s(Y), s(U), s(S), s(PC), s(Cycles);
    s(IRQ), s(FIRQ), s(NMI), s(nmiPending), s(nmiArmed), s(Waiting), s(cwai);
    s.Check(cwai <= Waiting);  // a CWAI record is only kept while waiting
  }

  uint16_t D() const { return static_cast<uint16_t>(A << 8 | B); }
  void SetD(uint16_t value) {
    A = static_cast<uint8_t>(value >> 8);
    B = static_cast<uint8_t>(value);
  }

  // DP = 0, CC = F|I, PC = the reset vector, wait states left. Everything else is kept,
  // including the registers, the cycle count, the lines and the NMI latch.
  void Reset();

  // A rising edge latches one NMI, once the first Step has armed the input.
  void SetNMI(bool level);

  // Services a pending interrupt or executes one instruction; returns its cycles (at least 1),
  // already added to Cycles.
  int Step();
  template <class BusT>
  int Step(BusT& bus);

 private:
  template <class BusT>
  using Handler = int (*)(CPU& cpu, BusT& bus, int page, uint16_t at);

  // Memory primitives: one bus call per byte, words big-endian, addresses wrapping at 16 bits.
  template <class BusT>
  uint8_t rd(BusT& bus, uint16_t address);
  template <class BusT>
  void wr(BusT& bus, uint16_t address, uint8_t value);
  template <class BusT>
  uint16_t rd16(BusT& bus, uint16_t address);
  template <class BusT>
  void wr16(BusT& bus, uint16_t address, uint16_t value);
  template <class BusT>
  uint8_t fetch(BusT& bus);
  template <class BusT>
  uint16_t fetch16(BusT& bus);
  template <bool UserStack, class BusT>
  void push8(BusT& bus, uint8_t value);
  template <bool UserStack, class BusT>
  void push16(BusT& bus, uint16_t value);
  template <bool UserStack, class BusT>
  uint8_t pull8(BusT& bus);
  template <bool UserStack, class BusT>
  uint16_t pull16(BusT& bus);
  template <class BusT>
  void pushAll(BusT& bus);

  bool interruptDue() const;
  template <class BusT>
  int serviceInterrupts(BusT& bus);

  // Decoding and execution.
  template <class BusT, std::size_t... Op>
  static constexpr std::array<Handler<BusT>, 256> opcodeTable(std::index_sequence<Op...>);
  template <class BusT>
  int exec(BusT& bus, uint8_t opcode, uint16_t at);
  template <uint8_t Op, class BusT>
  static int opcode(CPU& cpu, BusT& bus, int page, uint16_t at);
  template <class BusT>
  uint16_t indexed(BusT& bus, int& extra);
  uint16_t& reg16(uint8_t postByte);
  template <class BusT>
  uint16_t direct(BusT& bus);
  void illegal(uint16_t at, uint8_t opcode);

  // Rows 0x00 and 0x40-0x7F.
  template <uint8_t Op, class BusT>
  int directRMW(BusT& bus, uint16_t at);
  template <uint8_t Op>
  int inherentAB(uint16_t at);
  template <uint8_t Op, class BusT>
  int indexedRMW(BusT& bus, uint16_t at);
  template <uint8_t Op, class BusT>
  int extendedRMW(BusT& bus, uint16_t at);
  template <int Operation>
  uint8_t rmw(uint8_t value);
  template <int Operation, class BusT>
  void rmwMem(BusT& bus, uint16_t ea);

  // Rows 0x80-0xFF.
  template <uint8_t Op, class BusT>
  int alu(BusT& bus, int page, uint16_t at);
  template <uint8_t Op, class BusT>
  int subroutineCall(BusT& bus);

  // Rows 0x10-0x3F.
  template <uint8_t Op, class BusT>
  int misc1x(BusT& bus, uint16_t at);
  template <uint8_t Op, class BusT>
  int branch(BusT& bus, int page);
  template <int Condition>
  bool branchCond() const;
  template <uint8_t Op, class BusT>
  int misc3x(BusT& bus, int page, uint16_t at);
  template <bool UserStack, class BusT>
  int pushRegisters(BusT& bus);
  template <bool UserStack, class BusT>
  int pullRegisters(BusT& bus);
  template <class BusT>
  int softwareInterrupt(BusT& bus, int page);
  void daa();
  uint16_t getReg(int code) const;
  void setReg(int code, uint16_t value);

  // Flags.
  uint8_t add8(uint8_t a, uint8_t b, int carry);
  uint8_t sub8(uint8_t a, uint8_t b, int carry);
  uint16_t add16(uint16_t a, uint16_t b);
  uint16_t sub16(uint16_t a, uint16_t b);
  void nz8(uint8_t value);
  void nz16(uint16_t value);
  void logic(uint8_t value);
  void load16(uint16_t value);
  void flag(uint8_t mask, bool condition);
};

}  // namespace m6809

#include "m6809/instructions.h"
