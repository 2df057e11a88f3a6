#include "riot/riot.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using riot::RIOT;

// Register numbers (A4..A0).
constexpr uint8_t kORA = 0x00, kDDRA = 0x01, kORB = 0x02, kDDRB = 0x03;
constexpr uint8_t kTimerRead = 0x04;    // A3 = 0: timer interrupt disabled by the read
constexpr uint8_t kTimerReadIE = 0x0C;  // A3 = 1: enabled by the read
constexpr uint8_t kFlags = 0x05;
constexpr uint8_t kTimerStart = 0x14;   // | prescale in A1 A0, | 0x08 for the interrupt enable
constexpr uint8_t kEdgeControl = 0x04;  // | A0 polarity, | A1 enable

// Pins outside the chip, and what the chip drove onto them.
struct Pins {
  uint8_t pa = 0xFF;
  uint8_t pb = 0xFF;
  std::vector<uint8_t> paDriven;
  std::vector<uint8_t> pbDriven;
};

void Wire(RIOT& r, Pins& p) {
  r.User = &p;
  r.PAIn = [](void* u) { return static_cast<Pins*>(u)->pa; };
  r.PBIn = [](void* u) { return static_cast<Pins*>(u)->pb; };
  r.PAOut = [](void* u, uint8_t v) { static_cast<Pins*>(u)->paDriven.push_back(v); };
  r.PBOut = [](void* u, uint8_t v) { static_cast<Pins*>(u)->pbDriven.push_back(v); };
}

// Reads the timer from a copy, so the read's side effects do not disturb the chip under test.
uint8_t Peek(const RIOT& r, uint64_t now) {
  RIOT copy = r;
  return copy.ReadIO(kTimerRead, now);
}

uint8_t PeekFlags(const RIOT& r, uint64_t now) {
  RIOT copy = r;
  return copy.ReadIO(kFlags, now);
}

// --- Timer ---------------------------------------------------------------------------------

struct Prescale {
  uint8_t select;   // A1 A0
  uint64_t period;  // cycles per count
};

class TimerPrescale : public ::testing::TestWithParam<Prescale> {};

// Start value 5 in cycle 1000: 5 in the start cycle, then each value for one prescale period,
// 0 for the last period, 255 with the flag at 5 x period + 1, then one count per cycle.
TEST_P(TimerPrescale, ReadValuesAroundTimeOut) {
  const auto [select, P] = GetParam();
  RIOT r;
  const uint64_t t = 1000;
  r.WriteIO(kTimerStart | select, 5, t);
  const uint64_t T = t + 5 * P + 1;  // time-out cycle
  struct {
    uint64_t at;
    uint8_t value;
  } cases[] = {
      {t, 5},         {t + 1, 4},         {t + P, 4},     {t + P + 1, 3}, {t + 2 * P, 3},
      {t + 4 * P, 1}, {t + 4 * P + 1, 0}, {T - 1, 0},     {T, 255},       {T + 1, 254},
      {T + 2, 253},   {T + 255, 0},       {T + 256, 255}, {T + 257, 254},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Peek(r, c.at), c.value) << "cycle t+" << (c.at - t);
  }
  EXPECT_EQ(PeekFlags(r, T - 1), 0x00);
  EXPECT_EQ(PeekFlags(r, T), 0x80);
  EXPECT_EQ(PeekFlags(r, T + 600), 0x80);  // the wraps after the time-out raise nothing new
}

INSTANTIATE_TEST_SUITE_P(AllRates, TimerPrescale,
                         ::testing::Values(Prescale{0, 1}, Prescale{1, 8}, Prescale{2, 64},
                                           Prescale{3, 1024}),
                         [](const auto& info) {
                           return "Div" + std::to_string(info.param.period);
                         });

