#include "pokey/pokey.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using pokey::POKEY;

constexpr int kAUDCTL = 8, kSTIMER = 9, kSKCTL = 15;

std::string Bits(const uint8_t* table, int n) {
  std::string s;
  for (int i = 0; i < n; i++) s += char('0' + table[i]);
  return s;
}

int Ones(const uint8_t* table, int n) {
  int ones = 0;
  for (int i = 0; i < n; i++) ones += table[i];
  return ones;
}

// A chip with its counters held at zero while it is set up, then started together: in step s
// after this the polynomial positions are s modulo their lengths and the base dividers s mod 28
// and s mod 114.
POKEY Started(uint8_t audctl, std::array<uint8_t, 4> audf, std::array<uint8_t, 4> audc) {
  POKEY p;
  p.Write(kSKCTL, 0);
  for (int i = 0; i < 4; i++) {
    p.Write(2 * i, audf[i]);
    p.Write(2 * i + 1, audc[i]);
  }
  p.Write(kAUDCTL, audctl);
  p.Write(kSTIMER, 0);
  p.Write(kSKCTL, 3);
  return p;
}

// Steps (counted from 1) in which channel `chan`'s output flip-flop changes.
std::vector<int> Toggles(POKEY& p, int chan, int steps) {
  std::vector<int> at;
  for (int s = 1; s <= steps; s++) {
    uint8_t before = p.ch[chan].output;
    p.Step();
    if (p.ch[chan].output != before) at.push_back(s);
  }
  return at;
}

int ChannelLevel(const POKEY& p, int chan) {
  return int((p.outRaw >> (4 * chan)) & 0xF);
}

// --- Polynomial tables ------------------------------------------------------------------------

TEST(Poly, CheckValues) {
  POKEY p;  // builds the tables
  EXPECT_EQ(Bits(pokey::poly4.data(), 15), "111011001010000");
  EXPECT_EQ(Bits(pokey::poly5.data(), 31), "1110010001010111101101001100000");
  EXPECT_EQ(Bits(pokey::poly9.data(), 32), "11111111000011110111000010110011");
  EXPECT_EQ(Ones(pokey::poly9.data(), 511), 256);
  EXPECT_EQ(Bits(pokey::poly17.data(), 32), "11111110000000000001111100000001");
  EXPECT_EQ(Ones(pokey::poly17.data(), 131071), 65536);
}

TEST(Poly, InitIsIdempotent) {
  POKEY p;
  std::string before = Bits(pokey::poly17.data(), 131071);
  pokey::polyInit45();
  pokey::polyInit917();
  EXPECT_EQ(Bits(pokey::poly17.data(), 131071), before);
  EXPECT_EQ(Bits(pokey::poly4.data(), 15), "111011001010000");
}

// --- Power-on and register writes ---------------------------------------------------------------

TEST(Chip, NewChipIsSilent) {
  POKEY p;
  EXPECT_EQ(p.outRaw, 0u);
  for (const auto& c : p.ch) EXPECT_EQ(c.counter, 255);
  for (int s = 0; s < 1000; s++) p.Step();
  EXPECT_EQ(p.outRaw, 0u);
  p.Write(kSKCTL, 3);
  for (int s = 0; s < 1000; s++) p.Step();
  EXPECT_EQ(p.outRaw, 0u);  // counting, but every volume is 0
}

TEST(Chip, STIMERLevelsBeforeFirstEvent) {
  // Channel 0 starts with output 0 against a latch of 1, so it sounds at once; channel 2's
  // latch is 0 and it stays silent until its first toggle, 28 steps later.
  POKEY p = Started(0x00, {0, 0, 0, 0}, {0xA8, 0, 0xA8, 0});
  EXPECT_EQ(ChannelLevel(p, 0), 8);
  EXPECT_EQ(ChannelLevel(p, 2), 0);
  for (int s = 1; s < 28; s++) p.Step();
  EXPECT_EQ(ChannelLevel(p, 2), 0);
  p.Step();
  EXPECT_EQ(ChannelLevel(p, 2), 8);
  EXPECT_EQ(ChannelLevel(p, 0), 0);
  EXPECT_EQ(p.Level(), 8);
}

TEST(Chip, STIMERReloadsEveryDivider) {
  POKEY p;
  p.Write(0, 0x10);
  p.Write(2, 0x20);
  p.Write(4, 0x30);
  p.Write(6, 0xFF);
  p.ch[2].borrow = 3;
  p.ch[3].output = 1;
  p.Write(kSTIMER, 0);
  EXPECT_EQ(p.ch[0].counter, 0xEF);
  EXPECT_EQ(p.ch[1].counter, 0xDF);
  EXPECT_EQ(p.ch[2].counter, 0xCF);
  EXPECT_EQ(p.ch[3].counter, 0x00);
  EXPECT_EQ(p.ch[2].borrow, 0);
  EXPECT_EQ(p.ch[3].output, 0);
  EXPECT_EQ(p.ch[0].filterSample, 1);
  EXPECT_EQ(p.ch[1].filterSample, 1);
  EXPECT_EQ(p.ch[2].filterSample, 0);
  EXPECT_EQ(p.ch[3].filterSample, 0);
}

