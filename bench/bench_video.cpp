// The video export on the test cartridge, one tick per iteration as the headless runner drives
// it: the machine's tick, its lists drawn off-screen, read back, converted and encoded (H.264 and
// AAC, or VP9 and Opus) on the encoder's thread. Counters: frames per second and the time per
// frame of each step; the Passes variant times the renderer's passes too.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "assets/roms.h"
#include "board/board.h"
#include "video.h"

namespace {

void exportTicks(benchmark::State& state, const char* extension, bool passes) {
  const std::string zip = DRAVONEK_CARTRIDGE;
  assets::LoadResult loaded = assets::Load({zip});
  if (!loaded.roms) {
    state.SkipWithError(("test cartridge not built: " + zip).c_str());
    return;
  }
  const int w = int(state.range(0)), h = int(state.range(1));
  const std::string out = (std::filesystem::temp_directory_path() /
                           ("dv_bench_video_" + std::to_string(::getpid()) + extension))
                              .string();
  auto b = board::New(*loaded.roms);
  app::videoExport video;
  b->AVG->Frame = [&](std::span<const avg::Point> pts) { video.List(pts); };
  b->Reset();
  std::vector<float> samples;
  samples.reserve(2048);
  for (int i = 0; i < 120; i++) {  // past the start-up screens
    b->RunTick();
    samples.clear();
    b->Sound->TakeSamples(samples);
  }
  if (std::string e = video.Open(out, w, h, 0); !e.empty()) {
    state.SkipWithError(e.c_str());
    return;
  }
  video.ProfilePasses(passes);
  for (auto _ : state) {
    b->RunTick();
    samples.clear();
    b->Sound->TakeSamples(samples);
    if (std::string e = video.Tick(samples); !e.empty()) {
      state.SkipWithError(e.c_str());
      break;
    }
  }
  const app::videoTimes t = video.Times();
  const double n = double(state.iterations());
  video.Finish();
  std::filesystem::remove(out);
  state.counters["fps"] = benchmark::Counter(n, benchmark::Counter::kIsRate);
  auto ms = [&](double seconds) { return seconds * 1000 / n; };
  state.counters["draw_ms"] = ms(t.render);
  state.counters["read_ms"] = ms(t.read);
  state.counters["wait_ms"] = ms(t.wait);
  state.counters["yuv_ms"] = ms(t.convert);
  state.counters["encode_ms"] = ms(t.encode);
  if (passes) {
    state.counters["decay_ms"] = ms(t.decay);
    state.counters["strokes_ms"] = ms(t.strokes);
    state.counters["bloom_ms"] = ms(t.bloom);
    state.counters["compose_ms"] = ms(t.compose);
  }
}

void BM_Video_Mp4(benchmark::State& state) {
  exportTicks(state, ".mp4", false);
}
void BM_Video_Mp4Passes(benchmark::State& state) {
  exportTicks(state, ".mp4", true);
}
void BM_Video_Webm(benchmark::State& state) {
  exportTicks(state, ".webm", false);
}

}  // namespace

// 240 ticks (four seconds of video) each: the encoders' start-up is part of a real export too.
BENCHMARK(BM_Video_Mp4)
    ->Args({1280, 960})
    ->Args({640, 480})
    ->Iterations(240)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Video_Mp4Passes)
    ->Args({1280, 960})
    ->Iterations(240)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Video_Webm)
    ->Args({1280, 960})
    ->Iterations(240)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
