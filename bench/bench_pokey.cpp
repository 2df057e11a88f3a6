// Four POKEYs with all sixteen channels sounding, as the sound board clocks them: each chip once
// per 1.512 MHz cycle, levels summed every cycle. Counters: emulated cycles per wall second and
// that as a multiple of real time.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

#include "pokey/pokey.h"

namespace {

constexpr double kClock = 1512000.0;

// Register images (AUDF0, AUDC0, ... AUDF3, AUDC3, AUDCTL) for a mix of clock modes, joins,
// filters and noise.
constexpr uint8_t kSetups[4][9] = {
    {0x20, 0xA6, 0x31, 0xA5, 0x47, 0xA4, 0x5C, 0xA3, 0x00},  // /28 tones
    {0x08, 0x86, 0x11, 0x25, 0x05, 0xC4, 0x40, 0x03, 0x06},  // noise, 5-bit gates, high-pass
    {0x90, 0xA6, 0x01, 0xA5, 0x33, 0xA4, 0x02, 0xA3, 0x78},  // chip clock, both pairs joined
    {0x02, 0xA6, 0x07, 0x46, 0x03, 0x85, 0x10, 0x24, 0x81},  // /114, 9-bit noise
};

struct Machine {
  std::array<pokey::POKEY, 4> chips;
  uint64_t cycle = 0;

  Machine() {
    for (int c = 0; c < 4; c++) {
      for (int r = 0; r < 8; r++) chips[c].Write(r, kSetups[c][r]);
      chips[c].Write(8, kSetups[c][8]);
      chips[c].Write(15, 3);
      chips[c].Write(9, 0);
    }
  }

  // A sound program changes a pitch now and then; keep that traffic in the measurement.
  void Touch() {
    int c = int((cycle >> 10) & 3);
    int ch = int((cycle >> 12) & 3);
    chips[c].Write(2 * ch, uint8_t(kSetups[c][2 * ch] + ((cycle >> 14) & 7)));
  }
};

// The straightforward path: Step on every chip in every cycle.
void BM_POKEY_Step(benchmark::State& state) {
  Machine m;
  int64_t sum = 0;
  for (auto _ : state) {
    for (int i = 0; i < 1024; i++) {
      for (auto& p : m.chips) {
        p.Step();
        sum += p.Level();
      }
    }
    m.cycle += 1024;
    m.Touch();
  }
  benchmark::DoNotOptimize(sum);
  const double cycles = double(state.iterations()) * 1024;
  state.counters["cycles_per_second"] = benchmark::Counter(cycles, benchmark::Counter::kIsRate);
  state.counters["realtime_x"] = benchmark::Counter(cycles / kClock, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_POKEY_Step);

// Run in slices of `range(0)` cycles: 32 is about one output sample (31.5 cycles), 4 about one
// sound-processor instruction.
void BM_POKEY_Run(benchmark::State& state) {
  Machine m;
  const uint32_t slice = uint32_t(state.range(0));
  uint64_t sum = 0;
  for (auto _ : state) {
    for (uint32_t done = 0; done < 1024; done += slice) {
      for (auto& p : m.chips) sum += p.Run(slice);
    }
    m.cycle += 1024;
    m.Touch();
  }
  benchmark::DoNotOptimize(sum);
  const double cycles = double(state.iterations()) * 1024;
  state.counters["cycles_per_second"] = benchmark::Counter(cycles, benchmark::Counter::kIsRate);
  state.counters["realtime_x"] = benchmark::Counter(cycles / kClock, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_POKEY_Run)->Arg(4)->Arg(32)->Arg(1024);

}  // namespace

BENCHMARK_MAIN();
