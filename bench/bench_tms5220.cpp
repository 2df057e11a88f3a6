// Speech chip throughput: continuous speech fed through the FIFO the way the sound program
// feeds it, one write cycle at a time with READY polled every 36 cycles.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <vector>

#include "tms5220/tms5220.h"

namespace {

// Four voiced frames of 50 bits: 200 bits, a whole number of bytes, so the stream repeats
// without a seam. Bytes are consumed from bit 0, each field most significant bit first.
std::vector<uint8_t> VoicedStream() {
  std::vector<uint8_t> bytes;
  int bit = 0;
  auto field = [&](unsigned value, int width) {
    for (int i = width - 1; i >= 0; --i) {
      if (bit == 0) bytes.push_back(0);
      if ((value >> i) & 1) bytes.back() = static_cast<uint8_t>(bytes.back() | (1 << bit));
      bit = (bit + 1) & 7;
    }
  };
  static constexpr std::array<int, 10> widths = {5, 5, 4, 4, 4, 4, 4, 3, 3, 3};
  for (unsigned f = 0; f < 4; ++f) {
    field(10 + f, 4);      // energy
    field(0, 1);           // no repeat
    field(20 + 7 * f, 6);  // pitch
    for (int i = 0; i < 10; ++i)
      field((f * 3 + static_cast<unsigned>(i) * 5) & ((1u << widths[i]) - 1), widths[i]);
  }
  return bytes;
}

void BM_TMS5220_Speak(benchmark::State& state) {
  tms5220::TMS5220 chip(180, 36, 20);
  int64_t sum = 0;
  chip.Out = [](void* context, int16_t s) { *static_cast<int64_t*>(context) += s; };
  chip.OutContext = &sum;
  const std::vector<uint8_t> stream = VoicedStream();
  uint64_t t = 0;
  size_t pos = 0;
  auto write = [&](uint8_t value) {
    chip.Data(value, t);
    chip.WS(false, t);
    do t += 36;
    while (chip.ReadyQ(t));
    chip.WS(true, t);
    t += 12;
  };
  write(0x60);  // speak external; speech starts with the ninth byte and never runs dry
  for (auto _ : state) {
    const uint64_t end = t + 1512000;  // one emulated second
    while (t < end) {
      write(stream[pos]);
      pos = (pos + 1) % stream.size();
    }
  }
  benchmark::DoNotOptimize(sum);
  if (!chip.Talking()) state.SkipWithError("speech stopped");
  state.counters["realtime_x"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TMS5220_Speak)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
