// Makes a buffer's CRC-32 equal to a chosen value by rewriting chosen bits of it.
// CRC-32 is affine over GF(2): flipping a set of bits XORs a fixed pattern into the result,
// so 32 independent free bits anywhere in the buffer reach any value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace testsupport {

// One byte of the buffer and the bits of it that may be rewritten.
struct FreeBits {
  size_t offset = 0;
  uint8_t mask = 0xFF;
};

uint32_t CRC32(std::span<const uint8_t> data);

// Rewrites bits inside the free masks so that CRC32(buf) == target. Returns false when the
// free bits cannot reach every value (fewer than 32 independent bits); buf is then unchanged.
bool ForceCRC32(std::span<uint8_t> buf, std::span<const FreeBits> free, uint32_t target);

// Four whole bytes starting at offset.
bool ForceCRC32(std::span<uint8_t> buf, size_t offset, uint32_t target);

// The upper nibbles of the sixteen bytes starting at offset (for 4-bit PROMs).
bool ForceCRC32UpperNibbles(std::span<uint8_t> buf, size_t offset, uint32_t target);

}  // namespace testsupport
