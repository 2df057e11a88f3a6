// Display-list execution and the mathbox engine at the rates a busy frame asks of them.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <vector>

#include "avg/avg.h"
#include "mathbox/mathbox.h"
#include "support/avg_prom.h"

namespace {

struct Memory {
  std::array<uint8_t, 0x4000> bytes{};
  uint16_t at = 0;
  template <size_t N>
  void Put(const std::array<uint8_t, N>& b) {
    for (uint8_t v : b) bytes[at++] = v;
  }
  static uint8_t Read(void* user, uint16_t address) {
    return static_cast<Memory*>(user)->bytes[address & 0x3FFF];
  }
};

// A frame's worth of picture: 40 calls of a 20-vector shape, each placed by a long move.
void BuildList(Memory& mem) {
  using namespace testsupport;
  mem.Put(Scale(1, 0x10));
  for (int i = 0; i < 40; i++) {
    mem.Put(Centre());
    mem.Put(Colour(i & 7, 0x80 + i));
    mem.Put(LongVector((i * 37) % 800 - 400, (i * 53) % 800 - 400, 0));
    mem.Put(Call(0x2000));
  }
  mem.Put(Halt());
  mem.at = 0x2000;
  for (int i = 0; i < 20; i++) {
    if (i % 2) {
      mem.Put(ShortVector(3, -2, 14));
    } else {
      mem.Put(LongVector(0x40 - i, 0x25 + i, 12));
    }
  }
  mem.Put(Return());
}

void BM_AVG_List(benchmark::State& state) {
  Memory mem;
  BuildList(mem);
  auto gen = avg::New(testsupport::StatePROM(), &Memory::Read, &mem);
  size_t points = 0;
  gen->Frame = [&](std::span<const avg::Point> pts) { points += pts.size(); };
  gen->Reset();
  uint64_t now = 0;
  for (auto _ : state) {
    gen->Go(now);
    // The board's service rhythm until the processor sees the halt.
    do now += 1250;
    while (!gen->Halted(now));
  }
  state.counters["points/s"] = benchmark::Counter(double(points), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AVG_List);

// The same list as the main board runs it: fetches from the page map, and a catch-up every 4
// to 16 cycles (every main-RAM write and status read), a few state-machine steps each.
void BM_AVG_ListSmallCatchUps(benchmark::State& state) {
  Memory mem;
  BuildList(mem);
  auto gen = avg::New(testsupport::StatePROM(), &Memory::Read, &mem);
  for (int p = 0; p < 256; p++) gen->fast.pages[p] = &mem.bytes[(p * 256) & 0x3FFF];
  size_t points = 0;
  gen->Frame = [&](std::span<const avg::Point> pts) { points += pts.size(); };
  gen->Reset();
  uint64_t now = 0;
  uint32_t r = 12345;
  for (auto _ : state) {
    gen->Go(now);
    do {
      r = r * 1103515245u + 12345u;
      now += 4 + (r >> 16) % 13;
    } while (!gen->Halted(now));
  }
  state.counters["points/s"] = benchmark::Counter(double(points), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AVG_ListSmallCatchUps);

void BM_Segments(benchmark::State& state) {
  std::vector<avg::Point> pts;
  for (int i = 0; i < 1000; i++) {
    pts.push_back(
        {i * 4000, i * 3000, static_cast<uint8_t>(i & 7), static_cast<uint8_t>(i % 3 ? 200 : 0)});
  }
  std::vector<avg::Segment> dst;
  for (auto _ : state) benchmark::DoNotOptimize(avg::Segments(pts, dst).data());
}
BENCHMARK(BM_Segments);

void BM_Mathbox_Program(benchmark::State& state) {
  // 64 multiply steps over block-addressed words: a 4x4 matrix times 16 points.
  std::vector<uint8_t> prom(4096, 0);
  auto set = [&](int at, uint8_t control, int am, int mas) {
    const uint16_t w = static_cast<uint16_t>((control << 8) | (am << 7) | mas);
    prom[at] = w >> 12;
    prom[0x400 + at] = (w >> 8) & 0xF;
    prom[0x800 + at] = (w >> 4) & 0xF;
    prom[0xC00 + at] = w & 0xF;
  };
  for (int i = 0; i < 64; i++) {
    set(2 * i, mathbox::kLoadA | mathbox::kClear, 0, i & 3);
    set(2 * i + 1,
        mathbox::kMultiply | mathbox::kStore | (i % 4 == 3 ? mathbox::kIncBIC : 0) |
            (i == 63 ? mathbox::kHalt : 0),
        1, i & 0x7F);
  }
  mathbox::Mathbox m(prom);
  uint64_t now = 0;
  for (auto _ : state) {
    m.Write(0, 0, now);
    now = m.runUntil;
  }
  benchmark::DoNotOptimize(m.ACC);
}
BENCHMARK(BM_Mathbox_Program);

}  // namespace

BENCHMARK_MAIN();
