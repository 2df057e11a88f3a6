#include "sound/board.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <random>
#include <tuple>

namespace sound {

// The mix's fields, which the board keeps to itself: its filters, the sample clock's phase and
// the part-made sample.
struct Probe {
  static auto Mix(Board& b) {
    return std::tie(b.speech, b.speechLP, b.dcX, b.dcY, b.frac, b.pokeyN, b.pokeySum);
  }
};

}  // namespace sound

namespace {

using Image = std::array<uint8_t, 65536>;

struct Fixture {
  std::unique_ptr<Image> rom = std::make_unique<Image>();
  sound::Latches latches;
  std::unique_ptr<sound::Board> board;

  void put(uint16_t at, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) (*rom)[at++] = b;
  }
  void vector(uint16_t at, uint16_t target) {
    (*rom)[at] = static_cast<uint8_t>(target >> 8);
    (*rom)[at + 1] = static_cast<uint8_t>(target);
  }
  sound::Board& build() {
    board = sound::New(*rom, &latches);
    board->Reset();
    return *board;
  }
};

// Waits for commands on the PA7 edge interrupt, echoes each through the reply latch and plays
// it as the divider of a pure tone on POKEY 0 channel 1.
void echoProgram(Fixture& f) {
  f.put(0xB000, {
                    0x10, 0xCE, 0x28, 0x00,  // LDS #$2800
                    0xB7, 0x10, 0x87,        // STA $1087  edge control: rising, interrupt on
                    0xB6, 0x10, 0x85,        // LDA $1085  drop a stale edge flag
                    0x1C, 0xEF,              // ANDCC #$EF
                    0x20, 0xFE,              // BRA *
                });
  f.put(0xB00E, {
                    0xB6, 0x10, 0x85,  // LDA $1085  interrupt flags (clears the edge flag)
                    0xB6, 0x08, 0x00,  // LDA $0800  command
                    0xB7, 0x00, 0x00,  // STA $0000  reply
                    0xB7, 0x18, 0x00,  // STA $1800  AUDF1
                    0xC6, 0xAF,        // LDB #$AF   pure tone, volume 15
                    0xF7, 0x18, 0x01,  // STB $1801  AUDC1
                    0xC6, 0x03,        // LDB #$03
                    0xF7, 0x18, 0x27,  // STB $1827  SKCTL: counters run
                    0x3B,              // RTI
                });
  f.vector(0xFFF8, 0xB00E);
  f.vector(0xFFFE, 0xB000);
}

void idleProgram(Fixture& f) {
  f.put(0xB000, {0x20, 0xFE});  // BRA *
  f.vector(0xFFFE, 0xB000);
}

// What the main board does to post a command.
void sendCommand(sound::Board& b, sound::Latches& l, uint8_t cmd) {
  l.ToSound = cmd;
  l.ToSoundFull = true;
  b.LatchChanged();
}

TEST(SoundBoard, MemoryMap) {
  Fixture f;
  for (int a = 0x4000; a < 0x10000; a++) (*f.rom)[a] = static_cast<uint8_t>(a ^ (a >> 8));
  sound::Board& b = f.build();

  struct Range {
    uint16_t at;
    bool rom;  // reads the ROM image; otherwise 0xFF
  } reads[] = {{0x0000, false}, {0x07FF, false}, {0x10A0, false}, {0x17FF, false}, {0x1800, false},
               {0x183F, false}, {0x1840, false}, {0x2800, false}, {0x3FFF, false}, {0x4000, true},
               {0x7FFF, true},  {0x8000, false}, {0xAFFF, false}, {0xB000, true},  {0xFFFF, true}};
  for (const Range& r : reads) {
    EXPECT_EQ(b.Read(r.at), r.rom ? (*f.rom)[r.at] : 0xFF) << std::hex << r.at;
  }
  // RAM and RIOT RAM, with the RIOT's 128 bytes at both ends of its window.
  b.Write(0x2000, 0x11);
  b.Write(0x27FF, 0x22);
  b.Write(0x1000, 0x33);
  b.Write(0x107F, 0x44);
  EXPECT_EQ(b.Read(0x2000), 0x11);
  EXPECT_EQ(b.Read(0x27FF), 0x22);
  EXPECT_EQ(b.RAM[0], 0x11);
  EXPECT_EQ(b.RIOT->RAM[0], 0x33);
  EXPECT_EQ(b.RIOT->RAM[0x7F], 0x44);
  // ROM and unmapped writes change nothing.
  const uint8_t before = b.Read(0x4000);
  b.Write(0x4000, static_cast<uint8_t>(~before));
  b.Write(0x0800, 0x99);
  EXPECT_EQ(b.Read(0x4000), before);
  EXPECT_EQ(f.latches.ToSound, 0);
}

