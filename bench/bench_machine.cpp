// The whole machine on the test cartridge, one tick of 25200 cycles per iteration, as the
// headless runner drives it: run, take the tick's samples, copy each delivered list.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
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
  state.counters["speech_talking"] = b->Sound->TMS->Talking() ? 1 : 0;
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

// Play's input at tick t: the yoke sweeping both ways, fire now and then, a coin every ten
// seconds: the crosshair, the shots' sounds and the credit in NVRAM all change.
void play(board::Board& b, int t) {
  b.In.YokeX = uint8_t(128 + int(100 * std::sin(double(t) * 0.05)));
  b.In.YokeY = uint8_t(128 + int(90 * std::cos(double(t) * 0.031)));
  b.In.Fire1 = t % 50 < 3;
  b.In.Coin1 = t % 600 >= 40 && t % 600 < 44;
}

double seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

}  // namespace

// The parts of a capture and of a run-ahead's return: the machine written to bytes, and those
// bytes loaded back (validated on the side first, as every load is).
static void BM_State_Save(benchmark::State& state) {
  cartridgeMachine m;
  if (!m.error.empty()) {
    state.SkipWithError(m.error.c_str());
    return;
  }
  std::vector<uint8_t> bytes;
  for (auto _ : state) {
    m.b->SaveState(bytes);
    benchmark::DoNotOptimize(bytes.data());
  }
  state.counters["state_bytes"] = double(bytes.size());
}
BENCHMARK(BM_State_Save)->Unit(benchmark::kMicrosecond);

static void BM_State_Load(benchmark::State& state) {
  cartridgeMachine m;
  if (!m.error.empty()) {
    state.SkipWithError(m.error.c_str());
    return;
  }
  std::vector<uint8_t> bytes;
  m.b->SaveState(bytes);
  for (auto _ : state) {
    if (!m.b->LoadState(bytes).empty()) {
      state.SkipWithError("the machine refused its own state");
      return;
    }
  }
}
BENCHMARK(BM_State_Load)->Unit(benchmark::kMicrosecond);

// Timing one machine's extra work against machines that do without it, tick by tick in step, so
// that all feel the same load and the ratios hold when the machine's speed drifts: `plain` plays
// the same ticks as `m`, `idle` runs the cartridge with no input as BM_Machine_CartridgeTick does.
struct pairedTicks {
  cartridgeMachine m, plain, idle;
  int t = 0;
  double plainSeconds = 0, idleSeconds = 0;
  // The next tick of the three; `m` runs its tick inside work(m), which returns the seconds it
  // spent on what is being measured.
  template <class Work>
  double step(Work&& work) {
    play(*plain.b, t);
    auto t0 = std::chrono::steady_clock::now();
    bench::tick(*plain.b, plain.samples);
    auto t1 = std::chrono::steady_clock::now();
    bench::tick(*idle.b, idle.samples);
    auto t2 = std::chrono::steady_clock::now();
    plainSeconds += seconds(t0, t1);
    idleSeconds += seconds(t1, t2);
    play(*m.b, t++);
    return work(m);
  }
  // The ticks so far were a warm-up: only what follows is counted.
  void startCounting() { plainSeconds = idleSeconds = 0; }
  void report(benchmark::State& state, double measuredSeconds) const {
    const double n = double(state.iterations());
    state.counters["tick_us"] = plainSeconds * 1e6 / n;
    state.counters["idle_tick_us"] = idleSeconds * 1e6 / n;
    state.counters["share_of_idle_tick"] = measuredSeconds / idleSeconds;
  }
};

