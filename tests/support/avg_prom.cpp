#include "avg_prom.h"

#include <initializer_list>

namespace testsupport {

namespace {

// The state sequence of one instruction kind, from its opcode fetch to its last step.
void Sequence(std::array<uint8_t, 256>& prom, int op, std::initializer_list<uint8_t> states) {
  // Upper half: running (address bit 7 = NOT halt = 1).
  uint8_t from = kFetchOpcode;
  for (uint8_t s : states) {
    prom[0x80 | (op << 4) | from] = s;
    from = s;
  }
  prom[0x80 | (op << 4) | from] = kFetchOpcode;
}

}  // namespace

std::array<uint8_t, 256> StatePROM() {
  std::array<uint8_t, 256> prom{};
  // Every state not on an instruction's path, after reset (state 0) and in the lower half
  // (the first step after a halt) goes to the opcode fetch.
  prom.fill(kFetchOpcode);
  Sequence(prom, 0, {kFetchYLow, kFetchXHigh, kFetchXLow, kStrobe0, kStrobe1, kStrobe3});
  Sequence(prom, 1, {kFetchYLow, kStrobe3});
  Sequence(prom, 2, {kFetchXHigh, kStrobe0, kStrobe1, kStrobe3});
  Sequence(prom, 3, {kFetchYLow, kStrobe2});
  Sequence(prom, 4, {kFetchYLow, kStrobe0, kStrobe3});
  Sequence(prom, 5, {kFetchYLow, kStrobe0, kStrobe1, kStrobe2});
  Sequence(prom, 6, {kFetchYLow, kStrobe1, kStrobe2});
  Sequence(prom, 7, {kFetchYLow, kStrobe2});
  return prom;
}

namespace {

uint16_t Bits13(int v) {
  return static_cast<uint16_t>(v & 0x1FFF);
}
uint8_t IntensityBits(int index) {
  return static_cast<uint8_t>((index & 0x0E) << 4);
}

std::array<uint8_t, 2> WithAddress(uint8_t opBits, uint16_t byteAddress) {
  const uint16_t word = static_cast<uint16_t>((byteAddress >> 1) & 0x1FFF);
  return {static_cast<uint8_t>(opBits | (word >> 8)), static_cast<uint8_t>(word)};
}

}  // namespace

std::array<uint8_t, 4> LongVector(int dx, int dy, int intensityIndex) {
  const uint16_t x = Bits13(dx), y = Bits13(dy);
  return {static_cast<uint8_t>(0x00 | (y >> 8)), static_cast<uint8_t>(y),
          static_cast<uint8_t>(IntensityBits(intensityIndex) | (x >> 8)), static_cast<uint8_t>(x)};
}

std::array<uint8_t, 2> ShortVector(int dx, int dy, int intensityIndex) {
  return {static_cast<uint8_t>(0x40 | (dy & 0x1F)),
          static_cast<uint8_t>(IntensityBits(intensityIndex) | (dx & 0x1F))};
}

std::array<uint8_t, 2> Colour(int colourBits, int intensity) {
  return {static_cast<uint8_t>(0x60 | (colourBits & 0x0F)), static_cast<uint8_t>(intensity)};
}

std::array<uint8_t, 2> Scale(int binScale, int linearScale) {
  return {static_cast<uint8_t>(0x70 | (binScale & 7)), static_cast<uint8_t>(linearScale)};
}

std::array<uint8_t, 2> Centre() {
  return {0x80, 0x00};
}
std::array<uint8_t, 2> Halt() {
  return {0x20, 0x00};
}
std::array<uint8_t, 2> Call(uint16_t byteAddress) {
  return WithAddress(0xA0, byteAddress);
}
std::array<uint8_t, 2> Return() {
  return {0xC0, 0x00};
}
std::array<uint8_t, 2> Jump(uint16_t byteAddress) {
  return WithAddress(0xE0, byteAddress);
}

}  // namespace testsupport
