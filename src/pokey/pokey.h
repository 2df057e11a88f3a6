// The sound half of a POKEY: four 8-bit dividers (joinable into two 16-bit ones), the
// base-clock choice, the polynomial noise counters, two high-pass latches and a 4-bit volume per
// channel. Stepped once per chip clock; outRaw holds the four channel levels.
//
// This header is the chip as the hardware has it, stepped one clock at a time (Step), which is
// the reference. Running it fast (Run) takes the same steps without stepping most of them:
//   run.h       the quiet stretches, in which the chip only counts: counted and applied in one go
//   events.cpp  a sounding chip whose counters run, taken from event to event
//   silent.cpp  a chip at volume 0 throughout, brought along in one go when it is heard again
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

namespace pokey {

// Polynomial counter outputs, one bit per entry, shared read-only by every chip.
extern std::array<uint8_t, 15> poly4;
extern std::array<uint8_t, 31> poly5;
extern std::array<uint8_t, 511> poly9;
extern std::array<uint8_t, 131071> poly17;

// Build the tables; later calls do nothing. The POKEY constructor calls both.
void polyInit45();
void polyInit917();

struct channel {
  uint8_t audf = 0;          // AUDFn: divider reload, counted up from 255 - AUDF
  uint8_t audc = 0;          // AUDCn: bits 0-3 volume, 4 volume only, 5-7 distortion
  int borrow = 0;            // steps left from the divider's wrap to its event; 0 = none armed
  int counter = 255;         // the divider, counting up and wrapping 255 -> 0
  uint8_t output = 0;        // output flip-flop
  uint8_t filterSample = 0;  // high-pass latch

  template <class Archive>
  void Serialize(Archive& s) {
    s(audf), s(audc), s(borrow), s(counter), s(output), s(filterSample);
    s.Check(borrow >= 0 && borrow <= 7 && counter >= 0 && counter <= 255);
    s.Check(output <= 1 && filterSample <= 1);
  }

  // One count. The wrap arms the event `delay` steps later, unless one is already armed.
  __attribute__((always_inline)) void inc(int delay) {
    counter = (counter + 1) & 0xFF;
    if (counter == 0 && borrow == 0) borrow = delay;
  }
  void reset() {
    counter = 255 - audf;
    borrow = 0;
  }
  // True in the step where the armed countdown runs out.
  __attribute__((always_inline)) bool checkBorrow() {
    if (borrow > 0) return --borrow == 0;
    return false;
  }
};

struct POKEY {
  // ---- The chip.
  std::array<channel, 4> ch{};          // channels 0-3 (the chip's AUDF1/AUDC1 .. AUDF4/AUDC4)
  uint8_t audctl = 0;                   // 0x08: clock choices, joins, high-pass filters
  uint8_t skctl = 0;                    // 0x0F: bits 0-1 both 0 hold the counters in reset
  int p4 = 0, p5 = 0, p9 = 0, p17 = 0;  // polynomial counter positions
  int clk28 = 0;                        // 64 kHz base-clock divider
  int clk114 = 0;                       // 15 kHz base-clock divider
  uint32_t outRaw = 0;                  // channel i's level in bits 4i..4i+3
  uint32_t level = 0;                   // sum of the four levels in outRaw, 0-60

  // ---- Run's bookkeeping, which is ours and not the chip's: a state holds none of it, and
  // Restart forgets it. Run only counts the steps of a stretch in which the chip does nothing
  // but count (lag) and applies them when the stretch ends, at the next Step or Write, or at
  // Sync. outRaw is exact throughout; read or change the chip's counting fields only after
  // Sync().
  struct FastPath {
    uint32_t lag = 0;        // steps run but not yet applied to the counting fields
    uint32_t quietLeft = 0;  // further steps known to be counting only; 0 = not known
    bool eventNext = false;  // the step after those quietLeft steps is known not to be quiet
    // The stretch in lag is a silent one: every volume 0 and no volume-only, so the level is 0
    // whatever the channels do, and their events are worked out only when the lag is applied.
    bool silentLag = false;