TEST(SoundBoard, POKEYRegisterDecode) {
  struct Case {
    uint16_t at;
    int chip;
    int reg;
  } cases[] = {{0x1800, 0, 0}, {0x1807, 0, 7},  {0x1808, 1, 0}, {0x1813, 2, 3}, {0x181F, 3, 7},
               {0x1820, 0, 8}, {0x182A, 1, 10}, {0x1830, 2, 8}, {0x183F, 3, 15}};
  for (const Case& c : cases) {
    Fixture g;
    sound::Board& s = g.build();
    s.Write(c.at, 0x5A);
    const pokey::POKEY& p = *s.POKEY[c.chip];
    switch (c.reg) {
      case 0: EXPECT_EQ(p.ch[0].audf, 0x5A); break;
      case 3: EXPECT_EQ(p.ch[1].audc, 0x5A); break;
      case 7: EXPECT_EQ(p.ch[3].audc, 0x5A); break;
      case 8: EXPECT_EQ(p.audctl, 0x5A); break;
      case 15: EXPECT_EQ(p.skctl, 0x5A); break;
      default: break;
    }
    for (int other = 0; other < 4; other++) {
      if (other == c.chip) continue;
      const pokey::POKEY& q = *s.POKEY[other];
      EXPECT_EQ(q.audctl | q.skctl | q.ch[0].audf | q.ch[1].audc | q.ch[3].audc, 0)
          << std::hex << c.at << " touched chip " << other;
    }
  }
}

TEST(SoundBoard, Mailboxes) {
  Fixture f;
  sound::Board& b = f.build();
  std::vector<uint8_t> logged;
  b.CmdLog = [&](uint8_t c) { logged.push_back(c); };

  sendCommand(b, f.latches, 0x42);
  EXPECT_EQ(b.Read(0x1080) & 0x80, 0x80);  // port A bit 7: command waiting
  EXPECT_EQ(b.Read(0x0800), 0x42);
  EXPECT_FALSE(f.latches.ToSoundFull);
  EXPECT_EQ(b.Read(0x0FFF), 0x42);  // again: same byte, no new log entry
  EXPECT_EQ(logged, std::vector<uint8_t>{0x42});
  EXPECT_EQ(b.Read(0x1080) & 0x80, 0x00);

  EXPECT_EQ(b.Read(0x1080) & 0x40, 0x00);
  b.Write(0x07FF, 0x17);
  EXPECT_TRUE(f.latches.ToMainFull);
  EXPECT_EQ(f.latches.ToMain, 0x17);
  EXPECT_EQ(b.Read(0x1080) & 0x40, 0x40);  // reply waiting until the main side reads it
}

TEST(SoundBoard, PortABit2FollowsSpeechReadyAfterCatchingUp) {
  Fixture f;
  sound::Board& b = f.build();
  b.Write(0x1081, 0x03);  // DDRA: strobes are outputs
  b.Write(0x1080, 0x03);  // both strobes high
  b.Write(0x1083, 0xFF);  // DDRB: data bus out
  b.CPU->Cycles = 1000;
  b.Write(0x1082, 0x60);  // a byte on the bus
  b.Write(0x1080, 0x02);  // write strobe low: busy until the chip takes the byte
  EXPECT_EQ(b.Read(0x1080) & 0x04, 0x04);
  b.CPU->Cycles = 1000 + 35;
  EXPECT_EQ(b.Read(0x1080) & 0x04, 0x04);
  b.CPU->Cycles = 1000 + 36;
  EXPECT_EQ(b.Read(0x1080) & 0x04, 0x00);
  EXPECT_EQ(b.TMS->DbgWrites, 1);
}

TEST(SoundBoard, AnyTickOfCyclesMakesExactly800Samples) {
  Fixture f;
  idleProgram(f);
  sound::Board& b = f.build();
  std::vector<float> got;
  uint64_t prevCycles = 0;
  size_t prevSamples = 0;
  for (uint64_t end = 25200; end <= 25200 * 12; end += 25200) {
    b.CatchUp(end);
    got.clear();
    b.TakeSamples(got);
    const uint64_t c = b.CPU->Cycles;
    // Whole samples up to the processor's count, with no drift.
    EXPECT_EQ(prevSamples + got.size(), c * 48000 / 1512000);
    EXPECT_GE(got.size(), 799u);
    EXPECT_LE(got.size(), 801u);
    prevSamples += got.size();
    prevCycles = c;
  }
  EXPECT_GE(prevCycles, 25200u * 12);
  // CatchUp to a count at or below the count runs nothing.
  const uint64_t c = b.CPU->Cycles;
  b.CatchUp(c - 10);
  EXPECT_EQ(b.CPU->Cycles, c);
}

