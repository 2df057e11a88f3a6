// Test fixtures for the speech chip: the sound program's bus cycles, and a frame packer that
// lays out speech data the way the chip reads it.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "tms5220/tms5220.h"

namespace tms5220_test {

// The chip as the sound board wires it (180 cycles per sample, 36 and 20 cycles of READY
// delay), driven the way the sound program drives it through the RIOT ports.
struct SpeechBus {
  tms5220::TMS5220 chip{180, 36, 20};
  std::vector<int16_t> samples;  // every output sample; samples[k] is the one at cycle 180 k
  uint64_t t = 0;                // the sound program's cycle count

  SpeechBus() {
    chip.Out = [](void* context, int16_t s) {
      static_cast<std::vector<int16_t>*>(context)->push_back(s);
    };
    chip.OutContext = &samples;
  }
  SpeechBus(const SpeechBus&) = delete;  // OutContext points into this object
  SpeechBus& operator=(const SpeechBus&) = delete;

  // Polls READY once per cycle until it falls; returns the cycles it stayed high since `from`.
  uint64_t WaitReady(uint64_t from, uint64_t limit = 400000) {
    while (chip.ReadyQ(t)) {
      if (t - from > limit) {
        ADD_FAILURE() << "READY stuck high since cycle " << from;
        break;
      }
      ++t;
    }
    return t - from;
  }

  // Write cycle: byte on port B, WS low, wait for READY, WS high. Returns the READY-high time.
  uint64_t Write(uint8_t value) {
    chip.Data(value, t);
    const uint64_t start = t;
    chip.WS(false, t);
    const uint64_t waited = WaitReady(start);
    chip.WS(true, t);
    t += 6;  // the program's next instructions
    return waited;
  }

  // Read cycle: RS low, wait for READY, read port B, RS high.
  uint8_t Read() {
    const uint64_t start = t;
    chip.RS(false, t);
    WaitReady(start);
    const uint8_t value = chip.Status(t);
    chip.RS(true, t);
    t += 6;
    return value;
  }

  void RunTo(uint64_t cycle) {
    t = cycle;
    chip.CatchUp(t);
  }
};

// Frame fields packed as the chip consumes them: each byte from bit 0 upwards, each field most
// significant bit first.
struct FramePacker {
  std::vector<uint8_t> bytes;
  int bit = 0;  // next free bit of the last byte

  FramePacker& Field(unsigned value, int width) {
    for (int i = width - 1; i >= 0; --i) {
      if (bit == 0) bytes.push_back(0);
      if ((value >> i) & 1) bytes.back() = static_cast<uint8_t>(bytes.back() | (1 << bit));
      bit = (bit + 1) & 7;
    }
    return *this;
  }
  FramePacker& Silence() { return Field(0, 4); }
  FramePacker& Stop() { return Field(15, 4); }
  FramePacker& Repeat(unsigned energy, unsigned pitch) {
    return Field(energy, 4).Field(1, 1).Field(pitch, 6);
  }
  FramePacker& Unvoiced(unsigned energy, std::array<unsigned, 4> k) {
    Field(energy, 4).Field(0, 1).Field(0, 6);
    return Field(k[0], 5).Field(k[1], 5).Field(k[2], 4).Field(k[3], 4);
  }
  FramePacker& Voiced(unsigned energy, unsigned pitch, std::array<unsigned, 10> k) {
    Field(energy, 4).Field(0, 1).Field(pitch, 6);
    Field(k[0], 5).Field(k[1], 5).Field(k[2], 4).Field(k[3], 4).Field(k[4], 4).Field(k[5], 4);
    return Field(k[6], 4).Field(k[7], 3).Field(k[8], 3).Field(k[9], 3);
  }
  // Zero bytes up to `count` bytes in all.
  FramePacker& PadTo(size_t count) {
    bit = 0;
    while (bytes.size() < count) bytes.push_back(0);
    return *this;
  }
};

}  // namespace tms5220_test
