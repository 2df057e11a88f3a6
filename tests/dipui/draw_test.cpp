#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dipui/canvas.h"
#include "dipui/screen.h"
#include "switch_screen.h"

namespace {

using dipui::Canvas;
using dipui::RGBA;

constexpr RGBA kBackground{18, 60, 34, 255};
constexpr RGBA kTitle{255, 220, 60, 255};
constexpr RGBA kFocus{255, 220, 60, 255};
constexpr RGBA kBankFill{190, 30, 30, 255};
constexpr RGBA kBankOutline{120, 15, 15, 255};
constexpr RGBA kSlot{70, 10, 10, 255};
constexpr RGBA kLever{245, 245, 235, 255};
constexpr RGBA kRowFill{50, 70, 55, 255};
constexpr RGBA kRowOutline{80, 110, 85, 255};
constexpr RGBA kResetFill{170, 25, 25, 255};
constexpr RGBA kResetOutline{255, 120, 120, 255};
constexpr RGBA kRowLabel{120, 220, 90, 255};
constexpr RGBA kPlain{255, 255, 255, 255};
constexpr RGBA kDim{120, 130, 120, 255};
constexpr RGBA kWarn{235, 60, 50, 255};

// A 3 x 5 glyph cell at (x, y) as rows of '1' (colour col) and '0', like the glyph table.
std::string cell(const Canvas& c, int x, int y, RGBA col) {
  std::string s;
  for (int j = 0; j < 5; j++) {
    if (j > 0) s += ' ';
    for (int k = 0; k < 3; k++) s += c.At(x + k, y + j) == col ? '1' : '0';
  }
  return s;
}

struct Drawing : ::testing::Test {
  uint8_t dsw0 = 0x98, dsw1 = 0x02;
  dipui::Screen s = app::switchScreen(dsw0, dsw1, [] {});
  Canvas c;