TEST(SoundBoard, ConstantLevelDecaysThroughTheDCBlocker) {
  Fixture f;
  idleProgram(f);
  sound::Board& b = f.build();
  b.Write(0x1801, 0x1F);  // AUDC1: volume only, level 15
  b.CatchUp(3200);
  std::vector<float> got;
  b.TakeSamples(got);
  ASSERT_GT(got.size(), 50u);
  const float sfx = (15.0f / 1.0f) * 0.022726579f * 0.2f;
  float dcX = 0, dcY = 0;
  for (size_t i = 0; i < got.size(); i++) {
    const float mix = 0.5f * 0.0f * 1.0f + sfx * 1.0f;
    const float y = 0.9995f * dcY + (mix - dcX);
    dcX = mix;
    dcY = y;
    ASSERT_EQ(got[i], y) << i;
  }
  EXPECT_FLOAT_EQ(got[0], sfx);
  EXPECT_LT(got.back(), got[0]);
}

TEST(SoundBoard, ResetRestartsTheProgramAndKeepsTheChips) {
  Fixture f;
  idleProgram(f);
  f.vector(0xFFFE, 0xB000);
  sound::Board& b = f.build();
  b.CatchUp(500);
  b.Write(0x1094, 0x10);  // RIOT timer, /1
  b.Write(0x1808, 0x77);  // POKEY 1 AUDF1
  b.RAM[5] = 0xAB;
  const uint64_t timerTarget = b.RIOT->target;
  b.CPU->PC = 0x1234;
  b.Reset();
  EXPECT_EQ(b.CPU->PC, 0xB000);
  EXPECT_EQ(b.CPU->CC, 0x50);
  EXPECT_EQ(b.RIOT->target, timerTarget);
  EXPECT_EQ(b.POKEY[1]->ch[0].audf, 0x77);
  EXPECT_EQ(b.RAM[5], 0xAB);
  EXPECT_GE(b.CPU->Cycles, 500u);  // time is not set back
}

// Counts sign changes of the output: a square wave crosses zero twice per period once the DC
// blocker has settled.
int crossings(const std::vector<float>& s, size_t from) {
  int n = 0;
  for (size_t i = from + 1; i < s.size(); i++) n += (s[i - 1] < 0) != (s[i] < 0);
  return n;
}

TEST(SoundBoard, CommandOnTheEdgeInterruptAnswersAndPlaysATone) {
  Fixture f;
  echoProgram(f);
  sound::Board& b = f.build();
  b.LatchChanged();  // as the main board's sound reset does: PA7 history settles at 0
  b.CatchUp(2000);
  EXPECT_FALSE(f.latches.ToMainFull);
  sendCommand(b, f.latches, 0x40);
  b.CatchUp(4000);
  EXPECT_TRUE(f.latches.ToMainFull);
  EXPECT_EQ(f.latches.ToMain, 0x40);
  EXPECT_FALSE(f.latches.ToSoundFull);
  EXPECT_EQ(b.POKEY[0]->ch[0].audf, 0x40);

  // AUDF 0x40 on the 64 kHz base clock: 65 counts of 28 cycles per half period.
  std::vector<float> s;
  b.CatchUp(4000 + 1512000 / 5);
  b.TakeSamples(s);
  const double periods = (1512000.0 / 5) / (2 * 65 * 28);
  EXPECT_NEAR(crossings(s, 2000), 2 * periods * (s.size() - 2001) / s.size(), 4.0);
}

// The batched POKEY catch-up must give the same samples as stepping every cycle.
// The main board skips catch-ups that cannot reach the next speech sample, relying on no
// processor step being longer than kLongestStep. Random code (undefined opcodes, both prefixes,
// every addressing mode, pushes and pulls of everything, SWI2 and SWI3) and interrupt entries
// taken from it must stay within the bound.
TEST(SoundBoard, NoProcessorStepIsLongerThanTheBound) {
  Fixture f;
  std::mt19937 rng(77);
  for (auto& byte : *f.rom) byte = static_cast<uint8_t>(rng());
  sound::Board& b = f.build();
  uint64_t longest = 0;
  for (int i = 0; i < 200000; i++) {
    // Now and then an interrupt with the masks open, as the RIOT would raise it.
    if (i % 97 == 0) {
      b.CPU->IRQ = true;
      b.CPU->CC = static_cast<uint8_t>(b.CPU->CC & ~0x50);
    }
    const uint64_t before = b.CPU->Cycles;
    b.CPU->Step(b);
    b.CPU->IRQ = false;
    longest = std::max(longest, b.CPU->Cycles - before);
    if (i % 5000 == 0) b.Reset();  // out of any SYNC or CWAI wait
  }
  EXPECT_GE(longest, 19u);  // interrupt entries and the long pushes were met
  EXPECT_LE(longest, sound::Board::kLongestStep);
}