    // A sounding chip whose counters run (SKCTL not holding them) goes by its events instead:
    // lag is then the step count since the fields were last up to date and each channel's next
    // event is known as a step of that count, so Run goes from event to event and handles only
    // the channels that fire. Flip-flops, latches and the output word are kept up to date;
    // channel i's counter holds its count as of step since[i] (a joined high byte: its count
    // now) and its countdown is worked out from armAt/due at Sync.
    bool scheduled = false;
    uint32_t nextEvent = 0;           // first step with an event
    std::array<uint32_t, 4> due{};    // step in which the channel's countdown runs out (kNever)
    std::array<uint32_t, 4> armAt{};  // step whose wrap armed that countdown
    std::array<uint32_t, 4> since{};  // step of the count in counter
  };
  FastPath fast;

  POKEY() {
    polyInit45();
    polyInit917();
  }

  // The chip's registers, counters, polynomial positions and latches, as of fields brought up
  // to date (Sync); the bookkeeping of Run is not part of it (Restart forgets it).
  template <class Archive>
  void Serialize(Archive& s) {
    s(ch), s(audctl), s(skctl), s(p4), s(p5), s(p9), s(p17), s(clk28), s(clk114);
    s(outRaw), s(level);
    s.Check(p4 >= 0 && p4 < 15 && p5 >= 0 && p5 < 31 && p9 >= 0 && p9 < 511);
    s.Check(p17 >= 0 && p17 < 131071 && clk28 >= 0 && clk28 < 28 && clk114 >= 0 && clk114 < 114);
    uint32_t sum = 0;
    for (int i = 0; i < 4; i++) sum += (outRaw >> (4 * i)) & 15;
    s.Check(outRaw < 0x10000 && level == sum);
  }

  void Write(int reg, uint8_t value);

  // Sum of the four channel levels, 0-60.
  int Level() const { return int(level); }

  // A chip whose level is 0 whatever its flip-flops and latches hold.
  bool Silent() const { return ((ch[0].audc | ch[1].audc | ch[2].audc | ch[3].audc) & 0x1F) == 0; }

  // One chip-clock cycle, exactly as the hardware counts it. This is the reference that Run
  // must match. Always inlined: four chips call it once per sound cycle each.
  __attribute__((always_inline)) void Step() {
    Sync();
    stepFields();
  }

  // ---- Running fast (run.h).

  // Runs `cycles` steps and returns the sum of Level() after each of them, the same as that many
  // Step calls. Stretches in which the chip only counts (no divider wraps, no countdown runs out,
  // so outRaw cannot change) are not stepped but counted and applied in one go.
  uint64_t Run(uint32_t cycles);
  // The steps from here known to do nothing but count, worked out when not known. Run does this
  // first; doing it earlier changes nothing, as long as no Write comes in between (a Write
  // forgets the stretch).
  uint32_t Quiet();
  // The steps left of the quiet stretch Quiet found, and `steps` of them taken (at most that
  // many): counted, not stepped, the level holding throughout. What Run does inside a stretch,
  // for a caller that runs several chips' stretches together.
  uint32_t QuietLeft() const { return fast.quietLeft; }
  void CountQuiet(uint32_t steps) {
    fast.quietLeft -= steps;
    fast.lag += steps;
  }
  // Brings the counting fields up to date after Run; forgets the quiet stretch, so fields may
  // be changed directly afterwards.
  void Sync();
  // Forgets Run's bookkeeping: the counting fields are taken as up to date.
  void Restart() { fast = FastPath{}; }

  // ---- The chip's step, in parts.

  // Step on fields already up to date.
  void stepFields();
  // The channel's distortion applied to its output flip-flop at its event.
  void sample(channel& c) const;
  // The output word and level from the flip-flops, latches and volumes.
  void mix();
  // A channel's event: reload (or carry into the high byte), distortion, filter clocking.
  void process(int i);

  // ---- Quiet stretches (run.h).

  // Bound on one quiet stretch, so that lag cannot overflow while the chip is held.
  static constexpr uint32_t kMaxQuiet = 1u << 30;
  // How many of the next steps (at most `limit`) do nothing but count: no armed countdown runs
  // out and no divider wraps.
  uint32_t quietSteps(uint32_t limit) const;
  // Advances `steps` steps that quietSteps has found to be plain counting.
  void skip(uint32_t steps);
  // Whether any channel's countdown to its event is running.
  bool armed() const { return (ch[0].borrow | ch[1].borrow | ch[2].borrow | ch[3].borrow) != 0; }

  // ---- The silent shortcut (silent.cpp).

  // Advances `steps` steps of a silent chip, events included, with the same fields as a result
  // as that many Steps; the output word stays 0 throughout.
  void skipSilent(uint32_t steps);

