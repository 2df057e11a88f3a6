// The chip: its polynomial tables and its registers.
#include "pokey/pokey.h"

#include <algorithm>
#include <cstddef>

namespace pokey {

std::array<uint8_t, 15> poly4{};
std::array<uint8_t, 31> poly5{};
std::array<uint8_t, 511> poly9{};
std::array<uint8_t, 131071> poly17{};

namespace {
bool built45 = false;
bool built917 = false;
}  // namespace

void polyInit45() {
  if (built45) return;
  uint32_t x = 0;
  for (std::size_t i = 0; i < poly4.size(); i++) {
    uint32_t b = ~((x >> 3) ^ (x >> 2)) & 1;
    x = ((x << 1) | b) & 0xF;
    poly4[i] = uint8_t(b);
  }
  x = 0;
  for (std::size_t i = 0; i < poly5.size(); i++) {
    uint32_t b = ~((x >> 4) ^ (x >> 2)) & 1;
    x = ((x << 1) | b) & 0x1F;
    poly5[i] = uint8_t(b);
  }
  built45 = true;
}

void polyInit917() {
  if (built917) return;
  uint32_t x = 511;
  for (std::size_t i = 0; i < poly9.size(); i++) {
    x = (((x ^ (x >> 5)) & 1) << 8) | (x >> 1);
    poly9[i] = uint8_t(x & 1);
  }
  x = 131071;
  for (std::size_t i = 0; i < poly17.size(); i++) {
    x = ((x >> 1) & 0xFF7F) | ((((x >> 13) ^ (x >> 8)) & 1) << 7) | ((x & 1) << 16);
    poly17[i] = uint8_t(x & 1);
  }
  built917 = true;
}

void POKEY::Write(int reg, uint8_t value) {
  Sync();
  switch (reg) {
    case 0:
    case 2:
    case 4:
    case 6: ch[reg >> 1].audf = value; break;
    case 1:
    case 3:
    case 5:
    case 7: ch[reg >> 1].audc = value; break;
    case 8: audctl = value; break;
    case 9:  // STIMER: every divider restarts from its reload value
      for (int i = 0; i < 4; i++) {
        channel& c = ch[i];
        c.counter = 255 - c.audf;
        c.borrow = 0;
        c.output = 0;
        c.filterSample = i < 2 ? 1 : 0;
      }
      break;
    case 15:
      skctl = value;
      // Both low bits clear hold the polynomial counters and the base-clock dividers in reset.
      if ((value & 3) == 0) p4 = p5 = p9 = p17 = clk28 = clk114 = 0;
      break;
    default: break;  // 10-14: keyboard and serial registers, not modelled
  }
  mix();
}

}  // namespace pokey
