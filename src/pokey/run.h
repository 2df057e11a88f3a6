// Running a POKEY fast: the stretches in which the chip does nothing but count (no divider
// wraps, no countdown runs out, so the output word cannot change) are counted, not stepped, and
// applied in one go when the stretch ends. Which stretch is quiet, and how long, is worked out
// three ways: the plain look ahead here, going by events (events.cpp) for a sounding chip whose
// counters run, and the silent shortcut (silent.cpp) for a chip at volume 0.
//
// Included at the end of pokey.h: the sound board calls these once per sample for each chip,
// so they stay inline.
#pragma once

#include <algorithm>
#include <cstdint>

#include "pokey/pokey.h"

namespace pokey {

inline uint64_t POKEY::Run(uint32_t cycles) {
  if (cycles <= fast.quietLeft) {
    // Inside a known quiet stretch, whichever way it was found.
    CountQuiet(cycles);
    return uint64_t(cycles) * level;
  }
  if (fast.scheduled) return runEvents(cycles);
  uint64_t sum = 0;
  while (cycles > 0) {
    if (fast.scheduled) return sum + runEvents(cycles);
    if (fast.quietLeft == 0 && Quiet() == 0) {
      if (fast.scheduled) continue;
      Step();
      sum += level;
      cycles--;
      continue;
    }
    const uint32_t k = std::min(fast.quietLeft, cycles);
    CountQuiet(k);
    sum += uint64_t(k) * level;
    cycles -= k;
  }
  return sum;
}

// A stretch shorter than the bound ends where something happens, so once it has been counted
// down the next step needs no new look: it is stepped (or, going by events, run as one).
inline uint32_t POKEY::Quiet() {
  if (fast.quietLeft == 0 && !fast.eventNext) {
    Sync();
    if (Silent()) {
      // Nothing it does can be heard until a write changes a volume; its events are applied
      // in one go when the stretch ends.
      fast.quietLeft = kMaxQuiet;
      fast.silentLag = true;
      return fast.quietLeft;
    }
    if ((skctl & 3) && schedule()) return fast.quietLeft;
    fast.quietLeft = quietSteps(kMaxQuiet);
    fast.eventNext = fast.quietLeft < kMaxQuiet;
  }
  return fast.quietLeft;
}

inline void POKEY::Sync() {
  if (fast.lag > 0) {
    const uint32_t steps = fast.lag;
    fast.lag = 0;
    if (fast.scheduled) {
      settle(steps);
    } else if (fast.silentLag) {
      skipSilent(steps);
    } else {
      skip(steps);
    }
  }
  fast.scheduled = false;
  fast.silentLag = false;
  fast.quietLeft = 0;
  fast.eventNext = false;
}

inline uint32_t POKEY::quietSteps(uint32_t limit) const {
  uint32_t quiet = limit;
  // An armed countdown of b fires in the b-th step; an unarmed one (0) wraps to a huge bound.
  if (armed()) {
    for (const channel& c : ch) quiet = std::min(quiet, uint32_t(c.borrow - 1));
  }
  if (!(skctl & 3)) return quiet;
  const uint32_t never = 0xFFFFFFFF;
  // Chip-clocked dividers wrap in their (256 - counter)th step.
  quiet = std::min(quiet, (audctl & 0x40) ? uint32_t(255 - ch[0].counter) : never);
  quiet = std::min(quiet, (audctl & 0x20) ? uint32_t(255 - ch[2].counter) : never);
  // Base-clocked dividers wrap on their (256 - counter)th base tick; the highest counter
  // wraps first.
  int top = (audctl & 0x40) ? -1 : ch[0].counter;
  top = std::max(top, (audctl & 0x20) ? -1 : ch[2].counter);
  top = std::max(top, (audctl & 0x10) ? -1 : ch[1].counter);
  top = std::max(top, (audctl & 0x08) ? -1 : ch[3].counter);
  if (top >= 0) {
    const bool slow = audctl & 0x01;
    const uint32_t period = slow ? 114 : 28;
    const uint32_t first = period - uint32_t(slow ? clk114 : clk28);
    quiet = std::min(quiet, first - 1 + uint32_t(255 - top) * period);
  }
  return quiet;
}

inline void POKEY::skip(uint32_t steps) {
  if (armed()) {
    for (channel& c : ch) c.borrow -= c.borrow > 0 ? int(steps) : 0;
  }
  if (!(skctl & 3)) return;
  // Stretches between events are mostly shorter than a counter's cycle: then one subtraction
  // does the modulo.
  auto advance = [steps](int pos, uint64_t length) {
    const uint64_t t = uint64_t(pos) + steps;
    if (t < length) return int(t);
    return int(steps < length ? t - length : t % length);
  };
  p4 = advance(p4, 15);
  p5 = advance(p5, 31);
  p9 = advance(p9, 511);
  p17 = advance(p17, 131071);
  const uint32_t c28 = uint32_t(clk28) + steps, c114 = uint32_t(clk114) + steps;
  const int ticks = int((audctl & 0x01) ? c114 / 114 : c28 / 28);
  clk28 = advance(clk28, 28);
  clk114 = advance(clk114, 114);
  ch[0].counter += (audctl & 0x40) ? int(steps) : ticks;
  ch[2].counter += (audctl & 0x20) ? int(steps) : ticks;
  ch[1].counter += (audctl & 0x10) ? 0 : ticks;
  ch[3].counter += (audctl & 0x08) ? 0 : ticks;
}

}  // namespace pokey