TEST(Timer, FullCountAtDiv1024) {
  RIOT r;
  const uint64_t t = 5000;
  r.WriteIO(kTimerStart | 3, 255, t);
  EXPECT_EQ(Peek(r, t), 255);
  EXPECT_EQ(Peek(r, t + 1), 254);
  EXPECT_EQ(Peek(r, t + 1024), 254);
  EXPECT_EQ(Peek(r, t + 1025), 253);
  EXPECT_EQ(Peek(r, t + 260096), 1);
  EXPECT_EQ(Peek(r, t + 260097), 0);
  EXPECT_EQ(Peek(r, t + 261120), 0);
  EXPECT_EQ(PeekFlags(r, t + 261120), 0x00);
  EXPECT_EQ(Peek(r, t + 261121), 255);
  EXPECT_EQ(PeekFlags(r, t + 261121), 0x80);
}

// The power-on count is a full 256 x 1024 cycles: 255 for the first 1024 cycles, 0 for the last.
TEST(Timer, PowerOnCountsFrom255AtDiv1024) {
  RIOT r;
  EXPECT_EQ(Peek(r, 0), 255);
  EXPECT_EQ(Peek(r, 1023), 255);
  EXPECT_EQ(Peek(r, 1024), 254);
  EXPECT_EQ(Peek(r, 261119), 1);
  EXPECT_EQ(Peek(r, 261120), 0);
  EXPECT_EQ(Peek(r, 262143), 0);
  EXPECT_EQ(PeekFlags(r, 262143), 0x00);
  EXPECT_EQ(Peek(r, 262144), 255);
  EXPECT_EQ(PeekFlags(r, 262144), 0x80);
}

TEST(Timer, StartWithZeroTimesOutNextCycle) {
  RIOT r;
  r.WriteIO(kTimerStart | 2, 0, 300);
  EXPECT_EQ(Peek(r, 300), 0);
  EXPECT_EQ(PeekFlags(r, 300), 0x00);
  EXPECT_EQ(Peek(r, 301), 255);
  EXPECT_EQ(PeekFlags(r, 301), 0x80);
}

TEST(Timer, StartClearsFlag) {
  RIOT r;
  r.WriteIO(kTimerStart, 0, 10);  // times out at 11
  EXPECT_EQ(PeekFlags(r, 20), 0x80);
  r.WriteIO(kTimerStart | 1, 10, 20);
  EXPECT_EQ(PeekFlags(r, 20), 0x00);
  EXPECT_EQ(Peek(r, 20), 10);
}

TEST(Timer, ReadAfterTimeOutClearsFlagAndResumesPrescaledCount) {
  RIOT r;
  r.WriteIO(kTimerStart | 2, 2, 100);  // /64: time-out at 100 + 128 + 1 = 229
  ASSERT_EQ(PeekFlags(r, 229), 0x80);
  // One cycle past the time-out the counter shows 254; the read clears the flag and counts
  // on from 254 at /64, timing out 254 x 64 + 1 cycles later.
  EXPECT_EQ(r.ReadIO(kTimerRead, 230), 254);
  EXPECT_EQ(PeekFlags(r, 230), 0x00);
  EXPECT_EQ(Peek(r, 231), 253);
  EXPECT_EQ(Peek(r, 230 + 64), 253);
  EXPECT_EQ(Peek(r, 230 + 65), 252);
  const uint64_t next = 230 + 254 * 64 + 1;
  EXPECT_EQ(Peek(r, next - 1), 0);
  EXPECT_EQ(PeekFlags(r, next - 1), 0x00);
  EXPECT_EQ(Peek(r, next), 255);
  EXPECT_EQ(PeekFlags(r, next), 0x80);
}

TEST(Timer, ReadInTimeOutCycleChangesNothing) {
  RIOT r;
  r.WriteIO(kTimerStart, 3, 50);  // /1: time-out at 54
  EXPECT_EQ(r.ReadIO(kTimerRead, 54), 255);
  EXPECT_EQ(PeekFlags(r, 54), 0x80);
  // Still in the one-per-cycle mode.
  EXPECT_EQ(Peek(r, 55), 254);
  EXPECT_EQ(Peek(r, 54 + 256), 255);
}

TEST(Timer, FlagReadClearsOnlyEdgeFlag) {
  Pins p;
  RIOT r;
  Wire(r, p);
  r.WriteIO(kTimerStart, 0, 10);  // time-out at 11
  p.pa = 0x7F;
  r.EdgeDetect();  // falling PA7 with the power-on polarity
  EXPECT_EQ(r.ReadIO(kFlags, 20), 0xC0);
  EXPECT_EQ(r.ReadIO(kFlags, 21), 0x80);
  EXPECT_EQ(r.ReadIO(kFlags, 22), 0x80);
  EXPECT_TRUE(r.irqTimerF);
  EXPECT_FALSE(r.irqEdgeF);
}

