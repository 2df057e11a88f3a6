#include "board/board.h"

#include <gtest/gtest.h>

#include <initializer_list>

#include "avg_prom.h"

#include "alloc_counter.h"

namespace {

struct Machine {
  std::unique_ptr<assets::ROMs> roms = std::make_unique<assets::ROMs>();
  std::unique_ptr<board::Board> b;

  Machine() {
    auto prom = testsupport::StatePROM();
    std::copy(prom.begin(), prom.end(), roms->AVGProm.begin());
  }
  void main(uint16_t at, std::initializer_list<uint8_t> bytes) {
    for (uint8_t v : bytes) roms->Main[at++] = v;
  }
  void mainVector(uint16_t at, uint16_t target) {
    roms->Main[at] = static_cast<uint8_t>(target >> 8);
    roms->Main[at + 1] = static_cast<uint8_t>(target);
  }
  void sound(uint16_t at, std::initializer_list<uint8_t> bytes) {
    for (uint8_t v : bytes) roms->Sound[at++] = v;
  }
  void soundVector(uint16_t at, uint16_t target) {
    roms->Sound[at] = static_cast<uint8_t>(target >> 8);
    roms->Sound[at + 1] = static_cast<uint8_t>(target);
  }
  // One microinstruction of the mathbox: control byte, address mode (1 direct), address.
  void micro(int i, uint8_t str, int am, int mas) {
    const uint16_t w = static_cast<uint16_t>(str << 8 | am << 7 | (mas & 0x7F));
    roms->Math[i] = (w >> 12) & 0xF;
    roms->Math[0x400 + i] = (w >> 8) & 0xF;
    roms->Math[0x800 + i] = (w >> 4) & 0xF;
    roms->Math[0xC00 + i] = w & 0xF;
  }
  board::Board& build() {
    b = board::New(*roms);
    return *b;
  }
  board::Board& boot() {
    build();
    b->Reset();
    return *b;
  }
};

// Both processors idle in a loop.
void idle(Machine& m) {
  m.main(0x8000, {0x20, 0xFE});  // BRA *
  m.mainVector(0xFFFE, 0x8000);
  m.sound(0xB000, {0x20, 0xFE});
  m.soundVector(0xFFFE, 0xB000);
}

TEST(MainBoard, NewBoardState) {
  Machine m;
  idle(m);
  board::Board& b = m.build();
  EXPECT_EQ(b.In.YokeX, 0x80);
  EXPECT_EQ(b.In.YokeY, 0x80);
  EXPECT_EQ(b.DSW0, 0x98);
  EXPECT_EQ(b.DSW1, 0x02);
  EXPECT_EQ(b.Read(0x4300), 0xFF);  // IN0, nothing active
  // First conversion samples the centred yoke.
  b.Write(0x46C1, 0);
  EXPECT_EQ(b.Read(0x4380), 0x80);
}

TEST(MainBoard, ReadMap) {
  Machine m;
  idle(m);
  for (size_t i = 0; i < m.roms->Main.size(); i++) m.roms->Main[i] = static_cast<uint8_t>(i * 7);
  for (size_t i = 0; i < m.roms->Vector.size(); i++)
    m.roms->Vector[i] = static_cast<uint8_t>(i * 3 + 1);
  idle(m);
  board::Board& b = m.boot();
  b.RAM[0] = 0x11;
  b.RAM[0x2FFF] = 0x22;
  b.RAM2[0x10] = 0x33;
  b.Math->RAM[0xFFF] = 0x44;
  b.DSW0 = 0x5A;
  b.DSW1 = 0xA5;
  struct Case {
    uint16_t at;
    int want;
  } cases[] = {
      {0x0000, 0x11},
      {0x2FFF, 0x22},
      {0x3000, m.roms->Vector[0]},
      {0x3FFF, m.roms->Vector[0xFFF]},
      {0x4000, 0xFF},
      {0x42FF, 0xFF},
      {0x431F, 0xFF},
      {0x4340, 0x5A},
      {0x435F, 0x5A},
      {0x4360, 0xA5},
      {0x437F, 0xA5},
      {0x43A0, 0xFF},
      {0x4402, 0xFF},
      {0x4600, 0xFF},
      {0x46FF, 0xFF},
      {0x4702, 0xFF},
      {0x4704, 0xFF},
      {0x4810, 0x33},
      {0x5FFF, 0x44},
      {0x6000, m.roms->Main[0x6000]},
      {0x8000, m.roms->Main[0x8000]},
      {0xFFFF, m.roms->Main[0xFFFF]},
  };
  for (const Case& c : cases) EXPECT_EQ(b.Read(c.at), c.want) << std::hex << c.at;
  EXPECT_EQ(b.avgRead(0x4000), 0x11);
  EXPECT_EQ(b.avgRead(0x7000), m.roms->Vector[0]);
  EXPECT_EQ(b.avgRead(0xC000 + 0x2FFF), 0x22);
}

TEST(MainBoard, InputPorts) {
  Machine m;
  idle(m);
  board::Board& b = m.boot();
  EXPECT_EQ(b.Read(0x4320), 0x74);  // generator halted after reset, mathbox idle
  struct Case {
    bool board::Inputs::*field;
    uint16_t port;
    uint8_t want;
  } cases[] = {
      {&board::Inputs::Coin2, 0x4300, 0xFE},   {&board::Inputs::Coin1, 0x4300, 0xFD},
      {&board::Inputs::Service, 0x4300, 0xFB}, {&board::Inputs::Tilt, 0x4300, 0xF7},
      {&board::Inputs::Test, 0x4300, 0xEF},    {&board::Inputs::Fire4, 0x4300, 0xBF},
      {&board::Inputs::Fire1, 0x4300, 0x7F},   {&board::Inputs::DiagStep, 0x4320, 0x70},
      {&board::Inputs::Fire3, 0x4320, 0x64},   {&board::Inputs::Fire2, 0x4320, 0x54},
  };
  for (const Case& c : cases) {
    b.In = board::Inputs{};
    b.In.*c.field = true;
    EXPECT_EQ(b.Read(c.port), c.want);
  }
}

TEST(MainBoard, NonVolatileRAMCellsAndDirtyFlag) {
  Machine m;
  idle(m);
  board::Board& b = m.boot();
  b.Write(0x4512, 0x35);
  EXPECT_EQ(b.NVRAM[0x12], 0x05);
  EXPECT_EQ(b.Read(0x4512), 0xF5);
  EXPECT_TRUE(b.NVDirty);
  b.NVDirty = false;
  b.Write(0x4512, 0x05);  // same cell value
  EXPECT_FALSE(b.NVDirty);
  b.Write(0x4512, 0xF5);  // upper bits are not stored
  EXPECT_FALSE(b.NVDirty);
  b.Write(0x45FF, 0x01);
  EXPECT_TRUE(b.NVDirty);
}

TEST(MainBoard, BankingSurvivesReset) {
  Machine m;
  idle(m);
  m.roms->Main[0x6000] = 0xAA;
  m.roms->Main[0x10000] = 0xBB;
  board::Board& b = m.boot();
  EXPECT_EQ(b.Read(0x6000), 0xAA);
  b.Write(0x4684, 0x80);
  EXPECT_EQ(b.Read(0x6000), 0xBB);
  EXPECT_EQ(b.latch259, 0x10);
  b.Reset();
  EXPECT_EQ(b.Read(0x6000), 0xBB);
  b.Write(0x468C, 0x00);  // a mirror of the same latch bit
  EXPECT_EQ(b.Read(0x6000), 0xAA);
  EXPECT_EQ(b.latch259, 0x00);
  b.Write(0x4687, 0xFF);
  EXPECT_EQ(b.latch259, 0x80);
}

TEST(MainBoard, IgnoredWrites) {
  Machine m;
  idle(m);
  board::Board& b = m.boot();
  const uint8_t rom = b.Read(0x8000);
  for (uint16_t at : {0x3000, 0x3FFF, 0x4401, 0x4640, 0x46A0, 0x46C4, 0x46E1, 0x4708, 0x8000}) {
    b.Write(at, 0x5A);
  }
  EXPECT_EQ(b.Read(0x8000), rom);
  EXPECT_FALSE(b.SoundLatches.ToSoundFull);
  EXPECT_EQ(b.SoundLatches.ToSound, 0);
  EXPECT_EQ(b.Read(0x3000), m.roms->Vector[0]);
}

TEST(MainBoard, RandomNumbersResetThroughTheLatch) {
  Machine m;
  idle(m);
  board::Board& b = m.boot();
  b.CPU->Cycles = 1000;
  b.Write(0x4685, 0x80);
  EXPECT_EQ(b.Read(0x4703), 0x00);
  EXPECT_EQ(b.Math->lfsr, 0u);
  b.Write(0x4685, 0x00);  // only catches up
  b.CPU->Cycles = 1005;
  EXPECT_EQ(b.Read(0x4703), 0x03);  // ten steps from 0: 0x3E0
  EXPECT_EQ(b.Math->lfsr, 0x3E0u);
}

TEST(MainBoard, ADCConvertsAtTheWrite) {
  Machine m;
  idle(m);
  board::Board& b = m.boot();
  b.In.YokeX = 0x10;
  b.In.YokeY = 0xE0;
  b.Write(0x46C1, 0);
  b.In.YokeX = 0x99;
  EXPECT_EQ(b.Read(0x4380), 0x10);
  b.Write(0x46C0, 0);
  EXPECT_EQ(b.Read(0x4380), 0xE0);
  b.Write(0x46C3, 0);
  EXPECT_EQ(b.Read(0x439F), 0x00);
  EXPECT_EQ(b.adcChan, 3);
}

TEST(MainBoard, DividerRegisters) {
  Machine m;
  idle(m);
  board::Board& b = m.boot();
  b.Write(0x4706, 0x00);
  b.Write(0x4707, 0x03);  // dividend 3
  b.Write(0x4704, 0x00);
  b.Write(0x4705, 0x04);  // divisor 4
  EXPECT_EQ(b.Read(0x4700), 0x30);
  EXPECT_EQ(b.Read(0x4701), 0x00);
}

// A sound program that counts its restarts in RAM and echoes each command plus one.
void echoSound(Machine& m) {
  m.sound(0xB000, {
                      0x10, 0xCE, 0x28, 0x00,  // LDS #$2800
                      0x7C, 0x20, 0x00,        // INC $2000  restart count
                      0xB7, 0x10, 0x87,        // STA $1087  edge control: rising, interrupt
                      0xB6, 0x10, 0x85,        // LDA $1085  drop a stale edge flag
                      0x1C, 0xEF,              // ANDCC #$EF
                      0x20, 0xFE,              // BRA *
                  });
  m.sound(0xB011, {
                      0xB6, 0x10, 0x85,  // LDA $1085
                      0xB6, 0x08, 0x00,  // LDA $0800  command
                      0x4C,              // INCA
                      0xB7, 0x00, 0x00,  // STA $0000  reply
                      0x3B,              // RTI
                  });
  m.soundVector(0xFFF8, 0xB011);
  m.soundVector(0xFFFE, 0xB000);
}

TEST(MainBoard, MailboxesAndSoundReset) {
  Machine m;
  idle(m);
  echoSound(m);
  board::Board& b = m.boot();
  b.CPU->Cycles = 1000;
  b.Write(0x46E0, 0);             // settles the PA7 history, as a program's first sound reset does
  EXPECT_EQ(b.Sound->RAM[0], 1);  // the sound side ran up to the reset first
  b.CPU->Cycles = 3000;
  EXPECT_EQ(b.Read(0x4401), 0x00);  // runs the sound side to 3000 first
  EXPECT_EQ(b.Sound->RAM[0], 2);
  b.Write(0x4400, 0x41);
  EXPECT_EQ(b.SoundLatches.ToSound, 0x41);
  EXPECT_EQ(b.Read(0x4401), 0x80);  // command not yet read at the same count
  b.CPU->Cycles = 4000;
  EXPECT_EQ(b.Read(0x4401), 0x40);  // taken, and answered
  EXPECT_EQ(b.Read(0x4400), 0x42);
  EXPECT_EQ(b.Read(0x4401), 0x00);
  EXPECT_EQ(b.Read(0x4400), 0x42);  // same byte again

  // A sound reset clears both flags, keeps both bytes and restarts the sound program.
  b.SoundLatches.ToMainFull = true;
  b.SoundLatches.ToSoundFull = true;
  b.Write(0x46E0, 0);
  EXPECT_FALSE(b.SoundLatches.ToMainFull);
  EXPECT_FALSE(b.SoundLatches.ToSoundFull);
  EXPECT_EQ(b.SoundLatches.ToSound, 0x41);
  EXPECT_EQ(b.SoundLatches.ToMain, 0x42);
  EXPECT_EQ(b.Sound->CPU->PC, 0xB000);
  b.CPU->Cycles = 6000;
  b.Read(0x4401);
  EXPECT_EQ(b.Sound->RAM[0], 3);
}

// MUL (11 cycles) and BRA back (3): boundaries at 14k and 14k + 11.
void mulLoop(Machine& m) {
  m.main(0x8000, {0x3D, 0x20, 0xFD});  // MUL; BRA $8000
  m.mainVector(0xFFFE, 0x8000);
  m.sound(0xB000, {0x20, 0xFE});
  m.soundVector(0xFFFE, 0xB000);
}

TEST(MainBoard, RunCyclesStopsAtTheFirstBoundaryAndCarriesNothing) {
  Machine m;
  mulLoop(m);
  board::Board& b = m.boot();
  b.RunCycles(100);
  EXPECT_EQ(b.CPU->Cycles, 109u);
  b.RunCycles(100);
  EXPECT_EQ(b.CPU->Cycles, 210u);
  EXPECT_GE(b.Sound->CPU->Cycles, 210u);
  EXPECT_LT(b.Sound->CPU->Cycles, 213u);
}

TEST(MainBoard, IRQGridIsFixed) {
  Machine m;
  mulLoop(m);  // never clears I, never acknowledges
  board::Board& b = m.boot();
  b.RunCycles(6143);  // boundary 6143 = 14 * 438 + 11: not yet due
  EXPECT_FALSE(b.CPU->IRQ);
  b.RunCycles(1);  // boundary 6146 = 14 * 439, two cycles late
  EXPECT_EQ(b.CPU->Cycles, 6146u);
  EXPECT_TRUE(b.CPU->IRQ);
  EXPECT_EQ(b.nextIRQ, 12288u);
  b.Write(0x4660, 0);
  EXPECT_FALSE(b.CPU->IRQ);
  b.RunCycles(12285 - b.CPU->Cycles);  // boundary 12289 = 14 * 877 + 11
  EXPECT_EQ(b.CPU->Cycles, 12289u);
  EXPECT_TRUE(b.CPU->IRQ);
  EXPECT_EQ(b.nextIRQ, 18432u);
  b.RunCycles(10000);
  EXPECT_TRUE(b.CPU->IRQ);  // held until acknowledged
}

TEST(MainBoard, ResetSyncsTheSoundCountAndSchedules) {
  Machine m;
  mulLoop(m);
  board::Board& b = m.boot();
  b.RunCycles(5000);
  for (int64_t skew : {+37, -20}) {
    b.Sound->CPU->Cycles = static_cast<uint64_t>(static_cast<int64_t>(b.CPU->Cycles) + skew);
    b.Reset();
    EXPECT_EQ(b.Sound->CPU->Cycles, b.CPU->Cycles);
    EXPECT_EQ(b.nextIRQ, b.CPU->Cycles + 6144);
    EXPECT_EQ(b.nextAVG, b.CPU->Cycles + 1250);
    EXPECT_EQ(b.CPU->PC, 0x8000);
    EXPECT_EQ(b.Sound->CPU->PC, 0xB000);
    b.RunCycles(1000);  // the sound side follows on from the shared count
    EXPECT_GE(b.Sound->CPU->Cycles, b.CPU->Cycles);
  }
}

// The whole machine: the main program resets the sound board, multiplies on the mathbox, sends
// a command and then starts a display list every frame, collecting the sound board's reply.
void wholeMachine(Machine& m) {
  m.main(0x8000, {
                     0xB7, 0x46, 0xE0,        // 8000 STA $46E0   sound reset
                     0x10, 0xCE, 0x20, 0x00,  // 8003 LDS #$2000
                     0xCC, 0x20, 0x00,        // 8007 LDD #$2000
                     0xFD, 0x50, 0x00,        // 800A STD $5000   word 0 = A operand
                     0xCC, 0x10, 0x00,        // 800D LDD #$1000
                     0xFD, 0x50, 0x02,        // 8010 STD $5002   word 1 = C factor
                     0x4F,                    // 8013 CLRA
                     0x5F,                    // 8014 CLRB
                     0xFD, 0x50, 0x04,        // 8015 STD $5004   word 2 = B operand
                     0xB7, 0x47, 0x00,        // 8018 STA $4700   run microprogram 0
                     0xB6, 0x43, 0x20,        // 801B LDA $4320
                     0x2B, 0xFB,              // 801E BMI $801B   while busy
                     0xFC, 0x50, 0x06,        // 8020 LDD $5006   result word 3
                     0xFD, 0x10, 0x00,        // 8023 STD $1000
                     0x86, 0x42,              // 8026 LDA #$42
                     0xB7, 0x44, 0x00,        // 8028 STA $4400   command
                     0xB7, 0x46, 0x00,        // 802B STA $4600   start the list
                     0xB6, 0x43, 0x20,        // 802E LDA $4320
                     0x85, 0x40,              // 8031 BITA #$40
                     0x27, 0xF9,              // 8033 BEQ $802E   until halted
                     0xB6, 0x44, 0x01,        // 8035 LDA $4401
                     0x85, 0x40,              // 8038 BITA #$40
                     0x27, 0x06,              // 803A BEQ $8042   no reply yet
                     0xB6, 0x44, 0x00,        // 803C LDA $4400
                     0xB7, 0x10, 0x02,        // 803F STA $1002
                     0x20, 0xE7,              // 8042 BRA $802B
                 });
  m.mainVector(0xFFFE, 0x8000);
  echoSound(m);
  // ACC = 0, A = word 0; B = word 2; ACC += 4 (A - B) word 1; word 3 = ACC >> 16, halt.
  m.micro(0, 0x10 | 0x80, 1, 0);
  m.micro(1, 0x40, 1, 2);
  m.micro(2, 0x20, 1, 1);
  m.micro(3, 0x02 | 0x04, 1, 3);
}

void displayList(board::Board& b) {
  size_t at = 0;
  auto put = [&](auto bytes) {
    for (uint8_t v : bytes) b.RAM[at++] = v;
  };
  put(testsupport::Centre());
  put(testsupport::Colour(5, 200));
  for (int i = 0; i < 12; i++) put(testsupport::ShortVector(i % 2 ? 3 : -3, 2, 14));
  put(testsupport::Halt());
}

TEST(MainBoard, WholeMachineRunsBothProgramsAndDeliversLists) {
  Machine m;
  wholeMachine(m);
  board::Board& b = m.build();
  displayList(b);
  std::vector<std::vector<avg::Point>> lists;
  b.AVG->Frame = [&](std::span<const avg::Point> pts) {
    lists.emplace_back(pts.begin(), pts.end());
  };
  b.Reset();

  std::vector<float> samples;
  size_t perTickMin = 1000, perTickMax = 0;
  for (int tick = 0; tick < 10; tick++) {
    b.RunCycles(25200);
    const size_t before = samples.size();
    b.Sound->TakeSamples(samples);
    perTickMin = std::min(perTickMin, samples.size() - before);
    perTickMax = std::max(perTickMax, samples.size() - before);
  }
  // 4 * 0x2000 * 0x1000 in the accumulator's upper half.
  EXPECT_EQ(b.RAM[0x1000], 0x08);
  EXPECT_EQ(b.RAM[0x1001], 0x00);
  EXPECT_EQ(b.RAM[0x1002], 0x43);  // the sound program's answer
  EXPECT_EQ(samples.size(), b.Sound->CPU->Cycles * 48000 / 1512000);
  EXPECT_GE(perTickMin, 799u);
  EXPECT_LE(perTickMax, 801u);

  ASSERT_GT(lists.size(), 10u);
  EXPECT_EQ(static_cast<int>(lists.size()), b.AVG->Lists);
  for (const auto& l : lists) {
    ASSERT_EQ(l.size(), 13u);  // the centring point and twelve vectors
    EXPECT_EQ(l[0].X, 125 << 16);
    EXPECT_EQ(l[0].Y, 140 << 16);
    EXPECT_EQ(l[0].Intensity, 0);
    EXPECT_EQ(l[1].Color, 5);
    EXPECT_GT(l[1].Intensity, 0);
    EXPECT_EQ(l, lists[0]);
  }
  // The beam zig-zags: alternate steps left and right by the same amount, always upwards.
  EXPECT_EQ(lists[0][2].X, lists[0][0].X);
  EXPECT_LT(lists[0][12].Y, lists[0][0].Y);
}

TEST(MainBoard, SteadyStateTicksAllocateNothing) {
  Machine m;
  wholeMachine(m);
  board::Board& b = m.build();
  displayList(b);
  std::vector<avg::Point> copy;
  b.AVG->Frame = [&](std::span<const avg::Point> pts) { copy.assign(pts.begin(), pts.end()); };
  b.Reset();
  std::vector<float> samples;
  for (int tick = 0; tick < 20; tick++) {
    b.RunCycles(25200);
    samples.clear();
    b.Sound->TakeSamples(samples);
  }
  testsupport::AllocationCounter counter;
  for (int tick = 0; tick < 100; tick++) {
    b.RunCycles(25200);
    samples.clear();
    b.Sound->TakeSamples(samples);
  }
  EXPECT_EQ(counter.Count(), 0);
  EXPECT_FALSE(copy.empty());
}

}  // namespace
