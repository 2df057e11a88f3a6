// Decoding: undefined opcodes and what they consume, indexed post-bytes with their exact bus
// reads, and the EXG/TFR register codes.
#include <gtest/gtest.h>

#include <vector>

#include "cpu_fixture.h"

namespace m6809_test {
namespace {

// Code bytes are placed at kCode, stepped, and judged by the registers, the bus log or the cycle
// count they leave. Undefined opcodes are also reported through the CPU's Illegal callback: the
// fixture hands over its own vector as the user pointer, and the callback appends an IllegalCall
// to it, which the tests compare by value. The larger tests walk a table of cases on one CPU, so
// each turn first puts the registers back, and the indexed table refills memory too, before the
// next code is loaded.
struct IllegalCall {
  uint16_t address;
  uint8_t opcode;
  bool operator==(const IllegalCall&) const = default;
};

// The cast is unchecked, so IllegalUser must hold a pointer to exactly this vector type whenever
// this function is installed.
void RecordIllegal(m6809::CPU&, uint16_t address, uint8_t opcode, void* user) {
  static_cast<std::vector<IllegalCall>*>(user)->push_back({address, opcode});
}

// GoogleTest builds a new fixture for each TEST_F, so calls starts empty in every test. Within one
// test the records pile up across steps until the test clears them.
class DecodeTest : public CpuTest {
 protected:
  DecodeTest() {
    cpu.Illegal = RecordIllegal;
    cpu.IllegalUser = &calls;
  }
  std::vector<IllegalCall> calls;
};

// An undefined opcode costs 2 cycles whatever its length, moves PC past its own bytes and changes
// no other register. The length follows the addressing mode of the opcode's row: 0x65 with
// post-byte 0x88 takes an 8-bit offset and so 3 bytes, 0x6B with 0x89 a 16-bit offset and so 4.
// The 0x87, 0x8F, 0xC7, 0xCD and 0xCF cases take no operand. After a prefix, a second 0x10 or 0x11
// is itself the undefined opcode, so the pair consumes 2 bytes and the 0x12 behind it is left
// alone.
TEST_F(DecodeTest, UndefinedOpcodesConsumeOnlyTheirOwnBytes) {
  struct Case {
    std::vector<uint8_t> code;
    int length;  // bytes consumed
    uint8_t opcode;
  };
  const std::vector<Case> cases = {
      {{0x01, 0xAA}, 1, 0x01},
      {{0x02, 0xAA}, 1, 0x02},
      {{0x05, 0xAA}, 1, 0x05},
      {{0x0B, 0xAA}, 1, 0x0B},
      {{0x10, 0x01, 0xAA}, 2, 0x01},
      {{0x41}, 1, 0x41},
      {{0x42}, 1, 0x42},
      {{0x45}, 1, 0x45},
      {{0x4B}, 1, 0x4B},
      {{0x4E}, 1, 0x4E},
      {{0x51}, 1, 0x51},
      {{0x52}, 1, 0x52},
      {{0x55}, 1, 0x55},
      {{0x5B}, 1, 0x5B},
      {{0x5E}, 1, 0x5E},
      {{0x11, 0x5E}, 2, 0x5E},
      {{0x62, 0x84}, 2, 0x62},
      {{0x65, 0x88, 0x01}, 3, 0x65},
      {{0x6B, 0x89, 0x01, 0x02}, 4, 0x6B},
      {{0x71, 0x20, 0x00}, 3, 0x71},
      {{0x72, 0x20, 0x00}, 3, 0x72},
      {{0x75, 0x20, 0x00}, 3, 0x75},
      {{0x7B, 0x20, 0x00}, 3, 0x7B},
      {{0x87, 0xAA}, 1, 0x87},
      {{0x8F, 0xAA, 0xAA}, 1, 0x8F},
      {{0xC7, 0xAA}, 1, 0xC7},
      {{0xCD, 0xAA}, 1, 0xCD},
      {{0xCF, 0xAA}, 1, 0xCF},
      {{0x10, 0x8F, 0xAA}, 2, 0x8F},
      {{0x11, 0xCF, 0xAA}, 2, 0xCF},
      {{0x10, 0x10, 0x12}, 2, 0x10},
      {{0x10, 0x11, 0x12}, 2, 0x11},
      {{0x11, 0x10, 0x12}, 2, 0x10},
      {{0x11, 0x11, 0x12}, 2, 0x11},
      {{0x14}, 1, 0x14},
      {{0x15}, 1, 0x15},
      {{0x18}, 1, 0x18},
      {{0x1B}, 1, 0x1B},
      {{0x38}, 1, 0x38},
      {{0x3E}, 1, 0x3E},
      {{0x10, 0x3E}, 2, 0x3E},
  };
  // The order is A, B, DP, CC, X, Y, U, S, PC. CC starts as 0x2F, with H, N, Z, V and C set, so a
  // flag cleared by mistake shows up in the comparison.
  const Regs before{0x12, 0x34, 0x56, 0x2F, 0x2000, 0x3000, 0x7000, 0x8000, kCode};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "opcode " << int{c.opcode} << ", " << c.code.size() << " bytes");
    before.Into(cpu);
    // The previous case left its record here; without this the exact one-element comparison below
    // fails from the second case on.
    calls.clear();
    Load(c.code);
    EXPECT_EQ(Step(), 2);
    Regs expected = before;
    expected.PC = static_cast<uint16_t>(kCode + c.length);
    EXPECT_EQ(Regs::Of(cpu), expected);
    // Exactly one report per instruction. The address is that of the first byte, prefix included,
    // while the opcode is the byte after the prefix: 0x11 0x5E reports 0x1000 and 0x5E.
    EXPECT_EQ(calls, (std::vector<IllegalCall>{{kCode, c.opcode}}));
    EXPECT_EQ(bus.Writes(), std::vector<Access>{});
  }
}

