// The main board's matrix processor: a microprogrammed multiply-accumulate engine on a 4 KB
// RAM shared with the main processor, a hardware divider and a 23-bit pseudo-random number
// generator. Every time argument is the main processor's cycle count.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "timing/cycle.h"

namespace mathbox {

using timing::Cycle;

// Bits of a microinstruction's control byte.
inline constexpr uint8_t kLoad = 0x01;      // ACC = word << 16
inline constexpr uint8_t kStore = 0x02;     // word = ACC >> 16
inline constexpr uint8_t kHalt = 0x04;      // stop after this microinstruction
inline constexpr uint8_t kIncBIC = 0x08;    // BIC = (BIC + 1) & 0x1FF
inline constexpr uint8_t kClear = 0x10;     // ACC = 0
inline constexpr uint8_t kMultiply = 0x20;  // C = word; ACC += 4 (A - B) C; A, B = their signs
inline constexpr uint8_t kLoadB = 0x40;     // B = word
inline constexpr uint8_t kLoadA = 0x80;     // A = word

// Maximum microinstructions one start executes when the program never sets the halt bit.
inline constexpr int kMaxSteps = 100000;

// The generator's period, 2^23 - 1: a catch-up never needs more steps than this.
inline constexpr uint32_t kPRNGPeriod = 8388607;

struct Mathbox {
  // Builds the microprogram tables from the four 4-bit PROMs (1024 bytes each, low nibbles
  // used). prom should hold 4096 bytes; bytes beyond its end read as 0.
  explicit Mathbox(std::span<const uint8_t> prom);

  std::array<uint8_t, 1024> str{};  // control byte of each microinstruction (word bits 15-8)
  std::array<uint8_t, 1024> mas{};  // 7-bit word address (word bits 6-0)
  std::array<uint8_t, 1024> am{};   // address mode (word bit 7): 1 direct, 0 block
  std::array<uint8_t, 4096> RAM{};  // 2048 big-endian words, 0x5000-0x5FFF to the processor
  uint16_t MPA = 0;                 // microprogram address, 0-1023
  uint16_t BIC = 0;                 // 9-bit block counter: block of four words in block mode
  int16_t A = 0;                    // minuend of the multiply step's difference
  int16_t B = 0;                    // subtrahend of that difference
  int16_t C = 0;                    // factor of the difference
  int32_t ACC = 0;                  // accumulator; upper half is what a store writes
  Cycle runUntil = 0;               // cycle count until which the engine reports busy
  uint16_t divisor = 0;             // divider: divisor (0x4704 high, 0x4705 low)
  uint16_t dividend = 0;            // divider: dividend (0x4706 high, 0x4707 low)
  uint16_t dvdShift = 0;            // divider: working remainder
  uint16_t quotient = 0;            // divider: result, 15 bits per division
  uint32_t lfsr = 0;                // generator state, 23 bits
  Cycle lfsrTime = 0;               // cycle count the generator has been clocked up to
  uint64_t Steps = 0;               // microinstructions executed since creation
  // When set, catch-ups clock the generator step by step (stepLFSR) instead of jumping
  // (jumpLFSR); the two give the same state.
  bool Reference = false;

  // The engine's state; the microprogram tables come from the PROMs. runUntil and lfsrTime are
  // main-processor counts.
  template <class Archive>
  void Serialize(Archive& s) {
    s(RAM), s(MPA), s(BIC), s(A), s(B), s(C), s(ACC), s(runUntil);
    s(divisor), s(dividend), s(dvdShift), s(quotient), s(lfsr), s(lfsrTime), s(Steps);
    s.Check(MPA < 1024 && BIC < 512 && lfsr <= kPRNGPeriod);
  }

  // Program address and block counter to 0, not busy. Arithmetic, RAM, divider and
  // generator keep their state.
  void Reset();
  // One of the eight registers at 0x4700-0x4707.
  void Write(int reg, uint8_t value, Cycle now);
  bool Running(Cycle now) const { return now < runUntil; }
  // The count at which the engine stops reporting busy (behind the count once it has).
  Cycle NextEvent() const { return runUntil; }
  uint8_t QuotientHi() const { return static_cast<uint8_t>(quotient >> 8); }
  uint8_t QuotientLo() const { return static_cast<uint8_t>(quotient); }
  // Catches the generator up to now and returns bits 15-8 of its state.
  uint8_t PRNG(Cycle now);
  // Catches the generator up to now; then clears it when reset is set.
  void PRNGReset(bool reset, Cycle now);

  // Executes the microprogram from MPA to its halt (or the step cap) and sets runUntil.
  void run(Cycle now);
  // The count the generator has been clocked up to.
  Cycle Stamp() const { return lfsrTime; }
  // Brings the generator up to now: two clocks per cycle since its stamp. The engine itself
  // runs to its halt at the start, so it has nothing to catch up.
  void CatchUp(Cycle now);
  // n generator clocks from state v, one after the other.
  static uint32_t stepLFSR(uint32_t v, uint64_t n);
  // The same n clocks at once: one clock is an affine map of the 23 state bits, so 2^k clocks
  // are one too, kept in a table; n clocks apply those of n's set bits (n below 2^23).
  static uint32_t jumpLFSR(uint32_t v, uint64_t n);
  // The 15 shift-and-subtract steps of one division.
  void divide();
};

std::unique_ptr<Mathbox> New(std::span<const uint8_t> prom);

}  // namespace mathbox
