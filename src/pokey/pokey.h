// The sound half of a POKEY: four 8-bit dividers (joinable into two 16-bit ones), the
// base-clock choice, the polynomial noise counters, two high-pass latches and a 4-bit volume per
// channel. Stepped once per chip clock; outRaw holds the four channel levels.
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
  std::array<channel, 4> ch{};          // channels 0-3 (the chip's AUDF1/AUDC1 .. AUDF4/AUDC4)
  uint8_t audctl = 0;                   // 0x08: clock choices, joins, high-pass filters
  uint8_t skctl = 0;                    // 0x0F: bits 0-1 both 0 hold the counters in reset
  int p4 = 0, p5 = 0, p9 = 0, p17 = 0;  // polynomial counter positions
  int clk28 = 0;                        // 64 kHz base-clock divider
  int clk114 = 0;                       // 15 kHz base-clock divider
  uint32_t outRaw = 0;                  // channel i's level in bits 4i..4i+3
  uint32_t level = 0;                   // sum of the four levels in outRaw, 0-60

  // Run's bookkeeping. Run only counts the steps of a stretch in which the chip does nothing but
  // count (lag) and applies them when the stretch ends, at the next Step or Write, or at Sync.
  // outRaw is exact throughout; read or change the counting fields above only after Sync().
  uint32_t lag = 0;        // steps run but not yet applied to the counting fields
  uint32_t quietLeft = 0;  // further steps known to be counting only; 0 = not known
  bool eventNext = false;  // the step after those quietLeft steps is known not to be quiet
  // The stretch in lag is a silent one: every volume 0 and no volume-only, so the level is 0
  // whatever the channels do, and their events are worked out only when the lag is applied.
  bool silentLag = false;

  // A sounding chip whose counters run (SKCTL not holding them) goes by its events instead: lag
  // is then the step count since the fields were last up to date and each channel's next event
  // is known as a step of that count, so Run goes from event to event and handles only the
  // channels that fire. Flip-flops, latches and the output word are kept up to date; channel i's
  // counter holds its count as of step since[i] (a joined high byte: its count now) and its
  // countdown is worked out from armAt/due at Sync.
  bool scheduled = false;
  uint32_t nextEvent = 0;           // first step with an event
  std::array<uint32_t, 4> due{};    // step in which the channel's countdown runs out (kNever: none)
  std::array<uint32_t, 4> armAt{};  // step whose wrap armed that countdown
  std::array<uint32_t, 4> since{};  // step of the count in counter
  static constexpr uint32_t kNever = 0xFFFFFFFF;
  // The count is brought up to date at an event past this step, so lag stays far from its bound.
  static constexpr uint32_t kRebase = 1u << 28;

  POKEY() {
    polyInit45();
    polyInit917();
  }

  void Write(int reg, uint8_t value);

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
  // Forgets Run's bookkeeping: the counting fields are taken as up to date.
  void Restart() {
    lag = 0;
    quietLeft = 0;
    eventNext = false;
    silentLag = false;
    scheduled = false;
  }

  // Sum of the four channel levels, 0-60.
  int Level() const { return int(level); }

  // The channel's distortion applied to its output flip-flop at its event.
  __attribute__((always_inline)) void sample(channel& c) const {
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

  __attribute__((always_inline)) void mix() {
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

  // A channel's event: reload (or carry into the high byte), distortion, filter clocking.
  __attribute__((always_inline)) void process(int i) {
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

  // One chip-clock cycle, exactly as the hardware counts it. This is the reference that Run
  // must match.
  // Always inlined: four chips call it once per sound cycle each.
  __attribute__((always_inline)) void Step() {
    Sync();
    stepFields();
  }

  // Step on fields already up to date.
  __attribute__((always_inline)) void stepFields() {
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

  // Brings the counting fields up to date after Run; forgets the quiet stretch, so fields may
  // be changed directly afterwards.
  void Sync() {
    if (lag > 0) {
      const uint32_t steps = lag;
      lag = 0;
      if (scheduled) {
        settle(steps);
      } else if (silentLag) {
        skipSilent(steps);
      } else {
        skip(steps);
      }
    }
    scheduled = false;
    silentLag = false;
    quietLeft = 0;
    eventNext = false;
  }

  // A chip whose level is 0 whatever its flip-flops and latches hold.
  bool Silent() const { return ((ch[0].audc | ch[1].audc | ch[2].audc | ch[3].audc) & 0x1F) == 0; }

  // Runs `cycles` steps and returns the sum of Level() after each of them, the same as that many
  // Step calls. Stretches in which the chip only counts (no divider wraps, no countdown runs out,
  // so outRaw cannot change) are not stepped but counted and applied in one go.
  uint64_t Run(uint32_t cycles) {
    if (cycles <= quietLeft) {
      // Inside a known quiet stretch, whichever way it was found.
      quietLeft -= cycles;
      lag += cycles;
      return uint64_t(cycles) * level;
    }
    if (scheduled) return runEvents(cycles);
    uint64_t sum = 0;
    while (cycles > 0) {
      if (scheduled) return sum + runEvents(cycles);
      if (quietLeft == 0 && Quiet() == 0) {
        if (scheduled) continue;
        Step();
        sum += level;
        cycles--;
        continue;
      }
      const uint32_t k = std::min(quietLeft, cycles);
      quietLeft -= k;
      lag += k;
      sum += uint64_t(k) * level;
      cycles -= k;
    }
    return sum;
  }

  // The steps from here known to do nothing but count, worked out when not known. Run does this
  // first; doing it earlier changes nothing, as long as no Write comes in between (a Write
  // forgets the stretch). A caller may run such steps itself by taking them off quietLeft and
  // adding them to lag, with Level() for each.
  // A stretch shorter than the bound ends where something happens, so once it has been counted
  // down the next step needs no new look: it is stepped (or, going by events, run as one).
  uint32_t Quiet() {
    if (quietLeft == 0 && !eventNext) {
      Sync();
      if (Silent()) {
        // Nothing it does can be heard until a write changes a volume; its events are applied
        // in one go when the stretch ends.
        quietLeft = kMaxQuiet;
        silentLag = true;
        return quietLeft;
      }
      if ((skctl & 3) && schedule()) return quietLeft;
      quietLeft = quietSteps(kMaxQuiet);
      eventNext = quietLeft < kMaxQuiet;
    }
    return quietLeft;
  }

  // Bound on one quiet stretch, so that lag cannot overflow while the chip is held.
  static constexpr uint32_t kMaxQuiet = 1u << 30;

  // How many of the next steps (at most `limit`) do nothing but count: no armed countdown runs
  // out and no divider wraps.
  uint32_t quietSteps(uint32_t limit) const {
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

  // Whether any channel's countdown to its event is running.
  bool armed() const { return (ch[0].borrow | ch[1].borrow | ch[2].borrow | ch[3].borrow) != 0; }

  // Advances `steps` steps of a silent chip, events included, with the same fields as a result
  // as that many Steps; the output word stays 0 throughout.
  void skipSilent(uint32_t steps);

  // Going by events: schedule() starts it from fields that are up to date (false, changing
  // nothing, for a state it does not cover), eventStep() runs the next step, which has an event,
  // and settle(steps) brings the fields to step `steps` of the count.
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

  // Advances `steps` steps that quietSteps has found to be plain counting.
  void skip(uint32_t steps) {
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
};

}  // namespace pokey