// The post-byte is fully evaluated even though the opcode does nothing with the address:
// auto-increment takes effect, and an indirect form fetches its pointer.
TEST_F(DecodeTest, UndefinedIndexedFormStillUpdatesItsRegisterAndReadsItsPointer) {
  cpu.X = 0x2000;
  bus.Word(0x2000, 0x4567);
  Load({0x61, 0x80});  // undefined, ,X+
  EXPECT_EQ(Step(), 2);
  EXPECT_EQ(cpu.X, 0x2001);
  EXPECT_EQ(cpu.PC, 0x1002);

  // [,X] form: the pointer read is a real bus access.
  Load({0x62, 0x94});
  EXPECT_EQ(Step(), 2);
  // X is still 0x2001 from the first half, so the pointer comes from 0x2001 and 0x2002: the low
  // byte of the word stored above, then an empty byte. The log ends there, so the address 0x6700
  // that the pointer forms is not accessed.
  EXPECT_EQ(bus.log, (std::vector<Access>{R(0x1000, 0x62), R(0x1001, 0x94), R(0x2001, 0x67),
                                          R(0x2002, 0x00)}));
  // One record from each half, since nothing clears the vector in between.
  EXPECT_EQ(calls.size(), 2u);
}

TEST_F(DecodeTest, UndefinedOpcodeWithoutCallbackOnlyMovesPC) {
  // Takes out the callback that the fixture's constructor installed; a null pointer must mean that
  // no report is made.
  cpu.Illegal = nullptr;
  cpu.CC = 0x0F;
  Load({0x01, 0x12});
  EXPECT_EQ(Step(), 2);
  EXPECT_EQ(cpu.PC, 0x1001);
  EXPECT_EQ(cpu.CC, 0x0F);
  EXPECT_EQ(Step(), 2);  // the skipped byte is the next opcode: NOP
  EXPECT_EQ(cpu.PC, 0x1002);
}

