// Speed of the 6809 core on a flat 64 KB RAM bus, as emulated MHz (cycles per wall second).
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "m6809/cpu.h"

namespace {

class FlatRAM final : public m6809::Bus {
 public:
  uint8_t Read(uint16_t address) override { return memory[address]; }
  void Write(uint16_t address, uint8_t value) override { memory[address] = value; }
  std::array<uint8_t, 65536> memory{};
};

// Minimal emitter with labels, so the program below stays readable and its branches right.
class Assembler {
 public:
  Assembler(std::array<uint8_t, 65536>& memory, uint16_t origin) : memory_(memory), pc_(origin) {}
  void Bytes(std::initializer_list<int> bytes) {
    for (const int b : bytes) memory_[pc_++] = static_cast<uint8_t>(b);
  }
  uint16_t Here() const { return pc_; }
  // Short branch opcode to a known (backward) or later-patched (forward) target.
  void Branch(int opcode, uint16_t target) {
    Bytes({opcode});
    memory_[pc_] = static_cast<uint8_t>(target - (pc_ + 1));
    ++pc_;
  }
  uint16_t ForwardBranch(int opcode) {
    Bytes({opcode, 0});
    return static_cast<uint16_t>(pc_ - 1);
  }
  void Patch(uint16_t offsetAt) { memory_[offsetAt] = static_cast<uint8_t>(pc_ - (offsetAt + 1)); }
  void Word(uint16_t at, uint16_t value) {
    memory_[at] = static_cast<uint8_t>(value >> 8);
    memory_[static_cast<uint16_t>(at + 1)] = static_cast<uint8_t>(value);
  }

 private:
  std::array<uint8_t, 65536>& memory_;
  uint16_t pc_;
};

// An endless loop mixing immediate, direct, extended and indexed loads and stores, 8- and
// 16-bit arithmetic, read-modify-write, taken and untaken branches, pushes and pulls on both
// stacks, BSR/RTS and an extended-indirect JSR.
void LoadMixedProgram(FlatRAM& ram) {
  Assembler a(ram.memory, 0x1000);
  a.Bytes({0x10, 0xCE, 0x80, 0x00});  // LDS #$8000
  a.Bytes({0xCE, 0x70, 0x00});        // LDU #$7000
  a.Bytes({0x8E, 0x20, 0x00});        // LDX #$2000
  a.Bytes({0x10, 0x8E, 0x30, 0x00});  // LDY #$3000
  a.Bytes({0x86, 0x40});              // LDA #$40
  a.Bytes({0x1F, 0x8B});              // TFR A,DP
  const uint16_t loop = a.Here();
  a.Bytes({0x86, 0x10});  // LDA #16
  a.Bytes({0x97, 0x20});  // STA <$20 (loop counter)
  const uint16_t inner = a.Here();
  a.Bytes({0xA6, 0x80});                              // LDA ,X+
  a.Bytes({0xAB, 0x21});                              // ADDA 1,Y
  a.Bytes({0xA7, 0xA0});                              // STA ,Y+
  a.Bytes({0x98, 0x10});                              // EORA <$10
  a.Bytes({0x97, 0x11});                              // STA <$11
  a.Bytes({0xFC, 0x21, 0x00});                        // LDD $2100
  a.Bytes({0xC3, 0x01, 0x23});                        // ADDD #$0123
  a.Bytes({0xFD, 0x21, 0x02});                        // STD $2102
  a.Bytes({0x34, 0x16});                              // PSHS A,B,X
  const uint16_t callSub = a.ForwardBranch(0x8D);     // BSR sub
  a.Bytes({0x35, 0x16});                              // PULS A,B,X
  a.Bytes({0x64, 0x84});                              // LSR ,X
  a.Bytes({0x7C, 0x21, 0x04});                        // INC $2104
  a.Bytes({0x81, 0x80});                              // CMPA #$80
  const uint16_t skipBranch = a.ForwardBranch(0x22);  // BHI skip
  a.Bytes({0x40});                                    // NEGA
  a.Bytes({0x12});                                    // NOP
  a.Patch(skipBranch);
  a.Bytes({0x0A, 0x20});              // DEC <$20
  a.Branch(0x26, inner);              // BNE inner
  a.Bytes({0x30, 0x10});              // LEAX -16,X
  a.Bytes({0x31, 0x30});              // LEAY -16,Y
  a.Bytes({0xAD, 0x9F, 0x11, 0x00});  // JSR [$1100]
  a.Bytes({0x10, 0x83, 0x12, 0x34});  // CMPD #$1234
  a.Bytes({0x10, 0x27, 0x00, 0x00});  // LBEQ next (either way)
  a.Branch(0x20, loop);               // BRA loop
  a.Patch(callSub);
  a.Bytes({0xA6, 0x62});  // sub: LDA 2,S
  a.Bytes({0x84, 0x7F});  // ANDA #$7F
  a.Bytes({0x8A, 0x01});  // ORA #$01
  a.Bytes({0x3D});        // MUL
  a.Bytes({0xE7, 0xC2});  // STB ,-U
  a.Bytes({0xE6, 0xC0});  // LDB ,U+
  a.Bytes({0x39});        // RTS
  const uint16_t sub2 = a.Here();
  a.Bytes({0x36, 0x26});        // sub2: PSHU A,B,Y
  a.Bytes({0x8C, 0x20, 0x00});  // CMPX #$2000
  a.Bytes({0x37, 0x26});        // PULU A,B,Y
  a.Bytes({0x39});              // RTS
  a.Word(0x1100, sub2);
  a.Word(m6809::kVectorReset, 0x1000);
}

constexpr uint64_t kCyclesPerIteration = 1'000'000;

template <bool ThroughPointer>
void RunMixedProgram(benchmark::State& state) {
  static FlatRAM ram;
  LoadMixedProgram(ram);
  m6809::CPU cpu;
  cpu.Bus = &ram;
  cpu.Reset();
  double wallSeconds = 0;
  for (auto _ : state) {
    const auto begin = std::chrono::steady_clock::now();
    const uint64_t end = cpu.Cycles + kCyclesPerIteration;
    while (cpu.Cycles < end) {
      if constexpr (ThroughPointer) {
        cpu.Step();
      } else {
        cpu.Step(ram);
      }
    }
    wallSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  }
  benchmark::DoNotOptimize(cpu.A);
  const double cycles = static_cast<double>(state.iterations()) * kCyclesPerIteration;
  state.counters["emulated_MHz"] = wallSeconds > 0 ? cycles / wallSeconds / 1e6 : 0;
}

// A board's run loop: Step on the board's own final bus class.
void BM_CPU_MixedProgram(benchmark::State& state) {
  RunMixedProgram<false>(state);
}
BENCHMARK(BM_CPU_MixedProgram);

// The same program through the Bus pointer (one virtual call per byte), for comparison.
void BM_CPU_MixedProgramVirtualBus(benchmark::State& state) {
  RunMixedProgram<true>(state);
}
BENCHMARK(BM_CPU_MixedProgramVirtualBus);

}  // namespace

BENCHMARK_MAIN();
