// The pieces of the recording format that the reader, the encoder and the writer share.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "recording.h"

namespace app::recording::bytes {

inline constexpr char kMagic[8] = {'D', 'R', 'A', 'V', 'D', 'V', 'R', '\n'};
inline constexpr size_t kChunkFrame = 12;            // type, length, CRC
inline constexpr size_t kMaxFile = size_t{1} << 30;  // far above a day of play
inline constexpr size_t kMaxState = size_t{64} << 20;

bool isValueBit(int bit);
void putU16(std::vector<uint8_t>& v, uint16_t x);
void putU32(std::vector<uint8_t>& v, uint32_t x);
void putU64(std::vector<uint8_t>& v, uint64_t x);
void putVarint(std::vector<uint8_t>& v, uint64_t x);
uint32_t crcOf(const uint8_t* p, size_t n);
uint8_t inputValue(const tickInputs& t, int bit);
void setInputValue(tickInputs& t, int bit, uint8_t v);
void putChange(std::vector<uint8_t>& v, uint64_t gap, uint64_t mask,
               const std::array<uint8_t, kInputBits>& values);
void putHeader(std::vector<uint8_t>& v, const header& h);
// Appends type, length, payload and the CRC-32 of the first three.
void frameChunk(std::vector<uint8_t>& out, const char type[4], std::span<const uint8_t> payload);
tickInputs startInputs(const header& h);

}  // namespace app::recording::bytes