TEST(Chip, AUDFWriteWaitsForReload) {
  POKEY p = Started(0x00, {2, 0, 0, 0}, {0xA1, 0, 0, 0});  // events every 3 x 28
  for (int s = 0; s < 10; s++) p.Step();
  p.Write(0, 0);  // the running count is not touched
  // Remaining: counter 253 needs 3 base ticks (28, 56, 84); then AUDF 0 gives one per tick.
  EXPECT_EQ(Toggles(p, 0, 150 - 10), (std::vector<int>{84 - 10, 112 - 10, 140 - 10}));
}

TEST(Chip, LevelSumsTheFourFields) {
  POKEY p;
  p.Write(1, 0x1F);
  p.Write(3, 0x11);
  p.Write(5, 0x17);
  p.Write(7, 0x1A);
  EXPECT_EQ(p.outRaw, 0xA71Fu);
  EXPECT_EQ(p.Level(), 15 + 1 + 7 + 10);
}

// --- Periods ------------------------------------------------------------------------------------

struct PeriodCase {
  const char* name;
  uint8_t audctl;
  int chan;
  std::array<uint8_t, 4> audf;
  std::vector<int> toggles;  // steps of the first toggles
};

class Period : public ::testing::TestWithParam<PeriodCase> {};

TEST_P(Period, ToggleSteps) {
  const PeriodCase& c = GetParam();
  std::array<uint8_t, 4> audc{};
  audc[c.chan] = 0xA4;  // pure tone
  POKEY p = Started(c.audctl, c.audf, audc);
  std::vector<int> got = Toggles(p, c.chan, c.toggles.back());
  EXPECT_EQ(got, c.toggles);
}

