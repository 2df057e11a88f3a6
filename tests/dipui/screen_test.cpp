/*
 * Checks what the switch screen does with input, without drawing a pixel: where its clickable
 * areas lie, how the focus moves, and which bits a click changes. The fixture builds a Screen over
 * two bytes, which it reads and writes through lambdas, and records writes and callbacks in one
 * log, so a test can compare the order of events as well as the final values. The closing tests
 * build small specs of their own to try wirings, field counts and a third bank that the board's
 * table lacks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dipui/screen.h"
#include "switch_screen.h"

namespace {

using dipui::Hit;
using dipui::Rect;
using dipui::Screen;

// Indexes into Hits(), which lists the 16 switches first (0 to 15), then the nine setting rows,
// then the three buttons. A row's index is 16 plus its field's index, so FREEZE, field 4, is hit
// 20.
constexpr int kRow0 = 16, kFreezeRow = 20, kCoinageRow = 21, kBonusCoinRow = 24;
constexpr int kResetHit = 25, kDefaultsHit = 26, kCloseHit = 27;

// The board's table over two plain bytes, with every callback recording into one log.
struct ScreenLogic : ::testing::Test {
  // Declared before s, because members are initialised in order and the lambdas given to the
  // Screen read these bytes.
  std::vector<uint8_t> banks{0x98, 0x02};
  std::vector<std::string> log;
  Screen s{app::switchTable, [this](int i) { return banks[i]; },
           [this](int i, uint8_t v) {
             banks[i] = v;
             // Values are logged in decimal: a write of 0x82 to bank 1 reads "set1=130".
             log.push_back("set" + std::to_string(i) + "=" + std::to_string(v));
           }};

  void SetUp() override {
    s.Changed = [this] { log.push_back("changed"); };
    s.Say = [this](std::string_view m) { log.push_back("say " + std::string(m)); };
    s.OnReset = [this] {
      log.push_back("reset");
      banks[0] ^= 0x01;  // the restart itself may touch the switches; Boot must see the result
    };
  }
  // Hands the hit straight to Click, bypassing the coordinate lookup. The index must be in range,
  // since operator[] does not check it.
  void click(int hit) { s.Click(s.Hits()[hit]); }
};

TEST_F(ScreenLogic, HitListOfTheBoardTable) {
  std::vector<Hit> want;
  // The end strips are 17 wide instead of 12, so they reach the box's edges: 17 + 6 * 12 + 17 =
  // 106 pixels, x 14 to 119, without a gap.
  const int x[] = {14, 31, 43, 55, 67, 79, 91, 103};
  const int w[] = {17, 12, 12, 12, 12, 12, 12, 17};
  for (int bank = 0; bank < 2; bank++) {
    for (int j = 0; j < 8; j++) {
      want.push_back(Hit{Rect{x[j], bank == 0 ? 38 : 116, w[j], 40}, Hit::kSwitch, bank, j, 0});
    }
  }
  for (int f = 0; f < 9; f++) {
    want.push_back(Hit{Rect{136, 34 + 15 * f, 236, 13}, Hit::kSetting, 0, 0, f});
  }
  want.push_back(Hit{Rect{14, 164, 112, 18}, Hit::kReset, 0, 0, 0});
  want.push_back(Hit{Rect{14, 188, 54, 14}, Hit::kDefaults, 0, 0, 0});
  want.push_back(Hit{Rect{72, 188, 54, 14}, Hit::kClose, 0, 0, 0});

  const std::vector<Hit>& got = s.Hits();
  // Fatal on a mismatch, because the loop below indexes got by the size of want.
  ASSERT_EQ(got.size(), 28u);
  for (size_t i = 0; i < want.size(); i++) {
    const Rect& r = got[i].R;
    EXPECT_EQ(got[i], want[i]) << "hit " << i << " at " << r.X << "," << r.Y << " " << r.W << "x"
                               << r.H << " kind " << got[i].kind;
  }
}

TEST_F(ScreenLogic, SwitchHitsTileTheBankBox) {
  // Every column from 14 to 119 hits exactly the switch whose strip holds it.
  for (int bank = 0; bank < 2; bank++) {
    const int y = bank == 0 ? 50 : 130;
    EXPECT_EQ(s.At(13, y), -1);
    EXPECT_EQ(s.At(120, y), -1);
    for (int px = 14; px < 120; px++) {
      // Inner strips start at 31 and are 12 wide: x 42 gives 35 / 12 = 2 and x 43 gives 36 / 12 =
      // 3. The ends need their own cases, as the division would give 0 at x 14 and 9 at x 115.
      const int sw = px < 31 ? 1 : px >= 103 ? 8 : (px - 7) / 12;
      EXPECT_EQ(s.At(px, y), bank * 8 + sw - 1) << "x " << px;
    }
  }
  // Top and bottom edges: Y = bankY + 4, H = 40.
  EXPECT_EQ(s.At(20, 37), -1);
  EXPECT_EQ(s.At(20, 38), 0);
  EXPECT_EQ(s.At(20, 77), 0);
  EXPECT_EQ(s.At(20, 78), -1);
  EXPECT_EQ(s.At(119, 155), 15);
  EXPECT_EQ(s.At(119, 156), -1);
}

TEST_F(ScreenLogic, AtFindsRowsAndButtonsAndGaps) {
  EXPECT_EQ(s.At(136, 34), kRow0);
  // The last pixel inside row 0: right and bottom edges are exclusive, 136 + 236 = 372 and 34 + 13
  // = 47.
  EXPECT_EQ(s.At(371, 46), kRow0);
  EXPECT_EQ(s.At(372, 46), -1);
  EXPECT_EQ(s.At(200, 47), -1);  // the 2-pixel gap between rows
  EXPECT_EQ(s.At(200, 49), kRow0 + 1);
  EXPECT_EQ(s.At(200, 34 + 8 * 15 + 12), kBonusCoinRow);
  EXPECT_EQ(s.At(125, 181), kResetHit);
  EXPECT_EQ(s.At(14, 182), -1);
  EXPECT_EQ(s.At(67, 201), kDefaultsHit);
  EXPECT_EQ(s.At(68, 195), -1);  // between DEFAULTS and CLOSE
  EXPECT_EQ(s.At(72, 188), kCloseHit);
  EXPECT_EQ(s.At(-1, -1), -1);
}

TEST_F(ScreenLogic, MoveWrapsAndStartsAtTheFirstHit) {
  s.Move(-1);
  EXPECT_EQ(s.Focus, 0) << "no focus: either direction focuses hit 0";
  s.Move(-1);
  EXPECT_EQ(s.Focus, kCloseHit);
  s.Move(+1);
  EXPECT_EQ(s.Focus, 0);
  s.Focus = -1;
  s.Move(+1);
  EXPECT_EQ(s.Focus, 0);
  s.Focus = 26;
  // 26 + 3 = 29 wraps past 28 hits to 1.
  s.Move(3);
  EXPECT_EQ(s.Focus, 1);
  s.Focus = 0;
  // More than one full turn backwards: -30 + 2 * 28 = 26. A plain % would leave -2 here, so the
  // result has to be brought back into range.
  s.Move(-30);
  EXPECT_EQ(s.Focus, 26);
  s.Focus = 5;
  s.Move(0);
  EXPECT_EQ(s.Focus, 5);
  EXPECT_TRUE(log.empty());
}

TEST_F(ScreenLogic, ActivateWithoutValidFocusDoesNothing) {
  // 28 is the first index past the last hit.
  for (int f : {-1, 28, 100}) {
    s.Focus = f;
    // Set so that an unwanted close would show.
    s.Open = true;
    s.Activate();
    EXPECT_EQ(s.Focus, f);
  }
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(s.Open);
  EXPECT_EQ(banks, (std::vector<uint8_t>{0x98, 0x02}));

  s.Focus = 15;
  s.Activate();
  EXPECT_EQ(banks[1], 0x82);
}

TEST_F(ScreenLogic, HoverAndClickAt) {
  s.Focus = 3;
  s.Hover(2, 2);
  EXPECT_EQ(s.Focus, 3) << "hovering nothing keeps the focus";
  s.Hover(140, 37);
  EXPECT_EQ(s.Focus, kRow0);
  EXPECT_TRUE(log.empty()) << "hover never clicks";

  // This point lies between the bank boxes, which end at x 119, and the rows, which start at x
  // 136.
  EXPECT_FALSE(s.ClickAt(130, 100));
  EXPECT_EQ(s.Focus, kRow0);
  EXPECT_TRUE(log.empty());

  // Switch 8 of bank 1 flips bit 7 of the second bank.
  EXPECT_TRUE(s.ClickAt(110, 120));
  EXPECT_EQ(s.Focus, 15);
  EXPECT_EQ(banks, (std::vector<uint8_t>{0x98, 0x82}));
  EXPECT_EQ(log, (std::vector<std::string>{"set1=130", "changed"}));
}

TEST_F(ScreenLogic, SwitchClicksToggleOneBit) {
  click(3);  // bank 0 switch 4 = bit 3
  EXPECT_EQ(banks[0], 0x90);
  click(3);
  EXPECT_EQ(banks[0], 0x98);
  click(7);  // switch 8 = bit 7
  EXPECT_EQ(banks[0], 0x18);
  click(8);  // bank 1 switch 1 = bit 0
  EXPECT_EQ(banks[1], 0x03);
  // Four clicks, each logging one write and one "changed".
  EXPECT_EQ(log.size(), 8u);
  EXPECT_TRUE(s.Pending());
}

TEST_F(ScreenLogic, SettingClicksStepThroughTheList) {
  // FREEZE: OFF -> ON -> OFF, nothing else in bank 0 moves.
  click(kFreezeRow);
  EXPECT_EQ(banks[0], 0x18);
  click(kFreezeRow);
  EXPECT_EQ(banks[0], 0x98);

  // COINAGE in list order 02 -> 01 -> 00 -> 03 -> 02, keeping the bank's upper six bits.
  banks[1] = 0xFE;
  const uint8_t seq[] = {0xFD, 0xFC, 0xFF, 0xFE};
  for (uint8_t want : seq) {
    click(kCoinageRow);
    EXPECT_EQ(banks[1], want);
  }
  EXPECT_EQ(std::count(log.begin(), log.end(), "changed"), 6);

  // BONUS COIN ADDER follows the list, not the numbers: 4 GIVES 2 (60) -> 3 GIVES 1 (A0),
  // and the last entry, 5 GIVES 1 (80), wraps to NONE.
  banks[1] = 0x62;
  click(kBonusCoinRow);
  // The field holds the top three bits; the low five, here 0x02, belong to other settings and must
  // survive the step.
  EXPECT_EQ(banks[1], 0xA2);
  banks[1] = 0x83;
  click(kBonusCoinRow);
  EXPECT_EQ(banks[1], 0x03);
}

TEST_F(ScreenLogic, UnlistedValuesStepToTheFirstSetting) {
  // The top three bits are C0 or E0 in these bytes, values the list does not hold. The low bits
  // differ to show that they are kept: 0xDF becomes 0x1F.
  for (uint8_t start : {uint8_t{0xC0}, uint8_t{0xE0}, uint8_t{0xDF}, uint8_t{0xEF}}) {
    banks[1] = start;
    click(kBonusCoinRow);
    EXPECT_EQ(banks[1], start & 0x1F) << "from " << int{start};
    EXPECT_EQ(s.Spec->Fields[8].Describe(banks[1]), "NONE");
  }
}

TEST_F(ScreenLogic, DefaultsRestoreBanksWithOneChangeAndNoRestart) {
  banks = {0x00, 0xFF};
  // Makes the present bytes the boot state, so that restoring the defaults leaves a difference and
  // Pending() holds.
  s.Snapshot();
  click(kDefaultsHit);
  EXPECT_EQ(banks, (std::vector<uint8_t>{0x98, 0x02}));
  EXPECT_EQ(log,
            (std::vector<std::string>{"set0=152", "set1=2", "changed", "say FACTORY SETTINGS"}));
  EXPECT_EQ(s.Boot, (std::vector<uint8_t>{0x00, 0xFF}));
  EXPECT_TRUE(s.Pending());
}

TEST_F(ScreenLogic, ResetRestartsThenTakesTheNewBootBytes) {
  click(7);  // FREEZE on: pending
  ASSERT_TRUE(s.Pending());
  log.clear();
  click(kResetHit);
  // The restart logs no "changed", and the message comes after it.
  EXPECT_EQ(log, (std::vector<std::string>{"reset", "say MACHINE RESET"}));
  // Boot was taken after OnReset flipped bit 0.
  EXPECT_EQ(s.Boot, (std::vector<uint8_t>{0x19, 0x02}));
  EXPECT_FALSE(s.Pending());
}

TEST_F(ScreenLogic, OptionalCallbacksMayBeUnset) {
  s.OnReset = nullptr;
  s.Changed = nullptr;
  s.Say = nullptr;
  click(0);
  click(kDefaultsHit);
  click(kResetHit);
  // DEFAULTS writes both banks, even bank 1, which already holds 2.
  EXPECT_EQ(log, (std::vector<std::string>{"set0=153", "set0=152", "set1=2"}));
  EXPECT_FALSE(s.Pending());
}

TEST_F(ScreenLogic, CloseClearsOpen) {
  s.Open = true;
  EXPECT_TRUE(s.ClickAt(100, 195));
  EXPECT_FALSE(s.Open);
  EXPECT_EQ(s.Focus, kCloseHit);
  EXPECT_TRUE(log.empty());
}

TEST_F(ScreenLogic, SwitchRangesOfTheBoardTable) {
  const char* want[] = {"10D-1,2",  "10D-3,4",  "10D-5,6", "10D-7",    "10D-8",
                        "10EF-1,2", "10EF-3,4", "10EF-5",  "10EF-6..8"};
  for (size_t f = 0; f < std::size(want); f++) {
    EXPECT_EQ(s.switchRange(s.Spec->Fields[f]), want[f]);
  }
}

TEST(SwitchRange, FollowsTheWiringAndSkipsUnwiredBits) {
  dipui::Spec spec;
  // The position in the list is the bit and the value is the switch number, 0 for none: bit 1
  // carries switch 5, bit 5 carries switch 3.
  spec.Banks = {dipui::Bank{"A", "P", 0, {0, 5, 6, 0, 8, 3, 0, 0}}};
  const Screen s(
      spec, [](int) { return uint8_t{0}; }, [](int, uint8_t) {});
  struct Case {
    uint8_t mask;
    const char* want;
  };
  // The text runs from the lowest to the highest switch found. Neighbours are joined by a comma, a
  // wider span by "..", even where a switch between them is not part of the field: mask 0x22 finds
  // 5 and 3 and gives "A-3..5".
  const Case cases[] = {
      {0x03, "A-5"},     // bit 0 carries no switch
      {0x06, "A-5,6"},   //
      {0x16, "A-5..8"},  // 5, 6, 8
      {0x22, "A-3..5"},  // wired out of order
      {0x0A, "A-5"},     // bit 3 unwired
      {0x24, "A-3..6"},
  };
  for (const Case& c : cases) {
    dipui::Field f;
    f.Mask = c.mask;
    EXPECT_EQ(s.switchRange(f), c.want) << "mask " << int{c.mask};
  }
}

TEST(Layout, ManyFieldsShrinkRowsDownToEleven) {
  struct Case {
    int fields, rowH;
  };
  for (Case c : {Case{10, 15}, Case{11, 13}, Case{12, 12}, Case{13, 11}, Case{30, 11}}) {
    dipui::Spec spec;
    spec.Banks = {dipui::Bank{"A", "P", 0, {1, 2, 3, 4, 5, 6, 7, 8}}};
    spec.Fields.resize(c.fields);
    const Screen s(
        spec, [](int) { return uint8_t{0}; }, [](int, uint8_t) {});
    EXPECT_EQ(s.rowH(), c.rowH) << c.fields << " fields";
    // Eight switch hits come before the fields, so the last field sits at 8 + fields - 1.
    const Hit& last = s.Hits()[8 + c.fields - 1];
    EXPECT_EQ(last.R, (Rect{136, 34 + (c.fields - 1) * c.rowH, 236, c.rowH - 2}));
  }
}

TEST(Layout, ThreeBanksPackCloserAndLowerTheButtons) {
  dipui::Spec spec;
  // The middle bank lacks switch 3 (its bit carries 0), so it has seven hits.
  spec.Banks = {dipui::Bank{"A", "P", 0, {1, 2, 3, 4, 5, 6, 7, 8}},
                dipui::Bank{"B", "Q", 0, {1, 2, 0, 4, 5, 6, 7, 8}},
                dipui::Bank{"C", "R", 0, {2, 1, 3, 4, 5, 6, 7, 8}}};
  const Screen s(
      spec, [](int) { return uint8_t{0}; }, [](int, uint8_t) {});
  // Three banks stand 45 pixels apart (34, 79, 124) instead of 78, and each box body is 26 high
  // instead of 30, which cuts the hit height from 40 to 36.
  EXPECT_EQ(s.bankY(2), 124);
  EXPECT_EQ(s.slot(2), 130);
  EXPECT_EQ(s.bankBodyH(), 26);
  const std::vector<Hit>& h = s.Hits();
  ASSERT_EQ(h.size(), 8u + 7u + 8u + 3u);
  EXPECT_EQ(h[8], (Hit{Rect{14, 83, 17, 36}, Hit::kSwitch, 1, 0, 0}));
  // A strip's place follows the switch number, so switch 4 stays at x 55 and the strip of the
  // missing switch 3 is left empty.
  EXPECT_EQ(h[10], (Hit{Rect{55, 83, 12, 36}, Hit::kSwitch, 1, 3, 0})) << "switch 3 skipped";
  EXPECT_EQ(h[15], (Hit{Rect{14, 128, 17, 36}, Hit::kSwitch, 2, 1, 0})) << "switch 1 on bit 1";
  // Hits run in switch order while each carries its bit: switch 2 of this bank is wired to bit 0.
  EXPECT_EQ(h[16], (Hit{Rect{31, 128, 12, 36}, Hit::kSwitch, 2, 0, 0}));
  // The buttons sit 8 pixels lower than with two banks: 172 instead of 164, and 196 instead of
  // 188.
  EXPECT_EQ(h[23].R, (Rect{14, 172, 112, 18}));
  EXPECT_EQ(h[24].R, (Rect{14, 196, 54, 14}));
  EXPECT_EQ(h[25].R, (Rect{72, 196, 54, 14}));
}

}  // namespace
