#include "avg/avg.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "support/avg_prom.h"

namespace avg {
namespace {

using testsupport::Call;
using testsupport::Centre;
using testsupport::Colour;
using testsupport::Halt;
using testsupport::Jump;
using testsupport::LongVector;
using testsupport::Return;
using testsupport::Scale;
using testsupport::ShortVector;

// ShortVector(1, 0, i) on scale 0: dvx 0x100 normalises three times (short timer 0xE0), so
// t = 32 and X moves by 256 * 32 * 255 >> 4. Five steps of 8 eighths plus t: 9 cycles.
constexpr int32_t kStepRight = 0x1FE00;
constexpr uint64_t kShortCycles = 9;
// Colour and scale instructions: three steps.
constexpr uint64_t kColourCycles = 3;

class Generator : public ::testing::Test {
 protected:
  std::array<uint8_t, 0x4000> mem{};
  std::array<uint8_t, 256> prom = testsupport::StatePROM();
  std::unique_ptr<AVG> gen;
  std::vector<std::vector<Point>> frames;
  uint16_t at = 0;

  template <size_t N>
  void Put(const std::array<uint8_t, N>& bytes) {
    for (uint8_t b : bytes) mem[at++] = b;
  }
  void Org(uint16_t address) { at = address; }

  static uint8_t ReadMem(void* user, uint16_t address) {
    return static_cast<Generator*>(user)->mem[address & 0x3FFF];
  }

  // A generator as the board holds it after its reset.
  AVG& Build() {
    gen = New(prom, &ReadMem, this);
    gen->Frame = [this](std::span<const Point> pts) {
      EXPECT_EQ(pts.data(), gen->pts.data()) << "Frame must get the generator's own buffer";
      frames.emplace_back(pts.begin(), pts.end());
    };
    gen->Reset();
    return *gen;
  }

