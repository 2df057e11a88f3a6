// Short programs run from reset to a final BRA *, with registers, memory and the cycle total
// worked out by hand: they catch faults that only show when instructions meet.
#include <gtest/gtest.h>

#include <vector>

#include "cpu_fixture.h"

namespace m6809_test {
namespace {

class ProgramTest : public CpuTest {
 protected:
  // Reset into the program at kCode and step until PC reaches `stop`.
  void Run(const std::vector<uint8_t>& program, uint16_t stop) {
    bus.Load(kCode, program);
    bus.Word(m6809::kVectorReset, kCode);
    cpu.Reset();
    for (int steps = 0; cpu.PC != stop; ++steps) {
      ASSERT_LT(steps, 10000) << "program did not reach " << stop;
      cpu.Step();
    }
  }
};

// Sums 5+4+3+2+1 through the stack: PSHS B, ADDA ,S+ per turn.
TEST_F(ProgramTest, CountingLoop) {
  Run({0x4F,         // 1000 CLRA           2
       0xC6, 0x05,   // 1001 LDB #5         2
       0x34, 0x04,   // 1003 PSHS B         6
       0xAB, 0xE0,   // 1005 ADDA ,S+       6
       0x5A,         // 1007 DECB           2
       0x26, 0xF9,   // 1008 BNE $1003      3
       0x97, 0x40,   // 100A STA <$40       4
       0x20, 0xFE},  // 100C BRA *
      0x100C);
  EXPECT_EQ(cpu.Cycles, 2u + 2u + 5u * (6 + 6 + 2 + 3) + 4u);  // 93
  EXPECT_EQ(Regs::Of(cpu), (Regs{0x0F, 0x00, 0x00, 0x50, 0, 0, 0x7000, 0x8000, 0x100C}));
  EXPECT_EQ(bus.memory[0x0040], 0x0F);
  EXPECT_EQ(bus.memory[0x7FFF], 0x01);  // the last B pushed
}

// A subroutine that saves registers, reads its own return address and arguments off the
// stack, and returns with PULS ...,PC.
TEST_F(ProgramTest, SubroutineWithStackFrame) {
  Run({0x10, 0xCE, 0x80, 0x00,  // 1000 LDS #$8000     4
       0x8E, 0x12, 0x34,        // 1004 LDX #$1234     3
       0x86, 0x03,              // 1007 LDA #3         2
       0xC6, 0x04,              // 1009 LDB #4         2
       0x8D, 0x05,              // 100B BSR $1012      7
       0xFD, 0x20, 0x00,        // 100D STD $2000      6
       0x20, 0xFE,              // 1010 BRA *
       0x34, 0x16,              // 1012 PSHS A,B,X     9
       0xAE, 0x64,              // 1014 LDX 4,S        6  return address
       0xAB, 0x61,              // 1016 ADDA 1,S       5  A + saved B
       0xE0, 0xE4,              // 1018 SUBB ,S        4  B - saved A
       0x32, 0x62,              // 101A LEAS 2,S       5
       0x35, 0x90},             // 101C PULS X,PC      9
      0x1010);
  EXPECT_EQ(cpu.Cycles, 62u);
  EXPECT_EQ(Regs::Of(cpu), (Regs{0x07, 0x01, 0x00, 0x50, 0x1234, 0, 0x7000, 0x8000, 0x1010}));
  EXPECT_EQ(bus.memory[0x2000], 0x07);
  EXPECT_EQ(bus.memory[0x2001], 0x01);
  const std::vector<uint8_t> frame(bus.memory.begin() + 0x7FFA, bus.memory.begin() + 0x8000);
  EXPECT_EQ(frame, (std::vector<uint8_t>{0x03, 0x04, 0x12, 0x34, 0x10, 0x0D}));
}

// 16 x 16 -> 32-bit unsigned multiply from four MULs, propagating carries by hand.
TEST_F(ProgramTest, SixteenBitMultiply) {
  const std::vector<uint8_t> program = {
      0x0F, 0x44,  // 1000 CLR <$44      6
      0x0F, 0x45,  // 1002 CLR <$45      6
      0x96, 0x41,  // 1004 LDA <$41      4   aL * bL
      0xD6, 0x43,  // 1006 LDB <$43      4
      0x3D,        // 1008 MUL          11
      0xDD, 0x46,  // 1009 STD <$46      5
      0x96, 0x40,  // 100B LDA <$40      4   aH * bL
      0xD6, 0x43,  // 100D LDB <$43      4
      0x3D,        // 100F MUL          11
      0xD3, 0x45,  // 1010 ADDD <$45     6
      0xDD, 0x45,  // 1012 STD <$45      5
      0x24, 0x02,  // 1014 BCC $1018     3
      0x0C, 0x44,  // 1016 INC <$44      6
      0x96, 0x41,  // 1018 LDA <$41      4   aL * bH
      0xD6, 0x42,  // 101A LDB <$42      4
      0x3D,        // 101C MUL          11
      0xD3, 0x45,  // 101D ADDD <$45     6
      0xDD, 0x45,  // 101F STD <$45      5
      0x24, 0x02,  // 1021 BCC $1025     3
      0x0C, 0x44,  // 1023 INC <$44      6
      0x96, 0x40,  // 1025 LDA <$40      4   aH * bH
      0xD6, 0x42,  // 1027 LDB <$42      4
      0x3D,        // 1029 MUL          11
      0xD3, 0x44,  // 102A ADDD <$44     6
      0xDD, 0x44,  // 102C STD <$44      5
      0x20, 0xFE,  // 102E BRA *
  };
  struct Case {
    uint16_t a, b;
    uint8_t product[4];
    uint64_t cycles;  // 12 + 24 + 33 + 33 + 30, plus 6 per INC taken
    uint16_t d;
    uint8_t cc;
  };
  const std::vector<Case> cases = {
      // FE01 + 00FE = FEFF; FEFF + FE01 carries (INC once); 01FD + FE01 = FFFE.
      {0xFFFF, 0xFFFF, {0xFF, 0xFE, 0x00, 0x01}, 138, 0xFFFE, 0x58},
      // 1860; 0870 + 0018 = 0888; 1178 + 0888 = 1A00; 060C + 001A = 0626. No carries.
      {0x1234, 0x5678, {0x06, 0x26, 0x00, 0x60}, 132, 0x0626, 0x50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " * " << c.b);
    bus.memory.fill(0);
    cpu = m6809::CPU{};
    cpu.Bus = &bus;
    cpu.S = 0x8000;
    bus.Word(0x0040, c.a);
    bus.Word(0x0042, c.b);
    Run(program, 0x102E);
    EXPECT_EQ(cpu.Cycles, c.cycles);
    const std::vector<uint8_t> product(bus.memory.begin() + 0x44, bus.memory.begin() + 0x48);
    EXPECT_EQ(product, std::vector<uint8_t>(c.product, c.product + 4));
    EXPECT_EQ(cpu.D(), c.d);
    EXPECT_EQ(cpu.CC, c.cc);
  }
}

// Four-digit BCD addition: ADDA/DAA on the low byte, ADCA/DAA on the high byte.
TEST_F(ProgramTest, BcdAddWithDecimalAdjust) {
  const std::vector<uint8_t> program = {
      0x96, 0x41,  // 1000 LDA <$41   4
      0x9B, 0x43,  // 1002 ADDA <$43  4
      0x19,        // 1004 DAA        2
      0x97, 0x45,  // 1005 STA <$45   4
      0x96, 0x40,  // 1007 LDA <$40   4
      0x99, 0x42,  // 1009 ADCA <$42  4
      0x19,        // 100B DAA        2
      0x97, 0x44,  // 100C STA <$44   4
      0x20, 0xFE,  // 100E BRA *
  };
  struct Case {
    uint16_t a, b, sum;
    uint8_t cc;  // C is the carry out of the thousands digit
  };
  const std::vector<Case> cases = {
      {0x1999, 0x0001, 0x2000, 0x50},  // 99+01: both digits adjust, carry into 19
      {0x5678, 0x4567, 0x0245, 0x51},  // carries out of every digit
      {0x0009, 0x0009, 0x0018, 0x54},  // low digit fixed from H alone; high byte zero
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.a << " + " << c.b);
    bus.memory.fill(0);
    cpu = m6809::CPU{};
    cpu.Bus = &bus;
    bus.Word(0x0040, c.a);
    bus.Word(0x0042, c.b);
    Run(program, 0x100E);
    EXPECT_EQ(cpu.Cycles, 28u);
    EXPECT_EQ(bus.memory[0x44] << 8 | bus.memory[0x45], c.sum);
    EXPECT_EQ(cpu.CC, c.cc);
  }
}

}  // namespace
}  // namespace m6809_test
