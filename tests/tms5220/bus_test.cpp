// Bus side of the speech chip: strobes and READY timing, status bits, the FIFO, commands and
// the lazy catch-up.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "speech_bus.h"
#include "tms5220/tms5220.h"

namespace {

using tms5220_test::SpeechBus;

// Status bits: TS = 0x80, BL = 0x40, BE = 0x20.

TEST(TMS5220Bus, StrobeHoldsReadyHighForItsDelay) {
  struct Case {
    const char* name;
    bool write;
    uint64_t highCycles;
  };
  for (const Case& c : {Case{"write strobe", true, 36}, Case{"read strobe", false, 20}}) {
    SCOPED_TRACE(c.name);
    SpeechBus bus;
    const uint64_t t0 = 1000;
    EXPECT_FALSE(bus.chip.ReadyQ(t0));
    if (c.write) {
      bus.chip.Data(0x00, t0);  // no-operation command
      bus.chip.WS(false, t0);
    } else {
      bus.chip.RS(false, t0);
    }
    for (uint64_t t = t0; t < t0 + c.highCycles; ++t) ASSERT_TRUE(bus.chip.ReadyQ(t)) << t - t0;
    EXPECT_FALSE(bus.chip.ReadyQ(t0 + c.highCycles));
    EXPECT_EQ(bus.chip.DbgWS, c.write ? 1 : 0);
    EXPECT_EQ(bus.chip.DbgRS, c.write ? 0 : 1);
    EXPECT_EQ(bus.chip.DbgWrites, c.write ? 1 : 0);
  }
}

TEST(TMS5220Bus, FirstStatusReadAfterNewIsIdleWithBufferLowAndEmpty) {
  SpeechBus bus;
  bus.t = 500;
  EXPECT_EQ(bus.chip.Status(bus.t), 0xFF);  // both strobes high: the bus floats high
  bus.chip.RS(false, bus.t);
  EXPECT_EQ(bus.WaitReady(500), 20u);
  EXPECT_EQ(bus.chip.Status(bus.t), 0x60);
  bus.chip.RS(true, bus.t);
  EXPECT_EQ(bus.chip.Status(bus.t), 0xFF);
}

TEST(TMS5220Bus, StrobeReleasedBeforeReadyOnlyLowersReady) {
  SpeechBus bus;
  bus.chip.RS(false, 100);
  bus.chip.RS(true, 105);
  EXPECT_EQ(bus.chip.Status(105), 0xFF);
  EXPECT_TRUE(bus.chip.ReadyQ(119));
  EXPECT_FALSE(bus.chip.ReadyQ(120));
  EXPECT_EQ(bus.chip.Status(120), 0xFF);
  EXPECT_EQ(bus.chip.readLatch, 0xFF);
}

TEST(TMS5220Bus, ReleasingOneOfTwoLowStrobesStartsNoCycle) {
  SpeechBus bus;
  bus.chip.Data(0x10, 100);  // read-byte command, would set RDB if it were taken
  bus.chip.WS(false, 100);
  bus.chip.RS(false, 110);             // both low before the write's READY event
  EXPECT_FALSE(bus.chip.ReadyQ(136));  // the event finds both low: READY only
  EXPECT_FALSE(bus.chip.RDB);
  EXPECT_EQ(bus.chip.DbgWrites, 0);
  bus.chip.WS(true, 150);  // leaves RS alone low, but nothing was asserted
  for (uint64_t t = 150; t < 400; t += 10) ASSERT_FALSE(bus.chip.ReadyQ(t)) << t;
  EXPECT_FALSE(bus.chip.readyArmed);
}

TEST(TMS5220Session, StatusBitsThroughSpeakExternal) {
  SpeechBus bus;
  EXPECT_EQ(bus.Read(), 0x60);
  EXPECT_EQ(bus.Write(0x60), 36u);  // speak external
  EXPECT_EQ(bus.Read(), 0x60);
  // Nine bytes of zeros: eighteen silence frames of four bits.
  for (int i = 1; i <= 8; ++i) {
    EXPECT_EQ(bus.Write(0x00), 36u);
    EXPECT_EQ(bus.Read(), 0x40) << "after byte " << i;  // BE gone, BL stays, not talking
  }
  EXPECT_EQ(bus.Write(0x00), 36u);
  EXPECT_EQ(bus.Read(), 0x80) << "the ninth byte clears BL and starts speaking";
  ASSERT_LT(bus.t, 36000u);

  // Hold the read strobe: the status on the bus follows the chip.
  bus.chip.RS(false, bus.t);
  bus.WaitReady(bus.t);
  EXPECT_EQ(bus.chip.Status(bus.t), 0x80);

  // Samples every 180 cycles from cycle 0; frame boundaries at samples 200, 400, ...; the
  // synthesizer first sounds at the boundary at sample 200 and parses a frame 25 samples after
  // each boundary: frame f at sample 25 + 200 f. Two silence frames use up one byte, so byte j
  // (0-based) goes with frame 2 j + 2, at sample 425 + 400 j.
  struct Step {
    uint64_t cycle;
    uint8_t status;
  };
  const std::vector<Step> steps = {
      {76499, 0x80},  {76500, 0xC0},  // sample 425: eight bytes left, BL again
      {652499, 0xC0},                 // last byte still holds four bits
      {652500, 0xE0},  // sample 3625: FIFO empty, speech stops, TALKD holds to the boundary
      {683999, 0xE0}, {684000, 0x60},  // sample 3800: frame boundary, talking ends
  };
  for (const Step& s : steps) {
    bus.RunTo(s.cycle);
    EXPECT_EQ(bus.chip.Status(s.cycle), s.status) << "at cycle " << s.cycle;
  }
  EXPECT_TRUE(bus.chip.irqPin);
  EXPECT_FALSE(bus.chip.DDIS);

  bus.RunTo(3801 * 180);
  ASSERT_EQ(bus.samples.size(), 3802u);
  for (size_t k = 0; k <= 200; ++k) ASSERT_EQ(bus.samples[k], -1) << k;
  for (size_t k = 201; k <= 3800; ++k) ASSERT_EQ(bus.samples[k], 0) << k;  // silence, talking
  EXPECT_EQ(bus.samples[3801], -1);

  bus.chip.RS(true, bus.t);
  EXPECT_EQ(bus.Read(), 0x60);
  EXPECT_FALSE(bus.chip.irqPin) << "a status read clears the interrupt";
}

TEST(TMS5220Session, WriteIntoFullFifoRetriesUntilAByteIsConsumed) {
  // Sixteen zero bytes: the first byte is used up by the second silence frame, parsed at
  // sample 425 (cycle 76500). The 17th write retries every 36 cycles from its strobe; a retry in
  // the same cycle as that sample comes before it and still finds the FIFO full.
  struct Case {
    uint64_t strobe;
    uint64_t readyLow;
  };
  for (const Case& c : {Case{5000, 5000 + 36 * 1987}, Case{5004, 5004 + 36 * 1987}}) {
    SCOPED_TRACE(c.strobe);
    ASSERT_EQ(c.strobe + 36 * 1986 <= 76500, true);
    SpeechBus bus;
    bus.Write(0x60);
    for (int i = 0; i < 16; ++i) bus.Write(0x00);
    ASSERT_EQ(bus.chip.fifoCount, 16);
    ASSERT_LT(bus.t, c.strobe);

    bus.chip.Data(0xA5, c.strobe);
    bus.chip.WS(false, c.strobe);
    EXPECT_TRUE(bus.chip.ReadyQ(76499));
    EXPECT_EQ(bus.chip.fifoCount, 16);
    EXPECT_TRUE(bus.chip.ReadyQ(76500));
    EXPECT_EQ(bus.chip.fifoCount, 15);
    EXPECT_TRUE(bus.chip.ReadyQ(c.readyLow - 1));
    EXPECT_FALSE(bus.chip.ReadyQ(c.readyLow));
    EXPECT_EQ(bus.chip.fifoCount, 16);
    EXPECT_EQ(bus.chip.fifo[(bus.chip.fifoTail + 15) & 15], 0xA5);
    EXPECT_EQ(bus.chip.DbgWrites, 18);  // the lost-looking byte was taken exactly once
  }
}

TEST(TMS5220Session, CommandWhileTalkingWaitsForTheEndOfSpeech) {
  SpeechBus bus;
  bus.t = 100;
  EXPECT_EQ(bus.Write(0x50), 36u);  // speak: the missing ROM reads as a stop frame
  EXPECT_TRUE(bus.chip.Talking());
  EXPECT_EQ(bus.Read(), 0xE0);
  EXPECT_EQ(bus.Write(0x10), 36u) << "read byte is taken, then held";
  EXPECT_EQ(bus.chip.cmdReg, 0x10);
  EXPECT_FALSE(bus.chip.RDB);

  // The next write is not taken while the command waits. Speech: sounding from the boundary
  // at sample 200, stop frame parsed at sample 225, silent from the boundary at sample 400
  // (cycle 72000); the held command runs then and the latched byte is taken 36 cycles later.
  const uint64_t strobe = bus.t;
  bus.chip.Data(0x00, strobe);
  bus.chip.WS(false, strobe);
  EXPECT_TRUE(bus.chip.ReadyQ(71999));
  EXPECT_TRUE(bus.chip.Talking());
  EXPECT_EQ(bus.chip.DbgWrites, 2);
  EXPECT_TRUE(bus.chip.ReadyQ(72000));
  EXPECT_FALSE(bus.chip.Talking());
  EXPECT_TRUE(bus.chip.RDB);
  EXPECT_EQ(bus.chip.cmdReg, 0xFF);
  EXPECT_TRUE(bus.chip.irqPin);
  EXPECT_TRUE(bus.chip.ReadyQ(72035));
  EXPECT_FALSE(bus.chip.ReadyQ(72036));
  EXPECT_EQ(bus.chip.DbgWrites, 3);
  bus.t = 72040;
  bus.chip.WS(true, bus.t);

  EXPECT_EQ(bus.Read(), 0x00) << "read byte: no speech ROM, reads 0";
  EXPECT_EQ(bus.Read(), 0x60);
}

TEST(TMS5220Commands, CommandDecoding) {
  struct Case {
    const char* name;
    std::vector<uint8_t> writes;
    std::vector<uint8_t> reads;  // status reads that follow
  };
  const std::vector<Case> cases = {
      {"read byte", {0x10}, {0x00, 0x60}},
      {"bits 7 and 3-0 ignored", {0x9F}, {0x00, 0x60}},
      {"no operation keeps read byte", {0x10, 0x20}, {0x00, 0x60}},
      {"read and branch cancels read byte", {0x10, 0x30}, {0x60}},
      {"load address while idle", {0x40}, {0x60}},
      {"speak", {0x50}, {0xE0, 0xE0}},
      {"reset ends speaking", {0x50, 0x70}, {0x60}},
      {"speak external takes later bytes as data", {0x60, 0x70, 0x50}, {0x40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SpeechBus bus;
    for (uint8_t w : c.writes) EXPECT_EQ(bus.Write(w), 36u);
    for (uint8_t r : c.reads) EXPECT_EQ(bus.Read(), r);
  }
}

TEST(TMS5220Commands, ResetClearsFifoAndFrameState) {
  SpeechBus bus;
  bus.Write(0x60);
  for (int i = 0; i < 12; ++i) bus.Write(0x00);
  bus.RunTo(50000);  // talking since cycle 36000, one silence frame parsed
  ASSERT_TRUE(bus.chip.Talking());
  ASSERT_EQ(bus.chip.fifoBits, 4);
  // In speak-external mode the bus hands every byte to the FIFO, so give the decoder the reset
  // directly.
  bus.chip.processCommand(0x70);
  EXPECT_FALSE(bus.chip.Talking());
  EXPECT_FALSE(bus.chip.DDIS);
  EXPECT_EQ(bus.chip.fifoCount, 0);
  EXPECT_EQ(bus.chip.fifoHead, 0);
  EXPECT_EQ(bus.chip.fifoTail, 0);
  EXPECT_EQ(bus.chip.fifoBits, 0);
  EXPECT_EQ(bus.chip.RNG, 0x1FFF);
  EXPECT_EQ(bus.chip.IP, 0);
  EXPECT_EQ(bus.chip.statusByte(), 0x60);
  const size_t before = bus.samples.size();
  bus.RunTo(50000 + 180 * 10);
  ASSERT_EQ(bus.samples.size(), before + 10);
  for (size_t k = before; k < bus.samples.size(); ++k) EXPECT_EQ(bus.samples[k], -1);
}

TEST(TMS5220Run, CatchUpIgnoresTimeBeforeItsStamp) {
  SpeechBus bus;
  bus.chip.CatchUp(1000);  // samples at 0, 180, ..., 900
  EXPECT_EQ(bus.samples.size(), 6u);
  EXPECT_EQ(bus.chip.now, 1000u);
  bus.chip.CatchUp(990);  // the board's count stepped back at a main reset
  EXPECT_EQ(bus.samples.size(), 6u);
  EXPECT_EQ(bus.chip.now, 1000u);
  // A strobe in the stepped-back time starts from the chip's own time.
  bus.chip.RS(false, 990);
  EXPECT_TRUE(bus.chip.ReadyQ(1019));
  EXPECT_FALSE(bus.chip.ReadyQ(1020));
  bus.chip.CatchUp(1080);
  EXPECT_EQ(bus.samples.size(), 7u);
  EXPECT_EQ(bus.chip.nextSample, 1260u);
}

}  // namespace

// A chip built without a write-strobe delay still makes progress with its FIFO full: each retry
// lies a cycle on, and the byte is taken once the synthesizer has used one up.
TEST(TMS5220Session, FullFifoRetryWithNoReadyDelayStillAdvances) {
  tms5220::TMS5220 chip(180, 0, 20);
  uint64_t t = 0;
  auto write = [&](uint8_t v) {
    chip.Data(v, t);
    chip.WS(false, t);
    while (chip.ReadyQ(t) && t < 200000) t++;
    chip.WS(true, t);
    t += 6;
  };
  write(0x60);
  for (int i = 0; i < 16; ++i) write(0x00);
  ASSERT_EQ(chip.fifoCount, 16);
  write(0xA5);  // waits for room: the first byte goes at the second frame's parse
  EXPECT_LT(t, 200000u);
  EXPECT_EQ(chip.fifoCount, 16);
  EXPECT_EQ(chip.fifo[(chip.fifoTail + 15) & 15], 0xA5);
}