// Every post-byte form as LDA: the log shows which bytes were fetched, which pointer was read
// and the final operand address.
TEST_F(DecodeTest, IndexedPostBytes) {
  struct Case {
    const char* name;
    std::vector<uint8_t> code;    // LDA with post-byte and offsets
    std::vector<Access> pointer;  // indirect reads between the fetches and the operand read
    // Address of the operand itself, after any indirection. Offsets are signed and sums wrap at 16
    // bits: A = 80 counts as -128, so A,X gives 2000 - 80 = 1F80. PC-relative offsets count from
    // the end of the instruction: 1003 + 10 = 1013 for the 3-byte form, 1004 + FFF0 = 0FF4 for the
    // 4-byte one.
    uint16_t ea;
    // Post-increment uses the old register value as address and pre-decrement the new one: ,Y++
    // reads 3000 and leaves 3002, while ,--S both reads and leaves 4FFE.
    Regs after;  // register changes (PC from the code length)
  };
  // X=2000 Y=3000 U=4000 S=5000 A=80 B=7F, so D = 807F.
  const Regs start{0x80, 0x7F, 0x00, 0x00, 0x2000, 0x3000, 0x4000, 0x5000, kCode};
  // Takes a member pointer to a 16-bit register, which is enough here: A and PC are filled in by
  // the loop.
  auto with = [&](uint16_t Regs::*reg, uint16_t value) {
    Regs r = start;
    r.*reg = value;
    return r;
  };
  // Memory holds 2000: 12 34, 2002: 56 78, 0000: 77 66, 6000: AB CD, 1F80: 9A BC.
  const std::vector<Case> cases = {
      {"1,X", {0xA6, 0x01}, {}, 0x2001, start},
      {"-1,X", {0xA6, 0x1F}, {}, 0x1FFF, start},
      {"-16,X", {0xA6, 0x10}, {}, 0x1FF0, start},
      {"15,X", {0xA6, 0x0F}, {}, 0x200F, start},
      {"1,Y", {0xA6, 0x21}, {}, 0x3001, start},
      {"1,U", {0xA6, 0x41}, {}, 0x4001, start},
      {"-1,S", {0xA6, 0x7F}, {}, 0x4FFF, start},
      {",X+", {0xA6, 0x80}, {}, 0x2000, with(&Regs::X, 0x2001)},
      {",Y++", {0xA6, 0xA1}, {}, 0x3000, with(&Regs::Y, 0x3002)},
      {",-U", {0xA6, 0xC2}, {}, 0x3FFF, with(&Regs::U, 0x3FFF)},
      {",--S", {0xA6, 0xE3}, {}, 0x4FFE, with(&Regs::S, 0x4FFE)},
      {",X", {0xA6, 0x84}, {}, 0x2000, start},
      {"B,X", {0xA6, 0x85}, {}, 0x207F, start},
      {"A,X is signed", {0xA6, 0x86}, {}, 0x1F80, start},
      {"undefined 0x87", {0xA6, 0x87}, {}, 0x0000, start},
      {"-2,X", {0xA6, 0x88, 0xFE}, {}, 0x1FFE, start},
      {"n16,X", {0xA6, 0x89, 0x12, 0x34}, {}, 0x3234, start},
      {"n16,X wraps", {0xA6, 0x89, 0xFF, 0xFF}, {}, 0x1FFF, start},
      {"D,X", {0xA6, 0x8B}, {}, 0xA07F, start},
      {"n8,PCR from after the offset", {0xA6, 0x8C, 0x10}, {}, 0x1013, start},
      {"n16,PCR backwards", {0xA6, 0x8D, 0xFF, 0xF0}, {}, 0x0FF4, start},
      {"extended 0x8F", {0xA6, 0x8F, 0x56, 0x78}, {}, 0x5678, start},
      {"[,X]", {0xA6, 0x94}, {R(0x2000, 0x12), R(0x2001, 0x34)}, 0x1234, start},
      {"[,X++]", {0xA6, 0x91}, {R(0x2000, 0x12), R(0x2001, 0x34)}, 0x1234, with(&Regs::X, 0x2002)},
      {"[,X+] is accepted",
       {0xA6, 0x90},
       {R(0x2000, 0x12), R(0x2001, 0x34)},
       0x1234,
       with(&Regs::X, 0x2001)},
      {"[,--X]", {0xA6, 0x93}, {R(0x1FFE, 0x00), R(0x1FFF, 0x00)}, 0x0000, with(&Regs::X, 0x1FFE)},
      {"[2,X]", {0xA6, 0x98, 0x02}, {R(0x2002, 0x56), R(0x2003, 0x78)}, 0x5678, start},
      {"[A,X]", {0xA6, 0x96}, {R(0x1F80, 0x9A), R(0x1F81, 0xBC)}, 0x9ABC, start},
      {"[undefined 0x97] reads its pointer at 0",
       {0xA6, 0x97},
       {R(0x0000, 0x77), R(0x0001, 0x66)},
       0x7766,
       start},
      {"[ext]", {0xA6, 0x9F, 0x60, 0x00}, {R(0x6000, 0xAB), R(0x6001, 0xCD)}, 0xABCD, start},
      {"[n16,PCR]", {0xA6, 0x9D, 0x0F, 0xFC}, {R(0x2000, 0x12), R(0x2001, 0x34)}, 0x1234, start},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Wipes the code of the previous case as well, so bytes of a longer instruction cannot linger
    // behind a shorter one.
    bus.memory.fill(0);
    bus.Load(0x2000, {0x12, 0x34, 0x56, 0x78});
    bus.Load(0x0000, {0x77, 0x66});
    bus.Load(0x6000, {0xAB, 0xCD});
    bus.Load(0x1F80, {0x9A, 0xBC});
    start.Into(cpu);
    Load(c.code);
    Step();
    std::vector<Access> expected;
    // Each instruction byte must be fetched exactly once and in order, before any pointer read.
    for (size_t i = 0; i < c.code.size(); ++i) {
      expected.push_back(R(static_cast<uint16_t>(kCode + i), c.code[i]));
    }
    expected.insert(expected.end(), c.pointer.begin(), c.pointer.end());
    expected.push_back(R(c.ea, bus.memory[c.ea]));
    EXPECT_EQ(bus.log, expected);
    Regs after = c.after;
    // A must end as the byte at the operand address, even for A,X and D,X, where its old value
    // went into that address.
    after.A = bus.memory[c.ea];
    after.PC = static_cast<uint16_t>(kCode + c.code.size());
    Regs actual = Regs::Of(cpu);
    // Copying the expected CC over the actual one takes flags out of the comparison.
    actual.CC = after.CC;  // flags are covered elsewhere
    EXPECT_EQ(actual, after);
  }
}

