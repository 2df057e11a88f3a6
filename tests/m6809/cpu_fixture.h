// Test bench for the 6809: a 64 KB memory that records every access, and a register snapshot
// so a test can state the whole expected processor state at once.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <ostream>
#include <vector>

#include "m6809/cpu.h"

namespace m6809_test {

// One bus access. Equality covers direction, address and value, so comparing two logs also checks
// their order and length.
struct Access {
  bool write = false;
  uint16_t address = 0;
  uint8_t value = 0;
  bool operator==(const Access&) const = default;
};

inline Access R(uint16_t address, uint8_t value) {
  return {false, address, value};
}
inline Access W(uint16_t address, uint8_t value) {
  return {true, address, value};
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Access.
// A write of AA to 2000 prints as "W 2000=AA".
inline std::ostream& operator<<(std::ostream& os, const Access& a) {
  char text[32];
  std::snprintf(text, sizeof text, "%s %04X=%02X", a.write ? "W" : "R", a.address, a.value);
  return os << text;
}

class RecordingBus : public m6809::Bus {
 public:
  uint8_t Read(uint16_t address) override {
    const uint8_t value = memory[address];
    log.push_back(R(address, value));
    return value;
  }
  void Write(uint16_t address, uint8_t value) override {
    memory[address] = value;
    log.push_back(W(address, value));
  }
  // Fills memory without logging. The 16-bit address wraps, so bytes loaded past FFFF continue at
  // 0000.
  void Load(uint16_t at, std::initializer_list<uint8_t> bytes) {
    for (const uint8_t b : bytes) memory[at++] = b;
  }
  void Load(uint16_t at, const std::vector<uint8_t>& bytes) {
    for (const uint8_t b : bytes) memory[at++] = b;
  }
  void Word(uint16_t at, uint16_t value) {
    // High byte first, as the 6809 reads words: 0x4000 at FFF8 puts 40 in FFF8 and 00 in FFF9.
    memory[at] = static_cast<uint8_t>(value >> 8);
    // The sum is an int, so without the cast a word at FFFF would index 65536, one past the array.
    memory[static_cast<uint16_t>(at + 1)] = static_cast<uint8_t>(value);
  }
  std::vector<Access> Writes() const {
    std::vector<Access> writes;
    for (const Access& a : log) {
      if (a.write) writes.push_back(a);
    }
    return writes;
  }

  // Holds an element for every 16-bit address, so no access needs a bounds check.
  std::array<uint8_t, 65536> memory{};
  std::vector<Access> log;
};

// The programmer-visible registers, comparable in one assertion.
struct Regs {
  uint8_t A = 0, B = 0, DP = 0, CC = 0;
  uint16_t X = 0, Y = 0, U = 0, S = 0, PC = 0;
  bool operator==(const Regs&) const = default;

  // Fills the fields by position, so this list must follow their declaration order.
  static Regs Of(const m6809::CPU& c) { return {c.A, c.B, c.DP, c.CC, c.X, c.Y, c.U, c.S, c.PC}; }
  // Sets registers only; the bus pointer, interrupt inputs and cycle count stay as they were.
  void Into(m6809::CPU& c) const {
    c.A = A;
    c.B = B;
    c.DP = DP;
    c.CC = CC;
    c.X = X;
    c.Y = Y;
    c.U = U;
    c.S = S;
    c.PC = PC;
  }
};

inline std::ostream& operator<<(std::ostream& os, const Regs& r) {
  char text[128];
  std::snprintf(text, sizeof text,
                "A=%02X B=%02X DP=%02X CC=%02X X=%04X Y=%04X U=%04X S=%04X PC=%04X", r.A, r.B, r.DP,
                r.CC, r.X, r.Y, r.U, r.S, r.PC);
  return os << text;
}

inline constexpr uint16_t kCode = 0x1000;

class CpuTest : public ::testing::Test {
 protected:
  CpuTest() {
    cpu.Bus = &bus;
    // Pushes decrement first, so the first byte pushed on S lands at 7FFF.
    cpu.S = 0x8000;
    cpu.U = 0x7000;
  }

  // Puts code at kCode and PC on it. The log starts empty.
  void Load(std::initializer_list<uint8_t> code) {
    bus.Load(kCode, code);
    Start();
  }
  void Load(const std::vector<uint8_t>& code) {
    bus.Load(kCode, code);
    Start();
  }
  // Registers other than PC, and the rest of memory, carry over when a test loads code again.
  void Start() {
    cpu.PC = kCode;
    bus.log.clear();
  }
  int Step() { return cpu.Step(); }

  RecordingBus bus;
  m6809::CPU cpu;
};

}  // namespace m6809_test