INSTANTIATE_TEST_SUITE_P(
    ClockModes, Period,
    ::testing::Values(
        // Base clock /28: (AUDF + 1) base ticks, the event in the tick's own step.
        PeriodCase{"Base28Audf0", 0x00, 0, {0, 0, 0, 0}, {28, 56, 84}},
        PeriodCase{"Base28Audf3", 0x00, 1, {0, 3, 0, 0}, {112, 224, 336}},
        PeriodCase{"Base28Ch3", 0x00, 3, {0, 0, 0, 1}, {56, 112}},
        // Base clock /114.
        PeriodCase{"Base114Audf0", 0x01, 0, {0, 0, 0, 0}, {114, 228}},
        PeriodCase{"Base114Audf2", 0x01, 2, {0, 0, 2, 0}, {342, 684}},
        // Chip clock: wrap after AUDF + 1 steps, event three steps later: period AUDF + 4.
        PeriodCase{"Chip0Audf0", 0x40, 0, {0, 0, 0, 0}, {4, 8, 12, 16}},
        PeriodCase{"Chip0Audf10", 0x40, 0, {10, 0, 0, 0}, {14, 28, 42}},
        PeriodCase{"Chip2Audf255", 0x20, 2, {0, 0, 255, 0}, {259, 518}},
        // Chip clock only moves its own channel: channel 1 stays on the base clock.
        PeriodCase{"Chip0LeavesCh1OnBase", 0x40, 1, {0, 0, 0, 0}, {28, 56}},
        // Joined at the chip clock: 256 x high + low + 7.
        PeriodCase{"Joined01ChipHigh0", 0x50, 1, {5, 0, 0, 0}, {12, 24, 36}},
        PeriodCase{"Joined01Chip", 0x50, 1, {16, 2, 0, 0}, {535, 1070}},
        PeriodCase{"Joined23Chip", 0x28, 3, {0, 0, 16, 2}, {535, 1070}},
        // Joined at the base clock: (256 x high + low + 1) base ticks.
        PeriodCase{"Joined01Base28", 0x10, 1, {5, 1, 0, 0}, {262 * 28, 2 * 262 * 28}},
        PeriodCase{"Joined23Base114", 0x09, 3, {0, 0, 0, 0}, {114, 228}},
        PeriodCase{"Joined23Base28", 0x08, 3, {0, 0, 255, 0}, {256 * 28, 512 * 28}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Joined, LowByteRunsFullCountBetweenHighEvents) {
  // Low 16, high 2 at the chip clock: the low byte's events come 23 steps after each high-byte
  // reload and then every 256 steps until the high byte fires (at 535) and reloads it.
  POKEY p = Started(0x50, {16, 2, 0, 0}, {0xA1, 0xA1, 0, 0});
  EXPECT_EQ(Toggles(p, 0, 1100), (std::vector<int>{23, 279, 535, 558, 814, 1070, 1093}));
}

TEST(Joined, HighByteAloneDoesNotCountOnBaseTicks) {
  // With channels 0 and 1 joined, channel 1 counts only carries; AUDF1 = 0 and a low byte of
  // 255 at the base clock gives 256 base ticks.
  POKEY p = Started(0x10, {255, 0, 0, 0}, {0, 0xA1, 0, 0});
  EXPECT_EQ(Toggles(p, 1, 256 * 28), (std::vector<int>{256 * 28}));
}

// --- High-pass filters --------------------------------------------------------------------------

struct FilterCase {
  const char* name;
  uint8_t audctl;
  int chan;       // the filtered channel
  int clockChan;  // the channel clocking its latch
};

class HighPass : public ::testing::TestWithParam<FilterCase> {};

// The filtered channel toggles every 28 steps, its latch is clocked every 84. The latch takes
// the output before the channel's own toggle in the same step (channels 2 and 3 are processed
// first), so the level is on while output and latch differ.
TEST_P(HighPass, LatchFollowsClockChannel) {
  const FilterCase& c = GetParam();
  std::array<uint8_t, 4> audf{}, audc{};
  audc[c.chan] = 0xA5;
  audf[c.clockChan] = 2;
  POKEY p = Started(c.audctl, audf, audc);
  // Level in each 28-step window [28k, 28k + 28), worked out by hand.
  const int expected[] = {5, 0, 5, 5, 0, 5, 5, 0, 5, 5};
  for (int w = 0; w < 10; w++) {
    EXPECT_EQ(ChannelLevel(p, c.chan), expected[w]) << "window " << w;
    for (int s = 0; s < 28; s++) p.Step();
  }
}

INSTANTIATE_TEST_SUITE_P(Both, HighPass,
                         ::testing::Values(FilterCase{"Ch0ByCh2", 0x04, 0, 2},
                                           FilterCase{"Ch1ByCh3", 0x02, 1, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HighPassOff, LatchIsSetToOne) {
  // Same set-up without the filter: the latch is 1 at every clock, so the level is on while
  // output is 0, every other window.
  POKEY p = Started(0x00, {0, 0, 2, 0}, {0xA5, 0, 0, 0});
  const int expected[] = {5, 0, 5, 0, 5, 0, 5, 0, 5, 0};
  for (int w = 0; w < 10; w++) {
    EXPECT_EQ(ChannelLevel(p, 0), expected[w]) << "window " << w;
    for (int s = 0; s < 28; s++) p.Step();
  }
}

TEST(HighPassOn, ClockedAtOwnRateHoldsLevel) {
  // Latch clocked in the same steps as the channel toggles: it always holds the old output, so
  // the level never drops.
  POKEY p = Started(0x04, {0, 0, 0, 0}, {0xA7, 0, 0, 0});
  for (int s = 0; s < 1000; s++) {
    p.Step();
    ASSERT_EQ(ChannelLevel(p, 0), 7) << "step " << s + 1;
  }
}

// --- Volume only ---------------------------------------------------------------------------------

TEST(VolumeOnly, ConstantLevelEvenWhileHeld) {
  POKEY p;  // SKCTL 0
  p.Write(3, 0x1B);
  EXPECT_EQ(p.outRaw, 0xB0u);
  for (int s = 0; s < 500; s++) p.Step();
  EXPECT_EQ(p.outRaw, 0xB0u);
}

TEST(VolumeOnly, IgnoresTheToggles) {
  POKEY p = Started(0x40, {0, 0, 0, 0}, {0x36, 0, 0, 0});  // tone bits set, volume only
  for (int s = 0; s < 100; s++) {
    p.Step();
    ASSERT_EQ(p.outRaw, 0x6u);
  }
  EXPECT_EQ(p.ch[0].output, 1);  // 25 toggles happened underneath
  p.Write(1, 0xA6);  // leaving volume-only: the flip-flop shows again (output 1 = latch 1)
  EXPECT_EQ(p.outRaw, 0x0u);
}

// --- SKCTL -----------------------------------------------------------------------------------

TEST(SKCTL, FreezeAndRestartFromZero) {
  POKEY p = Started(0x00, {0, 0, 0, 0}, {0xA4, 0, 0, 0});
  EXPECT_EQ(Toggles(p, 0, 40), (std::vector<int>{28}));
  EXPECT_EQ(p.clk28, 40 % 28);
  p.Write(kSKCTL, 0);
  EXPECT_EQ(p.p4, 0);
  EXPECT_EQ(p.p17, 0);
  EXPECT_EQ(p.clk28, 0);
  EXPECT_EQ(p.clk114, 0);
  EXPECT_TRUE(Toggles(p, 0, 500).empty());
  EXPECT_EQ(p.p4 + p.p5 + p.p9 + p.p17 + p.clk28 + p.clk114, 0);
  // Reloaded at the event in step 28, then held.
  EXPECT_EQ(p.ch[0].counter, 255);
  p.Write(kSKCTL, 3);
  EXPECT_EQ(Toggles(p, 0, 60), (std::vector<int>{28, 56}));
}

TEST(SKCTL, NonZeroWriteKeepsPositions) {
  POKEY p = Started(0x00, {0, 0, 0, 0}, {0, 0, 0, 0});
  for (int s = 0; s < 20; s++) p.Step();
  p.Write(kSKCTL, 0x02);
  EXPECT_EQ(p.p4, 5);
  EXPECT_EQ(p.p5, 20);
  EXPECT_EQ(p.clk28, 20);
  p.Step();
  EXPECT_EQ(p.p4, 6);  // bit 1 alone keeps the chip counting
}

TEST(SKCTL, ArmedEventCompletesWhileHeld) {
  // Chip clock, AUDF 0: the wrap in step 1 arms an event for step 4. Holding the chip after step
  // 2 stops the counting, but the event still comes, and then nothing more.
  POKEY p = Started(0x40, {0, 0, 0, 0}, {0xA4, 0, 0, 0});
  p.Step();
  p.Step();
  p.Write(kSKCTL, 0);
  EXPECT_EQ(Toggles(p, 0, 100), (std::vector<int>{2}));  // step 4 from the start
}

// --- Distortion ----------------------------------------------------------------------------------

struct DistortionCase {
  const char* name;
  uint8_t audctl;  // with bit 6: channel 0 at the chip clock, AUDF 0, an event every 4 steps
  uint8_t audc;
  std::array<int, 7> outputs;  // after the events in steps 4, 8, ... 28
};

class Distortion : public ::testing::TestWithParam<DistortionCase> {};

// In step s the table positions are s modulo the table lengths. Worked from the check values:
//   4-bit  111011001010000                 5-bit 1110010001010111101101001100000
//   9-bit  11111111000011110111000010110011...  17-bit 11111110000000000001111100000001...
TEST_P(Distortion, OutputAtEachEvent) {
  const DistortionCase& c = GetParam();
  POKEY p = Started(c.audctl, {0, 0, 0, 0}, {c.audc, 0, 0, 0});
  for (int e = 0; e < 7; e++) {
    for (int s = 0; s < 4; s++) p.Step();
    EXPECT_EQ(p.ch[0].output, c.outputs[e]) << "event in step " << 4 * (e + 1);
    EXPECT_EQ(p.ch[0].counter, 255) << "reloaded whatever the output did";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Choices, Distortion,
    ::testing::Values(
        // Pure tone.
        DistortionCase{"Tone", 0x40, 0xA0, {1, 0, 1, 0, 1, 0, 1}},
        DistortionCase{"ToneBit6Ignored", 0x40, 0xE0, {1, 0, 1, 0, 1, 0, 1}},
        // 4-bit at positions 4, 8, 12, 1, 5, 9, 13.
        DistortionCase{"Poly4", 0x40, 0xC0, {1, 1, 0, 1, 1, 0, 0}},
        // 17-bit at positions 4, 8, ... 28.
        DistortionCase{"Poly17", 0x40, 0x80, {1, 0, 0, 0, 1, 0, 0}},
        // AUDCTL bit 7 swaps in the 9-bit table.
        DistortionCase{"Poly9", 0xC0, 0x80, {1, 0, 1, 0, 0, 1, 0}},
        // 5-bit gate (positions 4, 8, 12, 16, 20, 24, 28 -> 0 0 0 1 0 1 0), then toggle.
        DistortionCase{"Poly5Tone", 0x40, 0x20, {0, 0, 0, 1, 1, 0, 0}},
        // 5-bit gate, then 4-bit (positions 1 and 9 at the open gates -> 1, 0).
        DistortionCase{"Poly5Poly4", 0x40, 0x40, {0, 0, 0, 1, 1, 0, 0}},
        // 5-bit gate, then 9-bit (positions 16 and 24 -> 0, 1).
        DistortionCase{"Poly5Poly9", 0xC0, 0x00, {0, 0, 0, 0, 0, 1, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Run against Step ----------------------------------------------------------------------------

void ExpectSameState(const POKEY& a, const POKEY& b, int at) {
  for (int i = 0; i < 4; i++) {
    ASSERT_EQ(a.ch[i].audf, b.ch[i].audf) << "ch" << i << " at " << at;
    ASSERT_EQ(a.ch[i].audc, b.ch[i].audc) << "ch" << i << " at " << at;
    ASSERT_EQ(a.ch[i].borrow, b.ch[i].borrow) << "ch" << i << " at " << at;
    ASSERT_EQ(a.ch[i].counter, b.ch[i].counter) << "ch" << i << " at " << at;
    ASSERT_EQ(a.ch[i].output, b.ch[i].output) << "ch" << i << " at " << at;
    ASSERT_EQ(a.ch[i].filterSample, b.ch[i].filterSample) << "ch" << i << " at " << at;
  }
  ASSERT_EQ(a.audctl, b.audctl) << at;
  ASSERT_EQ(a.skctl, b.skctl) << at;
  ASSERT_EQ(a.p4, b.p4) << at;
  ASSERT_EQ(a.p5, b.p5) << at;
  ASSERT_EQ(a.p9, b.p9) << at;
  ASSERT_EQ(a.p17, b.p17) << at;
  ASSERT_EQ(a.clk28, b.clk28) << at;
  ASSERT_EQ(a.clk114, b.clk114) << at;
  ASSERT_EQ(a.outRaw, b.outRaw) << at;
}

// Random register traffic; one chip is stepped one cycle at a time, the other runs the same
// cycles through Run in random slices. Level sums and the whole state must agree throughout.
void CompareRunWithStep(uint32_t seed, int writes) {
  std::mt19937 rng(seed);
  auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
  POKEY ref, fast;
  for (int w = 0; w < writes; w++) {
    int reg;
    uint8_t value;
    uint32_t r = pick(100);
    if (r < 40) {
      reg = 2 * int(pick(4));
      // Short dividers make events dense; long ones exercise the skipping.
      value = pick(2) ? uint8_t(pick(8)) : uint8_t(rng());
    } else if (r < 70) {
      reg = 2 * int(pick(4)) + 1;
      value = uint8_t(rng());
    } else if (r < 85) {
      reg = kAUDCTL;
      value = uint8_t(rng());
    } else if (r < 92) {
      reg = kSTIMER;
      value = 0;
    } else if (r < 98) {
      reg = kSKCTL;
      value = pick(3) ? uint8_t(3) : uint8_t(pick(4));
    } else {
      reg = 10 + int(pick(6));
      value = uint8_t(rng());
    }
    ref.Write(reg, value);
    fast.Write(reg, value);
    uint32_t gap = pick(4) == 0 ? pick(20000) : pick(400);
    while (gap > 0) {
      uint32_t slice = 1 + pick(pick(2) ? 40 : 2000);
      if (slice > gap) slice = gap;
      uint64_t refSum = 0;
      for (uint32_t s = 0; s < slice; s++) {
        ref.Step();
        refSum += uint64_t(ref.Level());
      }
      ASSERT_EQ(fast.Run(slice), refSum) << "write " << w;
      ASSERT_EQ(fast.outRaw, ref.outRaw) << "write " << w;
      gap -= slice;
      // Now and then look at the whole state; otherwise the writes meet the chip in the
      // middle of a counted stretch, as on the board.
      if (pick(8) == 0) {
        fast.Sync();
        ExpectSameState(ref, fast, w);
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
  }
  fast.Sync();
  ExpectSameState(ref, fast, writes);
}

TEST(Run, BitIdenticalToStepOverRandomTraffic) {
  for (uint32_t seed : {1u, 2u, 3u, 0xC0FFEEu}) {
    SCOPED_TRACE(seed);
    CompareRunWithStep(seed, 3000);
    if (HasFatalFailure()) return;
  }
}

// Long stretches of many events with nothing written: every clock choice, join, filter and
// distortion, mostly short dividers so that one Run holds hundreds of events. The fast chip's
// cycles are cut at random points and taken in the ways the sound board takes them: Run, the
// quiet steps taken off the quiet stretch by hand, single Steps, and a Sync now and then.
void CompareEventRunsWithStep(uint32_t seed) {
  std::mt19937 rng(seed);
  auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
  POKEY ref, fast;
  auto both = [&](int reg, uint8_t value) {
    ref.Write(reg, value);
    fast.Write(reg, value);
  };
  auto refSteps = [&](uint32_t n) {
    uint64_t sum = 0;
    for (uint32_t s = 0; s < n; s++) {
      ref.Step();
      sum += uint64_t(ref.Level());
    }
    return sum;
  };
  for (int round = 0; round < 40; round++) {
    // Sounding, so that no stretch takes the silent path: at least one volume.
    for (int i = 0; i < 4; i++) {
      const uint8_t f = pick(3) ? uint8_t(pick(12)) : uint8_t(rng());
      both(2 * i, f);
      both(2 * i + 1, uint8_t((rng() & 0xFF) | (i == 0 ? 0x01 : 0)));
    }
    both(kAUDCTL, uint8_t(rng()));
    if (pick(3) == 0) both(kSTIMER, 0);
    if (pick(6) == 0) both(kSKCTL, uint8_t(pick(4)));
    if (pick(4) == 0) both(kSKCTL, 3);
    uint32_t n = pick(4) == 0 ? 200000 + pick(400000) : pick(60000);
    while (n > 0) {
      const uint32_t way = pick(16);
      if (way == 0) {
        ref.Step();
        fast.Step();
        ASSERT_EQ(fast.Level(), ref.Level()) << "round " << round;
        n--;
        continue;
      }
      if (way < 4) {
        // As the board does inside a known quiet stretch.
        const uint32_t q = fast.Quiet();
        if (q > 0) {
          const uint32_t k = std::min(n, 1 + pick(q));
          const uint64_t level = uint64_t(fast.Level());
          fast.CountQuiet(k);
          ASSERT_EQ(uint64_t(k) * level, refSteps(k)) << "round " << round;
          ASSERT_EQ(fast.outRaw, ref.outRaw) << "round " << round;
          n -= k;
          continue;
        }
      }
      uint32_t slice = 1 + pick(pick(2) ? 64 : pick(2) ? 5000 : 100000);
      if (slice > n) slice = n;
      ASSERT_EQ(fast.Run(slice), refSteps(slice)) << "round " << round;
      ASSERT_EQ(fast.outRaw, ref.outRaw) << "round " << round;
      n -= slice;
      if (pick(16) == 0) {
        fast.Sync();
        ExpectSameState(ref, fast, round);
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
    if (pick(2)) {
      fast.Sync();
      ExpectSameState(ref, fast, round);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
  fast.Sync();
  ExpectSameState(ref, fast, -1);
}

TEST(Run, LongEventRunsBitIdenticalToStep) {
  for (uint32_t seed = 100; seed < 112; seed++) {
    SCOPED_TRACE(seed);
    CompareEventRunsWithStep(seed);
    if (HasFatalFailure()) return;
  }
}

TEST(Run, LongSoundingRunMatchesTheToneByHand) {
  // Channel 0 at the chip clock with AUDF 255: the divider starts at 0 and wraps in step 256,
  // the event three steps later, a toggle every 259 steps. Output 0 against latch 1 sounds at
  // level 4, so the level after step s is 4 while s / 259 is even. Half a billion steps go far
  // past the point where a chip going by events starts its count again. The silent channels'
  // slow events only set channel 0's latch to 1 again.
  POKEY p = Started(0x40, {255, 255, 255, 255}, {0xA4, 0, 0, 0});
  const uint64_t N = (1u << 29) + 12345, P = 259;
  uint64_t sum = 0;
  for (uint64_t done = 0; done < N;) {
    const uint32_t slice = uint32_t(std::min<uint64_t>(N - done, 999983));
    sum += p.Run(slice);
    done += slice;
  }
  // Steps 0..N with an even block index, less step 0.
  const uint64_t q = N / P, r = N % P;
  const uint64_t on = (q + 1) / 2 * P + (q % 2 == 0 ? r + 1 : 0) - 1;
  EXPECT_EQ(sum, 4 * on);
  EXPECT_EQ(ChannelLevel(p, 0), q % 2 == 0 ? 4 : 0);
  p.Sync();
  EXPECT_EQ(p.ch[0].output, q % 2);
  EXPECT_EQ(p.ch[0].counter, int(r & 0xFF));
  EXPECT_EQ(p.ch[0].borrow, r >= 256 ? int(P - r) : 0);
  EXPECT_EQ(p.p17, int(N % 131071));
  EXPECT_EQ(p.clk28, int(N % 28));
  EXPECT_EQ(p.clk114, int(N % 114));
}

TEST(Run, ZeroCyclesDoesNothing) {
  POKEY p = Started(0x00, {0, 0, 0, 0}, {0xA4, 0, 0, 0});
  POKEY before = p;
  EXPECT_EQ(p.Run(0), 0u);
  ExpectSameState(before, p, 0);
}

TEST(Run, SumOfConstantLevel) {
  POKEY p;
  p.Write(1, 0x1F);
  p.Write(7, 0x13);
  EXPECT_EQ(p.Run(1000000), 18u * 1000000u);
}

TEST(Run, CountsQuietStretchesWithoutStepping) {
  // AUDF 0x40 at /28 on every channel (silent ones count too): the first wrap is 65 base ticks
  // away, so 100 cycles are only counted.
  POKEY p = Started(0x00, {0x40, 0x40, 0x40, 0x40}, {0xA4, 0, 0, 0});
  EXPECT_EQ(p.Run(100), 400u);
  EXPECT_EQ(p.fast.lag, 100u);
  p.Sync();
  EXPECT_EQ(p.fast.lag, 0u);
  EXPECT_EQ(p.clk28, 100 % 28);
  EXPECT_EQ(p.ch[0].counter, 0xBF + 3);  // three base ticks
}

TEST(Run, HeldChipOverBillionsOfCycles) {
  // SKCTL 0 and nothing armed: nothing can happen, however long it runs.
  POKEY p;
  p.Write(5, 0x19);
  p.Write(0, 7);
  const uint64_t n = 0xFFFFFFFFu;
  EXPECT_EQ(p.Run(0xFFFFFFFFu), 9 * n);
  EXPECT_EQ(p.Run(0xFFFFFFFFu), 9 * n);
  p.Sync();
  EXPECT_EQ(p.p17, 0);
  EXPECT_EQ(p.clk28, 0);
  for (const auto& c : p.ch) {
    EXPECT_EQ(c.counter, 255);
    EXPECT_EQ(c.borrow, 0);
  }
}

// --- Silent chips -------------------------------------------------------------------------------
//
// With every volume 0 and no volume-only a chip's level is 0 whatever it does, so Run only counts
// its steps and works out its events when something looks at it.

TEST(Silent, PureTonesAndHighPassLatchAfterALongStretch) {
  // Channel 0 toggles on every base tick (steps 28k), channel 2 on every second one (56k) and
  // clocks channel 0's latch before channel 0's own event in the same step. 56 x 1001 + 5 steps:
  // channels 0, 1 and 3 toggled 2002 times, channel 2 1001 times; the latch saw channel 0 after
  // 2001 toggles.
  POKEY p = Started(0x04, {0, 0, 1, 0}, {0xA0, 0xA0, 0xA0, 0xA0});
  const uint32_t n = 56 * 1001 + 5;
  EXPECT_EQ(p.Run(n), 0u);
  EXPECT_TRUE(p.fast.silentLag);
  EXPECT_EQ(p.fast.lag, n);  // counted, not stepped
  p.Sync();
  EXPECT_EQ(p.ch[0].output, 0);
  EXPECT_EQ(p.ch[1].output, 0);
  EXPECT_EQ(p.ch[2].output, 1);
  EXPECT_EQ(p.ch[3].output, 0);
  EXPECT_EQ(p.ch[0].filterSample, 1);
  EXPECT_EQ(p.ch[1].filterSample, 1);  // no filter: channel 3's events set it to 1
  EXPECT_EQ(p.ch[0].counter, 255);     // reloaded in step 56056, no tick since
  EXPECT_EQ(p.ch[2].counter, 254);
  EXPECT_EQ(p.clk28, 5);
  EXPECT_EQ(p.p4, int(n % 15));
  EXPECT_EQ(p.p5, int(n % 31));
  // The state shows as soon as a volume is set: output 0 against latch 1 sounds.
  p.Write(1, 0xA8);
  EXPECT_EQ(p.Level(), 8);
}

TEST(Silent, GatedPolynomialTakesTheLastOpenGate) {
  // Channel 0 at AUDF 0: events in steps 28k. After 28 x 39 + 3 steps the last events are at
  // 1092, 1064, 1036 with 5-bit positions 7, 10, 13: gates 0, 0, 1. The open one reads the
  // 4-bit table at 1036 mod 15 = 1 (value 1); the last event's position 12 would read 0.
  POKEY p = Started(0x00, {0, 0, 0, 0}, {0x40, 0x40, 0x40, 0x40});
  EXPECT_EQ(p.Run(28 * 39 + 3), 0u);
  p.Sync();
  for (int i = 0; i < 4; i++) EXPECT_EQ(p.ch[i].output, 1) << i;
  EXPECT_EQ(p.p17, 1095);
  EXPECT_EQ(p.p9, 1095 - 511 * 2);
}

TEST(Silent, JoinedChipClockedPairKeepsItsCarries) {
  // Joined at the chip clock, AUDF 2 low and 1 high: the low byte wraps in step 3 and fires in
  // step 9, wraps again at 259 and fires at 265, where the carry fires the high byte and both
  // reload: a period of 2 + 7 + 256 = 265 steps with two low and one high event.
  POKEY p = Started(0x50, {2, 1, 0, 0}, {0xA0, 0xA0, 0, 0});
  ASSERT_EQ(p.Run(265 * 7 + 9), 0u);
  p.Sync();
  EXPECT_EQ(p.ch[0].output, 1);   // 15 toggles
  EXPECT_EQ(p.ch[1].output, 1);   // 7
  EXPECT_EQ(p.ch[0].counter, 6);  // 6 steps past its wrap
  EXPECT_EQ(p.ch[0].borrow, 0);
  EXPECT_EQ(p.ch[1].counter, 255);  // 254 and one carry
  // 250 steps on the low byte wraps again and its countdown has run once.
  ASSERT_EQ(p.Run(250), 0u);
  p.Sync();
  EXPECT_EQ(p.ch[0].counter, 0);
  EXPECT_EQ(p.ch[0].borrow, 6);
}

// Random configurations made silent at random moments (countdowns armed under another AUDCTL,
// held chips, joins, chip clocks, filters, every distortion), then long silent stretches run
// through Run and caught up either by Sync or by the write that ends them.
void CompareSilentWithStep(uint32_t seed) {
  std::mt19937 rng(seed);
  auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
  POKEY ref, fast;
  auto both = [&](int reg, uint8_t value) {
    ref.Write(reg, value);
    fast.Write(reg, value);
  };
  auto steps = [&](uint32_t n, bool silent) {
    while (n > 0) {
      uint32_t slice = 1 + pick(pick(2) ? 64 : 50000);
      if (slice > n) slice = n;
      uint64_t refSum = 0;
      for (uint32_t s = 0; s < slice; s++) {
        ref.Step();
        refSum += uint64_t(ref.Level());
      }
      ASSERT_EQ(fast.Run(slice), refSum);
      ASSERT_EQ(fast.outRaw, ref.outRaw);
      if (silent) {
        ASSERT_TRUE(fast.fast.silentLag);  // the stretch took the silent path
      }
      n -= slice;
    }
  };
  auto divider = [&]() { return pick(3) ? uint8_t(pick(6)) : uint8_t(rng()); };
  for (int round = 0; round < 60; round++) {
    // Some sounding traffic first, so that flip-flops, latches and countdowns are anywhere.
    for (int w = 0; w < 6; w++) {
      const uint32_t r = pick(10);
      if (r < 4) {
        both(2 * int(pick(4)), divider());
      } else if (r < 7) {
        both(2 * int(pick(4)) + 1, uint8_t(rng()));
      } else if (r < 9) {
        both(kAUDCTL, uint8_t(rng()));
      } else {
        both(kSTIMER, 0);
      }
      steps(pick(300), false);
      if (::testing::Test::HasFatalFailure()) return;
    }
    // Silence it: volume 0, volume-only off, the distortion left as it comes.
    for (int i = 0; i < 4; i++) both(2 * i + 1, uint8_t(rng() & 0xE0));
    if (pick(2)) both(kAUDCTL, uint8_t(rng()));  // may leave countdowns of the old clocking
    if (pick(3) == 0) both(2 * int(pick(4)), divider());
    if (pick(4) == 0) both(kSTIMER, 0);
    if (pick(8) == 0) both(kSKCTL, uint8_t(pick(4)));
    const uint32_t r = pick(10);
    const uint32_t n = r < 3 ? pick(40) : r < 7 ? pick(5000) : r < 9 ? pick(300000) : pick(3000000);
    steps(n, true);
    if (::testing::Test::HasFatalFailure()) return;
    if (pick(2)) {
      fast.Sync();
      ExpectSameState(ref, fast, round);
    } else {
      // The write that ends the stretch catches up first, then shows the state in the level.
      both(2 * int(pick(4)) + 1, uint8_t(rng()));
    }
    if (::testing::Test::HasFatalFailure()) return;
    if (pick(8) == 0) both(kSKCTL, 3);
  }
  fast.Sync();
  ExpectSameState(ref, fast, -1);
}

TEST(Silent, CatchUpBitIdenticalToStep) {
  for (uint32_t seed = 1; seed <= 24; seed++) {
    SCOPED_TRACE(seed);
    CompareSilentWithStep(seed);
    if (HasFatalFailure()) return;
  }
}

TEST(Run, ArmedEventWhileHeldStillFires) {
  // The same as SKCTL.ArmedEventCompletesWhileHeld, through Run.
  POKEY p = Started(0x40, {0, 0, 0, 0}, {0xA4, 0, 0, 0});
  // Level 4 while output 0 differs from the latch 1; the toggle in step 4 silences it.
  EXPECT_EQ(p.Run(2), 8u);
  p.Write(kSKCTL, 0);
  EXPECT_EQ(p.Run(100), 4u);
  p.Sync();
  EXPECT_EQ(p.ch[0].output, 1);
  EXPECT_EQ(p.ch[0].borrow, 0);
}

}  // namespace
