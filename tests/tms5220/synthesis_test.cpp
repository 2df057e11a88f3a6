// Synthesizer half of the speech chip: frame decoding, interpolation and its inhibit, the
// excitation, the lattice arithmetic, the output word, and a phrase spoken through the FIFO.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <vector>

#include "speech_bus.h"
#include "tms5220/tms5220.h"

namespace {

using tms5220::TMS5220;
using tms5220_test::FramePacker;
using tms5220_test::SpeechBus;

// A chip in speak-external mode holding `bytes` (at least nine, so speaking has started),
// standing at the first sample of a frame.
TMS5220 ChipAtFrameStart(const std::vector<uint8_t>& bytes) {
  TMS5220 chip(180, 36, 20);
  chip.processCommand(0x60);
  for (uint8_t b : bytes) chip.dataWrite(b);
  chip.TALKD = true;
  chip.IP = 0;
  chip.PC = 12;
  chip.subcycle = 1;
  return chip;
}

// A talking chip in the middle of an interpolation period, on a sample that updates no
// parameter, with all filter state zero.
TMS5220 ChipMidFrame() {
  TMS5220 chip(180, 36, 20);
  chip.TALKD = true;
  chip.IP = 1;
  chip.PC = 5;
  chip.subcycle = 1;
  chip.OLDP = false;
  chip.OLDE = false;
  return chip;
}

TEST(TMS5220Frames, ParsesEachFrameKind) {
  const std::array<uint8_t, 10> before = {1, 2, 3, 4, 5, 6, 7, 1, 2, 3};
  struct Case {
    const char* name;
    FramePacker frame;
    int bits;
    uint8_t energy;
    uint8_t pitch;
    std::array<uint8_t, 10> k;
    bool uvZpar;
  };
  const std::vector<Case> cases = {
      {"silence", FramePacker().Silence(), 4, 0, 9, before, false},
      {"stop", FramePacker().Stop(), 4, 15, 9, before, false},
      {"repeat", FramePacker().Repeat(7, 30), 11, 7, 30, before, false},
      {"repeat unvoiced", FramePacker().Repeat(7, 0), 11, 7, 0, before, true},
      {"unvoiced",
       FramePacker().Unvoiced(3, {17, 30, 9, 14}),
       29,
       3,
       0,
       {17, 30, 9, 14, 5, 6, 7, 1, 2, 3},
       true},
      {"voiced",
       FramePacker().Voiced(14, 20, {20, 16, 9, 6, 8, 7, 7, 3, 4, 3}),
       50,
       14,
       20,
       {20, 16, 9, 6, 8, 7, 7, 3, 4, 3},
       false},
      {"voiced, top indexes",
       FramePacker().Voiced(14, 63, {31, 31, 15, 15, 15, 15, 15, 7, 7, 7}),
       50,
       14,
       63,
       {31, 31, 15, 15, 15, 15, 15, 7, 7, 7},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FramePacker frame = c.frame;
    TMS5220 chip = ChipAtFrameStart(frame.PadTo(12).bytes);
    chip.newEnergy = 5;
    chip.newPitch = 9;
    chip.newK = before;
    chip.zpar = true;
    chip.uvZpar = !c.uvZpar;
    chip.parseFrame();
    EXPECT_EQ(chip.fifoHead * 8 + chip.fifoBits, c.bits);
    EXPECT_EQ(chip.newEnergy, c.energy);
    EXPECT_EQ(chip.newPitch, c.pitch);
    EXPECT_EQ(chip.newK, c.k);
    EXPECT_EQ(chip.uvZpar, c.uvZpar);
    EXPECT_FALSE(chip.zpar);
    EXPECT_EQ(chip.IP, 0);
  }
}

TEST(TMS5220Frames, EmptyFifoCutsAFrameShortAndEndsSpeech) {
  // Eight padding bytes, then a voiced frame whose pitch field runs off the last byte.
  FramePacker frame;
  frame.PadTo(8).Field(9, 4).Field(0, 1).Field(5, 3);
  TMS5220 chip = ChipAtFrameStart(frame.bytes);
  for (int i = 0; i < 8; ++i) chip.readBits(8);
  ASSERT_EQ(chip.fifoCount, 1);
  chip.newK = {1, 2, 3, 4, 5, 6, 7, 1, 2, 3};
  chip.parseFrame();
  EXPECT_EQ(chip.newEnergy, 9);
  EXPECT_EQ(chip.newPitch, 5 << 3) << "missing pitch bits read as 0";
  EXPECT_EQ(chip.newK, (std::array<uint8_t, 10>{1, 2, 3, 4, 5, 6, 7, 1, 2, 3}));
  EXPECT_TRUE(chip.bufferEmpty);
  EXPECT_FALSE(chip.SPEN);
  EXPECT_FALSE(chip.TALK);
  EXPECT_EQ(chip.fifoBits, 3);
}

TEST(TMS5220Frames, WithoutSpeakExternalEveryFieldReadsAllOnes) {
  TMS5220 chip(180, 36, 20);
  EXPECT_EQ(chip.readBits(4), 15u);
  EXPECT_EQ(chip.readBits(6), 63u);
  chip.parseFrame();
  EXPECT_EQ(chip.newEnergy, 15) << "a stop frame";
}

TEST(TMS5220Interp, OneParameterPerStep) {
  enum Param { kEnergy, kPitch, kK };
  struct Case {
    const char* name;
    uint8_t ip, pc;
    bool inhibit, zpar, uvZpar;
    int16_t current;
    uint8_t index;  // table index of the target
    int16_t expected;
  };
  const std::vector<Case> cases = {
      // energy 0 -> 114 (index 14) with shift 3: 114 >> 3
      {"energy, shift 3", 1, 0, false, false, false, 0, 14, 14},
      {"energy, shift 2", 4, 0, false, false, false, 14, 14, 14 + (100 >> 2)},
      // 100 -> 33: (33 - 100) >> 1 = -34 (rounds down)
      {"energy down, shift 1", 6, 0, false, false, false, 100, 10, 66},
      {"inhibited holds", 3, 0, true, false, false, 14, 14, 14},
      {"inhibit does not hold IP 0", 0, 0, true, false, false, 14, 14, 114},
      {"zpar zeroes energy", 2, 0, false, true, false, 50, 14, 0},
      {"uvZpar leaves energy", 2, 0, false, false, true, 50, 14, 50 + (64 >> 3)},
      {"pitch", 1, 1, false, false, false, 0, 63, 159 >> 3},
      // K1 0 -> -501: -501 >> 1 = -251
      {"K1 down", 7, 2, false, false, false, 0, 0, -251},
      {"K4 ignores uvZpar", 1, 5, false, false, true, 0, 15, 506 >> 3},
      {"K4 zeroed by zpar", 1, 5, false, true, false, 100, 15, 0},
      {"K5 zeroed by uvZpar", 1, 6, false, false, true, 100, 15, 0},
      {"K5 ignores zpar", 1, 6, false, true, false, 100, 15, 100 + (268 >> 3)},
      {"K5 inhibited, zeroed all the same", 2, 6, true, false, true, 100, 15, 0},
      // K10 -100 -> 307: 407 >> 2 = 101
      {"K10", 5, 11, false, false, false, -100, 7, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMS5220 chip(180, 36, 20);
    chip.IP = c.ip;
    chip.PC = c.pc;
    chip.inhibit = c.inhibit;
    chip.zpar = c.zpar;
    chip.uvZpar = c.uvZpar;
    const Param param = c.pc == 0 ? kEnergy : c.pc == 1 ? kPitch : kK;
    int16_t* field = param == kEnergy  ? &chip.curEnergy
                     : param == kPitch ? &chip.curPitch
                                       : &chip.curK[c.pc - 2];
    *field = c.current;
    if (param == kEnergy) chip.newEnergy = c.index;
    if (param == kPitch) chip.newPitch = c.index;
    if (param == kK) chip.newK[c.pc - 2] = c.index;
    const TMS5220 untouched = chip;
    chip.interp();
    EXPECT_EQ(*field, c.expected);
    // Nothing else moves.
    if (param != kEnergy) {
      EXPECT_EQ(chip.curEnergy, untouched.curEnergy);
    }
    if (param != kPitch) {
      EXPECT_EQ(chip.curPitch, untouched.curPitch);
    }
    for (int i = 0; i < 10; ++i) {
      if (param != kK || i != c.pc - 2) {
        EXPECT_EQ(chip.curK[i], untouched.curK[i]) << i;
      }
    }
  }
}

TEST(TMS5220Interp, EnergyStepOfIP0ReleasesThePitchCounter) {
  for (uint8_t ip : {0, 1}) {
    TMS5220 chip(180, 36, 20);
    chip.IP = ip;
    chip.PC = 0;
    chip.pitchZero = true;
    chip.interp();
    EXPECT_EQ(chip.pitchZero, ip != 0) << int(ip);
  }
  TMS5220 chip(180, 36, 20);
  chip.PC = 12;  // the one-sample step updates nothing
  chip.newEnergy = 14;
  chip.interp();
  EXPECT_EQ(chip.curEnergy, 0);
}

TEST(TMS5220Interp, InhibitIsDecidedAtTheFrameStart) {
  struct Case {
    const char* name;
    bool OLDP, OLDE;
    uint8_t prevPitch;  // kept by frames without a pitch field
    FramePacker frame;
    bool inhibit;
  };
  const std::array<unsigned, 10> k = {20, 16, 9, 6, 8, 7, 7, 3, 4, 3};
  const std::vector<Case> cases = {
      {"unvoiced to voiced", true, false, 0, FramePacker().Voiced(9, 20, k), true},
      {"voiced to unvoiced", false, false, 20, FramePacker().Unvoiced(9, {1, 2, 3, 4}), true},
      {"silence to sound", false, true, 20, FramePacker().Voiced(9, 20, k), true},
      {"unvoiced to silence", true, false, 0, FramePacker().Silence(), true},
      {"voiced to voiced", false, false, 20, FramePacker().Voiced(9, 25, k), false},
      {"unvoiced to unvoiced", true, false, 0, FramePacker().Unvoiced(9, {1, 2, 3, 4}), false},
      {"voiced to silence", false, false, 20, FramePacker().Silence(), false},
      {"voiced to voiced repeat", false, false, 20, FramePacker().Repeat(7, 25), false},
      {"unvoiced to stop", true, false, 0, FramePacker().Stop(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FramePacker frame = c.frame;
    TMS5220 chip = ChipAtFrameStart(frame.PadTo(12).bytes);
    chip.OLDP = c.OLDP;
    chip.OLDE = c.OLDE;
    chip.newPitch = c.prevPitch;
    chip.inhibit = !c.inhibit;
    chip.sample();
    EXPECT_EQ(chip.inhibit, c.inhibit);
    EXPECT_EQ(chip.IP, 1);
  }
}

TEST(TMS5220Lattice, MatMulWrapsBothOperandsModularly) {
  struct Case {
    int32_t a, b, product;
  };
  const std::vector<Case> cases = {
      {511, 16383, 16351},   // 8371713 = 16351 * 512 + 1
      {512, 512, -512},      // 512 wraps to -512
      {-513, 512, 511},      // -513 wraps to 511
      {1029, 512, 5},        // 1029 wraps to 5
      {3000, 100, -15},      // 3000 - 3 * 1024 = -72; -7200 / 512 = -14.06
      {-165000, 2, -1},      // -165000 + 161 * 1024 = -136; -272 / 512 rounds down
      {100, 16384, -3200},   // 16384 wraps to -16384
      {512, 165000, -1160},  // 165000 - 5 * 32768 = 1160
      {-1, 1, -1},           // the shift rounds toward minus infinity
      {1, -1, -1},          {1, 511, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TMS5220::matMul(c.a, c.b), c.product) << c.a << " x " << c.b;
  }
}

TEST(TMS5220Output, WordMapping) {
  struct Case {
    int32_t n;
    int16_t word;
  };
  const std::vector<Case> cases = {
      {2047, 32767},     {-2048, -32768}, {1024, 16513}, {16, 258},
      {15, 0},           {0, 0},          {-1, -1},      {-16, -1},
      {-17, -259},       {100, 1548},     {3000, 32767}, {-3000, -32768},
      {16383, 32767},    {16384, -32768},  // 15-bit wrap
      {32768 + 16, 258}, {163830, -1},     // 163830 = 5 * 32768 - 10
  };
  for (const Case& c : cases) EXPECT_EQ(TMS5220::outputWord(c.n), c.word) << c.n;
}

TEST(TMS5220Output, SampleWrapsTheLatticeResultBeforeClipping) {
  // With the excitation at 0 and K = -512, each stage adds its backward value unchanged, so the
  // filter output is the sum of the chosen backward values.
  struct Case {
    const char* name;
    int stages;
    int32_t back;
    int16_t word;
  };
  const std::vector<Case> cases = {
      {"small", 1, 20, 258},
      {"clipped", 1, 2048, 32767},
      {"ten stages wrap to -10", 10, 16383, -1},  // 163830 wraps, not clipped to 2047
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMS5220 chip = ChipMidFrame();
    for (int i = 10 - c.stages; i < 10; ++i) {
      chip.curK[i] = -512;
      chip.x[i] = c.back;
    }
    EXPECT_EQ(chip.sample(), c.word);
    EXPECT_EQ(chip.excitation, 0);
    EXPECT_EQ(chip.u[0], c.stages * c.back);
  }
}

TEST(TMS5220Synthesis, SilentWhileNotTalking) {
  SpeechBus bus;
  bus.chip.x[3] = 1234;
  bus.chip.u[5] = 77;
  bus.chip.prevEnergy = 50;
  bus.chip.RNG = 0x1234;
  bus.chip.pitchCount = 7;
  const TMS5220 before = bus.chip;
  bus.RunTo(29 * 180);
  ASSERT_EQ(bus.samples.size(), 30u);
  for (int16_t s : bus.samples) EXPECT_EQ(s, -1);
  EXPECT_EQ(bus.chip.x, before.x);
  EXPECT_EQ(bus.chip.u, before.u);
  EXPECT_EQ(bus.chip.prevEnergy, 50);
  EXPECT_EQ(bus.chip.RNG, 0x1234);
  EXPECT_EQ(bus.chip.pitchCount, 7);
  // The frame counters run all the same: the first period after reset is 26 samples long.
  EXPECT_EQ(bus.chip.IP, 1);
  EXPECT_EQ(bus.chip.PC, 2);
  EXPECT_EQ(bus.chip.subcycle, 1);
}

TEST(TMS5220Synthesis, NoiseExcitationIsEightTimesTheEnergy) {
  struct Case {
    uint16_t rng;
    int16_t excitation;
    int32_t input;
    uint16_t rngAfter;  // 20 shifts, worked out separately
  };
  for (const Case& c : {Case{0x1FFF, -64, -912, 0x2F25}, Case{0x1FFE, 64, 912, 0x5E4A}}) {
    TMS5220 chip = ChipMidFrame();
    chip.OLDP = true;
    chip.prevEnergy = 114;
    chip.curEnergy = 114;
    chip.RNG = c.rng;
    chip.sample();
    EXPECT_EQ(chip.excitation, c.excitation);
    EXPECT_EQ(chip.u[10], c.input);  // (114 * 64 * 64) >> 9 = 912
    EXPECT_EQ(chip.RNG, c.rngAfter);
  }
}

TEST(TMS5220Synthesis, PitchCounterRestartsAtThePeriod) {
  struct Case {
    const char* name;
    int16_t period;
    bool pitchZero;
    uint16_t start;
    std::vector<int16_t> excitation;  // chirp entries 0, 3, 15, 40, ...
  };
  const std::vector<Case> cases = {
      {"period 3", 3, false, 0, {0, 3, 15, 0, 3, 15, 0}},
      {"period 0 holds entry 0", 0, false, 0, {0, 0, 0}},
      {"held at 0", 30, true, 2, {15, 0, 0}},
      {"past the chirp end", 400, false, 60, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMS5220 chip = ChipMidFrame();
    chip.inhibit = true;  // hold every parameter through the samples below
    chip.IP = 3;
    chip.curPitch = c.period;
    chip.pitchZero = c.pitchZero;
    chip.pitchCount = c.start;
    for (size_t i = 0; i < c.excitation.size(); ++i) {
      chip.sample();
      EXPECT_EQ(chip.excitation, c.excitation[i]) << i;
    }
  }
}

// ---- A phrase spoken through the FIFO.

// Voiced, unvoiced, an unvoiced repeat with more energy, stop: 50 + 29 + 11 + 4 = 94 bits.
std::vector<uint8_t> Phrase() {
  FramePacker p;
  p.Voiced(14, 20, {20, 16, 9, 6, 8, 7, 7, 3, 4, 3});
  p.Unvoiced(10, {25, 10, 4, 10});
  p.Repeat(13, 0);
  p.Stop();
  return p.bytes;
}

void FeedPhrase(SpeechBus& bus) {
  bus.t = 200;
  bus.Write(0x60);
  for (uint8_t b : Phrase()) bus.Write(b);
}

// The filter written out once more for the check: the parameter changes are listed by hand
// below, the arithmetic is done in wide integers with explicit floors and wraps.
struct ReferenceFilter {
  int64_t energy = 0, energyApplied = 0, period = 0;
  std::array<int64_t, 10> k{};
  std::array<int64_t, 10> back{};
  uint32_t noise = 0x1FFF;
  int64_t pitchCount = 0;
  bool holdPitch = false;
  bool noiseExcitation = true;

  static int64_t Wrap(int64_t v, int64_t range) {
    return ((v + range / 2) % range + range) % range - range / 2;
  }
  static int64_t FloorDiv(int64_t p, int64_t d) { return p / d - ((p % d != 0 && p < 0) ? 1 : 0); }
  static int64_t Mul(int64_t coefficient, int64_t value) {
    return FloorDiv(Wrap(coefficient, 1024) * Wrap(value, 32768), 512);
  }
  // The DAC byte is n / 16; below it its bits 6-0 and then bit 6 again.
  static int16_t Word(int64_t n) {
    n = std::clamp<int64_t>(Wrap(n, 32768), -2048, 2047);
    const unsigned dac = static_cast<unsigned>(FloorDiv(n, 16)) & 0xFF;
    const unsigned low = ((dac & 0x7F) << 1) | ((dac >> 6) & 1);
    return static_cast<int16_t>(static_cast<uint16_t>((dac << 8) | low));
  }

  int16_t Sample() {
    static constexpr int chirp[21] = {0,  3,  15, 40, 76, 108, 113, 80, 37, 38, 76,
                                      68, 26, 50, 59, 19, 55,  26,  37, 31, 29};
    int64_t e;
    if (noiseExcitation) {
      e = (noise & 1) ? -64 : 64;
    } else {
      e = pitchCount < 21 ? chirp[pitchCount] : 0;
    }
    for (int i = 0; i < 20; ++i) {
      noise = ((noise << 1) | (std::popcount(noise & 0x100Du) & 1)) & 0xFFFF;
    }
    std::array<int64_t, 11> fwd{};
    fwd[10] = Mul(energyApplied, e * 64);
    for (int i = 9; i >= 0; --i) fwd[i] = fwd[i + 1] - Mul(k[i], back[i]);
    for (int i = 9; i >= 1; --i) back[i] = back[i - 1] + Mul(k[i - 1], fwd[i - 1]);
    back[0] = fwd[0];
    energyApplied = energy;
    return Word(fwd[0]);
  }
  void CountPitch() {
    pitchCount = pitchCount + 1;
    if (pitchCount >= period || holdPitch) pitchCount = 0;
  }
};

TEST(TMS5220Phrase, SamplesFollowTheFrames) {
  SpeechBus bus;
  FeedPhrase(bus);
  ASSERT_LT(bus.t, 36000u) << "speaking must start before the first frame boundary";
  ASSERT_EQ(bus.chip.fifoCount, 12);

  // Timeline (sample k at cycle 180 k): boundaries at samples 200, 400, ...; frame f parsed at
  // sample 25 + 200 f; frame 1 (voiced, inhibited after silence) reaches its targets during
  // samples 401-425, one parameter every other sample from 402; frame 2 (unvoiced, inhibited
  // after voiced) likewise during 601-625; frame 3 (repeat, not inhibited) moves the energy
  // from 33 towards 85 at samples 627 + 25 m; frame 4 (stop) towards 0 from 827.
  // A stop frame leaves uvZpar clear, so K5 heads back to the voiced frame's target 43 in
  // steps at samples 839 + 25 m: 5, 9, 13, 20, 25, 34, 38.
  struct Point {
    uint64_t sample;
    int16_t energy;
    int16_t k5;
  };
  const std::vector<Point> points = {
      {401, 0, 0},  {402, 114, 0}, {414, 114, 43}, {601, 114, 0}, {602, 33, 0}, {626, 33, 0},
      {627, 39, 0}, {652, 44, 0},  {677, 49, 0},   {702, 58, 0},  {727, 64, 0}, {752, 74, 0},
      {777, 79, 0}, {802, 85, 0},  {827, 74, 0},   {838, 74, 0},  {839, 74, 5}, {852, 64, 5},
      {877, 56, 9}, {902, 42, 13}, {927, 31, 20},  {952, 15, 25}, {977, 7, 34}, {1000, 7, 38},
  };
  for (const Point& p : points) {
    bus.RunTo(p.sample * 180);
    EXPECT_EQ(bus.chip.curEnergy, p.energy) << "after sample " << p.sample;
    EXPECT_EQ(bus.chip.curK[4], p.k5) << "after sample " << p.sample;
    if (p.sample == 402) {
      EXPECT_FALSE(bus.chip.OLDP);
      EXPECT_FALSE(bus.chip.pitchZero);
    }
    if (p.sample == 601) {
      EXPECT_TRUE(bus.chip.OLDP);
      EXPECT_TRUE(bus.chip.pitchZero);
      EXPECT_EQ(bus.chip.curPitch, 34);
    }
    if (p.sample == 1000) {
      EXPECT_FALSE(bus.chip.Talking()) << "the frame boundary after the stop frame";
      break;
    }
    EXPECT_TRUE(bus.chip.Talking());
  }
  EXPECT_FALSE(bus.chip.DDIS);
  EXPECT_TRUE(bus.chip.irqPin);
  EXPECT_EQ(bus.chip.fifoCount, 1) << "94 bits leave 2 bits of the twelfth byte unread";
  bus.RunTo(1010 * 180);
  ASSERT_EQ(bus.samples.size(), 1011u);

  const std::vector<int16_t>& s = bus.samples;
  for (size_t k = 0; k <= 200; ++k) ASSERT_EQ(s[k], -1) << k;
  for (size_t k = 201; k <= 404; ++k) ASSERT_EQ(s[k], 0) << k;
  // First sounding samples, by hand. Energy 114 applies from sample 403, pitch 34 counts from
  // sample 404, K1 = -227 from 406.
  //   405: chirp[1] = 3:  u10 = (114 * 192) >> 9 = 42; n = 42 -> 0x0204.
  //   406: chirp[2] = 15: u10 = (114 * 960) >> 9 = 213; u0 = 213 - ((-227 * 42) >> 9) = 232.
  //   407: chirp[3] = 40: u10 = 570; u0 = 570 - ((-227 * 232) >> 9) = 673 -> 0x2A54.
  EXPECT_EQ(s[405], 516);
  EXPECT_EQ(s[406], 3612);
  EXPECT_EQ(s[407], 10836);
  for (size_t k = 1001; k <= 1010; ++k) EXPECT_EQ(s[k], -1) << k;

  // Every sample from the start of speech to the fourth frame against the reference.
  struct Change {
    int sample;
    int param;  // -2 energy, -1 pitch, 0-9 K1-K10
    int64_t value;
  };
  const std::vector<Change> changes = {
      {402, -2, 114}, {404, -1, 34}, {406, 0, -227}, {408, 1, 248}, {410, 2, 45},   {412, 3, 5},
      {414, 4, 43},   {416, 5, 54},  {418, 6, 27},   {420, 7, 29},  {422, 8, 65},   {424, 9, 14},
      {439, 4, 0},    {441, 5, 0},   {443, 6, 0},    {445, 7, 0},   {447, 8, 0},    {449, 9, 0},
      {602, -2, 33},  {604, -1, 0},  {606, 0, 157},  {608, 1, 24},  {610, 2, -225}, {612, 3, 228},
      {627, -2, 39},  {652, -2, 44}, {677, -2, 49},  {702, -2, 58}, {727, -2, 64},  {752, -2, 74},
      {777, -2, 79},  {802, -2, 85},
  };
  ReferenceFilter ref;
  size_t next = 0;
  for (int k = 201; k <= 825; ++k) {
    while (next < changes.size() && changes[next].sample == k) {
      const Change& c = changes[next++];
      if (c.param == -2) ref.energy = c.value;
      if (c.param == -1) ref.period = c.value;
      if (c.param >= 0) ref.k[c.param] = c.value;
    }
    if (k == 402 || k == 602) ref.holdPitch = false;  // energy step of IP 0
    const int16_t expected = ref.Sample();
    ASSERT_EQ(s[k], expected) << "sample " << k;
    if (k == 400 || k == 600) {  // boundaries after inhibited frames
      ref.holdPitch = true;
      ref.noiseExcitation = k == 600;  // frame 1 voiced, frame 2 unvoiced
    }
    ref.CountPitch();
  }
  EXPECT_EQ(next, changes.size());
}

TEST(TMS5220Phrase, LazyCatchUpMatchesCycleByCycle) {
  SpeechBus coarse;
  FeedPhrase(coarse);
  coarse.RunTo(1010 * 180);

  SpeechBus fine;
  FeedPhrase(fine);
  for (uint64_t t = fine.t; t <= 1010 * 180; ++t) fine.chip.CatchUp(t);

  EXPECT_EQ(coarse.samples, fine.samples);
  EXPECT_EQ(coarse.chip.x, fine.chip.x);
  EXPECT_EQ(coarse.chip.RNG, fine.chip.RNG);
}

}  // namespace
