// The whole main board for one tick of 25200 cycles, with both programs busy.
#include <benchmark/benchmark.h>

#include "board/board.h"
#include "busy_machine.h"
#include "tick.h"

// Warms one board up for 60 untimed ticks, then times one tick per iteration on that same machine,
// its state carrying over.
static void BM_Board_Tick(benchmark::State& state) {
  auto roms = bench::busyROMs();
  auto b = board::New(*roms);
  bench::busyDisplayList(b->RAM);
  size_t points = 0;
  b->AVG->Frame = [&](std::span<const avg::Point> pts) { points += pts.size(); };
  b->Reset();
  std::vector<float> samples;
  samples.reserve(1024);
  for (int i = 0; i < 60; i++) {  // past start-up: speech talking, lists flowing
    bench::tick(*b, samples);
  }
  // Taken after the warm-up, so lists_per_tick leaves the warm-up's lists out.
  const int lists0 = b->AVG->Lists;
  for (auto _ : state) {
    bench::tick(*b, samples);
    benchmark::DoNotOptimize(samples.data());
  }
  // Sixty ticks make an emulated second: 6000 iterations in 2 s of CPU time give 100 / 2 = 50.
  state.counters["realtime_x"] = benchmark::Counter(static_cast<double>(state.iterations()) / 60.0,
                                                    benchmark::Counter::kIsRate);
  state.counters["lists_per_tick"] =
      static_cast<double>(b->AVG->Lists - lists0) / static_cast<double>(state.iterations());
  // Sampled once after the loop, so 0 does not mean speech was silent throughout.
  state.counters["speech_talking"] = b->Sound->TMS->Talking() ? 1 : 0;
}
BENCHMARK(BM_Board_Tick)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
