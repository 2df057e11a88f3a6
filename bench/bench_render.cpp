// One full renderer frame at 1440 x 1080 off-screen (EGL): decay, 2000 strokes in one batch, the
// bloom passes and the compose, with bloom on and off, through the fast pipeline and through the
// reference one (the ...Reference benchmarks), and with the tube's effects.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/image.h"
#include "support/random_strokes.h"
#include "vecrender/gpu/gpu.h"

namespace {

platform::OffscreenContext* Context() {
  static auto r = platform::OffscreenContext::Create();
  return r.context.get();
}

// A frame's worth of lines of the lengths a game screen has, from a fixed pseudo-random sequence.
std::vector<vecrender::Stroke> Frame(int w, int h, int count = 2000) {
  return testsupport::RandomStrokes(w, h, count);
}

using vecrender::gpu::Pipeline;

// The tube's effects on top of the defaults (0: off).
struct Effects {
  double defocus = 0, halo = 0, glass = 0;
};

void Render(benchmark::State& state, double bloom, int count, Pipeline use, Effects fx = {},
            bool sparse = false) {
  if (!Context()) {
    state.SkipWithError("no off-screen GL context");
    return;
  }
  const int w = 1440, h = 1080;
  vecrender::Params p = vecrender::Defaults();
  p.Bloom = bloom;
  p.Defocus = fx.defocus, p.Halo = fx.halo, p.Glass = fx.glass;
  auto r = vecrender::gpu::New(p);
  if (!r.gpu) {
    state.SkipWithError(r.error.c_str());
    return;
  }
  r.gpu->Use = use;
  auto dst = platform::Image::New(w, h);
  // Sparse: the strokes gathered into the top left ninth, as a game's picture is mostly black.
  const auto strokes = sparse ? Frame(w / 3, h / 3, count) : Frame(w, h, count);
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
void Passes(benchmark::State& state, Pipeline use, Effects fx = {}) {
  if (!Context()) {
    state.SkipWithError("no off-screen GL context");
    return;
  }
  const int w = 1440, h = 1080;
  vecrender::Params p = vecrender::Defaults();
  p.Defocus = fx.defocus, p.Halo = fx.halo, p.Glass = fx.glass;
  auto r = vecrender::gpu::New(p);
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
    sum.bloomBlur += t.bloomBlur, sum.effects += t.effects, sum.bloomEnlarge += t.bloomEnlarge;
    sum.compose += t.compose;
  }
  const double n = double(state.iterations());
  state.counters["decay_ms"] = sum.decay / n;
  state.counters["strokes_ms"] = sum.strokes / n;
  state.counters["reduce_ms"] = sum.bloomReduce / n;
  state.counters["blur_ms"] = sum.bloomBlur / n;
  state.counters["effects_ms"] = sum.effects / n;
  state.counters["enlarge_ms"] = sum.bloomEnlarge / n;
  state.counters["compose_ms"] = sum.compose / n;
}

void BM_Render_Passes(benchmark::State& state) {
  Passes(state, Pipeline::Fast);
}
void BM_Render_PassesReference(benchmark::State& state) {
  Passes(state, Pipeline::Reference);
}

void BM_Render_PassesArcadeTube(benchmark::State& state) {
  Passes(state, Pipeline::Fast, {1, 0.6, 0.5});
}
// 300 strokes in a ninth of the picture, without effects and with the glass (which lights the
// whole face, so every tile is composed).
void BM_Render_Sparse(benchmark::State& state) {
  Render(state, 0.75, 300, Pipeline::Fast, {}, true);
}
void BM_Render_SparseGlass(benchmark::State& state) {
  Render(state, 0.75, 300, Pipeline::Fast, {0, 0, 1}, true);
}
void BM_Render_SparseReference(benchmark::State& state) {
  Render(state, 0.75, 300, Pipeline::Reference, {}, true);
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

// The tube's effects one by one and together (the ARCADE TUBE look's levels), fast pipeline.
void BM_Render_Frame1080Defocus(benchmark::State& state) {
  Render(state, 0.75, 2000, Pipeline::Fast, {1, 0, 0});
}
void BM_Render_Frame1080Halo(benchmark::State& state) {
  Render(state, 0.75, 2000, Pipeline::Fast, {0, 1, 0});
}
void BM_Render_Frame1080Glass(benchmark::State& state) {
  Render(state, 0.75, 2000, Pipeline::Fast, {0, 0, 1});
}
void BM_Render_Frame1080ArcadeTube(benchmark::State& state) {
  Render(state, 0.825, 2000, Pipeline::Fast, {1, 0.6, 0.5});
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
BENCHMARK(BM_Render_Frame1080Defocus)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Render_Frame1080Halo)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Render_Frame1080Glass)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Render_Frame1080ArcadeTube)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Render_Sparse)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Render_SparseGlass)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Render_SparseReference)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Render_Passes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Render_PassesArcadeTube)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Render_PassesReference)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