  // Colour 7 at full intensity, then n short steps to the right, then halt.
  void RightSteps(int n) {
    Put(Colour(7, 255));
    for (int i = 0; i < n; i++) Put(ShortVector(1, 0, 14));
    Put(Halt());
  }
};

TEST_F(Generator, NewRecordStartsCentredIdleAndSeenHalted) {
  gen = New(prom, &ReadMem, this);
  EXPECT_EQ(gen->xpos, 125 * 65536);
  EXPECT_EQ(gen->ypos, 140 * 65536);
  EXPECT_EQ(gen->halt, 0);
  EXPECT_FALSE(gen->running);
  EXPECT_TRUE(gen->Halted(0));
  RightSteps(1);
  gen->CatchUp(100000);  // not running: nothing happens
  EXPECT_TRUE(gen->pts.empty());
  EXPECT_EQ(gen->clock, 0u);
}

TEST_F(Generator, PlainHaltShowsOnlyOnceRunHasExecutedTheHaltingStep) {
  Put(Halt());
  AVG& g = Build();
  g.Go(1000);
  // Steps: opcode fetch, byte fetch, halt strobe at clock 16, so haltAt = 1000 + 16 / 8.
  EXPECT_FALSE(g.Halted(1001));
  // At 1002 the generator's clock target is 16: the halting step (starting at 16) has not
  // run yet, so the processor may not see the halt.
  EXPECT_FALSE(g.Halted(1002));
  EXPECT_TRUE(g.running);
  EXPECT_TRUE(g.Halted(1003));
  EXPECT_FALSE(g.running);
  EXPECT_EQ(g.haltAt, 1002u);
  EXPECT_EQ(g.clock, 24u);
  EXPECT_TRUE(g.Halted(1003));  // stays seen
  EXPECT_TRUE(g.Halted(5000));
}

TEST_F(Generator, HaltRunAheadOfTheProcessorShowsWhenACatchUpWouldHaveRunIt) {
  // The board may run the generator ahead of the processor while nothing can write its
  // memory; the halt must still show at the same count as with a catch-up at each look.
  Put(Halt());
  AVG& g = Build();
  g.Go(1000);
  g.CatchUp(5000);
  EXPECT_FALSE(g.running);
  EXPECT_EQ(g.haltAt, 1002u);
  EXPECT_EQ(g.NextEvent(), 1003u);  // the halting step starts at clock 16: count 1000 + 2 + 1
  EXPECT_FALSE(g.Halted(1002));
  EXPECT_TRUE(g.Halted(1003));
}

TEST_F(Generator, HaltWithDrawingTimeStaysHiddenUntilItsMoment) {
  // A PROM where op 5 runs only the last strobe: centre and halt, whose settle time (timer 0:
  // 32768 eighths) counts before the halt shows.
  prom.fill(testsupport::kFetchOpcode);
  prom[0x80 | 0x50 | testsupport::kFetchOpcode] = testsupport::kStrobe3;
  mem[0] = 0xA0;
  AVG& g = Build();
  g.xpos = 0;
  g.Go(100);
  g.CatchUp(102);  // fetch at clock 0, centre-halt at clock 8
  EXPECT_FALSE(g.running);
  EXPECT_EQ(g.halt, 1);
  EXPECT_EQ(g.haltAt, 100u + (8 + 32768) / 8);
  EXPECT_FALSE(g.Halted(102));
  EXPECT_FALSE(g.Halted(4196));
  EXPECT_TRUE(g.Halted(4197));
  ASSERT_EQ(g.pts.size(), 1u);
  // The beam reaches the centre at the end of the settle time.
  EXPECT_EQ(g.pts[0], (Point{125 * 65536, 140 * 65536, 0, 0, (8 + 32768) / 8}));
}

TEST_F(Generator, FirstStepAfterAHaltAddressesThePromsLowerHalf) {
  // Lower half (halt latched) sends every state to 0, a step without action; from state 0
  // the upper half goes on to the opcode fetch. So a list restarted after a halt takes one
  // step more than after a reset.
  for (int a = 0; a < 0x80; a++) prom[a] = 0;
  Put(Halt());
  AVG& g = Build();
  g.Go(0);
  ASSERT_TRUE(g.Halted(100));
  EXPECT_EQ(g.haltAt, 2u);
  g.Go(200);
  ASSERT_TRUE(g.Halted(300));
  EXPECT_EQ(g.haltAt, 203u);
}

TEST_F(Generator, DeliversOnlyListsOfMoreThanTenPoints) {
  RightSteps(10);
  AVG& g = Build();
  g.Go(0);
  ASSERT_TRUE(g.Halted(1000));
  ASSERT_EQ(g.pts.size(), 10u);
  g.Go(1000);
  EXPECT_EQ(g.Lists, 0);
  EXPECT_TRUE(frames.empty());
  ASSERT_EQ(g.pts.size(), 10u) << "a short list stays at the front of the next one";
  ASSERT_TRUE(g.Halted(2000));
  g.Go(2000);
  EXPECT_EQ(g.Lists, 1);
  ASSERT_EQ(frames.size(), 1u);
  ASSERT_EQ(frames[0].size(), 20u);
  // The beam carries on: the second run's first point follows the first run's last.
  EXPECT_EQ(frames[0][9].X, 125 * 65536 + 10 * kStepRight);
  EXPECT_EQ(frames[0][10].X, 125 * 65536 + 11 * kStepRight);
  EXPECT_TRUE(g.pts.empty());
}

TEST_F(Generator, ElevenPointsAreDeliveredAndCounted) {
  RightSteps(11);
  AVG& g = Build();
  g.Go(0);
  ASSERT_TRUE(g.Halted(1000));
  const Point* buffer = g.pts.data();
  g.Go(1000);
  EXPECT_EQ(g.Lists, 1);
  ASSERT_EQ(frames.size(), 1u);
  ASSERT_EQ(frames[0].size(), 11u);
  for (int i = 0; i < 11; i++) {
    // The beam arrives as the vector's last step begins: a cycle before the vector ends.
    const auto arrival = static_cast<uint32_t>(kColourCycles + (i + 1) * kShortCycles - 1);
    EXPECT_EQ(frames[0][i],
              (Point{125 * 65536 + (i + 1) * kStepRight, 140 * 65536, 7, 255, arrival}));
  }
  EXPECT_TRUE(g.pts.empty());
  EXPECT_EQ(g.pts.data(), buffer) << "the buffer is reused";
  // Without a Frame receiver the list is still counted and emptied.
  g.Frame = nullptr;
  ASSERT_TRUE(g.Halted(2000));
  g.Go(2000);
  EXPECT_EQ(g.Lists, 2);
  EXPECT_TRUE(g.pts.empty());
}

TEST_F(Generator, GoBeforeTheHaltIsSeenRestartsWithoutDelivering) {
  RightSteps(11);
  AVG& g = Build();
  g.Go(0);
  g.CatchUp(1000);  // the board's service run: halted, but the processor has not looked
  ASSERT_FALSE(g.running);
  ASSERT_EQ(g.halt, 1);
  ASSERT_FALSE(g.syncHalt);
  g.Go(1000);
  EXPECT_EQ(g.Lists, 0);
  EXPECT_EQ(g.pts.size(), 11u);
  ASSERT_TRUE(g.Halted(2000));
  g.Go(2000);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].size(), 22u);
}

