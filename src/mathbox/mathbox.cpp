#include "mathbox/mathbox.h"

#include <array>

namespace mathbox {

Mathbox::Mathbox(std::span<const uint8_t> prom) {
  auto nibble = [&](size_t offset) -> uint16_t {
    return offset < prom.size() ? static_cast<uint16_t>(prom[offset] & 0x0F) : 0;
  };
  // Each 16-bit microinstruction is spread over four PROMs, one nibble in each.
  for (size_t i = 0; i < str.size(); i++) {
    const uint16_t w = static_cast<uint16_t>((nibble(i) << 12) | (nibble(0x400 + i) << 8) |
                                             (nibble(0x800 + i) << 4) | nibble(0xC00 + i));
    str[i] = static_cast<uint8_t>(w >> 8);
    am[i] = static_cast<uint8_t>((w >> 7) & 1);
    mas[i] = static_cast<uint8_t>(w & 0x7F);
  }
}

std::unique_ptr<Mathbox> New(std::span<const uint8_t> prom) {
  return std::make_unique<Mathbox>(prom);
}

void Mathbox::Reset() {
  MPA = 0;
  BIC = 0;
  runUntil = 0;
}

void Mathbox::Write(int reg, uint8_t value, Cycle now) {
  switch (reg & 7) {
    case 0:
      MPA = static_cast<uint16_t>(value << 2);
      run(now);
      break;
    case 1: BIC = static_cast<uint16_t>((BIC & 0x0FF) | ((value & 1) << 8)); break;
    case 2: BIC = static_cast<uint16_t>((BIC & 0x100) | value); break;
    case 3: break;
    case 4:
      // The divider latches the dividend here; a later dividend write waits for the next start.
      divisor = static_cast<uint16_t>((divisor & 0x00FF) | (value << 8));
      dvdShift = dividend;
      quotient = 0;
      break;
    case 5:
      divisor = static_cast<uint16_t>((divisor & 0xFF00) | value);
      divide();
      break;
    case 6: dividend = static_cast<uint16_t>((dividend & 0x00FF) | (value << 8)); break;
    case 7: dividend = static_cast<uint16_t>((dividend & 0xFF00) | value); break;
  }
}

void Mathbox::run(Cycle now) {
  uint64_t cost = 0;  // eighths of a main-processor cycle
  for (int n = 0; n < kMaxSteps; n++) {
    Steps++;
    const uint16_t i = MPA;
    const uint8_t s = str[i];
    const uint16_t a =
        am[i] ? mas[i] : static_cast<uint16_t>((BIC << 2) | (mas[i] & 3));  // word 0-2047
    // The word is read once at the start; a store later in the same step does not change it.
    const int16_t g = static_cast<int16_t>((RAM[2 * a] << 8) | RAM[2 * a + 1]);

    if (s & kClear) ACC = 0;
    if (s & kLoad)
      ACC = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(g)) << 16);
    if (s & kStore) {
      const uint16_t upper = static_cast<uint16_t>(static_cast<uint32_t>(ACC) >> 16);
      RAM[2 * a] = static_cast<uint8_t>(upper >> 8);
      RAM[2 * a + 1] = static_cast<uint8_t>(upper);
    }
    if (s & kIncBIC) BIC = (BIC + 1) & 0x1FF;
    if (s & kMultiply) {
      C = g;
      // A - B needs 17 bits; the product needs 35 and keeps its low 32.
      const int64_t product = int64_t{4} * (int64_t{A} - int64_t{B}) * int64_t{C};
      ACC = static_cast<int32_t>(static_cast<uint32_t>(ACC) + static_cast<uint32_t>(product));
      A = A < 0 ? -1 : 0;
      B = B < 0 ? -1 : 0;
      cost += 38;
    } else {
      cost += 5;
    }
    if (s & kLoadB) B = g;
    if (s & kLoadA) A = g;
    // The address counter carries only within its page of 256 microinstructions.
    MPA = static_cast<uint16_t>((MPA & 0x300) | ((MPA + 1) & 0xFF));
    if (s & kHalt) break;
  }
  runUntil = now + ((cost + 7) >> 3);
}

void Mathbox::divide() {
  for (int step = 0; step < 15; step++) {
    quotient = static_cast<uint16_t>(quotient << 1);
    if (dvdShift >= divisor) {
      quotient = static_cast<uint16_t>(quotient | 1);
      dvdShift = static_cast<uint16_t>((dvdShift - divisor) << 1);
    } else {
      dvdShift = static_cast<uint16_t>(dvdShift << 1);
    }
  }
}

void Mathbox::CatchUp(Cycle now) {
  if (now <= Stamp()) return;
  // Two clocks per cycle; whole periods bring the state back to itself.
  const uint64_t n = ((now - lfsrTime) % kPRNGPeriod) * 2 % kPRNGPeriod;
  lfsrTime = now;
  lfsr = Reference ? stepLFSR(lfsr, n) : jumpLFSR(lfsr, n);
}

// The feedback taps are bits 22 and 4, so the next five feedback bits depend only on bits
// 22-18 and 4-0 of the present state and can be formed at once.
uint32_t Mathbox::stepLFSR(uint32_t v, uint64_t n) {
  for (; n >= 5; n -= 5) v = ((v << 5) | (~((v >> 18) ^ v) & 0x1F)) & 0x7FFFFF;
  for (; n > 0; n--) v = ((v << 1) | (~((v >> 22) ^ (v >> 4)) & 1)) & 0x7FFFFF;
  return v;
}

namespace {

// 2^k clocks as an affine map over GF(2): the state's image is the XOR of one column per set
// bit and a constant (the image of state 0).
struct Jump {
  std::array<uint32_t, 23> column{};
  uint32_t constant = 0;

  constexpr uint32_t apply(uint32_t v) const {
    uint32_t r = constant;
    for (int i = 0; i < 23; i++) r ^= column[i] & (0u - ((v >> i) & 1u));
    return r;
  }
};

constexpr uint32_t oneClock(uint32_t v) {
  return ((v << 1) | (~((v >> 22) ^ (v >> 4)) & 1)) & 0x7FFFFF;
}

// Level 0 is one clock; level k+1 is level k done twice.
constexpr std::array<Jump, 23> makeJumps() {
  std::array<Jump, 23> j{};
  j[0].constant = oneClock(0);
  for (int i = 0; i < 23; i++) j[0].column[i] = oneClock(1u << i) ^ j[0].constant;
  for (int k = 1; k < 23; k++) {
    const Jump& h = j[k - 1];
    for (int i = 0; i < 23; i++) j[k].column[i] = h.apply(h.column[i]) ^ h.constant;
    j[k].constant = h.apply(h.constant);
  }
  return j;
}

constexpr std::array<Jump, 23> kJumps = makeJumps();

}  // namespace

uint32_t Mathbox::jumpLFSR(uint32_t v, uint64_t n) {
  if (n >> 23) return stepLFSR(v, n);  // beyond the table; CatchUp never asks for this
  for (int k = 0; n != 0; k++, n >>= 1) {
    if (n & 1) v = kJumps[k].apply(v);
  }
  return v;
}

uint8_t Mathbox::PRNG(Cycle now) {
  CatchUp(now);
  return static_cast<uint8_t>(lfsr >> 8);
}

void Mathbox::PRNGReset(bool reset, Cycle now) {
  CatchUp(now);
  if (reset) lfsr = 0;
}

}  // namespace mathbox
