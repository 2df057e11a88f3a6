// Wait loops. Both boards' programs spend most of their time polling: a counter the interrupt
// handler bumps, a status bit, an input port. A pass of such a loop comes back to the same
// address with the same registers, has written nothing, taken no interrupt and read only memory
// and inputs that hold still. Every following pass is then the same as that one, up to the first
// moment one of those inputs or an interrupt line can change, so the board may count such passes
// off at once instead of executing them: the processor ends up in the same state at the same
// count either way.
//
// The board tells the watch what the processor does: `Dirty` for a write or a read that changes
// something (or whose value cannot be bounded), `Until` for a read whose value holds only up to
// a given count, `Mark` for a read that also catches up another chip the board must bring along.
#pragma once

#include <cstdint>

#include "m6809/cpu.h"

namespace m6809 {

struct IdleLoop {
  static constexpr uint64_t kForever = UINT64_MAX;

  uint16_t top = 0;            // the address the loop last came back to
  uint64_t start = 0;          // the count at that arrival
  uint64_t regs = 0;           // A, B, DP, CC, X and Y at that arrival
  uint32_t regs2 = 0;          // U and S at that arrival
  uint8_t inputs = 0;          // the interrupt inputs at that arrival
  bool clean = false;          // since start: nothing that could make the pass differ
  bool repeats = false;        // the pass that ended at start was the same as the one before
  uint64_t stable = kForever;  // reads since start: values hold at counts below this
  uint64_t mark = 0;           // since start: offset + 1 of the last marked read, 0 for none
  uint64_t period = 0;         // cycles of the repeating pass
  uint64_t passStable = 0;     // `stable` of the repeating pass
  uint64_t passMark = 0;       // `mark` of the repeating pass
  uint64_t Skipped = 0;        // cycles counted off so far

  void Dirty() { clean = false; }
  void Until(uint64_t count) {
    if (count < stable) stable = count;
  }
  void Mark(uint64_t count) { mark = count - start + 1; }
  // Something outside the processor changed what its reads would see.
  void Forget() {
    clean = false;
    repeats = false;
  }

  // Called when the processor has just jumped to an address at or below the one of the
  // instruction it executed. True when the pass that ended here is the same as the one before
  // it; either way a new pass starts here.
  bool Arrive(const CPU& c) {
    const uint64_t r = uint64_t{c.A} | uint64_t{c.B} << 8 | uint64_t{c.DP} << 16 |
                       uint64_t{c.CC} << 24 | uint64_t{c.X} << 32 | uint64_t{c.Y} << 48;
    const uint32_t r2 = uint32_t{c.U} | uint32_t{c.S} << 16;
    const uint8_t in = lines(c);
    repeats = clean && c.PC == top && r == regs && r2 == regs2 && in == inputs;
    if (repeats) {
      period = c.Cycles - start;
      passStable = stable;
      passMark = mark;
    }
    top = c.PC;
    start = c.Cycles;
    regs = r;
    regs2 = r2;
    inputs = in;
    clean = !c.Waiting;
    stable = kForever;
    mark = 0;
    return repeats;
  }

  // Whole repeating passes from start that end at or before `limit` (and before the pass's
  // reads may change).
  uint64_t Passes(uint64_t limit) const {
    if (passStable < limit) limit = passStable;
    return limit > start ? (limit - start) / period : 0;
  }

  // Counts `passes` passes off: the processor is back at the top that many periods later.
  // Returns the cycles.
  uint64_t Skip(CPU& c, uint64_t passes) {
    const uint64_t n = passes * period;
    c.Cycles += n;
    start += n;
    Skipped += n;
    return n;
  }

  // The processor is inside a repeating pass with nothing new since its top: it keeps repeating
  // until the pass's reads or the interrupt inputs change.
  bool Spinning(const CPU& c) const { return repeats && clean && lines(c) == inputs; }

  static uint8_t lines(const CPU& c) {
    return static_cast<uint8_t>(c.IRQ | c.FIRQ << 1 | c.NMI << 2 | c.nmiPending << 3);
  }
};

}  // namespace m6809
