// The wait-loop watch: which loops it takes for ones that repeat themselves, with which period,
// and how many passes it lets a board count off.
#include "m6809/idle.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

// 64 KB of memory; a read of 0x4000 has effects, a read of 0x4100 holds only up to a count.
struct WatchedBus final : m6809::Bus {
  std::array<uint8_t, 65536> memory{};
  m6809::IdleLoop* idle = nullptr;
  uint64_t holdsUntil = m6809::IdleLoop::kForever;
  uint8_t Read(uint16_t address) override {
    if (address == 0x4000) idle->Dirty();
    if (address == 0x4100) idle->Until(holdsUntil);
    return memory[address];
  }
  void Write(uint16_t address, uint8_t value) override {
    idle->Dirty();
    memory[address] = value;
  }
};

struct Watched {
  int repeats = 0;             // arrivals that ended a repeating pass
  uint64_t firstRepeatAt = 0;  // the count at the first of them
  uint64_t period = 0;
};

// Steps the program at 0x8000 and reports every jump back to the watch, as a board does.
Watched watch(const std::vector<uint8_t>& program, int steps, uint64_t holdsUntil) {
  WatchedBus bus;
  m6809::IdleLoop idle;
  bus.idle = &idle;
  bus.holdsUntil = holdsUntil;
  uint16_t at = 0x8000;
  for (uint8_t b : program) bus.memory[at++] = b;
  m6809::CPU cpu;
  cpu.Bus = &bus;
  cpu.PC = 0x8000;
  cpu.CC = 0x50;
  Watched r;
  for (int i = 0; i < steps; i++) {
    const uint16_t pc = cpu.PC;
    cpu.Step(bus);
    if (cpu.PC <= pc && idle.Arrive(cpu)) {
      if (r.repeats++ == 0) r.firstRepeatAt = cpu.Cycles;
      r.period = idle.period;
    }
  }
  return r;
}

TEST(IdleLoop, TakesOnlyPassesThatChangeNothing) {
  struct Case {
    std::string name;
    std::vector<uint8_t> program;
    bool repeats;
    uint64_t period;
  };
  const std::vector<Case> cases = {
      // LDA $0200 (5 cycles), BEQ back (3): memory holds still.
      {"wait on memory", {0xB6, 0x02, 0x00, 0x27, 0xFB}, true, 8},
      // BRA * (3): a pass of one instruction.
      {"branch to itself", {0x20, 0xFE}, true, 3},
      // LDB #$40, then DECB / BNE: B differs at every arrival.
      {"counting loop", {0xC6, 0x40, 0x5A, 0x26, 0xFD}, false, 0},
      // LEAY 1,Y / BRA: only Y changes.
      {"Y walks", {0x31, 0x21, 0x20, 0xFC}, false, 0},
      // LEAU 1,U / BRA: only U changes.
      {"U walks", {0x33, 0x41, 0x20, 0xFC}, false, 0},
      // STA $0200 / BRA: the same byte written each pass still counts as a write.
      {"store in the loop", {0xB7, 0x02, 0x00, 0x20, 0xFB}, false, 0},
      // LDA $4000 / BRA: a read with effects.
      {"read with effects", {0xB6, 0x40, 0x00, 0x20, 0xFB}, false, 0},
      // LDA $4100 / BRA: a read that holds, so the pass repeats (the bound limits the count).
      {"read that holds", {0xB6, 0x41, 0x00, 0x20, 0xFB}, true, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Watched r = watch(c.program, 200, m6809::IdleLoop::kForever);
    if (!c.repeats) {
      EXPECT_EQ(r.repeats, 0);
      continue;
    }
    EXPECT_GT(r.repeats, 10);
    EXPECT_EQ(r.period, c.period);
  }
}

TEST(IdleLoop, FirstRepeatIsTheSecondArrival) {
  // Arrivals at 8 (starts watching) and 16 (the pass 8-16 equals nothing before it: registers
  // at 8 were the first snapshot), so the first repeat is the arrival at 16.
  const Watched r = watch({0xB6, 0x02, 0x00, 0x27, 0xFB}, 20, m6809::IdleLoop::kForever);
  EXPECT_EQ(r.firstRepeatAt, 16u);
}

TEST(IdleLoop, PassesStopAtTheLimitAndAtTheReadsBound) {
  WatchedBus bus;
  m6809::IdleLoop idle;
  bus.idle = &idle;
  bus.holdsUntil = 1000;
  // LDA $4100 / BRA back: 5 + 3 cycles a pass.
  const uint8_t program[] = {0xB6, 0x41, 0x00, 0x20, 0xFB};
  for (int i = 0; i < 5; i++) bus.memory[0x8000 + i] = program[i];
  m6809::CPU cpu;
  cpu.Bus = &bus;
  cpu.PC = 0x8000;
  bool repeated = false;
  while (!repeated) {
    const uint16_t pc = cpu.PC;
    cpu.Step(bus);
    repeated = cpu.PC <= pc && idle.Arrive(cpu);
  }
  ASSERT_EQ(cpu.Cycles, 16u);
  EXPECT_EQ(idle.Passes(100), (100u - 16u) / 8u);    // the caller's limit
  EXPECT_EQ(idle.Passes(5000), (1000u - 16u) / 8u);  // the read holds only up to 1000
  EXPECT_EQ(idle.Passes(20), 0u);
  EXPECT_EQ(idle.Skip(cpu, 10), 80u);
  EXPECT_EQ(cpu.Cycles, 96u);
  EXPECT_EQ(idle.Skipped, 80u);
  // Executing on from there, the next arrival repeats again with the same period.
  repeated = false;
  while (!repeated) {
    const uint16_t pc = cpu.PC;
    cpu.Step(bus);
    repeated = cpu.PC <= pc && idle.Arrive(cpu);
  }
  EXPECT_EQ(cpu.Cycles, 104u);
  EXPECT_EQ(idle.period, 8u);
  // An outside change forgets the loop: the next arrival only starts watching again.
  idle.Forget();
  EXPECT_FALSE(idle.Spinning(cpu));
  bool again = false;
  for (int i = 0; i < 2; i++) {
    const uint16_t pc = cpu.PC;
    cpu.Step(bus);
    if (cpu.PC <= pc) again = idle.Arrive(cpu);
  }
  EXPECT_FALSE(again);
}

}  // namespace
