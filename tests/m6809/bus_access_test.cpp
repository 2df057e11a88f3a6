// Exact bus traffic: every read and write in order, and nothing else. Some board addresses
// change state when read, so a dummy read or a read before a plain store would be a fault.
#include <gtest/gtest.h>

#include <vector>

#include "cpu_fixture.h"

namespace m6809_test {
namespace {

struct AccessCase {
  const char* name;
  std::vector<uint8_t> code;
  std::vector<Access> log;
};

class BusAccessTest : public CpuTest {};

TEST_F(BusAccessTest, EachInstructionMakesExactlyItsNamedAccesses) {
  const std::vector<AccessCase> cases = {
      {"CLR extended reads, then writes once",
       {0x7F, 0x20, 0x00},
       {R(0x1000, 0x7F), R(0x1001, 0x20), R(0x1002, 0x00), R(0x2000, 0x55), W(0x2000, 0x00)}},
      {"TST extended only reads",
       {0x7D, 0x20, 0x00},
       {R(0x1000, 0x7D), R(0x1001, 0x20), R(0x1002, 0x00), R(0x2000, 0x55)}},
      {"TST indexed only reads", {0x6D, 0x84}, {R(0x1000, 0x6D), R(0x1001, 0x84), R(0x2000, 0x55)}},
      {"INC direct",
       {0x0C, 0x10},
       {R(0x1000, 0x0C), R(0x1001, 0x10), R(0x2010, 0x66), W(0x2010, 0x67)}},
      {"ASL ,X+ reads and writes the old X",
       {0x68, 0x80},
       {R(0x1000, 0x68), R(0x1001, 0x80), R(0x2000, 0x55), W(0x2000, 0xAA)}},
      {"NEG [,X]",
       {0x60, 0x94},
       {R(0x1000, 0x60), R(0x1001, 0x94), R(0x2000, 0x55), R(0x2001, 0x44), R(0x5544, 0x01),
        W(0x5544, 0xFF)}},
      {"STA extended writes without reading",
       {0xB7, 0x20, 0x00},
       {R(0x1000, 0xB7), R(0x1001, 0x20), R(0x1002, 0x00), W(0x2000, 0x5A)}},
      {"STD direct, high byte first",
       {0xDD, 0x10},
       {R(0x1000, 0xDD), R(0x1001, 0x10), W(0x2010, 0x5A), W(0x2011, 0xA5)}},
      {"LDD wraps from FFFF to 0000",
       {0xFC, 0xFF, 0xFF},
       {R(0x1000, 0xFC), R(0x1001, 0xFF), R(0x1002, 0xFF), R(0xFFFF, 0x12), R(0x0000, 0x34)}},
      {"STD wraps from FFFF to 0000",
       {0xFD, 0xFF, 0xFF},
       {R(0x1000, 0xFD), R(0x1001, 0xFF), R(0x1002, 0xFF), W(0xFFFF, 0x5A), W(0x0000, 0xA5)}},
      {"ADDD indexed with 8-bit offset",
       {0xE3, 0x88, 0x10},
       {R(0x1000, 0xE3), R(0x1001, 0x88), R(0x1002, 0x10), R(0x2010, 0x66), R(0x2011, 0x77)}},
      {"JSR extended pushes the return address, low byte first",
       {0xBD, 0x30, 0x00},
       {R(0x1000, 0xBD), R(0x1001, 0x30), R(0x1002, 0x00), W(0x7FFF, 0x03), W(0x7FFE, 0x10)}},
      {"BSR", {0x8D, 0x10}, {R(0x1000, 0x8D), R(0x1001, 0x10), W(0x7FFF, 0x02), W(0x7FFE, 0x10)}},
      {"RTS", {0x39}, {R(0x1000, 0x39), R(0x8000, 0x88), R(0x8001, 0x99)}},
      {"prefixed NOP", {0x10, 0x12}, {R(0x1000, 0x10), R(0x1001, 0x12)}},
      {"long branch not taken still fetches its offset",
       {0x10, 0x21, 0x12, 0x34},
       {R(0x1000, 0x10), R(0x1001, 0x21), R(0x1002, 0x12), R(0x1003, 0x34)}},
      {"short branch taken", {0x20, 0x40}, {R(0x1000, 0x20), R(0x1001, 0x40)}},
      {"inherent", {0x4C}, {R(0x1000, 0x4C)}},
      {"MUL", {0x3D}, {R(0x1000, 0x3D)}},
      {"EXG X,PC", {0x1E, 0x15}, {R(0x1000, 0x1E), R(0x1001, 0x15)}},
      {"LEAX n16,X computes without reading the address",
       {0x30, 0x89, 0x01, 0x00},
       {R(0x1000, 0x30), R(0x1001, 0x89), R(0x1002, 0x01), R(0x1003, 0x00)}},
      {"JMP extended", {0x7E, 0x20, 0x00}, {R(0x1000, 0x7E), R(0x1001, 0x20), R(0x1002, 0x00)}},
      {"undefined immediate store reads only its opcode", {0x87, 0x99}, {R(0x1000, 0x87)}},
      {"undefined direct RMW reads only its opcode", {0x05, 0x10}, {R(0x1000, 0x05)}},
  };
  for (const AccessCase& c : cases) {
    SCOPED_TRACE(c.name);
    bus.memory.fill(0);
    bus.Load(0x2000, {0x55, 0x44});
    bus.Load(0x2010, {0x66, 0x77});
    bus.Load(0x5544, {0x01});
    bus.Load(0xFFFF, {0x12});
    bus.Load(0x0000, {0x34});
    bus.Load(0x8000, {0x88, 0x99});
    cpu.A = 0x5A;
    cpu.B = 0xA5;
    cpu.DP = 0x20;
    cpu.X = 0x2000;
    cpu.S = 0x8000;
    Load(c.code);
    Step();
    EXPECT_EQ(bus.log, c.log);
  }
}

TEST_F(BusAccessTest, InterruptEntryFetchesNoOpcode) {
  bus.Word(m6809::kVectorIRQ, 0x4000);
  cpu.CC = 0x00;
  cpu.IRQ = true;
  Load({0x12});
  cpu.X = 0x1234;
  Step();
  std::vector<Access> expected = {
      W(0x7FFF, 0x00), W(0x7FFE, 0x10), W(0x7FFD, 0x00), W(0x7FFC, 0x70), W(0x7FFB, 0x00),
      W(0x7FFA, 0x00), W(0x7FF9, 0x34), W(0x7FF8, 0x12), W(0x7FF7, 0x00), W(0x7FF6, 0x00),
      W(0x7FF5, 0x00), W(0x7FF4, 0x80), R(0xFFF8, 0x40), R(0xFFF9, 0x00)};
  EXPECT_EQ(bus.log, expected);
}

// A board passes its own final bus class to Step so that accesses are direct calls; that path
// must behave exactly like the one through the Bus pointer.
class FinalBus final : public RecordingBus {};

TEST(BusPathTest, BoardClassAndBusPointerPathsAgree) {
  // A program that exercises most rows: loop with indexed stores, a call, a software
  // interrupt with its RTI, and an IRQ taken part way.
  const std::vector<uint8_t> program = {
      0x10, 0xCE, 0x80, 0x00,  // LDS #$8000
      0x8E, 0x20, 0x00,        // LDX #$2000
      0xC6, 0x08,              // LDB #8
      0x1C, 0xEF,              // ANDCC #$EF
      0x34, 0x04,              // loop: PSHS B
      0x1F, 0x98,              // TFR B,A
      0x3D,                    // MUL
      0xED, 0x81,              // STD ,X++
      0x35, 0x04,              // PULS B
      0x8D, 0x06,              // BSR sub
      0x5A,                    // DECB
      0x26, 0xF2,              // BNE loop
      0x3F,                    // SWI
      0x20, 0xFE,              // BRA *
      0x34, 0x06,              // sub: PSHS A,B
      0x6C, 0x9F, 0x30, 0x00,  // INC [$3000]
      0x35, 0x86,              // PULS A,B,PC
  };
  auto setUp = [&](RecordingBus& bus) {
    bus.Load(0x1000, program);
    bus.Word(0x3000, 0x2100);
    bus.Word(m6809::kVectorReset, 0x1000);
    bus.Word(m6809::kVectorSWI, 0x1200);
    bus.Word(m6809::kVectorIRQ, 0x1210);
    bus.Load(0x1200, {0x4C, 0x3B});              // SWI handler: INCA, RTI
    bus.Load(0x1210, {0x7C, 0x22, 0x00, 0x3B});  // IRQ handler: INC $2200, RTI
  };
  RecordingBus viaPointer;
  FinalBus viaBoard;
  setUp(viaPointer);
  setUp(viaBoard);
  m6809::CPU a;
  m6809::CPU b;
  a.Bus = &viaPointer;
  b.Bus = &viaBoard;
  a.Reset();
  b.Reset();
  for (int i = 0; i < 200; ++i) {
    SCOPED_TRACE(i);
    a.IRQ = b.IRQ = (i == 40);
    const int na = a.Step();
    const int nb = b.Step(viaBoard);
    ASSERT_EQ(na, nb);
    ASSERT_EQ(Regs::Of(a), Regs::Of(b));
  }
  EXPECT_EQ(a.Cycles, b.Cycles);
  EXPECT_EQ(viaPointer.log, viaBoard.log);
  EXPECT_EQ(a.PC, 0x101A);  // reached the final BRA *
  EXPECT_EQ(viaBoard.memory[0x2100], 8);
  EXPECT_EQ(viaBoard.memory[0x2200], 1);
}

}  // namespace
}  // namespace m6809_test
