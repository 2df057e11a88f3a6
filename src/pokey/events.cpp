// Going by events: a sounding chip whose counters run, taken from event to event.
//
// While the counters run and nothing is written, every channel's next event follows from its
// count and its clock: a chip-clocked divider counts every step, a base-clocked one on the base
// ticks (every 28 or 114 steps from the base divider's position), a joined high byte only on
// the low byte's events. A wrap arms the countdown (4 steps at the chip clock, 7 for a joined
// low byte, 1 otherwise, so in the wrap's own step); a wrap while a countdown runs arms nothing.
// So after any event the channel's next one is planned from its count then, and a step is run
// only where some channel's countdown runs out, in the order 2, 3, 0, 1 of Step.

#include "pokey/pokey.h"

#include <algorithm>
#include <cstdint>

namespace pokey {

namespace {

// Base ticks in steps 1..t, the divider at `clk` before step 1.
inline uint32_t ticksTo(bool slow, uint32_t clk, uint32_t t) {
  return slow ? (clk + t) / 114 : (clk + t) / 28;
}

}  // namespace

__attribute__((always_inline)) inline int POKEY::countAt(int i, uint32_t t) const {
  const channel& c = ch[i];
  const bool joinedHigh = (i == 1 && (audctl & 0x10)) || (i == 3 && (audctl & 0x08));
  if (joinedHigh) return c.counter;
  const bool chip = (i == 0 && (audctl & 0x40)) || (i == 2 && (audctl & 0x20));
  if (chip) return int((uint32_t(c.counter) + t - fast.since[i]) & 0xFF);
  const bool slow = audctl & 0x01;
  const uint32_t clk = uint32_t(slow ? clk114 : clk28);
  return int((uint32_t(c.counter) + ticksTo(slow, clk, t) - ticksTo(slow, clk, fast.since[i])) &
             0xFF);
}

__attribute__((always_inline)) inline void POKEY::plan(int i, uint32_t t, uint32_t count) {
  // The count after step t wraps on its (256 - count)th count from there.
  const uint32_t n = 256 - count;
  const bool chip = (i == 0 && (audctl & 0x40)) || (i == 2 && (audctl & 0x20));
  if (chip) {
    fast.armAt[i] = t + n;
    fast.due[i] = t + n + ((audctl & (i == 0 ? 0x10 : 0x08)) ? 6 : 3);
    return;
  }
  // The base divider is at (clk + t) mod period after step t, so it next reaches 0 that many
  // steps short of a full period later. An event planned from its own wrap's step (every event
  // but one armed before the chip went by events) sits on a base tick: there it is at 0.
  const bool slow = audctl & 0x01;
  const uint32_t period = slow ? 114 : 28;
  uint32_t at = 0;
  if (fast.armAt[i] != t) {
    const uint32_t clk = uint32_t(slow ? clk114 : clk28);
    at = slow ? (clk + t) % 114 : (clk + t) % 28;
  }
  fast.armAt[i] = fast.due[i] = t + period * n - at;
}

// The divider reloads in step t: its count is 255 - AUDF from there, and its next countdown
// is planned from it.
__attribute__((always_inline)) inline void POKEY::reload(int i, uint32_t t) {
  ch[i].counter = 255 - ch[i].audf;
  fast.since[i] = t;
  plan(i, t, uint32_t(ch[i].counter));
}

__attribute__((always_inline)) inline void POKEY::sampleAt(channel& c, uint32_t t) const {
  const uint8_t a = c.audc;
  if (!(a & 0x80) && !poly5[(uint32_t(p5) + t) % 31]) return;
  if (a & 0x20) {
    c.output ^= 1;
  } else if (a & 0x40) {
    c.output = poly4[(uint32_t(p4) + t) % 15];
  } else {
    c.output =
        (audctl & 0x80) ? poly9[(uint32_t(p9) + t) % 511] : poly17[(uint32_t(p17) + t) % 131071];
  }
}

__attribute__((always_inline)) inline void POKEY::remix(int i) {
  const channel& c = ch[i];
  const uint32_t now = (c.output != c.filterSample || (c.audc & 0x10)) ? c.audc & 0x0F : 0;
  const uint32_t was = (outRaw >> (4 * i)) & 0x0F;
  outRaw ^= (now ^ was) << (4 * i);
  level = level + now - was;
}

// Channel 0's or 2's event: reload, or a carry into the joined high byte, which fires in the
// same step when the carry wraps it and then reloads both. Channel 2 clocks channel 0's latch
// first.
__attribute__((always_inline)) inline void POKEY::lowEvent(int lo, uint32_t t) {
  channel& c = ch[lo];
  channel& h = ch[lo + 1];
  const bool joined = audctl & (lo == 0 ? 0x10 : 0x08);
  if (lo == 2) {
    ch[0].filterSample = (audctl & 0x04) ? ch[0].output : 1;
    remix(0);
  }
  sampleAt(c, t);
  if (!joined) {
    reload(lo, t);
    remix(lo);
    return;
  }
  h.counter = (h.counter + 1) & 0xFF;
  if (h.counter != 0) {
    plan(lo, t, uint32_t(countAt(lo, t)));  // the low byte counts on from its wrap
    remix(lo);
    return;
  }
  reload(lo, t);
  remix(lo);
  h.counter = 255 - h.audf;
  if (lo == 2) {
    ch[1].filterSample = (audctl & 0x02) ? ch[1].output : 1;
    remix(1);
  }
  sampleAt(h, t);
  remix(lo + 1);
}

// Channel 1's or 3's own event, unjoined. Channel 3 clocks channel 1's latch first.
__attribute__((always_inline)) inline void POKEY::highEvent(int hi, uint32_t t) {
  reload(hi, t);
  if (hi == 3) {
    ch[1].filterSample = (audctl & 0x02) ? ch[1].output : 1;
    remix(1);
  }
  sampleAt(ch[hi], t);
  remix(hi);
}

bool POKEY::schedule() {
  const bool high1 = audctl & 0x10, high3 = audctl & 0x08;  // joined high bytes
  // A joined high byte fires in the step of the carry that wraps it; one still counting down
  // (set by hand) is left to Step.
  if ((high1 && ch[1].borrow != 0) || (high3 && ch[3].borrow != 0)) return false;
  for (int i = 0; i < 4; i++) {
    fast.since[i] = 0;
    if ((i == 1 && high1) || (i == 3 && high3)) {
      fast.due[i] = fast.armAt[i] = kNever;
    } else if (ch[i].borrow > 0) {
      // Armed before, maybe under another clocking: it runs out where it stands.
      fast.armAt[i] = 0;
      fast.due[i] = uint32_t(ch[i].borrow);
    } else {
      fast.armAt[i] = kNever;  // no wrap in step 0: plan takes the base divider as it stands
      plan(i, 0, uint32_t(ch[i].counter));
    }
  }
  fast.nextEvent = std::min(std::min(fast.due[0], fast.due[1]), std::min(fast.due[2], fast.due[3]));
  fast.scheduled = true;
  fast.eventNext = true;  // quietLeft is exact from here on: no new look when it runs out
  fast.quietLeft = fast.nextEvent - 1;
  return true;
}

__attribute__((always_inline)) inline void POKEY::eventStep() {
  const uint32_t t = ++fast.lag;
  // A joined high byte has no countdown of its own (kNever): it fires inside its low byte's
  // event.
  if (fast.due[2] == t) lowEvent(2, t);
  if (fast.due[3] == t) highEvent(3, t);
  if (fast.due[0] == t) lowEvent(0, t);
  if (fast.due[1] == t) highEvent(1, t);
  fast.nextEvent = std::min(std::min(fast.due[0], fast.due[1]), std::min(fast.due[2], fast.due[3]));
  fast.quietLeft = fast.nextEvent - 1 - t;
  if (t >= kRebase) Sync();  // the next look starts the count again from 0
}

// Run while going by events: the quiet steps up to each event counted, the event's step run.
uint64_t POKEY::runEvents(uint32_t cycles) {
  uint64_t sum = 0;
  while (cycles > fast.quietLeft) {
    const uint32_t q = fast.quietLeft;
    sum += uint64_t(q) * level;
    fast.lag += q;
    cycles -= q + 1;
    eventStep();
    sum += level;
    if (!fast.scheduled) return sum + Run(cycles);  // the count was started again
  }
  fast.quietLeft -= cycles;
  fast.lag += cycles;
  return sum + uint64_t(cycles) * level;
}

void POKEY::settle(uint32_t steps) {
  for (int i = 0; i < 4; i++) {
    channel& c = ch[i];
    c.counter = countAt(i, steps);
    c.borrow = (fast.armAt[i] <= steps && steps < fast.due[i]) ? int(fast.due[i] - steps) : 0;
  }
  auto advance = [steps](int pos, uint32_t length) {
    return int((uint32_t(pos) + steps) % length);
  };
  p4 = advance(p4, 15);
  p5 = advance(p5, 31);
  p9 = advance(p9, 511);
  p17 = advance(p17, 131071);
  clk28 = advance(clk28, 28);
  clk114 = advance(clk114, 114);
}

}  // namespace pokey
