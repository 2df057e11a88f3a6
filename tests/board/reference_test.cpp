// The fast paths of the machine against its straightforward model: the whole machine run twice
// on the same programs, once as it normally runs and once with UseReference(true), must give
// the same samples, display lists, memories and processor states, bit for bit. Below that, the
// two chip shortcuts that replace a loop by arithmetic are checked against their loops.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "assets/roms.h"
#include "avg/avg.h"
#include "board/board.h"
#include "busy_machine.h"
#include "mathbox/mathbox.h"

namespace {

// Everything the machine shows the outside, per tick, plus its state at the end.
struct Trace {
  std::vector<uint32_t> sampleBits;            // float samples as bit patterns
  std::vector<size_t> samplesPerTick;          // where each tick's samples end
  std::vector<std::vector<avg::Point>> lists;  // every delivered display list
  std::vector<uint8_t> memories;               // RAM, RAM2, NVRAM, mathbox RAM, sound RAM
  std::vector<uint64_t> registers;             // both processors and the schedule
  uint64_t cycles = 0;                         // not compared: how the run went
  uint64_t skippedMain = 0;                    // wait-loop cycles counted off, main and sound
  uint64_t skippedSound = 0;
  int speechBytes = 0;
};

// Input changes at fixed ticks, so that both runs see the same player.
void applyInputs(board::Board& b, int tick) {
  b.In.Coin1 = tick % 90 >= 30 && tick % 90 < 36;
  b.In.Fire1 = tick % 40 >= 20;
  b.In.Fire2 = tick % 55 >= 50;
  b.In.YokeX = static_cast<uint8_t>(0x80 + ((tick * 7) % 96) - 48);
  b.In.YokeY = static_cast<uint8_t>(0x80 - ((tick * 5) % 80) + 40);
}

Trace run(const assets::ROMs& roms, bool reference, int ticks, bool busyList) {
  auto b = board::New(roms);
  if (busyList) bench::busyDisplayList(b->RAM);
  Trace t;
  b->AVG->Frame = [&](std::span<const avg::Point> pts) {
    t.lists.emplace_back(pts.begin(), pts.end());
  };
  b->UseReference(reference);
  b->Reset();
  std::vector<float> samples;
  for (int tick = 0; tick < ticks; tick++) {
    applyInputs(*b, tick);
    // A main reset part-way, and a partial tick, move every schedule off its grid.
    if (tick == ticks / 2) b->Reset();
    b->RunCycles(tick == ticks / 3 ? board::kTickCycles / 3 : board::kTickCycles);
    samples.clear();
    b->Sound->TakeSamples(samples);
    for (float s : samples) {
      uint32_t bits;
      std::memcpy(&bits, &s, sizeof bits);
      t.sampleBits.push_back(bits);
    }
    t.samplesPerTick.push_back(t.sampleBits.size());
  }
  auto keep = [&](const auto& mem) { t.memories.insert(t.memories.end(), mem.begin(), mem.end()); };
  keep(b->RAM);
  keep(b->RAM2);
  keep(b->NVRAM);
  keep(b->Math->RAM);
  keep(b->Sound->RAM);
  keep(b->Sound->RIOT->RAM);
  for (const m6809::CPU* c : {b->CPU.get(), b->Sound->CPU.get()}) {
    t.registers.insert(t.registers.end(), {c->A, c->B, c->DP, c->CC, c->X, c->Y, c->U, c->S, c->PC,
                                           c->Cycles, c->IRQ ? 1u : 0u});
  }
  t.registers.insert(t.registers.end(),
                     {b->nextIRQ, b->nextAVG, b->Math->lfsr, b->AVG->pc, b->AVG->state,
                      static_cast<uint64_t>(b->AVG->Lists), b->Sound->TMS->nextSample,
                      b->Sound->TMS->fifoCount, static_cast<uint64_t>(b->Sound->TMS->DbgWrites)});
  t.cycles = b->CPU->Cycles;
  t.skippedMain = b->Idle.Skipped;
  t.skippedSound = b->Sound->Idle.Skipped;
  t.speechBytes = b->Sound->TMS->DbgWrites;
  return t;
}

void expectSame(const Trace& fast, const Trace& ref) {
  ASSERT_EQ(fast.samplesPerTick, ref.samplesPerTick);
  ASSERT_EQ(fast.sampleBits.size(), ref.sampleBits.size());
  for (size_t i = 0; i < ref.sampleBits.size(); i++) {
    ASSERT_EQ(fast.sampleBits[i], ref.sampleBits[i]) << "sample " << i;
  }
  ASSERT_EQ(fast.lists.size(), ref.lists.size());
  for (size_t i = 0; i < ref.lists.size(); i++)
    ASSERT_EQ(fast.lists[i], ref.lists[i]) << "list " << i;
  EXPECT_EQ(fast.memories, ref.memories);
  EXPECT_EQ(fast.registers, ref.registers);
}

// The benchmarks' programs: both processors busy, lists every frame, the mathbox, the divider,
// random numbers, sixteen POKEY channels and endless speech.
TEST(ReferenceEquivalence, BusyProgramsGiveTheSameMachine) {
  auto roms = bench::busyROMs();
  const int ticks = 300;
  const Trace fast = run(*roms, false, ticks, true);
  const Trace ref = run(*roms, true, ticks, true);
  // The run must have exercised what it compares.
  ASSERT_GT(ref.lists.size(), 600u);
  ASSERT_GT(ref.sampleBits.size(), 799u * (ticks - 1));
  ASSERT_GT(fast.skippedMain, 0u);
  ASSERT_GT(fast.skippedSound, 0u);
  expectSame(fast, ref);
}

// Programs made of the loops programs wait in: the main board on the IRQ, the generator's
// halt, the mathbox, a coin held over several ticks and the sound board's reply; the sound
// board on port A with its timer interrupt running, on the speech chip's READY and on a RAM
// cell its interrupt counts down while the speech goes on. Counting the passes off must leave
// the machine exactly as executing them does.
TEST(ReferenceEquivalence, WaitLoopsGiveTheSameMachine) {
  auto roms = bench::waitLoopROMs();
  const int ticks = 400;
  const Trace fast = run(*roms, false, ticks, true);
  const Trace ref = run(*roms, true, ticks, true);
  ASSERT_GT(ref.lists.size(), 300u);
  ASSERT_GE(ref.memories[0x2001], 4) << "coins seen and commands sent";
  ASSERT_GT(ref.speechBytes, 4 * 13);
  // Most of the time both processors wait, and the fast run counts that time off.
  ASSERT_GT(fast.skippedMain, fast.cycles / 2);
  ASSERT_GT(fast.skippedSound, fast.cycles / 2);
  expectSame(fast, ref);
}

#ifdef DRAVONEK_CARTRIDGE
// The test cartridge, which the build makes before this test.
TEST(ReferenceEquivalence, TestCartridgeGivesTheSameMachine) {
  const std::string zip = DRAVONEK_CARTRIDGE;
  ASSERT_TRUE(std::filesystem::exists(zip)) << zip << " not built";
  assets::LoadResult loaded = assets::Load({zip});
  ASSERT_TRUE(loaded.roms) << "incomplete set in " << zip;
  const int ticks = 400;
  const Trace fast = run(*loaded.roms, false, ticks, false);
  const Trace ref = run(*loaded.roms, true, ticks, false);
  ASSERT_FALSE(ref.lists.empty());
  ASSERT_GT(fast.skippedMain, 0u);
  ASSERT_GT(fast.skippedSound, 0u);
  expectSame(fast, ref);
}
#endif

// The random-number jump against clocking one step at a time, from states all over the
// register and for counts around every power of two the table holds.
TEST(ReferenceEquivalence, RandomNumberJumpMatchesClockByClock) {
  std::mt19937 rng(5);
  std::vector<uint64_t> counts = {0, 1, 2, 3, 4, 5, 6, 9, 10, 31, 1000, 8388606, 8388607};
  for (int k = 1; k < 23; k++) {
    counts.push_back((uint64_t{1} << k) - 1);
    counts.push_back(uint64_t{1} << k);
    counts.push_back((uint64_t{1} << k) + 1 + rng() % 1000);
  }
  std::vector<uint32_t> states = {0, 1, 0x400000, 0x7FFFFE, 0x7FFFFF, 0x3E0, 0x155555};
  for (int i = 0; i < 6; i++) states.push_back(rng() & 0x7FFFFF);
  for (uint32_t v : states) {
    for (uint64_t n : counts) {
      if (n >= (uint64_t{1} << 23)) continue;
      ASSERT_EQ(mathbox::Mathbox::jumpLFSR(v, n), mathbox::Mathbox::stepLFSR(v, n))
          << std::hex << "state " << v << std::dec << " clocks " << n;
    }
  }
}

// Normalisation by counting against the bit-by-bit doubling, for every Y component against a
// spread of X components, long and short vectors, with the drawing timer as it results.
TEST(ReferenceEquivalence, NormalisationCountMatchesBitByBit) {
  const std::array<uint8_t, 256> prom{};
  avg::AVG fast(prom, nullptr, nullptr), ref(prom, nullptr, nullptr);
  ref.Reference = true;
  std::vector<uint16_t> xs = {0x0000, 0x0001, 0x0800, 0x07FF, 0x0FFF, 0x1000, 0x1001,
                              0x17FF, 0x1800, 0x1FFF, 0x1FFE, 0x0400, 0x1C00, 0x0003};
  for (int op : {0, 2}) {
    for (uint16_t x : xs) {
      for (uint32_t y = 0; y < 0x2000; y++) {
        for (avg::AVG* g : {&fast, &ref}) {
          g->op = static_cast<uint8_t>(op);
          g->dvx = x;
          g->dvy = static_cast<uint16_t>(y);
          g->timer = 0;
          g->strobe0();
        }
        ASSERT_EQ(fast.dvx, ref.dvx) << std::hex << "x " << x << " y " << y << " op " << op;
        ASSERT_EQ(fast.dvy, ref.dvy) << std::hex << "x " << x << " y " << y << " op " << op;
        ASSERT_EQ(fast.timer, ref.timer) << std::hex << "x " << x << " y " << y << " op " << op;
      }
    }
  }
}

}  // namespace