TEST_F(Generator, GoWhileRunningCatchesUpThenRestartsAtAddressZero) {
  RightSteps(12);
  AVG& g = Build();
  g.Go(0);
  // Colour plus one short vector end exactly at cycle 12, on an instruction boundary.
  g.Go(kColourCycles + kShortCycles);
  EXPECT_EQ(g.Lists, 0);
  ASSERT_EQ(g.pts.size(), 1u);
  EXPECT_EQ(g.pc, 0);
  EXPECT_TRUE(g.running);
  EXPECT_EQ(g.clock, 0u);
  EXPECT_EQ(g.cpuAnchor, 12u);
  ASSERT_TRUE(g.Halted(1000));
  g.Go(1000);
  ASSERT_EQ(frames.size(), 1u);
  ASSERT_EQ(frames[0].size(), 13u);
  EXPECT_EQ(frames[0][12].X, 125 * 65536 + 13 * kStepRight);
}

TEST_F(Generator, ResetMakesTheHaltSeenAtOnceAndTheNextGoDelivers) {
  RightSteps(30);
  AVG& g = Build();
  g.Go(0);
  g.CatchUp(3 + 11 * 9);  // colour and eleven vectors, still running
  ASSERT_TRUE(g.running);
  ASSERT_EQ(g.pts.size(), 11u);
  g.scale = 9;
  g.color = 3;
  const int32_t x = g.xpos;
  g.Reset();
  EXPECT_FALSE(g.running);
  EXPECT_TRUE(g.Halted(g.cpuAnchor + 103));
  EXPECT_EQ(g.state, 0);
  EXPECT_EQ(g.scale, 0);
  EXPECT_EQ(g.color, 0);
  EXPECT_EQ(g.xpos, x);
  EXPECT_EQ(g.pts.size(), 11u);
  g.CatchUp(100000);  // stopped: nothing more is drawn
  EXPECT_EQ(g.pts.size(), 11u);
  g.Go(200);
  EXPECT_EQ(g.Lists, 1);
  EXPECT_EQ(frames.at(0).size(), 11u);
}

TEST_F(Generator, CatchUpBeforeTheAnchorIsNothingToDo) {
  RightSteps(3);
  AVG& g = Build();
  g.Go(1000);
  g.CatchUp(999);
  g.CatchUp(1000);
  EXPECT_FALSE(g.Halted(500));
  EXPECT_EQ(g.clock, 0u);
  EXPECT_EQ(g.pc, 0);
}

TEST_F(Generator, RunInPiecesMatchesOneRun) {
  Put(Scale(1, 0x20));
  Put(Colour(6, 180));
  Put(LongVector(0x123, -0x45, 10));
  Put(ShortVector(-7, 3, 12));
  Put(Centre());
  Put(LongVector(-0x800, 0x7FF, 15));
  Put(Halt());
  AVG& whole = Build();
  whole.Go(50);
  ASSERT_TRUE(whole.Halted(100000));
  std::unique_ptr<AVG> first = std::move(gen);
  AVG& pieces = Build();
  pieces.Go(50);
  for (uint64_t now = 50; !pieces.Halted(now); now += 7) pieces.CatchUp(now + 3);
  EXPECT_EQ(pieces.pts, first->pts);
  EXPECT_EQ(pieces.haltAt, first->haltAt);
  EXPECT_EQ(pieces.clock, first->clock);
}

TEST_F(Generator, PointsBeyondTenThousandAreDropped) {
  // ShortVector then jump back: 9 + 3 cycles per point.
  Put(Colour(2, 99));
  Put(ShortVector(1, 0, 8));
  Put(Jump(2));
  AVG& g = Build();
  g.Go(0);
  g.CatchUp(3 + 12 * 10500);
  EXPECT_TRUE(g.running);
  EXPECT_EQ(g.pts.size(), kMaxPoints);
  g.Reset();
  g.Go(200000);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].size(), kMaxPoints);
  EXPECT_EQ(frames[0][9999].X, static_cast<int32_t>(125 * 65536 + 10000 * kStepRight));
}

// ---- instruction kinds through the state PROM ----