TEST(SoundBoard, BatchedChipsMatchPerCycleStepping) {
  auto run = [](bool reference) {
    Fixture f;
    echoProgram(f);
    sound::Board& b = f.build();
    b.Reference = reference;
    b.LatchChanged();
    std::vector<float> all;
    uint64_t now = 0;
    for (int tick = 0; tick < 20; tick++) {
      now += 25200;
      if (tick % 3 == 1) {
        b.CatchUp(now - 12345);
        sendCommand(b, f.latches, static_cast<uint8_t>(0x10 + tick * 7));
      }
      b.CatchUp(now);
      b.TakeSamples(all);
    }
    return all;
  };
  const std::vector<float> ref = run(true), fast = run(false);
  ASSERT_EQ(ref.size(), fast.size());
  for (size_t i = 0; i < ref.size(); i++) ASSERT_EQ(ref[i], fast[i]) << i;
}

// A held level settles the speech low-pass and the DC blocker at a fixed point, the blocker's
// output stuck in its last low bits for ever; the board then writes whole runs of that sample
// at once. It must give what working every sample out gives, also when something moves the
// mix off that point: a tone, a steady level starting inside a sample, a speech sample while
// the speech is turned down (the low-pass moves on unheard), the speech turned up again.
TEST(SoundBoard, SettledMixMatchesSampleBySample) {
  struct Scenario {
    const char* name;
    float speechGain;
    int commandAt;     // tick of a command, which the echo program plays as a tone
    int speechBlipAt;  // tick of a speech sample, until the chip's next one
    int speechGainAt;  // tick the speech gain goes to 1
    int levelAt;       // tick of a write making POKEY 0 a steady level (volume only)
  };
  const Scenario scenarios[] = {
      {"tone", 1.0f, 30, -1, -1, -1},
      {"steady level inside a sample", 1.0f, -1, -1, -1, 30},
      {"speech turned down", 0.0f, -1, 30, 40, -1},
  };
  for (const Scenario& sc : scenarios) {
    SCOPED_TRACE(sc.name);
    auto run = [&](bool reference) {
      Fixture f;
      echoProgram(f);
      sound::Board& b = f.build();
      b.Reference = reference;
      b.SpeechGain = sc.speechGain;
      // Start close to the fixed point of the idle speech chip's level: the blocker's decay
      // reaches its last bits within some thirty ticks.
      auto [speech, speechLP, dcX, dcY, frac, pokeyN, pokeySum] = sound::Probe::Mix(b);
      speech = speechLP = sound::Board::kSilentSpeech;
      dcX = 0.5f * speechLP * b.SpeechGain;
      dcY = 1e-37f;
      std::vector<float> all;
      uint64_t now = 0;
      for (int tick = 0; tick < 50; tick++) {
        now += 25200;
        if (tick == sc.commandAt) {
          b.CatchUp(now - 12345);
          sendCommand(b, f.latches, 0x40);
        }
        if (tick == sc.speechBlipAt) speech = 0.5f;
        if (tick == sc.speechGainAt) b.SpeechGain = 1.0f;
        if (tick == sc.levelAt) {
          b.CatchUp(now - 12345);
          b.Write(0x1801, 0x1F);  // AUDC1 as the processor would write it
        }
        b.CatchUp(now - 1000);
        b.CatchUp(now);
        b.TakeSamples(all);
      }
      // The sample clock's phase and the part-made sample go on from here.
      all.push_back(static_cast<float>(frac));
      all.push_back(static_cast<float>(pokeyN));
      all.push_back(static_cast<float>(pokeySum));
      return all;
    };
    const std::vector<float> ref = run(true), fast = run(false);
    ASSERT_EQ(ref.size(), fast.size());
    for (size_t i = 0; i < ref.size(); i++) {
      ASSERT_EQ(std::bit_cast<uint32_t>(ref[i]), std::bit_cast<uint32_t>(fast[i])) << i;
    }
    // The run reached the stuck low bits before the change: the same denormal, repeated.
    const float settled = ref[29 * 800];
    EXPECT_EQ(std::fpclassify(settled), FP_SUBNORMAL);
    EXPECT_EQ(std::bit_cast<uint32_t>(ref[28 * 800]), std::bit_cast<uint32_t>(settled));
  }
}

}  // namespace
