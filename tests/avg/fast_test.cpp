// Run's register-held loop against the step-by-step reference over random vector memory: every
// field, every delivered list and the halt as the processor sees it must agree after each
// catch-up, however the catch-ups are cut up.
#include <gtest/gtest.h>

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
  ASSERT_EQ(a.haltAt, b.haltAt) << "at " << now;
  ASSERT_EQ(a.syncHalt, b.syncHalt) << "at " << now;
  ASSERT_EQ(a.clock, b.clock) << "at " << now;
  ASSERT_EQ(a.pts, b.pts) << "at " << now;
}

// Random bytes make every instruction kind, odd jumps, deep calls and long normalisations;
// a halt every so often lets lists end and new ones start. Half the pages are read through the
// page map and half through the read function, so both fetch routes run.
TEST(FastRun, MatchesReferenceOverRandomMemory) {
  const auto prom = testsupport::StatePROM();
  // Most seeds draw and deliver lists; a few run into a jump loop, which is fine as long as
  // the whole run covers drawing.
  int lists = 0;
  size_t points = 0;
  for (uint32_t seed = 1; seed <= 40; seed++) {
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
      if (p % 2 == 0) fast.gen->pages[p] = &mem.bytes[(p * 256) & 0x3FFF];
    }
    uint64_t now = 0;
    for (int round = 0; round < 400; round++) {
      const uint32_t r = rng();
      now += r % 4 == 0 ? 1 + r % 3000 : 1 + r % 7;
      if (r % 97 == 0) {
        fast.gen->Go(now);
        ref.gen->Go(now);
      } else if (r % 3 == 0) {
        ASSERT_EQ(fast.gen->Halted(now), ref.gen->Halted(now)) << "seed " << seed;
      } else {
        fast.gen->Run(now);
        ref.gen->Run(now);
      }
      if (!fast.gen->running && r % 5 == 0) {
        scramble(0, 64);  // the processor writes a new start of the list
        fast.gen->Go(now);
        ref.gen->Go(now);
      }
      ASSERT_NO_FATAL_FAILURE(ExpectSame(*fast.gen, *ref.gen, now)) << "seed " << seed;
    }
    ASSERT_EQ(fast.lists, ref.lists) << "seed " << seed;
    lists += fast.gen->Lists;
    points += fast.gen->pts.size();
    for (const auto& l : fast.lists) points += l.size();
  }
  EXPECT_GT(lists, 5);
  EXPECT_GT(points, 2000u);
}

}  // namespace
}  // namespace avg
