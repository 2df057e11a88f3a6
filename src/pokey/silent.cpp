// The silent shortcut: a chip whose every volume is 0, brought along in one go.
//
// With every volume at 0 the output word is 0 whatever the channels do, but their flip-flops,
// latches and dividers must come out as if stepped. Once every countdown armed before the
// stretch has run out (at most 6 steps) each channel's events fall on a fixed schedule, worked
// out from its divider, its clock and its join; the flip-flop then depends only on how many
// events there were (pure tone) or on the polynomial bit at the last one, both taken through the
// 5-bit gate where the distortion uses it, and a high-pass latch on the other channel's
// flip-flop just before the last event of its clocking channel.

#include "pokey/pokey.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace pokey {

namespace {

// Events of one channel in the steps after the settling ones (step 1 is the first): first a run
// of nA events at a + dA*i, then, if `periodic`, from E on, `per` events at E + c + dB*i in every
// period of P steps (the run of a joined pair's low byte between two high-byte events).
struct Schedule {
  uint64_t a = 0, dA = 1, nA = 0;
  bool periodic = false;
  uint64_t E = 0, c = 0, dB = 1, per = 0, P = 1;

  // Events in steps 1..T of the run part and of the periodic part.
  uint64_t countA(uint64_t T) const {
    if (nA == 0 || T < a) return 0;
    return std::min(nA, (T - a) / dA + 1);
  }
  // The periodic part up to T: complete periods and the events of the one T falls in.
  bool countB(uint64_t T, uint64_t& periods, uint64_t& partial) const {
    periods = partial = 0;
    if (!periodic || T < E + c) return false;
    const uint64_t rel = T - E - c;
    periods = rel / P;
    partial = std::min(per, (rel % P) / dB + 1);
    return true;
  }
  uint64_t count(uint64_t T) const {
    uint64_t periods, partial;
    countB(T, periods, partial);
    return countA(T) + periods * per + partial;
  }
  // Step of the last event up to T, 0 when there is none.
  uint64_t last(uint64_t T) const {
    uint64_t periods, partial;
    if (countB(T, periods, partial)) return E + c + P * periods + dB * (partial - 1);
    const uint64_t n = countA(T);
    return n > 0 ? a + dA * (n - 1) : 0;
  }
};

// The 5-bit gate as events at `first`, `first + d`, ... see it: the table position advances
// once per step.
struct Gate {
  int p5 = 0;  // position before step 1

  bool open(uint64_t step) const { return poly5[size_t((uint64_t(p5) + step) % 31)] != 0; }

  // Open gates among n events at first + d*i. The positions repeat every 31 events (or stay
  // put when d is a multiple of 31).
  uint64_t count(uint64_t first, uint64_t d, uint64_t n) const {
    if (n == 0) return 0;
    if (d % 31 == 0) return open(first) ? n : 0;
    uint64_t ones = 0;
    for (int i = 0; i < 31; i++) ones += poly5[size_t(i)];
    uint64_t sum = (n / 31) * ones;
    for (uint64_t i = 0; i < n % 31; i++) sum += open(first + d * i) ? 1 : 0;
    return sum;
  }
  // The last event of the run with the gate open, 0 when there is none: 31 events in a row
  // meet every position the run can meet.
  uint64_t last(uint64_t first, uint64_t d, uint64_t n) const {
    for (uint64_t k = 0; k < n && k < 31; k++) {
      const uint64_t s = first + d * (n - 1 - k);
      if (open(s)) return s;
    }
    return 0;
  }

  uint64_t count(const Schedule& s, uint64_t T) const {
    uint64_t sum = count(s.a, s.dA, s.countA(T));
    uint64_t periods, partial;
    if (!s.countB(T, periods, partial)) return sum;
    const uint64_t start = s.E + s.c;
    if (s.per == 1) return sum + count(start, s.P, periods + partial);
    // Period m's gates depend on m only through P*m modulo 31.
    const uint64_t cycle = s.P % 31 == 0 ? 1 : 31;
    auto inPeriod = [&](uint64_t m) { return count(start + s.P * m, s.dB, s.per); };
    uint64_t perCycle = 0, rest = 0;
    for (uint64_t m = 0; m < cycle && m < periods; m++) {
      const uint64_t g = inPeriod(m);
      perCycle += g;
      if (m < periods % cycle) rest += g;
    }
    if (periods < cycle) return sum + perCycle + count(start + s.P * periods, s.dB, partial);
    return sum + (periods / cycle) * perCycle + rest + count(start + s.P * periods, s.dB, partial);
  }

