// How the tick's cost depends on the sound board's load: the busy main program with the sound
// processor idling in a loop (POKEYs silent, speech chip quiet) and with the busy sound program.
#include <benchmark/benchmark.h>

#include "board/board.h"
#include "busy_machine.h"
#include "tick.h"

static void boardTick(benchmark::State& state, bool soundBusy) {
  auto roms = bench::busyROMs();
  if (!soundBusy) {
    roms->Sound.fill(0);
    roms->Sound[0xB000] = 0x20;  // BRA *
    roms->Sound[0xB001] = 0xFE;
    roms->Sound[0xFFFE] = 0xB0;
    roms->Sound[0xFFFF] = 0x00;
  }
  auto b = board::New(*roms);
  bench::busyDisplayList(b->RAM);
  b->AVG->Frame = [](std::span<const avg::Point>) {};
  b->Reset();
  std::vector<float> samples;
  samples.reserve(1024);
  for (int i = 0; i < 60; i++) {
    bench::tick(*b, samples);
  }
  for (auto _ : state) {
    bench::tick(*b, samples);
    benchmark::DoNotOptimize(samples.data());
  }
  state.counters["realtime_x"] = benchmark::Counter(static_cast<double>(state.iterations()) / 60.0,
                                                    benchmark::Counter::kIsRate);
}

static void BM_Board_Tick_SoundIdle(benchmark::State& state) {
  boardTick(state, false);
}
static void BM_Board_Tick_SoundBusy(benchmark::State& state) {
  boardTick(state, true);
}
BENCHMARK(BM_Board_Tick_SoundIdle)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Board_Tick_SoundBusy)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