TEST(Timer, InterruptLevelFollowsEnable) {
  RIOT r;
  r.WriteIO(kTimerStart | 0x08, 4, 0);  // enabled, /1: time-out at 5
  EXPECT_FALSE(r.IRQ(4));
  EXPECT_TRUE(r.IRQ(5));
  // A read with A3 = 0 disables the interrupt; the read in the time-out cycle leaves the flag.
  r.ReadIO(kTimerRead, 5);
  EXPECT_FALSE(r.IRQ(5));
  EXPECT_EQ(PeekFlags(r, 5), 0x80);
  // A read with A3 = 1 enables it again, but one cycle later the read also acknowledges it.
  r.ReadIO(kTimerReadIE, 6);
  EXPECT_TRUE(r.ieTimer);
  EXPECT_FALSE(r.IRQ(6));
}

TEST(Timer, StartWithoutEnableKeepsLevelLow) {
  RIOT r;
  r.WriteIO(kTimerStart | 1, 1, 0);  // /8, time-out at 9, interrupt disabled
  EXPECT_FALSE(r.IRQ(100));
  EXPECT_EQ(PeekFlags(r, 100), 0x80);
}

TEST(Timer, LongGapAfterTimeOutLandsOnTheRightWrap) {
  RIOT r;
  r.WriteIO(kTimerStart, 0, 0);  // time-out at 1
  // 1000000 cycles after the time-out: 1000000 mod 256 = 64 counts below 255.
  EXPECT_EQ(Peek(r, 1 + 1000000), 191);
  r.IRQ(1 + 1000000);
  EXPECT_EQ(r.timeout, 1u);
  EXPECT_GT(r.target, 1u + 1000000);
  EXPECT_EQ(r.target, 1u + 1000192);
}

// The catch-up takes all wraps after the time-out at once; it must land where the wrap-by-wrap
// count of the hardware lands.
TEST(Timer, CatchUpMatchesWrapByWrapCount) {
  std::mt19937_64 rng(7);
  for (int i = 0; i < 20000; i++) {
    RIOT r;
    const uint64_t start = rng() % 100000;
    r.WriteIO(kTimerStart | uint8_t(rng() % 4), uint8_t(rng()), start);
    const uint64_t now = start + rng() % (1u << 20);
    uint64_t target = r.target, timeout = r.timeout;
    bool spinning = r.spinning, flag = r.irqTimerF;
    while (now >= target) {
      if (!spinning) {
        timeout = target;
        flag = true;
      }
      spinning = true;
      target += 256;
    }
    r.CatchUp(now);
    ASSERT_EQ(r.target, target) << "start " << start << " now " << now;
    ASSERT_EQ(r.timeout, timeout);
    ASSERT_EQ(r.spinning, spinning);
    ASSERT_EQ(r.irqTimerF, flag);
  }
}

TEST(Timer, EarlierNowIsNothingToDo) {
  RIOT r;
  r.WriteIO(kTimerStart, 9, 100);  // time-out at 110
  RIOT before = r;
  EXPECT_FALSE(r.IRQ(95));
  EXPECT_EQ(r.target, before.target);
  EXPECT_EQ(r.irqTimerF, before.irqTimerF);
  EXPECT_EQ(r.spinning, before.spinning);
  EXPECT_EQ(PeekFlags(r, 109), 0x00);
  EXPECT_EQ(PeekFlags(r, 110), 0x80);
}

// --- PA7 edge detector ---------------------------------------------------------------------

TEST(Edge, FirstCheckAfterPowerOnSeesFallingEdgeWhenPA7Low) {
  Pins p;
  p.pa = 0x7F;
  RIOT r;
  Wire(r, p);
  r.EdgeDetect();
  EXPECT_TRUE(r.irqEdgeF);
  EXPECT_EQ(r.pa7, 0);
}