// One tick's capture for rewind on the cartridge in play: the machine's state written and taken
// by the store (64 MB, 120 s), timed right after its tick. SaveState first brings the lazily run
// chips up to the processor's count; that is the emulation's own work, which the next tick would
// otherwise do, so it is timed apart (catch_up_us) and left out of the capture's time.
// share_of_idle_tick is the capture against the cartridge's idle tick measured in step (the
// figure against BM_Machine_CartridgeTick that does not drift with the machine's speed);
// added_share what the ticks with capture (catch-up and all) cost more than the played ticks
// without, over their cost. The store's figures after the first 120 s of play are counters too:
// the seconds it still holds then (all 120 when the cap is enough), the bytes a tick's record
// takes, and what 64 MB would hold at that rate.
static void BM_Rewind_Capture(benchmark::State& state) {
  pairedTicks p;
  if (!p.m.error.empty()) {
    state.SkipWithError(p.m.error.c_str());
    return;
  }
  app::rewindStore store(app::kRewindCapDefault, 120 * 60);
  std::vector<uint8_t> bytes;
  // 120 s of play with capture, all three machines in step, before anything is timed.
  while (p.t < 120 * 60) {
    p.step([&](cartridgeMachine& m) {
      app::saveMachine(*m.b, bytes, false);
      store.take(bytes);
      bench::tick(*m.b, m.samples);
      return 0.0;
    });
  }
  p.startCounting();
  const double heldSeconds = double(store.states()) / 60.0;
  const double recordBytes = store.meanRecordBytes();
  double withSeconds = 0, captureSeconds = 0, catchUpSeconds = 0, saveSeconds = 0;
  for (auto _ : state) {
    const double capture = p.step([&](cartridgeMachine& m) {
      const auto t2 = std::chrono::steady_clock::now();
      bench::tick(*m.b, m.samples);
      const auto t3 = std::chrono::steady_clock::now();
      // What SaveState does first: the emulation's own work, brought forward from the next tick.
      m.b->AVG->CatchUp(m.b->CPU->Cycles);
      m.b->Math->CatchUp(m.b->CPU->Cycles);
      m.b->Sound->Settle();
      const auto t4 = std::chrono::steady_clock::now();
      app::saveMachine(*m.b, bytes, false);  // as the program captures: sealed only when loaded
      const auto t5 = std::chrono::steady_clock::now();
      store.take(bytes);
      const auto t6 = std::chrono::steady_clock::now();
      withSeconds += seconds(t2, t6);
      catchUpSeconds += seconds(t3, t4);
      saveSeconds += seconds(t4, t5);
      return seconds(t4, t6);
    });
    captureSeconds += capture;
    state.SetIterationTime(capture);
  }
  p.report(state, captureSeconds);
  state.counters["catch_up_us"] = catchUpSeconds * 1e6 / double(state.iterations());
  state.counters["save_us"] = saveSeconds * 1e6 / double(state.iterations());
  state.counters["added_share"] = (withSeconds - p.plainSeconds) / p.plainSeconds;
  state.counters["state_bytes"] = double(bytes.size());
  state.counters["record_bytes"] = recordBytes;
  state.counters["seconds_held_after_120s"] = heldSeconds;
  state.counters["seconds_in_64MB"] =
      recordBytes > 0 ? double(app::kRewindCapDefault) / recordBytes / 60.0 : 0.0;
}
BENCHMARK(BM_Rewind_Capture)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The store alone: 20 s of the cartridge's play captured once, then those states taken in turn
// (the last back to the first is one large change among many small ones). No emulation runs
// inside the loop, so the figure is the store's own cost, steady from run to run.
static void BM_Rewind_Store(benchmark::State& state) {
  cartridgeMachine m;
  if (!m.error.empty()) {
    state.SkipWithError(m.error.c_str());
    return;
  }
  std::vector<std::vector<uint8_t>> states(20 * 60);
  for (size_t t = 0; t < states.size(); t++) {
    app::saveMachine(*m.b, states[t], false);
    play(*m.b, int(t));
    bench::tick(*m.b, m.samples);
  }
  app::rewindStore store(app::kRewindCapDefault, 120 * 60);
  std::vector<uint8_t> bytes;
  size_t next = 0;
  for (auto _ : state) {
    const std::vector<uint8_t>& s = states[next];
    next = (next + 1) % states.size();
    bytes.assign(s.begin(), s.end());
    const auto t0 = std::chrono::steady_clock::now();
    store.take(bytes);
    state.SetIterationTime(seconds(t0, std::chrono::steady_clock::now()));
  }
  state.counters["record_bytes"] = store.meanRecordBytes();
}
BENCHMARK(BM_Rewind_Store)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A tick with run-ahead N on the cartridge in play: the real tick, then the look of N ticks and
// the load back. ticks_of_cost is the run-ahead tick's cost in played ticks without run-ahead,
// measured in step (at most (N + 1) x 1.15 is the aim).
static void BM_Machine_RunAhead(benchmark::State& state) {
  pairedTicks p;
  if (!p.m.error.empty()) {
    state.SkipWithError(p.m.error.c_str());
    return;
  }
  app::lookAhead look;
  const int n = int(state.range(0));
  double aheadSeconds = 0;
  std::string err;
  for (auto _ : state) {
    const double ahead = p.step([&](cartridgeMachine& m) {
      const auto t2 = std::chrono::steady_clock::now();
      bench::tick(*m.b, m.samples);
      err = app::runAhead(*m.b, n, look);
      const auto t3 = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(m.list.data());
      return seconds(t2, t3);
    });
    if (!err.empty()) {
      state.SkipWithError(err.c_str());
      return;
    }
    aheadSeconds += ahead;
    state.SetIterationTime(ahead);
  }
  p.report(state, aheadSeconds);
  state.counters["ticks_of_cost"] = aheadSeconds / p.plainSeconds;
}
BENCHMARK(BM_Machine_RunAhead)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