  const Canvas& draw() {
    s.Draw(c);
    return c;
  }
};

TEST_F(Drawing, HeadingsAndFixedText) {
  draw();
  EXPECT_EQ(c.At(0, 0), kBackground);
  EXPECT_EQ(c.At(383, 215), kBackground);
  // Title "D" at (14, 8), scale 2: top row 110 becomes x 14..17, y 8..9.
  for (int x = 14; x < 18; x++) EXPECT_EQ(c.At(x, 9), kTitle) << x;
  EXPECT_EQ(c.At(18, 8), kBackground);
  EXPECT_EQ(c.At(13, 8), kBackground);
  // Help line "C" at (14, 22).
  EXPECT_EQ(cell(c, 14, 22, kDim), "111 100 100 100 111");

  // "10D  (DSW0 98)" at y 30: "1" at x 14, "9" and "8" at x 58 and 62.
  EXPECT_EQ(cell(c, 14, 30, kPlain), "010 110 010 010 111");
  EXPECT_EQ(cell(c, 18, 30, kPlain), "111 101 101 101 111");
  EXPECT_EQ(cell(c, 34, 30, kPlain), "010 100 100 100 010");
  EXPECT_EQ(cell(c, 58, 30, kPlain), "111 101 111 001 111");
  EXPECT_EQ(cell(c, 62, 30, kPlain), "111 101 111 101 111");
  EXPECT_EQ(cell(c, 66, 30, kPlain), "010 001 001 001 010");
  // "10EF  (DSW1 02)" at y 108: "02" at x 62 and 66.
  EXPECT_EQ(cell(c, 14, 108, kPlain), "010 110 010 010 111");
  EXPECT_EQ(cell(c, 62, 108, kPlain), "111 101 101 101 111");
  EXPECT_EQ(cell(c, 66, 108, kPlain), "111 001 111 100 111");

  // ON and OFF beside each bank box.
  EXPECT_EQ(cell(c, 124, 40, kLever), "111 101 101 101 111");
  EXPECT_EQ(cell(c, 128, 40, kLever), "110 101 101 101 101");
  EXPECT_EQ(cell(c, 124, 61, kDim), "111 101 101 101 111");
  EXPECT_EQ(cell(c, 132, 61, kDim), "111 100 110 100 100");
  EXPECT_EQ(cell(c, 124, 118, kLever), "111 101 101 101 111");
  EXPECT_EQ(cell(c, 124, 139, kDim), "111 101 101 101 111");
}

TEST_F(Drawing, BankBoxesSlotsAndNumbers) {
  draw();
  for (int y0 : {34, 112}) {
    SCOPED_TRACE(y0);
    EXPECT_EQ(c.At(14, y0 + 4), kBankOutline);
    EXPECT_EQ(c.At(119, y0 + 4), kBankOutline);
    EXPECT_EQ(c.At(14, y0 + 33), kBankOutline);
    EXPECT_EQ(c.At(119, y0 + 33), kBankOutline);
    EXPECT_EQ(c.At(15, y0 + 5), kBankFill);
    EXPECT_EQ(c.At(120, y0 + 4), kBackground);
    EXPECT_EQ(c.At(14, y0 + 34), kBackground);
    EXPECT_EQ(c.At(19, y0 + 8), kBankFill) << "between box edge and slot 1";
    for (int j = 1; j <= 8; j++) {
      EXPECT_EQ(c.At(12 * j + 8, y0 + 8), kSlot) << "slot top left " << j;
      EXPECT_EQ(c.At(12 * j + 17, y0 + 29), kSlot) << "slot bottom right " << j;
      EXPECT_NE(c.At(12 * j + 18, y0 + 8), kSlot) << "slot is 10 wide " << j;
      EXPECT_NE(c.At(12 * j + 8, y0 + 30), kSlot) << "slot is 22 high " << j;
    }
  }
  // Numbers under the switches at y 70 and 148: "1" at x 24, "8" at x 108.
  EXPECT_EQ(cell(c, 24, 70, kPlain), "010 110 010 010 111");
  EXPECT_EQ(cell(c, 108, 70, kPlain), "111 101 111 101 111");
  EXPECT_EQ(cell(c, 72, 148, kPlain), "111 100 111 001 111");
}

TEST_F(Drawing, LeverSitsAtTheBottomForASetBit) {
  dsw1 = 0x5A;  // 0101 1010: switches 2, 4, 5, 7 OFF
  draw();
  for (int bank = 0; bank < 2; bank++) {
    const uint8_t v = bank == 0 ? dsw0 : dsw1;
    const int slot = bank == 0 ? 42 : 120;
    for (int j = 1; j <= 8; j++) {
      SCOPED_TRACE("bank " + std::to_string(bank) + " switch " + std::to_string(j));
      const bool off = (v >> (j - 1) & 1) != 0;
      const int top = off ? slot + 11 : slot + 2;
      const int x = 12 * j + 10;
      EXPECT_EQ(c.At(x, top), kLever);
      EXPECT_EQ(c.At(x + 5, top + 8), kLever);
      EXPECT_EQ(c.At(x - 1, top), kSlot);
      EXPECT_EQ(c.At(x + 6, top), kSlot);
      EXPECT_EQ(c.At(x, top - 1), kSlot);
      EXPECT_EQ(c.At(x, top + 9), kSlot);
      // The other end of the slot is empty.
      EXPECT_EQ(c.At(x + 2, off ? slot + 5 : slot + 15), kSlot);
    }
  }
}

TEST_F(Drawing, ChangedMarkerFollowsTheHeading) {
  draw();
  for (int x = 74; x < 120; x++) {
    EXPECT_NE(c.At(x, 30), kWarn) << x;
    EXPECT_NE(c.At(x, 108), kWarn) << x;
  }
  ASSERT_TRUE(s.ClickAt(110, 50));  // bank 0 switch 8: 0x98 -> 0x18
  ASSERT_EQ(dsw0, 0x18);
  draw();
  // "10D  (DSW0 18)" plus two spaces is 16 cells: 14 + 63 = 77.
  EXPECT_EQ(cell(c, 77, 30, kWarn), "111 100 100 100 111");
  EXPECT_EQ(cell(c, 81, 30, kWarn), "101 101 111 101 101");
  EXPECT_EQ(cell(c, 73, 30, kWarn), "000 000 000 000 000");
  EXPECT_EQ(cell(c, 58, 30, kPlain), "010 110 010 010 111") << "heading shows 18";
  for (int x = 74; x < 120; x++) EXPECT_NE(c.At(x, 108), kWarn) << "bank 1 unchanged " << x;

  // Bank 1's heading has 15 cells, so its marker is at 14 + 67 = 81.
  ASSERT_TRUE(s.ClickAt(20, 130));
  draw();
  EXPECT_EQ(cell(c, 81, 108, kWarn), "111 100 100 100 111");
}

TEST_F(Drawing, SettingRows) {
  draw();
  for (int f = 0; f < 9; f++) {
    const int top = 34 + 15 * f;
    SCOPED_TRACE(f);
    EXPECT_EQ(c.At(136, top), kRowOutline);
    EXPECT_EQ(c.At(371, top + 12), kRowOutline);
    EXPECT_EQ(c.At(137, top + 1), kRowFill);
    EXPECT_EQ(c.At(137, top + 13), kBackground);
    EXPECT_EQ(c.At(372, top), kBackground);
  }
  // Row 0: label at x 140, range "10D-1,2" at 136 + 81 = 217, value "6" right-aligned at 365.
  EXPECT_EQ(cell(c, 140, 38, kRowLabel), "111 100 111 001 111");
  EXPECT_EQ(cell(c, 217, 38, kDim), "010 110 010 010 111");
  EXPECT_EQ(cell(c, 229, 38, kDim), "000 000 111 000 000");
  EXPECT_EQ(cell(c, 365, 38, kPlain), "111 100 111 101 111");
  EXPECT_EQ(c.At(368, 38), kRowFill);
  // Row 8, BONUS COIN ADDER: "10EF-6..8" and "NONE" (15 wide) from x 372 - 15 - 4 = 353.
  EXPECT_EQ(cell(c, 217 + 4 * 5, 158, kDim), "111 100 111 101 111");
  EXPECT_EQ(cell(c, 353, 158, kPlain), "110 101 101 101 101");
  EXPECT_EQ(cell(c, 365, 158, kPlain), "111 100 110 100 111");
  EXPECT_EQ(c.At(368, 158), kRowFill);

  // FREEZE row: "OFF" in plain, then "ON - PICTURE STOPS" (71 wide) from x 297 in warning colour.
  EXPECT_EQ(cell(c, 357, 98, kPlain), "111 101 101 101 111");
  s.Click(s.Hits()[20]);
  draw();
  EXPECT_EQ(cell(c, 297, 98, kWarn), "111 101 101 101 111");
  EXPECT_EQ(cell(c, 365, 98, kWarn), "111 100 111 001 111");
  EXPECT_EQ(cell(c, 357, 98, kPlain), "000 000 000 000 000");
}

TEST_F(Drawing, NotesWrapUnderTheRows) {
  draw();
  // Note line 1 "SETTINGS ..." at 173, line 2 "SETTINGS." at 181, help "TAB ..." at 189.
  EXPECT_EQ(cell(c, 136, 173, kDim), "111 100 111 001 111");
  EXPECT_EQ(cell(c, 136, 181, kDim), "111 100 111 001 111");
  EXPECT_EQ(cell(c, 168, 181, kDim), "000 000 000 000 010") << "the full stop of SETTINGS.";
  EXPECT_EQ(cell(c, 136, 189, kDim), "111 010 010 010 010");
  EXPECT_EQ(cell(c, 136 + 4 * 60, 173, kDim), "110 101 110 101 101") << "R of YOUR ends line 1";
  for (int y = 194; y < 216; y++) {
    for (int x = 136; x < 384; x++) ASSERT_NE(c.At(x, y), kDim) << x << "," << y;
  }
}

TEST(DrawingNotes, PiecesBelowTheLimitAreDropped) {
  dipui::Spec spec;
  spec.Title = "T";
  spec.Banks = {dipui::Bank{"A", "P", 0, {1, 2, 3, 4, 5, 6, 7, 8}}};
  spec.Fields.resize(9, dipui::Field{0, 0x01, "F", {{0x00, "V"}}, ""});
  spec.Notes = {"N", "N", "N", "N", "N", "N"};
  const dipui::Screen s(
      spec, [](int) { return uint8_t{0}; }, [](int, uint8_t) {});
  Canvas c;
  s.Draw(c);
  for (int y : {173, 181, 189, 197, 205}) {
    EXPECT_EQ(cell(c, 136, y, kDim), "110 101 101 101 101") << y;
  }
  // The sixth note would start at 213 and the help line after it: neither is drawn.
  for (int y = 210; y < 216; y++) {
    for (int x = 136; x < 384; x++) ASSERT_EQ(c.At(x, y), kBackground) << x << "," << y;
  }
}

TEST_F(Drawing, Buttons) {
  draw();
  EXPECT_EQ(c.At(14, 164), kResetOutline);
  EXPECT_EQ(c.At(125, 181), kResetOutline);
  EXPECT_EQ(c.At(15, 165), kResetFill);
  // "RESET" at scale 2 from x 14 + (112 - 38) / 2 = 51, y 164 + (18 - 10) / 2 = 168.
  for (int x = 51; x < 55; x++) EXPECT_EQ(c.At(x, 168), kLever) << x;
  EXPECT_EQ(c.At(55, 168), kResetFill);
  EXPECT_EQ(c.At(50, 168), kResetFill);
  EXPECT_EQ(c.At(51, 167), kResetFill);
  EXPECT_EQ(c.At(51 + 4 * 8 + 4, 168), kLever) << "T of RESET, fifth character";

  EXPECT_EQ(c.At(14, 188), kRowOutline);
  EXPECT_EQ(c.At(67, 201), kRowOutline);
  EXPECT_EQ(cell(c, 25, 192, kPlain), "110 101 101 101 110") << "DEFAULTS from x 25";
  EXPECT_EQ(c.At(72, 188), kRowOutline);
  EXPECT_EQ(c.At(125, 201), kRowOutline);
  EXPECT_EQ(cell(c, 89, 192, kPlain), "111 100 100 100 111") << "CLOSE from x 89";
  EXPECT_EQ(c.At(68, 195), kBackground);
}

TEST_F(Drawing, ReminderBlinksWhilePending) {
  auto shown = [&](int frames) {
    s.Frames = frames;
    draw();
    return cell(c, 14, 156, kWarn) == "110 101 110 101 101";
  };
  EXPECT_FALSE(shown(0)) << "nothing pending";
  s.Click(s.Hits()[0]);
  for (int f : {0, 19, 40, 59, 1000}) EXPECT_TRUE(shown(f)) << f;
  for (int f : {20, 39, 60, 1020}) EXPECT_FALSE(shown(f)) << f;
  EXPECT_FALSE(shown(20));
  EXPECT_EQ(cell(c, 14, 156, kBackground), "111 111 111 111 111");
  // After RESET the reminder is gone.
  s.Click(s.Hits()[25]);
  EXPECT_FALSE(shown(0));
}

TEST_F(Drawing, FocusOutlinesTheFocusedElement) {
  struct Case {
    int focus;
    int x, y;     // a pixel of the outline
    RGBA normal;  // its colour without focus
  };
  const Case cases[] = {
      {0, 19, 41, kBankFill},        // switch 1 of bank 0: (19, 41, 12, 24)
      {0, 30, 64, kBankFill},        //
      {15, 114, 142, kBankFill},     // switch 8 of bank 1: (103, 119, 12, 24), bottom right
      {16, 136, 34, kRowOutline},    // first row
      {24, 371, 166, kRowOutline},   // last row
      {25, 14, 164, kResetOutline},  // RESET
      {26, 67, 188, kRowOutline},    // DEFAULTS
      {27, 125, 201, kRowOutline},   // CLOSE
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.focus);
    s.Focus = -1;
    draw();
    EXPECT_EQ(c.At(k.x, k.y), k.normal);
    s.Focus = k.focus;
    draw();
    EXPECT_EQ(c.At(k.x, k.y), kFocus);
  }
  s.Focus = 0;
  draw();
  EXPECT_EQ(c.At(20, 42), kSlot) << "the outline leaves the slot alone";
  EXPECT_EQ(c.At(31, 41), kBankFill) << "12 wide";
  EXPECT_EQ(c.At(19, 65), kBankFill) << "24 high";
}