TEST_F(Generator, LongVectorNormalisesScalesAndMoves) {
  // dvx 0x010, dvy -16 (0x1FF0): seven normalising doublings (timer 0x7F00), binScale 2 more
  // halvings (0x7FC0): t = 64. dx = dvx bits 12-3 after normalising = 256, dy = -256,
  // f = 255 - 0x40 = 191: each moves 256 * 64 * 191 >> 4 = 195584.
  Put(Scale(2, 0x40));
  Put(Colour(5, 200));
  Put(LongVector(0x010, -16, 8));
  Put(Halt());
  AVG& g = Build();
  g.Go(0);
  ASSERT_TRUE(g.Halted(1000));
  ASSERT_EQ(g.pts.size(), 1u);
  // Intensity: 200 * table[8] (0.56969696) + 0.5 = 114.4.
  // Drawn after the scale and colour (24 eighths each), the vector's four fetches and two
  // strobes, and t = 64 eighths: (48 + 48 + 64) / 8.
  EXPECT_EQ(g.pts[0], (Point{125 * 65536 + 195584, 140 * 65536 + 195584, 5, 114, 20}));
  EXPECT_EQ(g.scale, 0x40);
  EXPECT_EQ(g.binScale, 2);
  EXPECT_EQ(g.timer, 0);
  // Time: scale 24 + colour 24 + vector 7 steps (56) + 64; the halt strobe is the third step.
  EXPECT_EQ(g.haltAt, (24 + 24 + 56 + 64 + 16) / 8u);
}

TEST_F(Generator, ExtremeComponentsWrapTheProductIn32Bits) {
  struct Case {
    int dx;
    int32_t x;
  };
  // dvx 0x1000 is -512 and 0x0FF8 is +511; neither can be normalised, so t = 32768 at
  // scale 0. -512 * 32768 * 255 = -0xFF000000 keeps 32 bits as +0x01000000: +16.0 units.
  // 511 * 32768 * 255 = 0xFE808000 reads as -0x017F8000: -0x17F800 after the shift.
  const Case cases[] = {{0x1000, 125 * 65536 + 0x100000}, {0x0FF8, 125 * 65536 - 0x17F800}};
  for (const Case& k : cases) {
    mem.fill(0);
    Org(0);
    Put(Colour(7, 255));
    Put(LongVector(k.dx, 0, 14));
    Put(Halt());
    AVG& g = Build();
    g.Go(0);
    ASSERT_TRUE(g.Halted(10000));
    ASSERT_EQ(g.pts.size(), 1u);
    EXPECT_EQ(g.pts[0].X, k.x) << std::hex << k.dx;
    EXPECT_EQ(g.pts[0].Y, 140 * 65536);
    // 3 + 7 steps, the vector's 32768 eighths, halt at its third step.
    EXPECT_EQ(g.haltAt, (24 + 56 + 32768 + 16) / 8u);
  }
}

TEST_F(Generator, PositionSumsWrapIn32Bits) {
  Put(Colour(7, 255));
  Put(LongVector(0x0FF8, 0, 14));
  Put(Halt());
  AVG& g = Build();
  g.xpos = INT32_MIN + 0x1000;
  g.Go(0);
  ASSERT_TRUE(g.Halted(10000));
  EXPECT_EQ(g.pts.at(0).X, static_cast<int32_t>(0x80001000u - 0x17F800u));
}

TEST_F(Generator, ShortVectorUsesTheShortTimer) {
  // dy 5 -> dvy 0x500, dx -3 -> dvx 0x1D00: one doubling (0xA00, 0x1A00), short timer 0x80,
  // t = 128. dx = 0x340 as 10 bits = -192, dy = 0x140 = 320.
  // X: -192 * 128 * 255 >> 4 = -391680; Y: -(320 * 128 * 255 >> 4) = -652800.
  Put(Colour(3, 255));
  Put(ShortVector(-3, 5, 6));
  Put(Halt());
  AVG& g = Build();
  g.Go(0);
  ASSERT_TRUE(g.Halted(1000));
  ASSERT_EQ(g.pts.size(), 1u);
  // Intensity index: bits 7-5 of the byte (6) with dx's sign in bit 4: 7, table 0.43030301.
  // The beam arrives at the end of the drawing time, before the step's own cycle ends.
  EXPECT_EQ(g.pts[0],
            (Point{125 * 65536 - 391680, 140 * 65536 - 652800, 3, 110, (24 + 40 - 8 + 128) / 8}));
  EXPECT_EQ(g.haltAt, (24 + 40 + 128 + 16) / 8u);
}

