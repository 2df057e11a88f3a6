// The whole machine on the test cartridge, one tick of 25200 cycles per iteration, as the
// headless runner drives it: run, take the tick's samples, copy each delivered list.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "assets/roms.h"
#include "board/board.h"
#include "rewind.h"
#include "runahead.h"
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
  state.counters["speech_talking"] = b->Snd->TMS->Talking() ? 1 : 0;
}
BENCHMARK(BM_Machine_CartridgeTick)->Unit(benchmark::kMicrosecond);

namespace {

// The cartridge's machine past its start-up screens, its lists copied as the program does.
struct cartridgeMachine {
  std::unique_ptr<assets::ROMs> roms;
  std::unique_ptr<board::Board> b;
  std::vector<avg::Point> list;
  std::vector<float> samples;
  std::string error;
  cartridgeMachine() {
    const std::string zip = DRAVONEK_CARTRIDGE;
    assets::LoadResult loaded = assets::Load({zip});
    if (!loaded.roms) {
      error = "test cartridge not built or incomplete: " + zip;
      return;
    }
    roms = std::move(loaded.roms);
    b = board::New(*roms);
    list.reserve(avg::kMaxPoints);
    b->AVG->Frame = [this](std::span<const avg::Point> pts) {
      list.assign(pts.begin(), pts.end());
    };
    b->Reset();
    samples.reserve(1024);
    for (int i = 0; i < 120; i++) bench::tick(*b, samples);
  }
};

}  // namespace

// One tick's capture for rewind: the machine's state written and pushed into the store (64 MB,
// 120 s). The tick itself runs between captures, timed apart: tick_us is its time for
// comparison. The store's figures after the first 120 s of play come as counters: the seconds
// it still holds then (all 120 when the cap is enough) and what 64 MB would hold at that rate.
static void BM_Rewind_Capture(benchmark::State& state) {
  cartridgeMachine m;
  if (!m.error.empty()) {
    state.SkipWithError(m.error.c_str());
    return;
  }
  app::rewindStore store(app::kRewindCapDefault, 120 * 60);
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 120 * 60; i++) {
    app::saveMachine(*m.b, bytes);
    store.push(bytes);
    bench::tick(*m.b, m.samples);
  }
  const double heldSeconds = double(store.states()) / 60.0;
  const double recordBytes = store.meanRecordBytes();
  double tickSeconds = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    bench::tick(*m.b, m.samples);
    const auto t1 = std::chrono::steady_clock::now();
    app::saveMachine(*m.b, bytes);
    store.push(bytes);
    const auto t2 = std::chrono::steady_clock::now();
    tickSeconds += std::chrono::duration<double>(t1 - t0).count();
    state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
  }
  state.counters["tick_us"] = tickSeconds * 1e6 / double(state.iterations());
  state.counters["state_bytes"] = double(bytes.size());
  state.counters["record_bytes"] = recordBytes;
  state.counters["seconds_held_after_120s"] = heldSeconds;
  state.counters["seconds_in_64MB"] =
      recordBytes > 0 ? double(app::kRewindCapDefault) / recordBytes / 60.0 : 0.0;
}
BENCHMARK(BM_Rewind_Capture)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A tick with run-ahead N: the real tick, then the look of N ticks and the load back.
static void BM_Machine_RunAhead(benchmark::State& state) {
  cartridgeMachine m;
  if (!m.error.empty()) {
    state.SkipWithError(m.error.c_str());
    return;
  }
  app::lookAhead look;
  const int n = int(state.range(0));
  for (auto _ : state) {
    bench::tick(*m.b, m.samples);
    if (std::string err = app::runAhead(*m.b, n, look); !err.empty()) {
      state.SkipWithError(err.c_str());
      return;
    }
    benchmark::DoNotOptimize(m.list.data());
  }
}
BENCHMARK(BM_Machine_RunAhead)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
