#include "mathbox/mathbox.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace mathbox {
namespace {

// A microprogram image as the four nibble PROMs hold it. The upper nibbles are filled with
// junk, which the engine must ignore.
struct Microcode {
  std::vector<uint8_t> prom = std::vector<uint8_t>(4096, 0xA0);

  // Direct addressing: word mas (0-127).
  void Direct(int at, uint8_t control, uint8_t mas) { Set(at, control, 1, mas); }
  // Block addressing: word (BIC << 2) | (mas & 3).
  void Block(int at, uint8_t control, uint8_t mas) { Set(at, control, 0, mas); }

  void Set(int at, uint8_t control, int am, uint8_t mas) {
    const uint16_t w = static_cast<uint16_t>((control << 8) | (am << 7) | (mas & 0x7F));
    prom[at] = static_cast<uint8_t>(0xA0 | (w >> 12));
    prom[0x400 + at] = static_cast<uint8_t>(0x50 | ((w >> 8) & 0xF));
    prom[0x800 + at] = static_cast<uint8_t>(0xF0 | ((w >> 4) & 0xF));
    prom[0xC00 + at] = static_cast<uint8_t>(0x30 | (w & 0xF));
  }
};

void SetWord(Mathbox& m, int word, uint16_t value) {
  m.RAM[2 * word] = static_cast<uint8_t>(value >> 8);
  m.RAM[2 * word + 1] = static_cast<uint8_t>(value);
}

uint16_t Word(const Mathbox& m, int word) {
  return static_cast<uint16_t>((m.RAM[2 * word] << 8) | m.RAM[2 * word + 1]);
}

TEST(MathboxDecode, SplitsTheFourNibblePromsIntoControlModeAndAddress) {
  std::vector<uint8_t> prom(4096, 0);
  // Word 0xB6D5 at microinstruction 0x123: control 0xB6, am 1, mas 0x55.
  prom[0x123] = 0xFB;
  prom[0x523] = 0x36;
  prom[0x923] = 0x2D;
  prom[0xD23] = 0xE5;
  Mathbox m(prom);
  EXPECT_EQ(m.str[0x123], 0xB6);
  EXPECT_EQ(m.am[0x123], 1);
  EXPECT_EQ(m.mas[0x123], 0x55);
  // Word 0x0C7F at 0x3FF: am 0 with all seven address bits set.
  prom[0x3FF] = 0x00;
  prom[0x7FF] = 0x0C;
  prom[0xBFF] = 0x07;
  prom[0xFFF] = 0x0F;
  Mathbox m2(prom);
  EXPECT_EQ(m2.str[0x3FF], 0x0C);
  EXPECT_EQ(m2.am[0x3FF], 0);
  EXPECT_EQ(m2.mas[0x3FF], 0x7F);
}

TEST(MathboxDecode, ShortPromReadsAsZero) {
  std::vector<uint8_t> prom(100, 0x0F);
  Mathbox m(prom);
  // Only the first PROM's nibble of microinstruction 0 is present: bits 15-12.
  EXPECT_EQ(m.str[0], 0xF0);
  EXPECT_EQ(m.am[0], 0);
  EXPECT_EQ(m.mas[0], 0x00);
  EXPECT_EQ(m.str[200], 0x00);
}

class MathboxEngine : public ::testing::Test {
 protected:
  Microcode code;
  // Runs the program at microinstruction 0 with start time 1000.
  Mathbox& RunAt0() {
    box = std::make_unique<Mathbox>(code.prom);
    Prepare(*box);
    box->Write(0, 0, 1000);
    return *box;
  }
  std::function<void(Mathbox&)> Prepare = [](Mathbox&) {};
  std::unique_ptr<Mathbox> box;
};

TEST_F(MathboxEngine, ClearThenLoadLeavesTheWordInTheUpperHalf) {
  code.Direct(0, kClear | kLoad | kHalt, 5);
  Prepare = [](Mathbox& m) {
    m.ACC = 0x11111111;
    SetWord(m, 5, 0x8234);
  };
  EXPECT_EQ(static_cast<uint32_t>(RunAt0().ACC), 0x82340000u);
}

TEST_F(MathboxEngine, ClearAloneZeroesTheAccumulator) {
  code.Direct(0, kClear | kHalt, 5);
  Prepare = [](Mathbox& m) { m.ACC = -5; };
  EXPECT_EQ(RunAt0().ACC, 0);
}

TEST_F(MathboxEngine, StoreWritesTheUpperHalfBigEndian) {
  code.Direct(0, kStore | kHalt, 9);
  Prepare = [](Mathbox& m) { m.ACC = static_cast<int32_t>(0xABCD1234u); };
  Mathbox& m = RunAt0();
  EXPECT_EQ(m.RAM[18], 0xAB);
  EXPECT_EQ(m.RAM[19], 0xCD);
  EXPECT_EQ(static_cast<uint32_t>(m.ACC), 0xABCD1234u);
}

TEST_F(MathboxEngine, LoadAndStoreOfOneWordWriteItBackUnchanged) {
  code.Direct(0, kLoad | kStore | kHalt, 3);
  Prepare = [](Mathbox& m) { SetWord(m, 3, 0xFEDC); };
  Mathbox& m = RunAt0();
  EXPECT_EQ(Word(m, 3), 0xFEDC);
  EXPECT_EQ(static_cast<uint32_t>(m.ACC), 0xFEDC0000u);
}

TEST_F(MathboxEngine, WordIsReadBeforeTheStoreOfTheSameStep) {
  // The store changes RAM, but A and B take the word as it was read.
  code.Direct(0, kStore | kLoadA | kLoadB | kHalt, 4);
  Prepare = [](Mathbox& m) {
    m.ACC = 0x77770000;
    SetWord(m, 4, 0x1234);
  };
  Mathbox& m = RunAt0();
  EXPECT_EQ(Word(m, 4), 0x7777);
  EXPECT_EQ(m.A, 0x1234);
  EXPECT_EQ(m.B, 0x1234);
}

TEST_F(MathboxEngine, BlockModeAddressesTheLastWordAndTheCounterWraps) {
  // BIC 0x1FF, mas 3 -> word 0x7FF, bytes 0xFFE/0xFFF (0x5FFE/0x5FFF to the processor).
  // The increment in the same step comes after the address was formed.
  code.Block(0, kStore | kIncBIC | kHalt, 0x7F);  // only mas bits 1-0 count in block mode
  box = std::make_unique<Mathbox>(code.prom);
  box->ACC = 0x5A6B0000;
  box->Write(1, 0xFF, 0);  // bit 0 only: BIC bit 8
  box->Write(2, 0xFF, 0);
  ASSERT_EQ(box->BIC, 0x1FF);
  box->Write(0, 0, 10);
  EXPECT_EQ(box->RAM[0xFFE], 0x5A);
  EXPECT_EQ(box->RAM[0xFFF], 0x6B);
  EXPECT_EQ(box->BIC, 0);
}

TEST_F(MathboxEngine, BlockCounterHalvesAreWrittenSeparately) {
  box = std::make_unique<Mathbox>(code.prom);
  box->Write(2, 0x34, 0);
  box->Write(1, 0x01, 0);
  EXPECT_EQ(box->BIC, 0x134);
  box->Write(2, 0x56, 0);
  EXPECT_EQ(box->BIC, 0x156);
  box->Write(1, 0xFE, 0);
  EXPECT_EQ(box->BIC, 0x056);
}

TEST_F(MathboxEngine, BlockModeFollowsTheCounterFromStepToStep) {
  // Four stores into word 1 of blocks 2, 3, 4, 5.
  for (int i = 0; i < 4; i++) code.Block(i, kStore | kIncBIC | (i == 3 ? kHalt : 0), 1);
  Prepare = [](Mathbox& m) {
    m.BIC = 2;
    m.ACC = 0x00420000;
  };
  Mathbox& m = RunAt0();
  for (int block = 2; block <= 5; block++) EXPECT_EQ(Word(m, block * 4 + 1), 0x0042) << block;
  EXPECT_EQ(Word(m, 1 * 4 + 1), 0);
  EXPECT_EQ(Word(m, 6 * 4 + 1), 0);
  EXPECT_EQ(m.BIC, 6);
}

struct MultiplyCase {
  int16_t a, b, c;
  int32_t accBefore;
  uint32_t accAfter;
  int16_t aAfter, bAfter;
};

TEST_F(MathboxEngine, MultiplyStepAddsFourTimesDifferenceTimesFactorAndCollapsesSigns) {
  const MultiplyCase cases[] = {
      {0x4000, 0, 0x4000, 0, 0x40000000u, 0, 0},  // +2^30
      {0, 0x4000, 0x4000, 0, 0xC0000000u, 0, 0},  // -2^30
      {-3, 2, 7, 100, 100u - 140u, -1, 0},        // 4 * -5 * 7
      {5, -8, -1, 0, static_cast<uint32_t>(-52), 0, -1},
      // 4 * 65535 * -32768 = -0x1FFFE0000, of which 32 bits remain: 0x00020000.
      {0x7FFF, -0x8000, -0x8000, 0, 0x00020000u, 0, -1},
      // The sum wraps: 0x7FFFFFFF + 0x40000000.
      {0x4000, 0, 0x4000, 0x7FFFFFFF, 0xBFFFFFFFu, 0, 0},
  };
  for (const MultiplyCase& k : cases) {
    Microcode local;
    local.Direct(0, kMultiply | kHalt, 7);
    Mathbox m(local.prom);
    m.A = k.a;
    m.B = k.b;
    m.ACC = k.accBefore;
    SetWord(m, 7, static_cast<uint16_t>(k.c));
    m.Write(0, 0, 0);
    EXPECT_EQ(static_cast<uint32_t>(m.ACC), k.accAfter) << k.a << " " << k.b << " " << k.c;
    EXPECT_EQ(m.C, k.c);
    EXPECT_EQ(m.A, k.aAfter);
    EXPECT_EQ(m.B, k.bAfter);
  }
}

TEST_F(MathboxEngine, MultiplyUsesOperandsFromBeforeTheLoadsOfTheSameStep) {
  // Step 0 loads A = 0x4000 from word 1; step 1 multiplies by word 2 and loads new A and B
  // from it, which only count for the next step.
  code.Direct(0, kLoadA, 1);
  code.Direct(1, kMultiply | kLoadA | kLoadB, 2);
  code.Direct(2, kMultiply | kHalt, 3);
  Prepare = [](Mathbox& m) {
    SetWord(m, 1, 0x4000);
    SetWord(m, 2, 0x0100);
    SetWord(m, 3, 0x0010);
  };
  Mathbox& m = RunAt0();
  // Step 1: 4 * (0x4000 - 0) * 0x100 = 0x1000000; then A = B = 0x100.
  // Step 2: 4 * (0x100 - 0x100) * 0x10 = 0.
  EXPECT_EQ(m.ACC, 0x1000000);
  EXPECT_EQ(m.A, 0);
  EXPECT_EQ(m.B, 0);
  EXPECT_EQ(m.C, 0x10);
}

TEST_F(MathboxEngine, DotProductStoresItsUpperHalf) {
  // (A1 - B1) C1 + (A2 - B2) C2 in 2.14 fixed point: the factor 4 makes the upper half of ACC
  // a 2.14 number again. 0.5 * 0.5 + (-0.25) * 0.5 = 0.125 = 0x0800.
  code.Direct(0, kClear | kLoadA, 0);  // A = 0.5
  code.Direct(1, kMultiply, 1);        // * 0.5
  code.Direct(2, kLoadA, 2);           // A = -0.25
  code.Direct(3, kMultiply, 1);        // * 0.5
  code.Direct(4, kStore | kHalt, 10);
  Prepare = [](Mathbox& m) {
    SetWord(m, 0, 0x2000);
    SetWord(m, 1, 0x2000);
    SetWord(m, 2, 0xF000);
    m.ACC = 0x12345678;
  };
  EXPECT_EQ(Word(RunAt0(), 10), 0x0800);
}

TEST(MathboxProgramAddress, WrapsWithinItsPage) {
  struct Case {
    uint8_t start;
    int first;     // microinstruction the start selects
    int fifth;     // where the fifth one sits after the wrap
    int pastWrap;  // where the program would be if the address carried out of the page
  };
  for (const Case k : {Case{0x3F, 0x0FC, 0x000, 0x100}, Case{0xFF, 0x3FC, 0x300, 0x400 & 0x3FF}}) {
    Microcode code;
    for (int i = 0; i < 4; i++) code.Direct(k.first + i, kIncBIC, 0);
    code.Direct(k.fifth, kIncBIC | kHalt, 0);
    if (k.pastWrap != k.fifth) code.Direct(k.pastWrap, kStore | kHalt, 0);
    Mathbox m(code.prom);
    m.ACC = 0x7FFF0000;
    m.Write(0, k.start, 50);
    EXPECT_EQ(m.Steps, 5u) << int(k.start);
    EXPECT_EQ(m.BIC, 5);
    EXPECT_EQ(m.MPA, k.fifth + 1);
    EXPECT_EQ(Word(m, 0), 0) << "ran past the page end";
  }
}

TEST(MathboxCost, RoundsEighthsUpToWholeCycles) {
  struct Case {
    std::vector<uint8_t> controls;
    uint64_t busy;
  };
  const Case cases[] = {
      {{kHalt}, 1},                                                // 5/8
      {{kMultiply | kHalt}, 5},                                    // 38/8
      {{0, 0, 0, kMultiply | kHalt}, 7},                           // 53/8
      {{0, 0, 0, 0, 0, 0, 0, kHalt}, 5},                           // 40/8 exactly
      {{kMultiply, kMultiply, kMultiply, kMultiply | kHalt}, 19},  // 152/8
  };
  for (const Case& k : cases) {
    Microcode code;
    for (size_t i = 0; i < k.controls.size(); i++) code.Direct(int(i), k.controls[i], 0);
    Mathbox m(code.prom);
    m.Write(0, 0, 2000);
    EXPECT_EQ(m.runUntil, 2000 + k.busy) << k.controls.size();
    EXPECT_EQ(m.Steps, k.controls.size());
    EXPECT_TRUE(m.Running(2000 + k.busy - 1));
    EXPECT_FALSE(m.Running(2000 + k.busy));
  }
}

TEST(MathboxCost, AProgramWithoutHaltStopsAfterTheCap) {
  Microcode code;  // every control byte 0: no halt anywhere
  Mathbox m(code.prom);
  m.Write(0, 0, 100);
  EXPECT_EQ(m.Steps, 100000u);
  EXPECT_EQ(m.runUntil, 100u + 62500u);  // (100000 * 5 + 7) >> 3
  EXPECT_EQ(m.MPA, 100000 % 256);        // still in page 0
  m.Write(0, 0x40, 70000);               // page 1, also without halt
  EXPECT_EQ(m.Steps, 200000u);
  EXPECT_EQ(m.MPA, 0x100 + 100000 % 256);
}

TEST(MathboxCost, RestartWhileBusyAndResetRestartTheBusyTime) {
  Microcode code;
  code.Direct(0, kMultiply | kHalt, 0);
  Mathbox m(code.prom);
  m.Write(0, 0, 100);
  ASSERT_TRUE(m.Running(103));
  m.Write(0, 0, 103);  // a new start counts from its own time
  EXPECT_EQ(m.runUntil, 108u);
  m.BIC = 0x77;
  m.ACC = 99;
  m.Reset();
  EXPECT_FALSE(m.Running(104));
  EXPECT_EQ(m.MPA, 0);
  EXPECT_EQ(m.BIC, 0);
  EXPECT_EQ(m.ACC, 99);
}

struct DivisionCase {
  uint16_t dividend, divisor, quotient;
};

TEST(MathboxDivider, GivesFourteenFractionBits) {
  const DivisionCase cases[] = {
      {1, 2, 0x2000},           {3, 4, 0x3000},
      {0x4000, 0x4000, 0x4000}, {1, 3, 0x1555},            // floor(16384 / 3)
      {0x1000, 0x3000, 0x1555}, {0x7FFF, 0x4000, 0x7FFF},  // floor(0x7FFF * 16384 / 0x4000)
      {0x5000, 0x3000, 0x6AAA},                            // floor(0x5000 * 16384 / 0x3000) = 27306
      {0, 0x1234, 0},           {0, 0, 0x7FFF},  // divisor 0: every step subtracts nothing
      {0xFFFF, 0, 0x7FFF},
  };
  for (const DivisionCase& k : cases) {
    Mathbox m(std::vector<uint8_t>(4096, 0));
    m.Write(6, static_cast<uint8_t>(k.dividend >> 8), 0);
    m.Write(7, static_cast<uint8_t>(k.dividend), 0);
    m.Write(4, static_cast<uint8_t>(k.divisor >> 8), 0);
    m.Write(5, static_cast<uint8_t>(k.divisor), 0);
    EXPECT_EQ(m.quotient, k.quotient) << k.dividend << "/" << k.divisor;
    EXPECT_EQ(m.QuotientHi(), k.quotient >> 8);
    EXPECT_EQ(m.QuotientLo(), k.quotient & 0xFF);
  }
}

TEST(MathboxDivider, DividendIsLatchedByTheHighDivisorWrite) {
  Mathbox m(std::vector<uint8_t>(4096, 0));
  m.Write(7, 1, 0);  // dividend 1
  m.Write(4, 0, 0);  // latches 1
  m.Write(7, 3, 0);  // too late for this division
  m.Write(5, 2, 0);
  EXPECT_EQ(m.quotient, 0x2000);
  m.Write(4, 0, 0);  // latches 3
  m.Write(5, 4, 0);
  EXPECT_EQ(m.quotient, 0x3000);
}

TEST(MathboxDivider, SecondLowWriteContinuesTheDivision) {
  Mathbox m(std::vector<uint8_t>(4096, 0));
  m.Write(7, 1, 0);
  m.Write(4, 0, 0);
  m.Write(5, 3, 0);
  ASSERT_EQ(m.quotient, 0x1555);
  EXPECT_EQ(m.dvdShift, 2);  // remainder 1, shifted once
  // 15 more steps: the old quotient's bit 0 ends in bit 15, the rest of 1/3 follows.
  m.Write(5, 3, 0);
  EXPECT_EQ(m.quotient, 0xAAAA);
  EXPECT_EQ(m.QuotientHi(), 0xAA);
  EXPECT_EQ(m.QuotientLo(), 0xAA);
}

TEST(MathboxDivider, ResetKeepsTheDivider) {
  Mathbox m(std::vector<uint8_t>(4096, 0));
  m.Write(7, 1, 0);
  m.Write(4, 0, 0);
  m.Write(5, 2, 0);
  m.Reset();
  EXPECT_EQ(m.quotient, 0x2000);
}

TEST(MathboxPRNG, TenStepsFromZero) {
  Mathbox m(std::vector<uint8_t>(4096, 0));
  m.PRNGReset(true, 5000);
  EXPECT_EQ(m.PRNG(5000), 0x00);
  EXPECT_EQ(m.PRNG(5005), 0x03);  // two steps per cycle
  EXPECT_EQ(m.lfsr, 0x3E0u);
  EXPECT_EQ(m.PRNG(5005), 0x03);  // same count, nothing to do
  // Steps 11-14 shift in ones (bit 4 is 0 from here, bit 22 still 0).
  EXPECT_EQ(m.PRNG(5007), 0x3E);
  EXPECT_EQ(m.lfsr, 0x3E0Fu);
}

TEST(MathboxPRNG, FeedbackTakesBits22And4) {
  Mathbox m(std::vector<uint8_t>(4096, 0));
  struct Case {
    uint32_t before, after;  // one cycle: two clocks
  };
  const Case cases[] = {
      {0x400000, 0x000001},  // bit 22 set, bit 4 clear: 0 in and bit 22 shifted out; then 1 in
      {0x400010, 0x000043},  // both set: 1 in, then (bit 22 = 0, bit 4 = 0): 1 in
      {0x7FFFFF, 0x7FFFFF},  // the XNOR generator's lock-up state
      {0x000008, 0x000022},  // bit 4 set after the first clock: 1 in, then 0 in
  };
  for (const Case& k : cases) {
    m.lfsr = k.before;
    m.lfsrTime = 10;
    m.PRNG(11);
    EXPECT_EQ(m.lfsr, k.after) << std::hex << k.before;
  }
}

TEST(MathboxPRNG, CatchUpReducesTheStepCountModuloThePeriod) {
  Mathbox m(std::vector<uint8_t>(4096, 0));
  m.PRNGReset(true, 1000);
  // 2 * 8388612 clocks = 2 * 8388607 + 10: the same state as ten clocks.
  EXPECT_EQ(m.PRNG(1000 + 8388612), 0x03);
  EXPECT_EQ(m.lfsr, 0x3E0u);
  EXPECT_EQ(m.lfsrTime, 1000u + 8388612u);
}

TEST(MathboxPRNG, TimeAtOrBeforeTheStampIsNothingToDo) {
  Mathbox m(std::vector<uint8_t>(4096, 0));
  m.PRNGReset(true, 1000);
  m.PRNG(1005);
  m.PRNG(900);
  m.PRNGReset(false, 1005);
  EXPECT_EQ(m.lfsr, 0x3E0u);
  EXPECT_EQ(m.lfsrTime, 1005u);
}

TEST(MathboxPRNG, ResetCatchesUpAndClearsOnlyWhenAsked) {
  Mathbox m(std::vector<uint8_t>(4096, 0));
  m.PRNGReset(false, 5);  // ten clocks from the initial 0 at time 0
  EXPECT_EQ(m.lfsr, 0x3E0u);
  m.PRNGReset(true, 6);
  EXPECT_EQ(m.lfsr, 0u);
  EXPECT_EQ(m.lfsrTime, 6u);
  EXPECT_EQ(m.PRNG(6), 0);
  m.Reset();  // the engine's reset leaves the generator alone
  EXPECT_EQ(m.PRNG(11), 0x03);
}

}  // namespace
}  // namespace mathbox

// The generator is clocked five steps at a time; one clock at a time is the rule itself.
TEST(MathboxPRNG, FiveAtATimeMatchesSingleClocks) {
  auto literal = [](uint32_t v, uint64_t n) {
    for (uint64_t k = 0; k < n; k++) v = ((v << 1) | (~((v >> 22) ^ (v >> 4)) & 1)) & 0x7FFFFF;
    return v;
  };
  uint32_t seed = 0x12345;
  for (int i = 0; i < 200; i++) {
    seed = seed * 1103515245u + 12345u;
    const uint32_t v = seed & 0x7FFFFF;
    const uint64_t n = (seed >> 7) % 3000;
    ASSERT_EQ(mathbox::Mathbox::stepLFSR(v, n), literal(v, n)) << v << " " << n;
  }
  EXPECT_EQ(mathbox::Mathbox::stepLFSR(0, 10), 0x3E0u);
}
