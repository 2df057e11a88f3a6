// Run's register-held loop against the step-by-step reference over random vector memory: every
// field, every delivered list and the halt as the processor sees it must agree after each
// catch-up, however the catch-ups are cut up.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "avg/avg.h"
#include "support/avg_prom.h"

namespace avg {
namespace {

struct Memory {
  std::array<uint8_t, 0x4000> bytes{};
  static uint8_t Read(void* user, uint16_t address) {
    return static_cast<Memory*>(user)->bytes[address & 0x3FFF];
  }
};

struct Side {
  std::unique_ptr<AVG> gen;
  std::vector<std::vector<Point>> lists;
};

void ExpectSame(const AVG& a, const AVG& b, uint64_t now) {
  ASSERT_EQ(a.state, b.state) << "at " << now;
  ASSERT_EQ(a.pc, b.pc) << "at " << now;
  ASSERT_EQ(a.sp, b.sp) << "at " << now;
  ASSERT_EQ(a.dvx, b.dvx) << "at " << now;
  ASSERT_EQ(a.dvy, b.dvy) << "at " << now;
  ASSERT_EQ(a.stack, b.stack) << "at " << now;
  ASSERT_EQ(a.scale, b.scale) << "at " << now;
  ASSERT_EQ(a.binScale, b.binScale) << "at " << now;
  ASSERT_EQ(a.intens, b.intens) << "at " << now;
  ASSERT_EQ(a.color, b.color) << "at " << now;
  ASSERT_EQ(a.op, b.op) << "at " << now;
  ASSERT_EQ(a.intLatch, b.intLatch) << "at " << now;
  ASSERT_EQ(a.timer, b.timer) << "at " << now;
  ASSERT_EQ(a.halt, b.halt) << "at " << now;
  ASSERT_EQ(a.xpos, b.xpos) << "at " << now;
  ASSERT_EQ(a.ypos, b.ypos) << "at " << now;
  ASSERT_EQ(a.running, b.running) << "at " << now;
  ASSERT_EQ(a.dvy12, b.dvy12) << "at " << now;
  ASSERT_EQ(a.haltAt, b.haltAt) << "at " << now;
  ASSERT_EQ(a.haltRun, b.haltRun) << "at " << now;
  ASSERT_EQ(a.cpuAnchor, b.cpuAnchor) << "at " << now;
  ASSERT_EQ(a.Lists, b.Lists) << "at " << now;
  ASSERT_EQ(a.syncHalt, b.syncHalt) << "at " << now;
  ASSERT_EQ(a.clock, b.clock) << "at " << now;
  ASSERT_EQ(a.pts, b.pts) << "at " << now;
}

struct Totals {
  int lists = 0;
  size_t points = 0;
  uint64_t clock = 0;  // generator time run, summed over the Go's
};

// Random bytes make every instruction kind, odd jumps, deep calls and long normalisations;
// a halt every so often lets lists end and new ones start. Half the pages are read through the
// page map and half through the read function, so both fetch routes run. Catch-ups are mostly
// a few cycles apart, so they end inside instructions and inside runs of steps without action.
void CompareOverRandomMemory(const std::array<uint8_t, 256>& prom, uint32_t seed, Totals& totals) {
  std::mt19937 rng(seed);
  Memory mem;
  // Opcodes sit at even addresses; keep halts to the ones placed here, so lists run long.
  auto scramble = [&](size_t from, size_t to) {
    for (size_t i = from; i < to; i++) {
      uint8_t b = static_cast<uint8_t>(rng());
      if (i % 2 == 0 && (b >> 5) == 1) b ^= 0x40;
      mem.bytes[i] = b;
    }
  };
  scramble(0, mem.bytes.size());
  for (int i = 0; i < 200; i++) {
    const size_t at = (rng() % 0x2000) * 2;
    mem.bytes[at] = 0x20;  // halt
  }
  Side fast, ref;
  for (Side* s : {&fast, &ref}) {
    s->gen = New(prom, &Memory::Read, &mem);
    s->gen->Frame = [s](std::span<const Point> pts) {
      s->lists.emplace_back(pts.begin(), pts.end());
    };
  }
  ref.gen->Reference = true;
  for (int p = 0; p < 256; p++) {
    if (p % 2 == 0) fast.gen->fast.pages[p] = &mem.bytes[(p * 256) & 0x3FFF];
  }
  uint64_t now = 0;
  for (int round = 0; round < 400; round++) {
    const uint32_t r = rng();
    now += r % 4 == 0 ? 1 + r % 3000 : 1 + r % 7;
    if (r % 97 == 0) {
      totals.clock += fast.gen->clock;
      fast.gen->Go(now);
      ref.gen->Go(now);
    } else if (r % 3 == 0) {
      ASSERT_EQ(fast.gen->Halted(now), ref.gen->Halted(now)) << "seed " << seed;
    } else {
      fast.gen->CatchUp(now);
      ref.gen->CatchUp(now);
    }
    if (!fast.gen->running && r % 5 == 0) {
      scramble(0, 64);  // the processor writes a new start of the list
      totals.clock += fast.gen->clock;
      fast.gen->Go(now);
      ref.gen->Go(now);
    }
    ASSERT_NO_FATAL_FAILURE(ExpectSame(*fast.gen, *ref.gen, now)) << "seed " << seed;
  }
  ASSERT_EQ(fast.lists, ref.lists) << "seed " << seed;
  totals.lists += fast.gen->Lists;
  totals.points += fast.gen->pts.size();
  for (const auto& l : fast.lists) totals.points += l.size();
  totals.clock += fast.gen->clock;
}

TEST(FastRun, MatchesReferenceOverRandomMemory) {
  const auto prom = testsupport::StatePROM();
  // Most seeds draw and deliver lists; a few run into a jump loop, which is fine as long as
  // the whole run covers drawing.
  Totals totals;
  for (uint32_t seed = 1; seed <= 40; seed++) {
    ASSERT_NO_FATAL_FAILURE(CompareOverRandomMemory(prom, seed, totals));
  }
  EXPECT_GT(totals.lists, 5);
  EXPECT_GT(totals.points, 2000u);
}

// The test PROM with steps that neither fetch nor strobe (states 0-7) put between an
// instruction's steps, up to eight per instruction kind, and the first step after a halt sent
// into such states too: the same lists, drawn more slowly, with catch-ups ending inside the
// runs of idle steps.
std::array<uint8_t, 256> WithIdleRuns(std::mt19937& rng) {
  const auto plain = testsupport::StatePROM();
  std::array<uint8_t, 256> prom = plain;
  for (int op = 0; op < 8; op++) {
    const int base = 0x80 | (op << 4);
    std::array<uint8_t, 8> idle{0, 1, 2, 3, 4, 5, 6, 7};
    std::shuffle(idle.begin(), idle.end(), rng);
    size_t used = 0;
    uint8_t from = testsupport::kFetchOpcode;
    do {
      const uint8_t to = plain[base | from];
      // Between from and to: a chain of 0 to 4 idle states.
      uint8_t at = from;
      for (uint32_t k = rng() % 5; k > 0 && used < idle.size(); k--) {
        prom[base | at] = idle[used];
        at = idle[used++];
      }
      prom[base | at] = to;
      from = to;
    } while (from != testsupport::kFetchOpcode);
  }
  for (int a = 0; a < 0x80; a++) {
    if (rng() % 2) prom[a] = static_cast<uint8_t>(rng() % 8);
  }
  return prom;
}

TEST(FastRun, MatchesReferenceWithIdleStepsInTheProm) {
  Totals totals;
  for (uint32_t seed = 1; seed <= 40; seed++) {
    std::mt19937 rng(seed * 7919);
    ASSERT_NO_FATAL_FAILURE(CompareOverRandomMemory(WithIdleRuns(rng), 100 + seed, totals));
  }
  // Slower instructions: fewer lists end within the rounds than with the plain PROM.
  EXPECT_GT(totals.lists, 2);
  EXPECT_GT(totals.points, 5000u);
}

// Any PROM is data from the ROM set: random ones, and ones where most states are idle, so that
// chains of idle steps close into loops and run longer than the 255 steps taken at once.
TEST(FastRun, MatchesReferenceWithRandomProms) {
  Totals totals;
  for (uint32_t seed = 1; seed <= 40; seed++) {
    std::mt19937 rng(seed * 104729);
    std::array<uint8_t, 256> prom{};
    const uint32_t idlePercent = seed % 2 ? 85 : 0;
    for (uint8_t& b : prom) {
      b = static_cast<uint8_t>(rng());
      if (rng() % 100 < idlePercent) b &= 0xF7;
    }
    ASSERT_NO_FATAL_FAILURE(CompareOverRandomMemory(prom, 200 + seed, totals));
  }
  EXPECT_GT(totals.clock, 100000u);
}

// Steps without action taken at once must stop exactly where single steps would: a step runs
// when it starts before the target, so a catch-up ends up to 7 eighths past it.
TEST(FastRun, IdleRunStopsAtTheTargetInsideIt) {
  // Op 0 from the reset state 0: idle states 0 -> 1 -> ... -> 7, then the opcode fetch. A halt
  // instruction (op 1) fetches its second byte and strobes 3.
  std::array<uint8_t, 256> prom{};
  for (int s = 0; s < 7; s++) prom[0x80 | s] = static_cast<uint8_t>(s + 1);
  prom[0x80 | 7] = testsupport::kFetchOpcode;
  prom[0x90 | testsupport::kFetchOpcode] = testsupport::kFetchYLow;
  prom[0x90 | testsupport::kFetchYLow] = testsupport::kStrobe3;
  Memory mem;
  mem.bytes[0] = 0x20;  // halt
  for (bool reference : {false, true}) {
    auto g = New(prom, &Memory::Read, &mem);
    g->Reference = reference;
    g->Reset();  // state 0; the reset clears the latched halt, so the upper half is used
    g->Go(100);
    // Target 3 cycles = 24 eighths: steps start at 0 (to state 1), 8 (to 2) and 16 (to 3).
    g->CatchUp(103);
    EXPECT_EQ(g->clock, 24u) << reference;
    EXPECT_EQ(g->state, 3) << reference;
    // One processor count later: one more step, to state 4.
    g->CatchUp(104);
    EXPECT_EQ(g->clock, 32u) << reference;
    EXPECT_EQ(g->state, 4) << reference;
    // A target 1 eighth into the next step (40 + 1 over 8, rounded up to a count): steps at 32
    // and 40, to states 5 and 6.
    g->CatchUp(106);
    EXPECT_EQ(g->clock, 48u) << reference;
    EXPECT_EQ(g->state, 6) << reference;
    // Then to 7 at 48, the opcode fetch at 56, the operand at 64 and the halt at 72: it shows
    // at 100 + 72 / 8, and the first count whose catch-up runs it is 100 + 9 + 1.
    g->CatchUp(200);
    EXPECT_FALSE(g->running) << reference;
    EXPECT_EQ(g->clock, 80u) << reference;
    EXPECT_EQ(g->state, 0x10 | testsupport::kStrobe3) << reference;
    EXPECT_EQ(g->op, 1) << reference;
    EXPECT_EQ(g->pc, 2) << reference;
    EXPECT_EQ(g->haltAt, 109u) << reference;
    EXPECT_EQ(g->haltRun, 110u) << reference;
  }
}

// A loop of idle states runs for ever: 1000 steps in one catch-up, then one more.
TEST(FastRun, IdleLoopLongerThanOneRun) {
  std::array<uint8_t, 256> prom{};  // every state to state 0: idle for ever
  prom[0x80 | 0] = 1;               // op 0: 0 -> 1 -> 2 -> 0
  prom[0x80 | 1] = 2;
  for (bool reference : {false, true}) {
    auto g = New(prom, nullptr, nullptr);
    g->Reference = reference;
    g->Reset();
    g->Go(0);
    g->CatchUp(1000);  // 1000 steps from state 0 round the loop
    EXPECT_EQ(g->clock, 8000u) << reference;
    EXPECT_EQ(g->state, 1000 % 3) << reference;
    g->CatchUp(1001);
    EXPECT_EQ(g->clock, 8008u) << reference;
    EXPECT_EQ(g->state, 1001 % 3) << reference;
    EXPECT_TRUE(g->running) << reference;
  }
}

// Timer halvings counted at once against single steps, from every start value, on both
// ranges, for every count a strobe can ask for (and beyond, where the count is full).
TEST(FastRun, TimerHalvingsAtOnceMatchSingleSteps) {
  const std::array<uint8_t, 256> prom{};
  AVG g(prom, nullptr, nullptr);
  for (uint8_t op : {0, 2}) {
    g.op = op;
    for (uint32_t start = 0; start < 0x10000; start++) {
      g.timer = static_cast<uint16_t>(start);
      for (uint32_t n = 0; n <= 20; n++) {
        ASSERT_EQ(TimerAfter(static_cast<uint16_t>(start), n, op & 2), g.timer)
            << std::hex << "start " << start << " op " << int{op} << std::dec << " n " << n;
        g.timerStep();
      }
    }
  }
}

// The counted normalisation against the bit-by-bit doubling: every Y component against a
// spread of X components (signs, all-ones, single bits, random), long and short vectors,
// from a timer that is not zero.
TEST(FastRun, NormalisationMatchesBitByBit) {
  const std::array<uint8_t, 256> prom{};
  AVG fast(prom, nullptr, nullptr), ref(prom, nullptr, nullptr);
  ref.Reference = true;
  std::vector<uint16_t> xs = {0x0000, 0x1FFF, 0x1000, 0x0FFF, 0x0800, 0x1800, 0x07FF, 0x17FF};
  for (int bit = 0; bit < 13; bit++) {
    xs.push_back(static_cast<uint16_t>(1 << bit));
    xs.push_back(static_cast<uint16_t>(0x1FFF ^ (1 << bit)));
  }
  std::mt19937 rng(5);
  for (int i = 0; i < 16; i++) xs.push_back(static_cast<uint16_t>(rng() & 0x1FFF));
  for (uint8_t op : {0, 2}) {
    for (uint16_t x : xs) {
      for (uint32_t y = 0; y < 0x2000; y++) {
        for (AVG* g : {&fast, &ref}) {
          g->op = op;
          g->dvx = x;
          g->dvy = static_cast<uint16_t>(y);
          g->timer = static_cast<uint16_t>(y * 7);
          g->strobe0();
        }
        ASSERT_EQ(fast.dvx, ref.dvx) << std::hex << "x " << x << " y " << y << " op " << int{op};
        ASSERT_EQ(fast.dvy, ref.dvy) << std::hex << "x " << x << " y " << y << " op " << int{op};
        ASSERT_EQ(fast.timer, ref.timer)
            << std::hex << "x " << x << " y " << y << " op " << int{op};
      }
    }
  }
}

}  // namespace
}  // namespace avg
