/*
 * Checks the switch descriptions at two levels: the board's own switchTable, and small hand-built
 * fields and banks that isolate one matching rule each. A field picks its byte by Bank, masks it
 * and looks the result up among its settings, so the tests feed whole bytes and compare the text
 * and the warning flag. The last test drives the screen built over two live register bytes, where
 * later expectations depend on the writes and clicks before them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dipui/switches.h"
#include "switch_screen.h"

namespace {

using app::switchTable;

// Positions in switchTable.Fields, so they must follow the table's order; the expected array in
// the factory test relies on the same order.
constexpr int kStartingShields = 0, kDifficulty = 1, kBonusShields = 2, kDemoSounds = 3,
              kFreeze = 4, kCoinage = 5, kCoinB = 6, kCoinA = 7, kBonusCoinAdder = 8;

TEST(Descriptions, BoardTableDescribesBytes) {
  struct Case {
    int field;
    uint8_t byte;
    const char* name;
    bool warn;
  };
  // Whole register bytes, with bits of neighbouring fields set too. 0x98 and 0x18 differ only in
  // bit 7, so that bit alone switches kFreeze from OFF to ON and raises its warning.
  const Case cases[] = {
      {kFreeze, 0x98, "OFF", false},
      {kFreeze, 0x18, "ON - PICTURE STOPS", true},
      {kBonusCoinAdder, 0xE2, "NOT LISTED", false},
      {kBonusCoinAdder, 0xC0, "NOT LISTED", false},
      {kBonusCoinAdder, 0xA3, "3 GIVES 1", false},
      {kBonusCoinAdder, 0x7F, "4 GIVES 2", false},
      {kCoinage, 0xFC, "FREE PLAY", false},
      {kCoinage, 0x03, "2 COINS 1 CREDIT", false},
      {kStartingShields, 0xFB, "9", false},
      {kBonusShields, 0x2F, "2", false},
      {kDifficulty, 0x0C, "HARDEST", false},
      {kDemoSounds, 0xBF, "ON", false},
      {kCoinB, 0x08, "X5", false},
      {kCoinA, 0x10, "X2", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(switchTable.Fields[c.field].Name) + " byte " + std::to_string(c.byte));
    EXPECT_EQ(switchTable.Fields[c.field].Describe(c.byte), c.name);
    EXPECT_EQ(switchTable.Fields[c.field].warn(c.byte), c.warn);
  }
}

TEST(Descriptions, FactoryBytesReadAsTheManualSays) {
  const std::vector<uint8_t> d = switchTable.Defaults();
  ASSERT_EQ(d, (std::vector<uint8_t>{0x98, 0x02}));
  const char* expected[] = {"6", "HARD", "1", "ON", "OFF", "1 COIN 1 CREDIT", "X1", "X1", "NONE"};
  // Must stop the test on a mismatch, since the loop indexes expected by field number.
  ASSERT_EQ(switchTable.Fields.size(), std::size(expected));
  for (size_t f = 0; f < switchTable.Fields.size(); f++) {
    const dipui::Field& fld = switchTable.Fields[f];
    EXPECT_EQ(fld.Describe(d[fld.Bank]), expected[f]) << fld.Name;
    EXPECT_FALSE(fld.warn(d[fld.Bank])) << fld.Name;
  }
}

// A value outside its field's mask could never match, and a repeated value would hide the later
// setting from both Describe and the click order.
TEST(Descriptions, BoardTableValuesLieInTheirMasks) {
  for (const dipui::Field& f : switchTable.Fields) {
    SCOPED_TRACE(f.Name);
    ASSERT_FALSE(f.Settings.empty());
    ASSERT_GE(f.Bank, 0);
    // Bank is used unchecked as an index into the Defaults() bytes, so it has to name an existing
    // bank.
    ASSERT_LT(f.Bank, static_cast<int>(switchTable.Banks.size()));
    for (size_t i = 0; i < f.Settings.size(); i++) {
      EXPECT_EQ(f.Settings[i].Value & ~f.Mask, 0) << f.Settings[i].Name;
      for (size_t k = 0; k < i; k++) EXPECT_NE(f.Settings[i].Value, f.Settings[k].Value);
    }
  }
}

TEST(Descriptions, UnlistedValueWithoutOtherIsQuestionMark) {
  const dipui::Field f{0, 0x06, "MODE", {{0x02, "A", true}, {0x04, "B"}}, ""};
  EXPECT_EQ(f.Describe(0x00), "?");
  EXPECT_FALSE(f.warn(0x00));
  // 0x06 has the bits of both A and B, yet matches neither: the masked value must equal a setting
  // exactly.
  EXPECT_EQ(f.Describe(0x06), "?");
  // Bits outside the mask do not disturb the match.
  EXPECT_EQ(f.Describe(0xFB), "A");
  // 0xFB & 0x06 is 0x02, which is A, the setting marked to warn.
  EXPECT_TRUE(f.warn(0xFB));
}

TEST(Descriptions, FirstMatchingSettingWins) {
  const dipui::Field f{0, 0x01, "MODE", {{0x01, "FIRST"}, {0x01, "SECOND", true}}, "OTHER"};
  EXPECT_EQ(f.Describe(0x01), "FIRST");
  // SECOND carries the warning, so false here shows that warn stops at the first match just as
  // Describe does.
  EXPECT_FALSE(f.warn(0x01));
  EXPECT_EQ(f.Describe(0x00), "OTHER");
}

TEST(Descriptions, DefaultsFollowBankOrder) {
  dipui::Spec s;
  s.Banks = {dipui::Bank{"A", "P0", 0x11, {}}, dipui::Bank{"B", "P1", 0xF0, {}},
             dipui::Bank{"C", "P2", 0x07, {}}};
  EXPECT_EQ(s.Defaults(), (std::vector<uint8_t>{0x11, 0xF0, 0x07}));
  EXPECT_TRUE(dipui::Spec{}.Defaults().empty());
}

TEST(Descriptions, BitForFindsLowestWiredBit) {
  EXPECT_EQ(switchTable.Banks[0].bitFor(5), 4);
  EXPECT_EQ(switchTable.Banks[1].bitFor(5), 4);
  EXPECT_EQ(switchTable.Banks[0].bitFor(1), 0);
  EXPECT_EQ(switchTable.Banks[1].bitFor(8), 7);
  EXPECT_EQ(switchTable.Banks[0].bitFor(9), -1);

  // Unusual wiring: switch 3 on bits 1 and 2, switch 8 on bit 3, switches 1 and 5 absent.
  const dipui::Bank odd{"X", "P", 0, {0, 3, 3, 8, 0, 2, 4, 6}};
  // The array index is the bit and the entry is the switch number, with 0 for an unwired bit.
  // Switch 3 sits at indexes 1 and 2, and the lower one is returned.
  EXPECT_EQ(odd.bitFor(3), 1);
  EXPECT_EQ(odd.bitFor(8), 3);
  EXPECT_EQ(odd.bitFor(6), 7);
  EXPECT_EQ(odd.bitFor(1), -1);
  EXPECT_EQ(odd.bitFor(5), -1);
}

TEST(Descriptions, BoardScreenWorksOnTheRegisters) {
  uint8_t dsw0 = 0x98, dsw1 = 0x02;
  int resets = 0;
  dipui::Screen s = app::switchScreen(dsw0, dsw1, [&] { resets++; });
  EXPECT_EQ(s.Spec, &switchTable);
  EXPECT_FALSE(s.Open);
  EXPECT_EQ(s.Focus, -1);
  EXPECT_EQ(s.Boot, (std::vector<uint8_t>{0x98, 0x02}));

  EXPECT_EQ(s.Get(0), 0x98);
  EXPECT_EQ(s.Get(1), 0x02);
  s.Set(0, 0x12);
  s.Set(1, 0x34);
  EXPECT_EQ(dsw0, 0x12);
  EXPECT_EQ(dsw1, 0x34);
  // Changed behind the screen's back: Get must read the register itself, not a copy kept from Set.
  dsw1 = 0x56;
  EXPECT_EQ(s.Get(1), 0x56);

  s.Reset();
  EXPECT_EQ(resets, 1);
  // Reset also retakes Boot from the current registers, which is the baseline for Pending below.
  EXPECT_EQ(s.Boot, (std::vector<uint8_t>{0x12, 0x56}));

  // Through the screen: switch 8 of 10EF is bit 7 of DSW1, switch 1 of 10D bit 0 of DSW0, and
  // the RESET button restarts the board.
  ASSERT_TRUE(s.ClickAt(110, 120));
  // The click flips one bit and keeps the rest: 0x56 with bit 7 set is 0xD6.
  EXPECT_EQ(dsw1, 0xD6);
  ASSERT_TRUE(s.ClickAt(20, 50));
  EXPECT_EQ(dsw0, 0x13);
  // The registers now hold 0x13 and 0xD6 while Boot still holds 0x12 and 0x56, so the changes
  // await a reset.
  EXPECT_TRUE(s.Pending());
  ASSERT_TRUE(s.ClickAt(60, 170));
  EXPECT_EQ(resets, 2);
  EXPECT_FALSE(s.Pending());
}

}  // namespace