  uint64_t last(const Schedule& s, uint64_t T) const {
    uint64_t periods, partial;
    if (s.countB(T, periods, partial)) {
      const uint64_t start = s.E + s.c;
      if (uint64_t hit = last(start + s.P * periods, s.dB, partial)) return hit;
      // 31 whole periods meet every gate pattern the periodic part has.
      for (uint64_t k = 0; k < periods && k < 31; k++) {
        if (uint64_t hit = last(start + s.P * (periods - 1 - k), s.dB, s.per)) return hit;
      }
    }
    return last(s.a, s.dA, s.countA(T));
  }
};

// A chip-clocked divider from a known count after its last event (or from the settled state
// with no countdown running), `steps` further steps on: its wrap arms the countdown `delay`.
void chipTail(channel& c, int from, uint64_t steps, int delay) {
  const uint64_t k = uint64_t(from) + steps;
  if (k <= 255) {
    c.counter = int(k);
    c.borrow = 0;
  } else {
    // The wrap's step already counts the countdown once.
    const int t = int(k - 256);
    c.counter = t;
    c.borrow = delay - 1 - t;
  }
}

}  // namespace

void POKEY::skipSilent(uint32_t steps) {
  // Countdowns armed under an earlier AUDCTL run out within 6 steps; after that every armed
  // countdown belongs to the current clocking, which the schedules assume.
  const uint32_t settle = std::min<uint32_t>(steps, 7);
  for (uint32_t i = 0; i < settle; i++) stepFields();
  const uint64_t M = steps - settle;
  if (M == 0 || !(skctl & 3)) {
    // A held chip has nothing left to do once its countdowns have run out.
    mix();
    return;
  }

  const bool slow = audctl & 0x01;
  const uint64_t B = slow ? 114 : 28;
  const uint64_t firstTick = B - uint64_t(slow ? clk114 : clk28);
  auto tickStep = [&](uint64_t j) { return firstTick + B * (j - 1); };  // base tick j >= 1
  auto ticksUpTo = [&](uint64_t s) { return s >= firstTick ? (s - firstTick) / B + 1 : 0; };
  const uint64_t forever = UINT64_MAX / 4;

  std::array<Schedule, 4> sched{};
  std::array<channel, 4> end = ch;  // counters and countdowns after the M steps

  // An unjoined channel on the base clock: an event on the tick that wraps it, every AUDF + 1
  // ticks after that.
  auto baseChannel = [&](int i) {
    const channel& c = ch[i];
    Schedule& s = sched[i];
    s.a = tickStep(uint64_t(256 - c.counter));
    s.dA = B * (uint64_t(c.audf) + 1);
    s.nA = forever;
    const uint64_t e = s.last(M);
    end[i].counter =
        e ? 255 - c.audf + int(ticksUpTo(M) - ticksUpTo(e)) : c.counter + int(ticksUpTo(M));
    end[i].borrow = 0;
  };
  // An unjoined channel on the chip clock: the event three steps after the wrap, every AUDF + 4
  // steps after that.
  auto chipChannel = [&](int i) {
    const channel& c = ch[i];
    Schedule& s = sched[i];
    s.a = c.borrow > 0 ? uint64_t(c.borrow) : uint64_t(256 - c.counter) + 3;
    s.dA = uint64_t(c.audf) + 4;
    s.nA = forever;
    if (const uint64_t e = s.last(M)) {
      chipTail(end[i], 255 - c.audf, M - e, 4);
    } else if (c.borrow > 0) {
      end[i].borrow = c.borrow - int(M);
      end[i].counter = (c.counter + int(M)) & 0xFF;
    } else {
      chipTail(end[i], c.counter, M, 4);
    }
  };
  // A joined pair: the low byte's event at each of its wraps carries into the high byte; the
  // high byte's event, in the step of the carry that wraps it, reloads both.
  auto joinedPair = [&](int lo, bool chipClock) {
    const int hi = lo + 1;
    const channel& l = ch[lo];
    const channel& h = ch[hi];
    const uint64_t f0 = l.audf, f1 = h.audf;
    const uint64_t run = chipClock ? 256 : 256 * B;  // wrap to wrap of the low byte
    Schedule& s = sched[lo];
    if (chipClock) {
      s.a = l.borrow > 0 ? uint64_t(l.borrow) : uint64_t(256 - l.counter) + 6;
    } else {
      s.a = tickStep(uint64_t(256 - l.counter));
    }
    s.dA = run;
    s.nA = uint64_t(256 - h.counter);
    s.periodic = true;
    s.E = s.a + run * (s.nA - 1);
    s.c = chipClock ? f0 + 7 : B * (f0 + 1);
    s.dB = run;
    s.per = f1 + 1;
    s.P = s.c + run * f1;
    Schedule& t = sched[hi];
    t.a = s.E;
    t.dA = s.P;
    t.nA = forever;

    const uint64_t e = s.last(M);
    int from = 0;  // the low byte's count right after its last event
    if (e == 0) {
      from = l.counter;
    } else {
      // Which carry of its run the last event was: the last one fired the high byte too.
      uint64_t index, length;
      if (e <= s.E) {
        index = (e - s.a) / run;
        length = s.nA;
        end[hi].counter = h.counter + int(index) + 1;
      } else {
        index = ((e - s.E - s.c) % s.P) / run;
        length = s.per;
        end[hi].counter = 255 - int(f1) + int(index) + 1;
      }
      const bool highFired = index + 1 == length;
      if (highFired) end[hi].counter = 255 - int(f1);
      from = highFired ? 255 - int(f0) : (chipClock ? 6 : 0);
    }
    end[hi].borrow = 0;
    if (!chipClock) {
      end[lo].counter = from + int(ticksUpTo(M) - (e ? ticksUpTo(e) : 0));
      end[lo].borrow = 0;
    } else if (e == 0 && l.borrow > 0) {
      end[lo].borrow = l.borrow - int(M);
      end[lo].counter = l.counter + int(M);
    } else {
      chipTail(end[lo], from, e ? M - e : M, 7);
    }
  };

  for (int lo : {0, 2}) {
    const bool joined = audctl & (lo == 0 ? 0x10 : 0x08);
    const bool chipClock = audctl & (lo == 0 ? 0x40 : 0x20);
    if (joined) {
      joinedPair(lo, chipClock);
    } else {
      if (chipClock) {
        chipChannel(lo);
      } else {
        baseChannel(lo);
      }
      baseChannel(lo + 1);
    }
  }

  const Gate gate{p5};
  // A channel's flip-flop after its events in steps 1..T.
  auto outputAfter = [&](int i, uint64_t T) -> uint8_t {
    const channel& c = ch[i];
    const Schedule& s = sched[i];
    uint8_t out = c.output;
    const bool gated = !(c.audc & 0x80);
    if (c.audc & 0x20) {
      const uint64_t n = gated ? gate.count(s, T) : s.count(T);
      return uint8_t(out ^ (n & 1));
    }
    const uint64_t e = gated ? gate.last(s, T) : s.last(T);
    if (e == 0) return out;
    if (c.audc & 0x40) return poly4[size_t((uint64_t(p4) + e) % 15)];
    if (audctl & 0x80) return poly9[size_t((uint64_t(p9) + e) % 511)];
    return poly17[size_t((uint64_t(p17) + e) % 131071)];
  };
  // Channel 2 clocks channel 0's latch and channel 3 channel 1's, each before the clocked
  // channel's own event in the same step.
  for (int i : {0, 1}) {
    const uint64_t clock = sched[i + 2].last(M);
    if (clock == 0) continue;
    const bool filtered = audctl & (i == 0 ? 0x04 : 0x02);
    end[i].filterSample = filtered ? outputAfter(i, clock - 1) : 1;
  }
  for (int i = 0; i < 4; i++) end[i].output = outputAfter(i, M);
  ch = end;

  p4 = int((uint64_t(p4) + M) % 15);
  p5 = int((uint64_t(p5) + M) % 31);
  p9 = int((uint64_t(p9) + M) % 511);
  p17 = int((uint64_t(p17) + M) % 131071);
  clk28 = int((uint64_t(clk28) + M) % 28);
  clk114 = int((uint64_t(clk114) + M) % 114);
  mix();
}

}  // namespace pokey
