// The POKEY with arbitrary register writes interleaved with Step, Run and Sync. Run skips
// stretches in which the chip only counts; a copy that takes every one of those cycles with
// Step must agree bit for bit: the summed levels Run returns, outRaw after every operation, and
// every counting field once both are synced.
#include <cstdint>

#include "fuzz_input.h"
#include "pokey/pokey.h"

namespace {

using fuzz::check;

bool sameChannels(const pokey::POKEY& a, const pokey::POKEY& b) {
  for (int i = 0; i < 4; i++) {
    const pokey::channel& x = a.ch[i];
    const pokey::channel& y = b.ch[i];
    if (x.audf != y.audf || x.audc != y.audc || x.borrow != y.borrow || x.counter != y.counter ||
        x.output != y.output || x.filterSample != y.filterSample) {
      return false;
    }
  }
  return true;
}

bool sameState(const pokey::POKEY& a, const pokey::POKEY& b) {
  return sameChannels(a, b) && a.audctl == b.audctl && a.skctl == b.skctl && a.p4 == b.p4 &&
         a.p5 == b.p5 && a.p9 == b.p9 && a.p17 == b.p17 && a.clk28 == b.clk28 &&
         a.clk114 == b.clk114 && a.outRaw == b.outRaw;
}

void checkRanges(const pokey::POKEY& c) {
  check(c.p4 >= 0 && c.p4 < 15 && c.p5 >= 0 && c.p5 < 31 && c.p9 >= 0 && c.p9 < 511 && c.p17 >= 0 &&
            c.p17 < 131071 && c.clk28 >= 0 && c.clk28 < 28 && c.clk114 >= 0 && c.clk114 < 114,
        "a polynomial position or base-clock divider out of range");
  for (const pokey::channel& ch : c.ch) {
    check(ch.counter >= 0 && ch.counter <= 255, "a divider beyond 8 bits");
    check(ch.borrow >= 0 && ch.borrow <= 7, "an event countdown beyond its longest delay");
    check(ch.output <= 1 && ch.filterSample <= 1, "a flip-flop beyond one bit");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  pokey::POKEY run;          // driven with Run
  pokey::POKEY step;         // the reference: one Step per cycle
  uint64_t budget = 300000;  // reference steps per input
  while (!in.empty() && budget > 0) {
    const uint8_t kind = in.u8();
    switch (kind >> 6) {
      case 0: {
        const int reg = kind & 15;
        const uint8_t v = in.u8();
        run.Write(reg, v);
        step.Write(reg, v);
        break;
      }
      case 1:
        run.Step();
        step.Step();
        budget--;
        break;
      case 2: {
        uint32_t n = (kind & 0x20) ? in.u16() << (kind & 7) : in.u8();
        if (n > budget) n = static_cast<uint32_t>(budget);
        budget -= n;
        uint64_t sum = 0;
        for (uint32_t i = 0; i < n; i++) {
          step.Step();
          sum += static_cast<uint64_t>(step.Level());
        }
        check(run.Run(n) == sum, "Run's level sum differs from the same number of Steps");
        break;
      }
      default:
        run.Sync();
        step.Sync();
        check(run.fast.lag == 0 && run.fast.quietLeft == 0, "Sync left work pending");
        check(sameState(run, step), "Run and Step disagree after Sync");
        checkRanges(run);
        break;
    }
    check(run.outRaw == step.outRaw, "Run and Step disagree on outRaw");
    check(run.Level() <= 60, "level beyond four 4-bit channels");
  }
  run.Sync();
  check(sameState(run, step), "Run and Step disagree at the end");
  checkRanges(run);
  checkRanges(step);
  return 0;
}