TEST_F(Generator, ShortVectorWithBinaryScale) {
  // ShortVector(1, 0): three doublings, short timer 0xE0; binScale 1 halves once more:
  // (0xE0 >> 1) | 0x4080 -> 0xF0, t = 16: half the move of kStepRight.
  Put(Scale(1, 0));
  Put(Colour(1, 255));
  Put(ShortVector(1, 0, 14));
  Put(Halt());
  AVG& g = Build();
  g.Go(0);
  ASSERT_TRUE(g.Halted(1000));
  EXPECT_EQ(g.pts.at(0).X, 125 * 65536 + kStepRight / 2);
}

TEST_F(Generator, IntensityGoesThroughTheTable) {
  struct Case {
    int intens, index;
    uint8_t expected;
  };
  const Case cases[] = {
      {255, 14, 255}, {255, 15, 255}, {255, 2, 37},   // 255 * 0.14545454 + 0.5 = 37.59
      {255, 0, 0},    {255, 1, 0},    {100, 12, 85},  // 100 * 0.85454547 + 0.5 = 85.95
      {0, 14, 0},     {1, 8, 1},                      // 0.57 + 0.5
  };
  for (const Case& k : cases) {
    mem.fill(0);
    Org(0);
    Put(Colour(4, k.intens));
    // Long vector dx 0x100: the byte's bits 7-4 are the index (bit 4 doubling as dx's sign).
    mem[at] = 0x00;
    mem[at + 1] = 0x00;
    mem[at + 2] = static_cast<uint8_t>((k.index << 4) | 0x01);
    mem[at + 3] = 0x00;
    at += 4;
    Put(Halt());
    AVG& g = Build();
    g.Go(0);
    ASSERT_TRUE(g.Halted(10000));
    ASSERT_EQ(g.pts.size(), 1u);
    EXPECT_EQ(g.pts[0].Intensity, k.expected) << k.intens << " index " << k.index;
    EXPECT_EQ(g.pts[0].Color, 4);
  }
}

TEST_F(Generator, ColourKeepsFourBitsAndDrawsThree) {
  Put(Colour(0xF, 255));
  Put(ShortVector(1, 0, 14));
  Put(Halt());
  AVG& g = Build();
  g.Go(0);
  ASSERT_TRUE(g.Halted(1000));
  EXPECT_EQ(g.color, 0x0F);
  EXPECT_EQ(g.intens, 255);
  EXPECT_EQ(g.pts.at(0).Color, 7);
}

TEST_F(Generator, CentreAddsABlankPointAtTheMiddle) {
  Put(Colour(7, 255));
  Put(ShortVector(1, 0, 14));
  Put(Centre());
  Put(ShortVector(0, 1, 14));
  Put(Halt());
  AVG& g = Build();
  g.Go(0);
  ASSERT_TRUE(g.Halted(1000));
  ASSERT_EQ(g.pts.size(), 3u);
  // Each point when the beam gets there: the centre's strobe 3 starts at 24 + 72 + 24 eighths
  // and settles in 1; the last vector's starts 32 eighths into it and draws for 32.
  EXPECT_EQ(g.pts[1], (Point{125 * 65536, 140 * 65536, 0, 0, (24 + 72 + 24 + 1) / 8}));
  EXPECT_EQ(g.pts[2],
            (Point{125 * 65536, 140 * 65536 - kStepRight, 7, 255, (24 + 72 + 33 + 32 + 32) / 8}));
  // Centre: fetch, fetch, normalise (16 doublings of zero data: timer 0x7FFF), centre with
  // t = 1. 24 + 72 + 33 + 72 + 16 eighths before the halt strobe.
  EXPECT_EQ(g.haltAt, (24 + 72 + 33 + 72 + 16) / 8u);
}

TEST_F(Generator, JumpGoesToTheWordAddress) {
  Put(Colour(7, 255));
  Put(Jump(0x3FF0));
  Put(ShortVector(0, 1, 14));  // skipped
  Put(Halt());
  Org(0x3FF0);
  Put(ShortVector(1, 0, 14));
  Put(Halt());
  AVG& g = Build();
  g.Go(0);
  ASSERT_TRUE(g.Halted(1000));
  ASSERT_EQ(g.pts.size(), 1u);
  EXPECT_EQ(g.pts[0].X, 125 * 65536 + kStepRight);
  EXPECT_EQ(g.pc, 0x3FF4);
}

