// The 6809 executing arbitrary memory with arbitrary IRQ, FIRQ, NMI and reset timing.
//
// Two processors run the same program side by side, one through the virtual Bus pointer and one
// through the board-style template Step, each on its own copy of memory; their bus traffic and
// registers must stay identical. Every Step is checked against the processor's contract: at
// least 1 and at most 20 cycles (CWAI and SWI2/SWI3 are the longest), added to Cycles; at most
// 16 bus accesses (SWI2: prefix, opcode, twelve pushes, two vector bytes); an instruction starts
// by reading its opcode at PC; a pending interrupt is taken in priority order with its exact
// frame, masks, vector and cycle count; a wait with nothing to take costs one cycle and touches
// no memory; an undefined opcode reports its own address and takes 2 cycles.
#include <array>
#include <cstdint>
#include <vector>

#include "fuzz_input.h"
#include "m6809/cpu.h"

namespace {

using fuzz::check;

struct Access {
  uint16_t address;
  uint8_t value;
  bool write;
  bool operator==(const Access&) const = default;
};

class Memory final : public m6809::Bus {
 public:
  std::array<uint8_t, 65536> bytes{};
  std::vector<Access> log;

  uint8_t Read(uint16_t address) override {
    log.push_back({address, bytes[address], false});
    return bytes[address];
  }
  void Write(uint16_t address, uint8_t value) override {
    log.push_back({address, value, true});
    bytes[address] = value;
  }
  uint16_t word(uint16_t address) const {
    return static_cast<uint16_t>(bytes[address] << 8 | bytes[static_cast<uint16_t>(address + 1)]);
  }
};

struct Illegal {
  int calls = 0;
  uint16_t address = 0;
};

void onIllegal(m6809::CPU&, uint16_t address, uint8_t, void* user) {
  auto* seen = static_cast<Illegal*>(user);
  seen->calls++;
  seen->address = address;
}

bool sameRegisters(const m6809::CPU& a, const m6809::CPU& b) {
  return a.A == b.A && a.B == b.B && a.DP == b.DP && a.CC == b.CC && a.X == b.X && a.Y == b.Y &&
         a.U == b.U && a.S == b.S && a.PC == b.PC && a.Cycles == b.Cycles && a.IRQ == b.IRQ &&
         a.FIRQ == b.FIRQ && a.NMI == b.NMI && a.nmiPending == b.nmiPending &&
         a.nmiArmed == b.nmiArmed && a.Waiting == b.Waiting && a.cwai == b.cwai;
}

enum class Interrupt { None, NMI, FIRQ, IRQ };

Interrupt due(const m6809::CPU& c) {
  if (c.nmiPending) return Interrupt::NMI;
  if (c.FIRQ && !(c.CC & m6809::cc::F)) return Interrupt::FIRQ;
  if (c.IRQ && !(c.CC & m6809::cc::I)) return Interrupt::IRQ;
  return Interrupt::None;
}

// The stacked frame and the state after taking an interrupt from `before`.
void checkInterrupt(Interrupt kind, const m6809::CPU& before, const m6809::CPU& after,
                    const Memory& mem, int cycles) {
  using namespace m6809;
  const bool full = kind != Interrupt::FIRQ;
  check(cycles == (full ? 19 : 10), "interrupt entry cycles");
  check(!after.Waiting && !after.cwai, "an interrupt ends the wait");
  const uint16_t vector = kind == Interrupt::NMI    ? kVectorNMI
                          : kind == Interrupt::FIRQ ? kVectorFIRQ
                                                    : kVectorIRQ;
  check(after.PC == mem.word(vector), "interrupt vector");
  const uint8_t masks = kind == Interrupt::IRQ ? cc::I : cc::F | cc::I;
  if (before.cwai) {
    // CWAI stacked everything already: nothing is pushed and E stays as CWAI left it.
    check(mem.log.size() == 2, "an interrupt from CWAI only reads its vector");
    check(after.S == before.S, "an interrupt from CWAI moves S");
    check(after.CC == (before.CC | masks), "CC after an interrupt from CWAI");
    check(after.nmiPending == (kind == Interrupt::NMI ? false : before.nmiPending), "NMI latch");
    return;
  }
  check(after.nmiPending == (kind == Interrupt::NMI ? false : before.nmiPending), "NMI latch");
  const uint8_t stackedCC = full ? (before.CC | cc::E) : (before.CC & ~cc::E & 0xFF);
  check(after.CC == (stackedCC | masks), "CC after interrupt entry");
  const uint16_t s = after.S;
  auto at = [&](int k) { return mem.bytes[static_cast<uint16_t>(s + k)]; };
  auto word = [&](int k) { return static_cast<uint16_t>(at(k) << 8 | at(k + 1)); };
  if (full) {
    check(s == static_cast<uint16_t>(before.S - 12), "a full frame is twelve bytes");
    check(mem.log.size() == 14, "a full entry makes twelve pushes and two vector reads");
    check(at(0) == stackedCC && at(1) == before.A && at(2) == before.B && at(3) == before.DP &&
              word(4) == before.X && word(6) == before.Y && word(8) == before.U &&
              word(10) == before.PC,
          "the full interrupt frame");
  } else {
    check(s == static_cast<uint16_t>(before.S - 3), "a FIRQ frame is three bytes");
    check(mem.log.size() == 5, "FIRQ entry makes three pushes and two vector reads");
    check(at(0) == stackedCC && word(1) == before.PC, "the FIRQ frame");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);

  struct Event {
    int step;
    uint8_t action;
  };
  std::vector<Event> events;
  const int count = in.u8() % 64;
  int when = 0;
  for (int i = 0; i < count; i++) {
    when += in.u8();
    events.push_back({when, in.u8()});
  }

  static Memory memA, memB;  // 64 KB each: kept between inputs, refilled every time
  m6809::CPU a;
  a.A = in.u8();
  a.B = in.u8();
  a.DP = in.u8();
  a.CC = in.u8();
  a.X = in.u16();
  a.Y = in.u16();
  a.U = in.u16();
  a.S = in.u16();
  a.PC = in.u16();
  const uint8_t options = in.u8();
  fuzz::tile(memA.bytes, in.rest());
  memB.bytes = memA.bytes;
  memA.log.clear();
  memB.log.clear();

  Illegal illegalA, illegalB;
  if (options & 1) {
    a.Illegal = onIllegal;
    a.IllegalUser = &illegalA;
  }
  m6809::CPU b = a;
  a.Bus = &memA;
  b.Bus = &memB;
  if (options & 1) b.IllegalUser = &illegalB;

  auto reset = [&] {
    const m6809::CPU before = a;
    a.Reset();
    b.Reset();
    check(memA.log == memB.log, "reset reads differ");
    check(a.PC == memA.word(m6809::kVectorReset) && a.CC == 0x50 && a.DP == 0 && !a.Waiting &&
              !a.cwai,
          "state after Reset");
    check(a.A == before.A && a.B == before.B && a.X == before.X && a.Y == before.Y &&
              a.U == before.U && a.S == before.S && a.Cycles == before.Cycles &&
              a.nmiPending == before.nmiPending && a.nmiArmed == before.nmiArmed,
          "Reset changed a register it keeps");
    memA.log.clear();
    memB.log.clear();
  };
  if (options & 2) reset();

  constexpr int kSteps = 2048;
  size_t next = 0;
  for (int step = 0; step < kSteps; step++) {
    for (; next < events.size() && events[next].step <= step; next++) {
      const uint8_t action = events[next].action;
      switch (action & 7) {
        case 0:
        case 1: a.IRQ = b.IRQ = !(action & 1); break;
        case 2:
        case 3: a.FIRQ = b.FIRQ = !(action & 1); break;
        case 4:
        case 5: {
          const bool level = !(action & 1);
          const bool edge = level && !a.NMI && a.nmiArmed;
          const bool pending = a.nmiPending;
          a.SetNMI(level);
          b.SetNMI(level);
          check(a.nmiPending == (pending || edge), "SetNMI latches exactly the armed rising edges");
          break;
        }
        case 6: reset(); break;
        default:
          a.IRQ = b.IRQ = action & 0x10;
          a.FIRQ = b.FIRQ = action & 0x20;
          break;
      }
    }

    const m6809::CPU before = a;
    const Interrupt interrupt = due(a);
    const int illegalBefore = illegalA.calls;
    const int n = a.Step();
    const int nb = b.Step(memB);
    check(n == nb, "virtual and template Step disagree on cycles");
    check(memA.log == memB.log, "virtual and template Step disagree on bus traffic");
    check(sameRegisters(a, b), "virtual and template Step disagree on state");
    check(illegalA.calls == illegalB.calls, "virtual and template Step disagree on Illegal");

    check(n >= 1 && n <= 20, "Step cycles out of range");
    check(a.Cycles == before.Cycles + static_cast<uint64_t>(n), "Cycles grew by other than Step");
    check(memA.log.size() <= 16, "too many bus accesses in one Step");
    check(a.nmiArmed, "Step leaves NMI unarmed");
    check(!a.cwai || a.Waiting, "a CWAI flag outside a wait");

    if (interrupt != Interrupt::None) {
      checkInterrupt(interrupt, before, a, memA, n);
    } else if (before.Waiting && (before.cwai || (!before.IRQ && !before.FIRQ))) {
      check(n == 1 && memA.log.empty() && a.Waiting, "an idle wait costs one silent cycle");
      check(sameRegisters(a,
                          [&] {
                            m6809::CPU idle = before;
                            idle.Cycles += 1;
                            idle.nmiArmed = true;
                            return idle;
                          }()),
            "an idle wait changed the state");
    } else {
      // An instruction (after a SYNC wait released by a masked line, or normally).
      check(!memA.log.empty() && !memA.log[0].write && memA.log[0].address == before.PC,
            "an instruction starts by fetching its opcode at PC");
      if (illegalA.calls != illegalBefore) {
        check(illegalA.calls == illegalBefore + 1, "one instruction, one Illegal call");
        check(illegalA.address == before.PC, "Illegal reports another address");
        check(n == 2, "an undefined opcode takes 2 cycles");
      }
    }
    memA.log.clear();
    memB.log.clear();
  }
  return 0;
}
