// Stack layouts of the push, pull, call and interrupt paths, interrupt priority and masking,
// the SYNC and CWAI waits, and reset.
#include <gtest/gtest.h>

#include <vector>

#include "cpu_fixture.h"

namespace m6809_test {
namespace {

// Programs run on a stack that starts at 0x8000, and the tests check the bytes stacked, the order
// of bus accesses, the cycles and the registers afterwards. Fill gives every register a known
// value, Memory cuts out the stacked bytes, and InterruptTest adds vectors and handlers plus
// FullFrame, which rebuilds the frame that Fill's values must produce. Interrupt inputs are raised
// between steps, and the next Step either takes the interrupt, runs an instruction or idles. Fill
// overwrites CC and S, so a test that needs other values sets them after calling it.
class StackTest : public CpuTest {
 protected:
  // Distinct values in every register, so a misplaced byte shows.
  void Fill() {
    cpu.A = 0x11;
    cpu.B = 0x22;
    cpu.DP = 0x33;
    cpu.CC = 0x0F;
    cpu.X = 0x4455;
    cpu.Y = 0x6677;
    cpu.U = 0x8899;
    // Pushes decrement first, so the first byte lands at 0x7FFF and a full 12-byte frame ends with
    // S at 0x7FF4.
    cpu.S = 0x8000;
  }
  // Covers from up to but not including to, lowest address first, which is the reverse of the push
  // order.
  std::vector<uint8_t> Memory(uint16_t from, uint16_t to) const {
    return {bus.memory.begin() + from, bus.memory.begin() + to};
  }
};

TEST_F(StackTest, PushAllOnSWritesTheFullFrameFromPCDown) {
  Fill();
  Load({0x34, 0xFF});  // PSHS PC,U,Y,X,DP,B,A,CC
  EXPECT_EQ(Step(), 17);
  EXPECT_EQ(cpu.S, 0x7FF4);
  // The low byte of each register goes first, so words lie high byte first in memory. The PC
  // stacked is 0x1002, behind the two-byte instruction. S itself is not in the frame; U takes the
  // place of the other stack pointer.
  EXPECT_EQ(bus.Writes(), (std::vector<Access>{W(0x7FFF, 0x02), W(0x7FFE, 0x10), W(0x7FFD, 0x99),
                                               W(0x7FFC, 0x88), W(0x7FFB, 0x77), W(0x7FFA, 0x66),
                                               W(0x7FF9, 0x55), W(0x7FF8, 0x44), W(0x7FF7, 0x33),
                                               W(0x7FF6, 0x22), W(0x7FF5, 0x11), W(0x7FF4, 0x0F)}));
}

TEST_F(StackTest, PullAllRestoresInOrderAndJumps) {
  cpu.S = 0x7FF4;
  // Lowest address first: CC, A, B, DP, X, Y, U, PC. The last word sends execution to 0x2000.
  bus.Load(0x7FF4, {0x0F, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0x20, 0x00});
  Load({0x35, 0xFF});
  EXPECT_EQ(Step(), 17);
  EXPECT_EQ(Regs::Of(cpu), (Regs{0x11, 0x22, 0x33, 0x0F, 0x4455, 0x6677, 0x8899, 0x8000, 0x2000}));
  // Two fetches, then the twelve stack bytes in ascending order, and no other access.
  std::vector<Access> expected = {R(0x1000, 0x35), R(0x1001, 0xFF)};
  for (uint16_t a = 0x7FF4; a < 0x8000; ++a) expected.push_back(R(a, bus.memory[a]));
  EXPECT_EQ(bus.log, expected);
}

// Bit 0x40 of the post-byte means the stack pointer that is not doing the stacking: U for PSHS and
// PULS, S for PSHU and PULU.
TEST_F(StackTest, OtherStackPointerBitSelectsUOrS) {
  Fill();
  cpu.U = 0x7000;
  Load({0x34, 0x40,    // PSHS U
        0x36, 0x40,    // PSHU S
        0x37, 0x40,    // PULU S
        0x35, 0x40});  // PULS U
  EXPECT_EQ(Step(), 7);
  EXPECT_EQ(Memory(0x7FFE, 0x8000), (std::vector<uint8_t>{0x70, 0x00}));
  EXPECT_EQ(cpu.S, 0x7FFE);
  EXPECT_EQ(Step(), 7);
  // S was already lowered by the first push, so 7FFE is stored, not 8000.
  EXPECT_EQ(Memory(0x6FFE, 0x7000), (std::vector<uint8_t>{0x7F, 0xFE}));
  EXPECT_EQ(cpu.U, 0x6FFE);
  cpu.S = 0x1234;  // PULU S must bring back 7FFE
  EXPECT_EQ(Step(), 7);
  EXPECT_EQ(cpu.S, 0x7FFE);
  EXPECT_EQ(cpu.U, 0x7000);
  // Spoils U so that the last pull has to restore 7000 from the S stack.
  cpu.U = 0;
  EXPECT_EQ(Step(), 7);
  EXPECT_EQ(cpu.U, 0x7000);
  EXPECT_EQ(cpu.S, 0x8000);
}

// Mask 0x36 names Y, X, B and A, six bytes in all: 7000 - 6 = 6FFA, at 5 cycles plus one per byte.
// DP and CC are not named and must come through unchanged.
TEST_F(StackTest, PartialPushAndPullOnU) {
  Fill();
  cpu.U = 0x7000;
  Load({0x36, 0x36,    // PSHU Y,X,B,A
        0x37, 0x36});  // PULU Y,X,B,A
  EXPECT_EQ(Step(), 11);
  EXPECT_EQ(cpu.U, 0x6FFA);
  EXPECT_EQ(Memory(0x6FFA, 0x7000), (std::vector<uint8_t>{0x11, 0x22, 0x44, 0x55, 0x66, 0x77}));
  cpu.A = cpu.B = 0;
  cpu.X = cpu.Y = 0;
  EXPECT_EQ(Step(), 11);
  EXPECT_EQ(Regs::Of(cpu), (Regs{0x11, 0x22, 0x33, 0x0F, 0x4455, 0x6677, 0x7000, 0x8000, 0x1004}));
}

TEST_F(StackTest, CallsPushTheNextInstructionAndReturnsPullIt) {
  Load({0xBD, 0x20, 0x00});            // JSR $2000
  // The offset counts from the end of the three-byte LBSR: 2003 + 10 = 2013.
  bus.Load(0x2000, {0x17, 0x00, 0x10,  // LBSR $2013
                    0x39});            // RTS
  bus.Load(0x2013, {0x39});            // RTS
  EXPECT_EQ(Step(), 8);
  EXPECT_EQ(cpu.PC, 0x2000);
  EXPECT_EQ(Memory(0x7FFE, 0x8000), (std::vector<uint8_t>{0x10, 0x03}));
  EXPECT_EQ(Step(), 9);
  EXPECT_EQ(cpu.PC, 0x2013);
  EXPECT_EQ(Memory(0x7FFC, 0x7FFE), (std::vector<uint8_t>{0x20, 0x03}));
  // The inner return address comes off first and leads to the RTS at 0x2003, which then pulls the
  // outer one.
  EXPECT_EQ(Step(), 5);
  EXPECT_EQ(cpu.PC, 0x2003);
  EXPECT_EQ(Step(), 5);
  EXPECT_EQ(cpu.PC, 0x1003);
  EXPECT_EQ(cpu.S, 0x8000);
}

TEST_F(StackTest, SoftwareInterrupts) {
  struct Case {
    const char* name;
    std::vector<uint8_t> code;
    uint16_t vector;
    uint8_t ccAfter;
  };
  // CC before is 0x0F: SWI adds E, F and I; SWI2 and SWI3 only E.
  const std::vector<Case> cases = {
      {"SWI", {0x3F}, 0xFFFA, 0xDF},
      {"SWI2", {0x10, 0x3F}, 0xFFF4, 0x8F},
      {"SWI3", {0x11, 0x3F}, 0xFFF2, 0x8F},
  };
  bus.Word(0xFFFA, 0xA000);
  bus.Word(0xFFF4, 0xB000);
  bus.Word(0xFFF2, 0xC000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Needed on every turn, since the previous case left S lowered and CC changed.
    Fill();
    Load(c.code);
    EXPECT_EQ(Step(), 19);
    EXPECT_EQ(cpu.PC, bus.memory[c.vector] << 8 | bus.memory[c.vector + 1]);
    EXPECT_EQ(cpu.CC, c.ccAfter);
    EXPECT_EQ(cpu.S, 0x7FF4);
    const uint16_t next = static_cast<uint16_t>(kCode + c.code.size());
    EXPECT_EQ(Memory(0x7FF4, 0x8000),
              (std::vector<uint8_t>{0x8F, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99,
                                    static_cast<uint8_t>(next >> 8), static_cast<uint8_t>(next)}));
  }
}

TEST_F(StackTest, ReturnFromInterruptPullsTheFrameItsCCNames) {
  // E clear: CC and PC only.
  cpu.S = 0x7FFD;
  bus.Load(0x7FFD, {0x01, 0x20, 0x00});
  Fill();
  // Fill has just put S back to 0x8000, so it must be pointed at the frame again.
  cpu.S = 0x7FFD;
  Load({0x3B});
  EXPECT_EQ(Step(), 6);
  EXPECT_EQ(Regs::Of(cpu), (Regs{0x11, 0x22, 0x33, 0x01, 0x4455, 0x6677, 0x8899, 0x8000, 0x2000}));

  // E set: the whole state.
  cpu.S = 0x7FF4;
  // CC is 0x01 before this RTI, with E clear, yet all twelve bytes are pulled: the E bit that
  // decides is the one just read from the stack.
  bus.Load(0x7FF4, {0x80, 0xA1, 0xB2, 0xC3, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0x30, 0x00});
  Load({0x3B});
  EXPECT_EQ(Step(), 15);
  EXPECT_EQ(Regs::Of(cpu), (Regs{0xA1, 0xB2, 0xC3, 0x80, 0x1234, 0x5678, 0x9ABC, 0x8000, 0x3000}));
}

class InterruptTest : public StackTest {
 protected:
  // Each line gets a handler address of its own, so PC alone tells which interrupt was taken.
  InterruptTest() {
    bus.Word(m6809::kVectorNMI, 0xA000);
    bus.Word(m6809::kVectorIRQ, 0xB000);
    bus.Word(m6809::kVectorFIRQ, 0xC000);
    bus.Load(0xA000, {0x12});  // NOP in every handler
    bus.Load(0xB000, {0x12});
    bus.Load(0xC000, {0x12});
  }
  // Lowest address first, ready to compare with Memory. The register bytes repeat Fill's
  // constants, so it only fits if those registers are unchanged when the frame is pushed.
  std::vector<uint8_t> FullFrame(uint8_t cc, uint16_t pc) const {
    return {cc,
            0x11,
            0x22,
            0x33,
            0x44,
            0x55,
            0x66,
            0x77,
            0x88,
            0x99,
            static_cast<uint8_t>(pc >> 8),
            static_cast<uint8_t>(pc)};
  }
};

TEST_F(InterruptTest, MaskedIRQWaitsUntilTheMaskClears) {
  Fill();
  cpu.CC = 0x10 | 0x01;  // I and C
  cpu.IRQ = true;
  Load({0x12,        // NOP
        0x1C, 0xEF,  // ANDCC #$EF
        0x12});
  EXPECT_EQ(Step(), 2);
  EXPECT_EQ(cpu.PC, 0x1001);
  EXPECT_EQ(Step(), 3);
  bus.log.clear();
  EXPECT_EQ(Step(), 19);
  EXPECT_EQ(cpu.PC, 0xB000);
  EXPECT_EQ(cpu.CC, 0x91);  // E I C, F unchanged
  EXPECT_EQ(cpu.S, 0x7FF4);
  EXPECT_EQ(Memory(0x7FF4, 0x8000), FullFrame(0x81, 0x1003));
  EXPECT_EQ(bus.Writes().size(), 12u);
  EXPECT_EQ(bus.log.size(), 14u);  // twelve pushes and the vector, no opcode fetch
  EXPECT_EQ(cpu.Cycles, 2u + 3u + 19u);
}

TEST_F(InterruptTest, FIRQPushesOnlyPCAndCCWithEClear) {
  Fill();
  cpu.CC = 0x80 | 0x01;  // E left over from before: FIRQ must clear it
  cpu.FIRQ = true;
  Load({0x12});
  EXPECT_EQ(Step(), 10);
  EXPECT_EQ(bus.log, (std::vector<Access>{W(0x7FFF, 0x00), W(0x7FFE, 0x10), W(0x7FFD, 0x01),
                                          R(0xFFF6, 0xC0), R(0xFFF7, 0x00)}));
  EXPECT_EQ(cpu.CC, 0x51);
  EXPECT_EQ(cpu.PC, 0xC000);
  EXPECT_EQ(cpu.S, 0x7FFD);
  // Its RTI pulls the three bytes back: 6 cycles.
  bus.Load(0xC000, {0x3B});
  cpu.FIRQ = false;
  // The pulled CC has E clear, so RTI takes the short path and matches the three bytes pushed.
  EXPECT_EQ(Step(), 6);
  EXPECT_EQ(cpu.PC, 0x1000);
  EXPECT_EQ(cpu.CC, 0x01);
  EXPECT_EQ(cpu.S, 0x8000);
}

TEST_F(InterruptTest, PriorityIsNMIThenFIRQThenIRQ) {
  Fill();
  cpu.CC = 0x00;
  Load({0x12});
  cpu.Step();  // arms NMI
  cpu.IRQ = true;
  cpu.FIRQ = true;
  EXPECT_EQ(Step(), 10);
  EXPECT_EQ(cpu.PC, 0xC000);  // FIRQ before IRQ; it masks both
  // The FIRQ entry set both masks; clearing them makes IRQ and FIRQ eligible again, so NMI really
  // competes with both.
  cpu.CC = 0x00;
  cpu.SetNMI(true);
  EXPECT_EQ(Step(), 19);
  EXPECT_EQ(cpu.PC, 0xA000);  // NMI before both
  EXPECT_EQ(cpu.CC & 0x50, 0x50);
}

TEST_F(InterruptTest, IRQEntryKeepsF) {
  Fill();
  cpu.CC = 0x40;  // F set, I clear
  cpu.IRQ = true;
  Load({0x12});
  EXPECT_EQ(Step(), 19);
  EXPECT_EQ(cpu.CC, 0xD0);
}

TEST_F(InterruptTest, NMIIsEdgeTriggeredAndArmedByTheFirstStep) {
  Fill();
  cpu.CC = 0x50;  // masks do not stop NMI
  Load({0x12, 0x12, 0x12, 0x12});
  cpu.SetNMI(true);  // before the first Step: ignored
  EXPECT_FALSE(cpu.nmiPending);
  EXPECT_EQ(Step(), 2);
  EXPECT_EQ(cpu.PC, 0x1001);
  // The line has to drop before it can make a new rising edge. The one raised before the first
  // Step was lost, not postponed.
  cpu.SetNMI(false);
  cpu.SetNMI(true);
  EXPECT_TRUE(cpu.nmiPending);
  cpu.SetNMI(true);  // held high: still one
  EXPECT_EQ(Step(), 19);
  EXPECT_EQ(cpu.PC, 0xA000);
  EXPECT_EQ(Memory(0x7FF4, 0x8000), FullFrame(0xD0, 0x1001));
  EXPECT_EQ(Step(), 2);  // handler's NOP: no second NMI while the line stays high
  EXPECT_EQ(cpu.PC, 0xA001);
  cpu.SetNMI(false);
  cpu.SetNMI(true);
  EXPECT_EQ(Step(), 19);
  EXPECT_EQ(cpu.PC, 0xA000);
}

TEST_F(InterruptTest, LevelIRQReentersAfterRTIWhileStillAsserted) {
  Fill();
  cpu.CC = 0x00;
  cpu.IRQ = true;
  bus.Load(0xB000, {0x3B});  // handler: RTI at once, never releasing the line
  Load({0x12});
  EXPECT_EQ(Step(), 19);
  EXPECT_EQ(Step(), 15);
  EXPECT_EQ(cpu.PC, 0x1000);
  EXPECT_EQ(Step(), 19);
  EXPECT_EQ(cpu.PC, 0xB000);
}

TEST_F(InterruptTest, SyncWaitsOneCycleAtATime) {
  Fill();
  Load({0x13,    // SYNC
        0x4C});  // INCA
  EXPECT_EQ(Step(), 4);
  EXPECT_TRUE(cpu.Waiting);
  bus.log.clear();
  // An idle Step adds one cycle, touches no memory and leaves PC behind the SYNC.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Step(), 1);
  EXPECT_EQ(cpu.Cycles, 4u + 3u);
  EXPECT_TRUE(bus.log.empty());
  EXPECT_EQ(cpu.PC, 0x1001);
}

// A masked line ends the wait without an interrupt: nothing is stacked, and the cycles are those
// of INCA alone.
TEST_F(InterruptTest, SyncEndsOnAMaskedLineAndRunsTheNextInstructionInTheSameStep) {
  Fill();
  cpu.CC = 0x50;
  Load({0x13, 0x4C});  // SYNC, INCA
  Step();
  cpu.IRQ = true;
  EXPECT_EQ(Step(), 2);  // INCA
  EXPECT_FALSE(cpu.Waiting);
  EXPECT_EQ(cpu.A, 0x12);
  EXPECT_EQ(cpu.PC, 0x1002);
}

TEST_F(InterruptTest, SyncWithAnUnmaskedLineTakesTheInterruptWithNormalStacking) {
  Fill();
  cpu.CC = 0x00;
  Load({0x13, 0x4C});
  Step();
  cpu.IRQ = true;
  EXPECT_EQ(Step(), 19);
  EXPECT_FALSE(cpu.Waiting);
  // The return address is that of the INCA, so it would run after the handler returns.
  EXPECT_EQ(Memory(0x7FF4, 0x8000), FullFrame(0x80, 0x1001));
  EXPECT_EQ(cpu.PC, 0xB000);
}

TEST_F(InterruptTest, CwaiStacksAtOnceAndTheInterruptPushesNothing) {
  Fill();
  cpu.CC = 0x5F;
  Load({0x3C, 0xEF});  // CWAI #$EF: clears I
  EXPECT_EQ(Step(), 20);
  EXPECT_TRUE(cpu.Waiting);
  EXPECT_EQ(cpu.S, 0x7FF4);
  // The mask is applied and E set before stacking: 5F & EF = 4F, then 4F | 80 = CF.
  EXPECT_EQ(Memory(0x7FF4, 0x8000), FullFrame(0xCF, 0x1002));
  EXPECT_EQ(Step(), 1);  // nothing asserted yet
  cpu.IRQ = true;
  bus.log.clear();
  EXPECT_EQ(Step(), 19);
  // The frame is already in memory, so only the vector is read, yet the entry still costs 19
  // cycles. CC then gains I: CF | 10 = DF.
  EXPECT_EQ(bus.log, (std::vector<Access>{R(0xFFF8, 0xB0), R(0xFFF9, 0x00)}));
  EXPECT_EQ(cpu.S, 0x7FF4);
  EXPECT_EQ(cpu.CC, 0xDF);
  EXPECT_FALSE(cpu.Waiting);
  EXPECT_FALSE(cpu.cwai);
  EXPECT_EQ(cpu.PC, 0xB000);
}

TEST_F(InterruptTest, CwaiIgnoresAMaskedLine) {
  Fill();
  cpu.CC = 0x00;
  cpu.IRQ = true;
  cpu.CC = 0x10;
  Load({0x3C, 0xFF});  // keeps I set
  EXPECT_EQ(Step(), 20);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Step(), 1);
  EXPECT_TRUE(cpu.Waiting);
}

TEST_F(InterruptTest, FIRQFromCwaiKeepsEAndItsRTIPullsTheFullFrame) {
  Fill();
  cpu.CC = 0x00;
  bus.Load(0xC000, {0x3B});  // RTI
  Load({0x3C, 0xFF, 0x12});
  Step();
  // Spoils two registers after they were stacked, so the RTI has to bring them back from the
  // frame.
  cpu.A = 0;
  cpu.X = 0;
  cpu.FIRQ = true;
  EXPECT_EQ(Step(), 10);
  // An ordinary FIRQ clears E, but here CWAI stacked everything, so E stays set: 80 | 50 = D0. The
  // stacked CC holds E too, which makes the RTI pull all twelve bytes in 15 cycles.
  EXPECT_EQ(cpu.CC, 0xD0);
  EXPECT_EQ(cpu.S, 0x7FF4);
  cpu.FIRQ = false;
  EXPECT_EQ(Step(), 15);
  EXPECT_EQ(Regs::Of(cpu), (Regs{0x11, 0x22, 0x33, 0x80, 0x4455, 0x6677, 0x8899, 0x8000, 0x1002}));
}

TEST_F(InterruptTest, ResetKeepsRegistersAndTheNMILatch) {
  Fill();
  bus.Word(m6809::kVectorReset, 0xE123);
  Load({0x13});
  Step();  // SYNC, also arms NMI
  // NMI is armed by now, so this edge is latched and must outlive the reset.
  cpu.SetNMI(true);
  const uint64_t cycles = cpu.Cycles;
  bus.log.clear();
  cpu.Reset();
  EXPECT_EQ(bus.log, (std::vector<Access>{R(0xFFFE, 0xE1), R(0xFFFF, 0x23)}));
  // Reset changes three registers: DP becomes 0, CC becomes 50 with both masks set and the old
  // flags gone, and PC comes from the vector.
  EXPECT_EQ(Regs::Of(cpu), (Regs{0x11, 0x22, 0x00, 0x50, 0x4455, 0x6677, 0x8899, 0x8000, 0xE123}));
  EXPECT_FALSE(cpu.Waiting);
  EXPECT_FALSE(cpu.cwai);
  EXPECT_TRUE(cpu.nmiPending);
  EXPECT_TRUE(cpu.nmiArmed);
  EXPECT_TRUE(cpu.NMI);
  // Reset reads its vector without adding to the cycle count.
  EXPECT_EQ(cpu.Cycles, cycles);
}

TEST_F(InterruptTest, ResetEndsACwaiWait) {
  Fill();
  // Points the vector at the CWAI itself, so the Step after the reset tells the two outcomes
  // apart: 20 cycles if it executes, 1 if the wait had survived.
  bus.Word(m6809::kVectorReset, 0x1000);
  Load({0x3C, 0xFF, 0x4C});
  Step();
  cpu.Reset();
  EXPECT_FALSE(cpu.Waiting);
  EXPECT_FALSE(cpu.cwai);
  EXPECT_EQ(Step(), 20);  // executes the CWAI again instead of waiting
}

}  // namespace
}  // namespace m6809_test