// The address is the register's old value and is written after the increment, so for LEAX ,X+ the
// write of 2000 replaces the incremented 2001. In the other order X would end as 2001.
TEST_F(DecodeTest, LoadEffectiveAddressOverwritesAutoIncrementOfItsOwnRegister) {
  cpu.X = 0x2000;
  cpu.Y = 0x3000;
  Load({0x30, 0x80,    // LEAX ,X+  -> X unchanged
        0x30, 0xA0});  // LEAX ,Y+  -> X = old Y, Y incremented
  Step();
  EXPECT_EQ(cpu.X, 0x2000);
  Step();
  EXPECT_EQ(cpu.X, 0x3000);
  EXPECT_EQ(cpu.Y, 0x3001);
}

// The high nibble of the post-byte is the source and the low nibble the destination: 0x81 is A to
// X. An 8-bit source fills the upper half of a 16-bit destination with FF, and a 16-bit source
// gives an 8-bit destination its low byte. The undefined codes tested read as all ones, and writes
// to them are dropped.
TEST_F(DecodeTest, TransferAndExchangeRegisterCodes) {
  struct Case {
    const char* name;
    uint8_t opcode;
    uint8_t postByte;
    Regs after;
  };
  // Start: A=12 B=34 DP=56 CC=0F X=2000 Y=3000 U=4000 S=5000, at 1000.
  const Regs s{0x12, 0x34, 0x56, 0x0F, 0x2000, 0x3000, 0x4000, 0x5000, kCode};
  auto next = [](Regs r) {
    r.PC = 0x1002;
    return r;
  };
  // Builds on next(), so it fits cases where execution simply continues. Both parameters are
  // generic to cover 8-bit and 16-bit registers.
  auto change = [&](auto field, auto value) {
    Regs r = next(s);
    r.*field = value;
    return r;
  };
  // Also serves EXG D,A. Both values are read first, 1234 and FF12; D is written as FF12, then A
  // as 34, leaving A = 34 and B = 12.
  Regs exgAB = next(s);
  exgAB.A = 0x34;
  exgAB.B = 0x12;
  // With the operands swapped, A is written first and D last, so the FF of the widened value stays
  // in A.
  Regs exgAD = next(s);
  exgAD.A = 0xFF;
  exgAD.B = 0x12;
  Regs exgXY = next(s);
  exgXY.X = 0x3000;
  exgXY.Y = 0x2000;
  // Starts from s rather than next(s), because PC takes the old X. X receives 0x1002, the address
  // after both instruction bytes.
  Regs exgXPC = s;
  exgXPC.X = 0x1002;
  exgXPC.PC = 0x2000;
  Regs tfrXD = next(s);
  tfrXD.A = 0x20;
  tfrXD.B = 0x00;
  Regs tfrAD = next(s);
  tfrAD.A = 0xFF;
  tfrAD.B = 0x12;
  Regs tfrXPC = s;
  tfrXPC.PC = 0x2000;
  const std::vector<Case> cases = {
      {"TFR A,X", 0x1F, 0x81, change(&Regs::X, uint16_t{0xFF12})},
      {"TFR X,A", 0x1F, 0x18, change(&Regs::A, uint8_t{0x00})},
      {"TFR Y,B", 0x1F, 0x29, change(&Regs::B, uint8_t{0x00})},
      {"TFR D,Y", 0x1F, 0x02, change(&Regs::Y, uint16_t{0x1234})},
      {"TFR X,D", 0x1F, 0x10, tfrXD},
      {"TFR A,D", 0x1F, 0x80, tfrAD},
      {"TFR S,U", 0x1F, 0x43, change(&Regs::U, uint16_t{0x5000})},
      {"TFR CC,A", 0x1F, 0xA8, change(&Regs::A, uint8_t{0x0F})},
      {"TFR A,CC", 0x1F, 0x8A, change(&Regs::CC, uint8_t{0x12})},
      {"TFR B,DP", 0x1F, 0x9B, change(&Regs::DP, uint8_t{0x34})},
      {"TFR DP,B", 0x1F, 0xB9, change(&Regs::B, uint8_t{0x56})},
      {"TFR X,PC jumps", 0x1F, 0x15, tfrXPC},
      {"TFR PC,X takes the next address", 0x1F, 0x51, change(&Regs::X, uint16_t{0x1002})},
      {"TFR X,6 writes nothing", 0x1F, 0x16, next(s)},
      {"TFR X,F writes nothing", 0x1F, 0x1F, next(s)},
      {"TFR 6,X reads FFFF", 0x1F, 0x61, change(&Regs::X, uint16_t{0xFFFF})},
      {"TFR 7,A reads FF", 0x1F, 0x78, change(&Regs::A, uint8_t{0xFF})},
      {"TFR C,Y reads FFFF", 0x1F, 0xC2, change(&Regs::Y, uint16_t{0xFFFF})},
      {"EXG A,B", 0x1E, 0x89, exgAB},
      {"EXG X,X", 0x1E, 0x11, next(s)},
      {"EXG X,Y", 0x1E, 0x12, exgXY},
      {"EXG D,A: A = old B, B = old A", 0x1E, 0x08, exgAB},
      {"EXG A,D: A = FF, B = old A", 0x1E, 0x80, exgAD},
      {"EXG X,PC", 0x1E, 0x15, exgXPC},
      {"EXG A,6", 0x1E, 0x86, change(&Regs::A, uint8_t{0xFF})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s.Into(cpu);
    Load({c.opcode, c.postByte});
    // The cycle count depends on the opcode alone, including for undefined codes and for PC as a
    // destination.
    EXPECT_EQ(Step(), c.opcode == 0x1F ? 6 : 8);
    EXPECT_EQ(Regs::Of(cpu), c.after);
  }
}

}  // namespace
}  // namespace m6809_test