TEST(Edge, FirstCheckAfterPowerOnQuietWhenPA7High) {
  Pins p;
  RIOT r;
  Wire(r, p);
  r.EdgeDetect();
  EXPECT_FALSE(r.irqEdgeF);
}

struct EdgeCase {
  uint8_t polarity;  // pa7Dir
  uint8_t from, to;  // PA7 levels
  bool sets;
};

class EdgePolarity : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(EdgePolarity, OnlyTheChosenDirectionSetsTheFlag) {
  const EdgeCase c = GetParam();
  Pins p;
  RIOT r;
  Wire(r, p);
  p.pa = c.from ? 0xFF : 0x7F;
  r.EdgeDetect();
  r.WriteIO(kEdgeControl | c.polarity | 0x02, 0, 0);
  r.ReadIO(kFlags, 0);  // start from a clear flag
  ASSERT_FALSE(r.irqEdgeF);
  p.pa = c.to ? 0xFF : 0x7F;
  r.EdgeDetect();
  EXPECT_EQ(r.irqEdgeF, c.sets);
  EXPECT_EQ(r.IRQ(0), c.sets);
}

INSTANTIATE_TEST_SUITE_P(Both, EdgePolarity,
                         ::testing::Values(EdgeCase{1, 0, 1, true}, EdgeCase{1, 1, 0, false},
                                           EdgeCase{0, 1, 0, true}, EdgeCase{0, 0, 1, false},
                                           EdgeCase{1, 1, 1, false}, EdgeCase{0, 0, 0, false}),
                         [](const auto& info) {
                           const EdgeCase& c = info.param;
                           return std::string(c.polarity ? "Rising" : "Falling") + "Dir_" +
                                  std::to_string(c.from) + "to" + std::to_string(c.to);
                         });

TEST(Edge, RisingPolarityFiresAgainAfterAFallingChange) {
  Pins p;
  p.pa = 0x7F;
  RIOT r;
  Wire(r, p);
  r.WriteIO(kEdgeControl | 0x01, 0, 0);  // rising, interrupt disabled
  r.EdgeDetect();
  r.ReadIO(kFlags, 0);
  p.pa = 0xFF;
  r.EdgeDetect();
  EXPECT_EQ(r.ReadIO(kFlags, 0), 0x40);
  p.pa = 0x7F;
  r.EdgeDetect();
  EXPECT_EQ(r.ReadIO(kFlags, 0), 0x00);
  p.pa = 0xFF;
  r.EdgeDetect();
  EXPECT_EQ(r.ReadIO(kFlags, 0), 0x40);
  EXPECT_FALSE(r.IRQ(0));  // enable off
}

TEST(Edge, ControlWriteDoesNotExaminePin) {
  Pins p;
  RIOT r;
  Wire(r, p);
  r.EdgeDetect();  // pa7 = 1
  p.pa = 0x7F;     // PA7 falls, nobody looks
  r.WriteIO(kEdgeControl | 0x02, 0, 0);
  EXPECT_FALSE(r.irqEdgeF);
  EXPECT_EQ(r.pa7, 1);
  r.EdgeDetect();
  EXPECT_TRUE(r.irqEdgeF);
}

TEST(Edge, OutputPinDrivesDetector) {
  Pins p;
  RIOT r;
  Wire(r, p);
  r.WriteIO(kORA, 0x80, 0);
  r.WriteIO(kDDRA, 0x80, 0);  // PA7 an output at 1: no change from the power-on level
  EXPECT_FALSE(r.irqEdgeF);
  r.WriteIO(kORA, 0x00, 0);  // falling
  EXPECT_TRUE(r.irqEdgeF);
  r.ReadIO(kFlags, 0);
  r.WriteIO(kEdgeControl | 0x01, 0, 0);
  r.WriteIO(kORA, 0x80, 0);  // rising
  EXPECT_TRUE(r.irqEdgeF);
}

// --- Ports ---------------------------------------------------------------------------------

