// The sound board alone with all sixteen POKEY channels and the speech chip busy.
#include <benchmark/benchmark.h>

#include "busy_machine.h"
#include "sound/board.h"

// Times the board in steps of 25200 cycles. `now` is an absolute cycle count that keeps growing
// from the warm-up into the timed loop, so CatchUp is never asked to go back.
static void soundBoard(benchmark::State& state, bool reference) {
  auto roms = bench::busyROMs();
  sound::Latches latches;
  auto b = sound::New(roms->Sound, &latches);
  b->Reference = reference;
  b->Reset();
  std::vector<float> samples;
  samples.reserve(1024);
  uint64_t now = 0;
  // Sixty untimed steps come first, 60 x 25200 = 1512000 cycles, so the start of the sound program
  // stays out of the measurement.
  for (int i = 0; i < 60; i++) {
    now += 25200;
    b->CatchUp(now);
    samples.clear();
    b->TakeSamples(samples);
  }
  for (auto _ : state) {
    now += 25200;
    b->CatchUp(now);
    samples.clear();
    b->TakeSamples(samples);
    benchmark::DoNotOptimize(samples.data());
  }
  // Sixty iterations make one emulated second at 1.512 MHz, and kIsRate divides those seconds by
  // the elapsed time.
  state.counters["realtime_x"] = benchmark::Counter(static_cast<double>(state.iterations()) / 60.0,
                                                    benchmark::Counter::kIsRate);
  state.counters["speech_talking"] = b->TMS->Talking() ? 1 : 0;
  // Counts channels whose low four audc bits are not zero, as they stand after the last iteration.
  int channels = 0;
  for (auto& p : b->POKEY) {
    for (auto& c : p->ch) channels += (c.audc & 0x0F) != 0;
  }
  state.counters["channels_on"] = channels;
}

static void BM_SoundBoard_Busy(benchmark::State& state) {
  soundBoard(state, false);
}
static void BM_SoundBoard_Busy_PerCycleReference(benchmark::State& state) {
  soundBoard(state, true);
}
BENCHMARK(BM_SoundBoard_Busy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SoundBoard_Busy_PerCycleReference)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