  // ---- Going by events (events.cpp).

  static constexpr uint32_t kNever = 0xFFFFFFFF;
  // The count is brought up to date at an event past this step, so lag stays far from its bound.
  static constexpr uint32_t kRebase = 1u << 28;
  // schedule() starts it from fields that are up to date (false, changing nothing, for a state
  // it does not cover), runEvents runs `cycles` steps by events, eventStep() runs the next step,
  // which has an event, and settle(steps) brings the fields to step `steps` of the count.
  bool schedule();
  uint64_t runEvents(uint32_t cycles);
  void eventStep();
  void settle(uint32_t steps);
  // Channel i's count as of step t; its next countdown planned from `count` after step t; its
  // reload in step t; its event in step t; its level in the output word brought up to date.
  int countAt(int i, uint32_t t) const;
  void plan(int i, uint32_t t, uint32_t count);
  void reload(int i, uint32_t t);
  void lowEvent(int lo, uint32_t t);
  void highEvent(int hi, uint32_t t);
  void sampleAt(channel& c, uint32_t t) const;
  void remix(int i);
};

// The chip's own step, inline: four chips take it once per sound cycle each.

__attribute__((always_inline)) inline void POKEY::sample(channel& c) const {
  uint8_t a = c.audc;
  if (!(a & 0x80) && !poly5[p5]) return;
  if (a & 0x20) {
    c.output ^= 1;
  } else if (a & 0x40) {
    c.output = poly4[p4];
  } else {
    c.output = (audctl & 0x80) ? poly9[p9] : poly17[p17];
  }
}

__attribute__((always_inline)) inline void POKEY::mix() {
  uint32_t r = 0, sum = 0;
  for (int i = 0; i < 4; i++) {
    const channel& c = ch[i];
    if (c.output != c.filterSample || (c.audc & 0x10)) {
      r |= uint32_t(c.audc & 0x0F) << (4 * i);
      sum += c.audc & 0x0F;
    }
  }
  outRaw = r;
  level = sum;
}

__attribute__((always_inline)) inline void POKEY::process(int i) {
  switch (i) {
    case 0:
      if (audctl & 0x10) {
        ch[1].inc(1);
      } else {
        ch[0].reset();
      }
      sample(ch[0]);
      break;
    case 1:
      if (audctl & 0x10) ch[0].reset();
      ch[1].reset();
      sample(ch[1]);
      break;
    case 2:
      if (audctl & 0x08) {
        ch[3].inc(1);
      } else {
        ch[2].reset();
      }
      sample(ch[2]);
      ch[0].filterSample = (audctl & 0x04) ? ch[0].output : 1;
      break;
    default:
      if (audctl & 0x08) ch[2].reset();
      ch[3].reset();
      sample(ch[3]);
      ch[1].filterSample = (audctl & 0x02) ? ch[1].output : 1;
      break;
  }
}

__attribute__((always_inline)) inline void POKEY::stepFields() {
  if (skctl & 3) {
    if (++p4 == 15) p4 = 0;
    if (++p5 == 31) p5 = 0;
    if (++p9 == 511) p9 = 0;
    if (++p17 == 131071) p17 = 0;
    if (++clk28 == 28) clk28 = 0;
    if (++clk114 == 114) clk114 = 0;
    const bool base = (audctl & 0x01) ? clk114 == 0 : clk28 == 0;
    if (audctl & 0x40) {
      ch[0].inc((audctl & 0x10) ? 7 : 4);
    } else if (base) {
      ch[0].inc(1);
    }
    if (audctl & 0x20) {
      ch[2].inc((audctl & 0x08) ? 7 : 4);
    } else if (base) {
      ch[2].inc(1);
    }
    if (base) {
      if (!(audctl & 0x10)) ch[1].inc(1);
      if (!(audctl & 0x08)) ch[3].inc(1);
    }
  }
  // Events run even while SKCTL holds the counters; the order matters for the joined
  // channels, whose high byte fires in the same step as the low byte's carry.
  bool event = false;
  if (ch[2].checkBorrow()) {
    process(2);
    event = true;
  }
  if (ch[3].checkBorrow()) {
    process(3);
    event = true;
  }
  if (ch[0].checkBorrow()) {
    process(0);
    event = true;
  }
  if (ch[1].checkBorrow()) {
    process(1);
    event = true;
  }
  if (event) mix();
}

}  // namespace pokey

#include "pokey/run.h"