TEST(Ports, ReadsMixPinsAndOutputsByDirection) {
  Pins p;
  p.pa = 0xA5;
  p.pb = 0x5A;
  RIOT r;
  Wire(r, p);
  r.WriteIO(kORA, 0x3C, 0);
  r.WriteIO(kDDRA, 0x0F, 0);
  r.WriteIO(kORB, 0x96, 0);
  r.WriteIO(kDDRB, 0xF0, 0);
  EXPECT_EQ(r.ReadIO(kORA, 0), 0xAC);  // pins 0xA_, register 0x_C
  EXPECT_EQ(r.ReadIO(kDDRA, 0), 0x0F);
  EXPECT_EQ(r.ReadIO(kORB, 0), 0x9A);  // register 0x9_, pins 0x_A
  EXPECT_EQ(r.ReadIO(kDDRB, 0), 0xF0);
  // A4 and A3 do not take part in the port decode.
  EXPECT_EQ(r.ReadIO(0x18 | kORA, 0), 0xAC);
  EXPECT_EQ(r.ReadIO(0x10 | kORB, 0), 0x9A);
}

TEST(Ports, OutputCallbacksSeeInputPinsHigh) {
  Pins p;
  RIOT r;
  Wire(r, p);
  r.WriteIO(kORA, 0x3C, 0);
  r.WriteIO(kDDRA, 0x0F, 0);
  r.WriteIO(kORB, 0x01, 0);
  r.WriteIO(kDDRB, 0x03, 0);
  EXPECT_EQ(p.paDriven, (std::vector<uint8_t>{0xFF, 0xFC}));
  EXPECT_EQ(p.pbDriven, (std::vector<uint8_t>{0xFF, 0xFD}));
}

TEST(Ports, UnsetCallbacksReadHigh) {
  RIOT r;
  r.WriteIO(kDDRA, 0x0F, 0);
  r.WriteIO(kDDRB, 0xF0, 0);
  r.WriteIO(kORB, 0x50, 0);
  EXPECT_EQ(r.ReadIO(kORA, 0), 0xF0);
  EXPECT_EQ(r.ReadIO(kORB, 0), 0x5F);
}

TEST(Ports, TimerWriteWithA4LowIsEdgeControlNotStart) {
  RIOT r;
  r.WriteIO(kEdgeControl | 0x03, 7, 100);
  EXPECT_EQ(r.pa7Dir, 1);
  EXPECT_TRUE(r.ieEdge);
  EXPECT_EQ(Peek(r, 100), uint8_t((262144 - 100 - 1) >> 10));  // power-on count untouched
  EXPECT_EQ(r.shift, 10u);
}

TEST(Reset, ClearsPortsAndEdgeStateKeepsTimer) {
  Pins p;
  RIOT r;
  Wire(r, p);
  r.WriteIO(kTimerStart | 1 | 0x08, 40, 0);
  r.WriteIO(kORA, 0x12, 0);
  r.WriteIO(kDDRA, 0xFF, 0);
  r.WriteIO(kEdgeControl | 0x03, 0, 0);
  r.RAM[5] = 0x77;
  p.paDriven.clear();
  p.pbDriven.clear();
  r.Reset();
  EXPECT_EQ(r.paOut, 0);
  EXPECT_EQ(r.paDDR, 0);
  EXPECT_FALSE(r.ieTimer);
  EXPECT_FALSE(r.ieEdge);
  EXPECT_EQ(r.pa7Dir, 0);
  EXPECT_EQ(p.paDriven, (std::vector<uint8_t>{0xFF}));
  EXPECT_EQ(p.pbDriven, (std::vector<uint8_t>{0xFF}));
  EXPECT_EQ(r.RAM[5], 0x77);
  EXPECT_EQ(Peek(r, 8), 39);  // /8 count from 40 goes on
}

TEST(Reset, EdgeCheckSeesPinsAfterReset) {
  Pins p;
  RIOT r;
  Wire(r, p);
  r.WriteIO(kORA, 0x80, 0);
  r.WriteIO(kDDRA, 0x80, 0);
  p.pa = 0x7F;  // the outside pulls PA7 low; while it is an output the register wins
  EXPECT_FALSE(r.irqEdgeF);
  r.Reset();  // PA7 becomes an input: falling edge with the reset polarity
  EXPECT_TRUE(r.irqEdgeF);
}

}  // namespace