TEST_F(Generator, CallAndReturn) {
  Put(Colour(7, 255));
  Put(Call(0x100));
  Put(ShortVector(0, 1, 14));
  Put(Call(0x100));
  Put(Halt());
  Org(0x100);
  Put(ShortVector(1, 0, 14));
  Put(Return());
  AVG& g = Build();
  g.Go(0);
  ASSERT_TRUE(g.Halted(1000));
  ASSERT_EQ(g.pts.size(), 3u);
  EXPECT_EQ(g.pts[0].X, 125 * 65536 + kStepRight);
  EXPECT_EQ(g.pts[1].Y, 140 * 65536 - kStepRight);
  EXPECT_EQ(g.pts[2].X, 125 * 65536 + 2 * kStepRight);
  EXPECT_EQ(g.sp, 0);
  EXPECT_EQ(g.stack[0], 8) << "the second call's return address";
  // colour 24, call 40, vector 72, return 32, vector 72, call 40, vector 72, return 32
  EXPECT_EQ(g.haltAt, (24 + 40 + 72 + 32 + 72 + 40 + 72 + 32 + 16) / 8u);
}

class Nesting : public Generator {
 protected:
  // Main calls level 1; each level calls the next and returns; the deepest draws M (right)
  // and returns. The level above the deepest draws N (left) after its call. Main draws H
  // (up) after its call and halts.
  void Layout(int depth) {
    Put(Colour(7, 255));
    Put(Call(0x100));
    Put(ShortVector(0, 1, 14));  // H
    Put(Halt());
    for (int level = 1; level <= depth; level++) {
      Org(static_cast<uint16_t>(0x100 * level));
      if (level < depth) {
        Put(Call(static_cast<uint16_t>(0x100 * (level + 1))));
        if (level == depth - 1) Put(ShortVector(-1, 0, 14));  // N
      } else {
        Put(ShortVector(1, 0, 14));  // M
      }
      Put(Return());
    }
  }
  std::vector<int32_t> Moves(const AVG& g) {  // +1 right, -1 left, +2 up
    std::vector<int32_t> moves;
    Point last{125 * 65536, 140 * 65536, 0, 0};
    for (const Point& p : g.pts) {
      if (p.X - last.X == kStepRight)
        moves.push_back(1);
      else if (p.X - last.X == -kStepRight)
        moves.push_back(-1);
      else if (last.Y - p.Y == kStepRight)
        moves.push_back(2);
      else
        moves.push_back(0);
      last = p;
    }
    return moves;
  }
};

TEST_F(Nesting, FourLevelsReturnCorrectly) {
  Layout(4);
  AVG& g = Build();
  g.Go(0);
  ASSERT_TRUE(g.Halted(2000));
  EXPECT_EQ(Moves(g), (std::vector<int32_t>{1, -1, 2}));
  EXPECT_EQ(g.sp, 0);
}

TEST_F(Nesting, FifthLevelOverwritesTheOutermostReturnSlot) {
  // Five calls: the fifth return address (after the call in level 4, where N is drawn)
  // lands in slot 0 over main's. Unwinding then returns from level 1 to N again instead
  // of to main; from there sp runs below 0 (to 15: slot 3) and the returns cycle through
  // levels 3, 2, 1 and N forever. H is never drawn and the list never halts.
  Layout(5);
  AVG& g = Build();
  g.Go(0);
  g.CatchUp(2000);
  EXPECT_TRUE(g.running);
  const std::vector<int32_t> moves = Moves(g);
  ASSERT_GE(moves.size(), 4u);
  EXPECT_EQ(moves[0], 1);
  for (size_t i = 1; i < moves.size(); i++) EXPECT_EQ(moves[i], -1) << i;
  // One round of the cycle: N (5 steps and t = 16) and four returns of 4 steps: 23 cycles.
  const size_t before = g.pts.size();
  const uint8_t sp = g.sp;
  g.CatchUp(2000 + 23);
  EXPECT_EQ(g.pts.size(), before + 1);
  EXPECT_EQ(g.sp, static_cast<uint8_t>((sp + 12) & 15));
}

TEST_F(Generator, PromHoldsDataInTheLowNibbleOnly) {
  for (int a = 0; a < 256; a++) EXPECT_EQ(prom[a] & 0xF0, 0) << a;
}

}  // namespace
}  // namespace avg
