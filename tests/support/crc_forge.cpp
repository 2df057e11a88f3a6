#include "crc_forge.h"

#include <zlib.h>

#include <array>

namespace testsupport {

uint32_t CRC32(std::span<const uint8_t> data) {
  uLong c = crc32(0L, Z_NULL, 0);
  c = crc32(c, data.data(), static_cast<uInt>(data.size()));
  return static_cast<uint32_t>(c);
}

bool ForceCRC32(std::span<uint8_t> buf, std::span<const FreeBits> free, uint32_t target) {
  struct Bit {
    size_t offset;
    uint8_t bit;
  };
  std::vector<Bit> bits;
  for (const FreeBits& f : free) {
    if (f.offset >= buf.size()) return false;
    for (int b = 0; b < 8; b++) {
      if (f.mask & (1u << b)) bits.push_back({f.offset, static_cast<uint8_t>(1u << b)});
    }
  }
  std::vector<uint8_t> work(buf.begin(), buf.end());
  for (const Bit& b : bits) work[b.offset] &= static_cast<uint8_t>(~b.bit);
  const uint32_t base = CRC32(work);

  // Effect of each free bit on the CRC, then eliminate to a basis that tracks which bits
  // combine into it.
  struct Row {
    uint32_t effect;
    std::vector<bool> uses;
  };
  std::vector<Row> rows;
  for (size_t i = 0; i < bits.size(); i++) {
    work[bits[i].offset] ^= bits[i].bit;
    Row r{CRC32(work) ^ base, std::vector<bool>(bits.size(), false)};
    work[bits[i].offset] ^= bits[i].bit;
    r.uses[i] = true;
    rows.push_back(std::move(r));
  }
  std::array<int, 32> pivotRow;
  pivotRow.fill(-1);
  std::vector<Row> basis;
  for (Row& r : rows) {
    for (int p = 31; p >= 0; p--) {
      if (!(r.effect >> p & 1)) continue;
      if (pivotRow[p] < 0) {
        pivotRow[p] = static_cast<int>(basis.size());
        basis.push_back(r);
        break;
      }
      const Row& q = basis[pivotRow[p]];
      r.effect ^= q.effect;
      for (size_t k = 0; k < r.uses.size(); k++) r.uses[k] = r.uses[k] != q.uses[k];
    }
  }
  for (int p = 0; p < 32; p++) {
    if (pivotRow[p] < 0) return false;
  }

  uint32_t want = target ^ base;
  std::vector<bool> flip(bits.size(), false);
  for (int p = 31; p >= 0; p--) {
    if (!(want >> p & 1)) continue;
    const Row& q = basis[pivotRow[p]];
    want ^= q.effect;
    for (size_t k = 0; k < flip.size(); k++) flip[k] = flip[k] != q.uses[k];
  }
  for (size_t k = 0; k < bits.size(); k++) {
    if (flip[k]) work[bits[k].offset] ^= bits[k].bit;
  }
  std::copy(work.begin(), work.end(), buf.begin());
  return CRC32(buf) == target;
}

bool ForceCRC32(std::span<uint8_t> buf, size_t offset, uint32_t target) {
  std::array<FreeBits, 4> f{};
  for (size_t i = 0; i < f.size(); i++) f[i] = {offset + i, 0xFF};
  return ForceCRC32(buf, f, target);
}

bool ForceCRC32UpperNibbles(std::span<uint8_t> buf, size_t offset, uint32_t target) {
  std::array<FreeBits, 16> f{};
  for (size_t i = 0; i < f.size(); i++) f[i] = {offset + i, 0xF0};
  return ForceCRC32(buf, f, target);
}

}  // namespace testsupport
