// The whole machine on the test cartridge, one tick of 25200 cycles per iteration, as the
// headless runner drives it: run, take the tick's samples, copy each delivered list.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "assets/roms.h"
#include "board/board.h"
#include "tick.h"

static void BM_Machine_CartridgeTick(benchmark::State& state) {
  const std::string zip = DRAVONEK_CARTRIDGE;
  if (!std::filesystem::exists(zip)) {
    state.SkipWithError(("test cartridge not built: " + zip).c_str());
    return;
  }
  assets::LoadResult loaded = assets::Load({zip});
  if (!loaded.roms) {
    state.SkipWithError(("incomplete ROM set in " + zip).c_str());
    return;
  }
  auto b = board::New(*loaded.roms);
  std::vector<avg::Point> list;
  list.reserve(avg::kMaxPoints);
  b->AVG->Frame = [&](std::span<const avg::Point> pts) { list.assign(pts.begin(), pts.end()); };
  b->Reset();
  std::vector<float> samples;
  samples.reserve(1024);
  for (int i = 0; i < 120; i++) {  // past the start-up screens
    bench::tick(*b, samples);
  }
  const int lists0 = b->AVG->Lists;
  for (auto _ : state) {
    bench::tick(*b, samples);
    benchmark::DoNotOptimize(samples.data());
    benchmark::DoNotOptimize(list.data());
  }
  state.counters["realtime_x"] = benchmark::Counter(static_cast<double>(state.iterations()) / 60.0,
                                                    benchmark::Counter::kIsRate);
  state.counters["lists_per_tick"] =
      static_cast<double>(b->AVG->Lists - lists0) / static_cast<double>(state.iterations());
  state.counters["points_per_list"] = static_cast<double>(list.size());
  state.counters["speech_talking"] = b->Sound->TMS->Talking() ? 1 : 0;
}
BENCHMARK(BM_Machine_CartridgeTick)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
