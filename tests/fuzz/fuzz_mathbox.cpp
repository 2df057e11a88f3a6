// The mathbox with arbitrary microcode and arbitrary register, RAM, reset and generator traffic.
//
// What a start does is known from the PROM bytes alone: the halt bit (bit 2 of the second PROM)
// and the multiply bit (bit 1 of the first) of the microinstructions from the start address on,
// within its page of 256, decide how many steps run (up to the first halt, at most 100000) and
// their cost (5 eighths of a cycle, 38 for a multiply step). The divider must give the documented
// quotients; the generator must match a one-bit-at-a-time model of its shift register, and a
// copy that is clocked more often must end in the same state (the sequence has period 2^23 - 1).
#include <array>
#include <cstdint>

#include "fuzz_input.h"
#include "mathbox/mathbox.h"

namespace {

using fuzz::check;

constexpr uint64_t kPeriod = 8388607;

// The generator one clock at a time: shift left, feed back NOT (bit 22 XOR bit 4).
struct ReferencePRNG {
  uint32_t lfsr = 0;
  uint64_t time = 0;
  void advance(uint64_t now) {
    if (now <= time) return;
    uint64_t n = ((now - time) % kPeriod) * 2 % kPeriod;
    time = now;
    for (; n > 0; n--) lfsr = ((lfsr << 1) | (~((lfsr >> 22) ^ (lfsr >> 4)) & 1)) & 0x7FFFFF;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  std::array<uint8_t, 4096> prom{};
  fuzz::tile(prom, in.bytes(in.u16() % 4097));
  mathbox::Mathbox m(prom);
  mathbox::Mathbox lazy(prom);  // generator clocked only when the model is
  ReferencePRNG ref;

  uint64_t now = 0;
  int starts = 0;
  bool divisorHighWritten = false;
  uint16_t latchedDividend = 0;
  for (int op = 0; op < 256 && !in.empty(); op++) {
    const uint8_t kind = in.u8();
    const uint64_t before = now;
    switch (kind >> 6) {
      case 0: now += kind & 0x3F; break;
      case 1: now += in.u16(); break;
      case 2: now += kPeriod * (in.u16() + 1) + (kind & 0x3F); break;  // whole periods
      default: break;
    }
    if (kind & 0x20) m.PRNG(before + (now - before) / 255 * in.u8());  // extra clocking of m only
    switch (kind & 7) {
      case 0: {                    // start a microprogram
        if (starts++ >= 8) break;  // a start may take 100000 steps: keep the input quick
        const uint8_t v = in.u8();
        const uint16_t start = static_cast<uint16_t>(v << 2);
        const uint16_t page = start & 0x300;
        uint64_t steps = 0, cost = 0;
        for (;;) {
          const size_t i = page | ((start + steps) & 0xFF);
          const bool multiply = prom[i] & 0x02;
          const bool halt = prom[0x400 + i] & 0x04;
          steps++;
          cost += multiply ? 38 : 5;
          if (halt || steps == mathbox::kMaxSteps) break;
        }
        const uint64_t stepsBefore = m.Steps;
        m.Write(0, v, now);
        check(m.Steps - stepsBefore == steps, "a start ran another number of microinstructions");
        check(m.runUntil == now + (cost + 7) / 8, "a start's busy time is not its cost");
        check(m.MPA == (page | ((start + steps) & 0xFF)), "MPA left its page or miscounted");
        check(m.Running(now) == (m.runUntil > now), "Running disagrees with runUntil");
        check(m.BIC < 512, "BIC beyond 9 bits");
        break;
      }
      case 1: {
        const uint8_t v = in.u8();
        m.Write(1 + (kind >> 3 & 1), v, now);
        check(m.BIC < 512, "BIC beyond 9 bits");
        break;
      }
      case 2: {  // divisor high byte, then maybe the low byte
        m.Write(4, in.u8(), now);
        divisorHighWritten = true;
        latchedDividend = m.dividend;
        if (!(kind & 0x08)) break;
        [[fallthrough]];
      }
      case 3: {
        if ((kind & 7) == 3 && (kind & 0x08)) {
          m.Write(6 + (kind >> 4 & 1), in.u8(), now);
          break;
        }
        m.Write(5, in.u8(), now);
        const uint32_t d = m.divisor;
        const uint32_t n = latchedDividend;
        if (divisorHighWritten) {
          if (d == 0) check(m.quotient == 0x7FFF, "a zero divisor does not give 0x7FFF");
          if (d >= 1 && d <= 0x7FFF && n < 2 * d) {
            check(m.quotient == n * 16384 / d, "the quotient is not dividend * 16384 / divisor");
          }
        }
        divisorHighWritten = false;  // a second low-byte write goes on from the shifted state
        break;
      }
      case 4: {
        const uint8_t r = m.PRNG(now);
        lazy.PRNG(now);
        ref.advance(now);
        check(m.lfsr == ref.lfsr && r == static_cast<uint8_t>(ref.lfsr >> 8),
              "the generator differs from its one-clock-at-a-time model");
        check(m.lfsr == lazy.lfsr, "the generator's state depends on how often it was clocked");
        break;
      }
      case 5: {
        const bool reset = kind & 0x08;
        m.PRNGReset(reset, now);
        lazy.PRNGReset(reset, now);
        ref.advance(now);
        if (reset) ref.lfsr = 0;
        check(m.lfsr == ref.lfsr && m.lfsr == lazy.lfsr, "generator state after PRNGReset");
        break;
      }
      case 6:
        m.Reset();
        check(m.MPA == 0 && m.BIC == 0 && !m.Running(now), "state after Reset");
        break;
      default: {
        const uint16_t at = in.u16() & 0xFFF;
        m.RAM[at] = in.u8();
        break;
      }
    }
    check(m.lfsr < (1u << 23), "generator beyond 23 bits");
    check(m.MPA < 1024, "MPA beyond the microprogram");
  }
  return 0;
}
