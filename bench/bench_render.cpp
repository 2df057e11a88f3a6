// One full renderer frame at 1440 x 1080 off-screen (EGL): decay, 2000 strokes in one batch, the
// bloom passes and the compose, with bloom on and off, through the fast pipeline and through the
// reference one (the ...Reference benchmarks).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "platform/image.h"
#include "vecrender/gpu/gpu.h"

namespace {

platform::OffscreenContext* Context() {
  static auto r = platform::OffscreenContext::Create();
  return r.context.get();
}

// A frame's worth of lines of the lengths a game screen has, from a fixed pseudo-random sequence.
std::vector<vecrender::Stroke> Frame(int w, int h, int count = 2000) {
  std::vector<vecrender::Stroke> s;
  uint32_t x = 12345;
  auto next = [&x](float range) {
    x = x * 1664525u + 1013904223u;
    return float(x >> 8) / float(1 << 24) * range;
  };
  for (int i = 0; i < count; i++) {
    const float x0 = next(float(w)), y0 = next(float(h));
    const float dx = next(120) - 60, dy = next(120) - 60;
    s.push_back(
        {x0, y0, x0 + dx, y0 + dy, 0.3f + next(0.7f), 0.3f + next(0.7f), 0.3f + next(0.7f)});
  }
  return s;
}

using vecrender::gpu::Pipeline;

void Render(benchmark::State& state, double bloom, int count, Pipeline use) {
  if (!Context()) {
    state.SkipWithError("no off-screen GL context");
    return;
  }
  const int w = 1440, h = 1080;
  vecrender::Params p = vecrender::Defaults();
  p.Bloom = bloom;
  auto r = vecrender::gpu::New(p);
  if (!r.gpu) {
    state.SkipWithError(r.error.c_str());
    return;
  }
  r.gpu->Use = use;
  auto dst = platform::Image::New(w, h);
  const auto strokes = Frame(w, h, count);
  r.gpu->Draw(*dst, 0, 0, w, h, strokes, true);  // allocates the images
  platform::WaitIdle();
  for (auto _ : state) {
    r.gpu->Draw(*dst, 0, 0, w, h, strokes, true);
    platform::WaitIdle();
  }
  state.counters["strokes"] = double(strokes.size());
}

// The 2000-stroke frame pass by pass: the renderer waits for the GPU after each, so the sum is a
// little above the frame's time.
void Passes(benchmark::State& state, Pipeline use) {
  if (!Context()) {
    state.SkipWithError("no off-screen GL context");
    return;
  }
  const int w = 1440, h = 1080;
  auto r = vecrender::gpu::New(vecrender::Defaults());
  if (!r.gpu) {
    state.SkipWithError(r.error.c_str());
    return;
  }
  r.gpu->Use = use;
  auto dst = platform::Image::New(w, h);
  const auto strokes = Frame(w, h);
  r.gpu->Draw(*dst, 0, 0, w, h, strokes, true);
  r.gpu->Profile = true;
  vecrender::gpu::GPU::PassTimes sum;
  for (auto _ : state) {
    r.gpu->Draw(*dst, 0, 0, w, h, strokes, true);
    const auto& t = r.gpu->Times;
    sum.decay += t.decay, sum.strokes += t.strokes, sum.bloomReduce += t.bloomReduce;
    sum.bloomBlur += t.bloomBlur, sum.bloomEnlarge += t.bloomEnlarge, sum.compose += t.compose;
  }
  const double n = double(state.iterations());
  state.counters["decay_ms"] = sum.decay / n;
  state.counters["strokes_ms"] = sum.strokes / n;
  state.counters["reduce_ms"] = sum.bloomReduce / n;
  state.counters["blur_ms"] = sum.bloomBlur / n;
  state.counters["enlarge_ms"] = sum.bloomEnlarge / n;
  state.counters["compose_ms"] = sum.compose / n;
}

void BM_Render_Passes(benchmark::State& state) {
  Passes(state, Pipeline::Fast);
}
void BM_Render_PassesReference(benchmark::State& state) {
  Passes(state, Pipeline::Reference);
}

void BM_Render_Frame1080(benchmark::State& state) {
  Render(state, 0.75, 2000, Pipeline::Fast);
}
void BM_Render_Frame1080Reference(benchmark::State& state) {
  Render(state, 0.75, 2000, Pipeline::Reference);
}
void BM_Render_Frame1080NoBloom(benchmark::State& state) {
  Render(state, 0, 2000, Pipeline::Fast);
}
void BM_Render_Frame1080NoBloomReference(benchmark::State& state) {
  Render(state, 0, 2000, Pipeline::Reference);
}

// How the frame time grows with the number of strokes.
void BM_Render_Strokes(benchmark::State& state) {
  Render(state, 0.75, static_cast<int>(state.range(0)), Pipeline::Fast);
}
void BM_Render_StrokesReference(benchmark::State& state) {
  Render(state, 0.75, static_cast<int>(state.range(0)), Pipeline::Reference);
}

BENCHMARK(BM_Render_Frame1080)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Render_Frame1080Reference)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Render_Strokes)
    ->Arg(500)
    ->Arg(2000)
    ->Arg(8000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Render_StrokesReference)
    ->Arg(500)
    ->Arg(2000)
    ->Arg(8000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Render_Frame1080NoBloom)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Render_Frame1080NoBloomReference)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Render_Passes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Render_PassesReference)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