TEST_F(Drawing, OutOfRangeFocusDrawsAsNone) {
  s.Focus = -1;
  const std::vector<uint8_t> none = draw().Pix;
  for (int f : {28, 200, -5}) {
    s.Focus = f;
    EXPECT_EQ(draw().Pix, none) << f;
  }
}

TEST_F(Drawing, RepaintsTheWholeCanvas) {
  const std::vector<uint8_t> fresh = draw().Pix;
  std::fill(c.Pix.begin(), c.Pix.end(), 0xA5);
  EXPECT_EQ(draw().Pix, fresh);
}

TEST(DrawingSwitches, UnwiredSwitchShowsADash) {
  dipui::Spec spec;
  spec.Banks = {dipui::Bank{"A", "P", 0, {1, 2, 0, 4, 5, 6, 7, 8}}};
  const dipui::Screen s(
      spec, [](int) { return uint8_t{0x04}; }, [](int, uint8_t) {});
  Canvas c;
  s.Draw(c);
  // Switch 3: dim "-" at (48, 70) and an empty slot; its bit (2) is set but has no lever.
  EXPECT_EQ(cell(c, 48, 70, kDim), "000 000 111 000 000");
  for (int y = 42; y < 64; y++) EXPECT_EQ(c.At(48, y), kSlot) << y;
  // Switch 4 sits on bit 3 (clear): lever up.
  EXPECT_EQ(c.At(58, 44), kLever);
}

}  // namespace
