#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dipui/canvas.h"
#include "dipui/font.h"

namespace {

using dipui::Canvas;
using dipui::Rect;
using dipui::RGBA;

constexpr RGBA kInk{200, 10, 20, 255};
constexpr RGBA kPaper{1, 2, 3, 255};

Canvas paper(int w, int h) {
  Canvas c(w, h);
  dipui::Fill(c, Rect{0, 0, w, h}, kPaper);
  return c;
}

// The w x h block at (x, y) as rows of '1' (ink) and '0', rows joined by spaces like the glyph
// table writes them.
std::string picture(const Canvas& c, int x, int y, int w, int h) {
  std::string s;
  for (int j = 0; j < h; j++) {
    if (j > 0) s += ' ';
    for (int k = 0; k < w; k++) s += c.At(x + k, y + j) == kInk ? '1' : '0';
  }
  return s;
}

int inkCount(const Canvas& c) {
  int n = 0;
  for (int y = 0; y < c.H; y++) {
    for (int x = 0; x < c.W; x++) n += c.At(x, y) == kInk;
  }
  return n;
}

TEST(Font, GlyphsDrawRowsTopDownLeftmostFirst) {
  // Asymmetric glyphs pin down row order and bit order.
  struct Case {
    const char* text;
    const char* rows;
  };
  const Case cases[] = {
      {"1", "010 110 010 010 111"}, {"4", "101 101 111 001 001"}, {"7", "111 001 001 001 001"},
      {"F", "111 100 110 100 100"}, {"J", "001 001 001 101 111"}, {"L", "100 100 100 100 111"},
      {"P", "111 101 111 100 100"}, {"Q", "111 101 101 111 001"}, {"R", "110 101 110 101 101"},
      {"Z", "111 001 010 100 111"}, {"?", "111 001 011 000 010"}, {"%", "101 001 010 100 101"},
      {",", "000 000 000 010 100"}, {"'", "010 010 000 000 000"}, {"(", "010 100 100 100 010"},
      {"x", "000 101 010 101 000"}, {"/", "001 001 010 100 100"}, {" ", "000 000 000 000 000"},
  };
  for (const Case& c : cases) {
    Canvas cv = paper(7, 9);
    dipui::DrawText(cv, 2, 2, c.text, kInk, 1);
    EXPECT_EQ(picture(cv, 2, 2, 3, 5), c.rows) << "glyph " << c.text;
    // Nothing outside the 3 x 5 cell.
    EXPECT_EQ(inkCount(cv), static_cast<int>(std::count(c.rows, c.rows + 19, '1'))) << c.text;
  }
}

TEST(Font, UnknownCharactersDrawAsQuestionMark) {
  const std::string question = "111 001 011 000 010";
  // Lower case other than x, a two-byte UTF-8 letter, an invalid byte, a four-byte code point.
  for (const char* text : {"a", "z", "X1", "\xC3\xA9", "\xFF", "\xF0\x9F\x98\x80", "#"}) {
    Canvas cv = paper(8, 5);
    dipui::DrawText(cv, 0, 0, text, kInk, 1);
    if (std::string(text) == "X1") continue;
    EXPECT_EQ(picture(cv, 0, 0, 3, 5), question) << "text " << text;
    EXPECT_EQ(picture(cv, 4, 0, 3, 5), "000 000 000 000 000") << "one cell only: " << text;
  }
  // X and x are different glyphs; x is the only lower-case one.
  Canvas cv = paper(8, 5);
  dipui::DrawText(cv, 0, 0, "Xx", kInk, 1);
  EXPECT_EQ(picture(cv, 0, 0, 3, 5), "101 101 010 101 101");
  EXPECT_EQ(picture(cv, 4, 0, 3, 5), "000 101 010 101 000");
}

TEST(Font, TextAdvancesFourPixelsPerCharacterAndScales) {
  Canvas cv = paper(20, 12);
  dipui::DrawText(cv, 1, 1, "I-I", kInk, 1);
  EXPECT_EQ(picture(cv, 1, 1, 11, 5),
            "11100000111 01000000010 01001110010 01000000010 11100000111");

  Canvas big = paper(10, 12);
  dipui::DrawText(big, 1, 1, "1", kInk, 2);
  EXPECT_EQ(picture(big, 1, 1, 6, 10),
            "001100 001100 111100 111100 001100 001100 001100 001100 111111 111111");
  EXPECT_EQ(inkCount(big), 8 * 4);

  // The second character at scale 3 starts 12 pixels on.
  Canvas three = paper(30, 16);
  dipui::DrawText(three, 0, 0, " .", kInk, 3);
  EXPECT_EQ(picture(three, 12, 12, 9, 3), "000111000 000111000 000111000");
  EXPECT_EQ(inkCount(three), 9);
}

TEST(Font, TextWidthCountsCharacters) {
  EXPECT_EQ(dipui::TextWidth(""), 0);
  EXPECT_EQ(dipui::TextWidth("A"), 3);
  EXPECT_EQ(dipui::TextWidth("ABC"), 11);
  EXPECT_EQ(dipui::TextWidth("10D  (DSW0 18)  "), 63);
  EXPECT_EQ(dipui::TextWidth("\xC3\xA9"), 3);    // one code point in two bytes
  EXPECT_EQ(dipui::TextWidth("A\xFF\xFE"), 11);  // each invalid byte takes a cell
  EXPECT_EQ(dipui::TextWidth("\xE2\x82"), 7);    // truncated sequence: two bad bytes
}

TEST(Font, DrawingClipsAtTheCanvasEdges) {
  Canvas cv = paper(4, 4);
  dipui::DrawText(cv, -1, -2, "8", kInk, 1);  // rows 2..4 of "111 101 111 101 111", columns 1..2
  EXPECT_EQ(picture(cv, 0, 0, 4, 4), "1100 0100 1100 0000");
  dipui::DrawText(cv, 3, 3, "W", kInk, 5);
  EXPECT_EQ(cv.At(3, 3), kInk);
  dipui::DrawText(cv, 1000, -1000, "W", kInk, 1);
  dipui::DrawText(cv, -1000, 1000, "W", kInk, 1);
  EXPECT_EQ(picture(cv, 0, 0, 4, 4), "1100 0100 1100 0001");
}

TEST(Font, RectanglesFillOutlineAndBox) {
  Canvas cv = paper(6, 5);
  dipui::Outline(cv, Rect{1, 1, 4, 3}, kInk);
  EXPECT_EQ(picture(cv, 0, 0, 6, 5), "000000 011110 010010 011110 000000");
  EXPECT_EQ(cv.At(2, 2), kPaper) << "the inside is left alone";

  dipui::Box(cv, Rect{-2, -2, 4, 4}, kInk, RGBA{9, 9, 9, 255});
  EXPECT_EQ(cv.At(0, 0), kInk);
  EXPECT_EQ(cv.At(1, 1), (RGBA{9, 9, 9, 255}));
  EXPECT_EQ(cv.At(0, 1), (RGBA{9, 9, 9, 255}));

  Canvas f = paper(6, 5);
  dipui::Fill(f, Rect{4, 3, 10, 10}, kInk);
  EXPECT_EQ(picture(f, 0, 0, 6, 5), "000000 000000 000000 000011 000011");
  dipui::Fill(f, Rect{0, 0, 0, 5}, kInk);
  dipui::Fill(f, Rect{0, 0, 3, -1}, kInk);
  EXPECT_EQ(inkCount(f), 4);
}

TEST(Font, CentredTruncatesHalvesTowardZero) {
  // "AB" is 7 wide: in a 20-wide box it starts (20 - 7) / 2 = 6 in, 2 down in a 9-high box.
  Canvas cv = paper(40, 12);
  dipui::Centred(cv, Rect{10, 0, 20, 9}, "AB", 1, kInk);
  EXPECT_EQ(picture(cv, 16, 2, 7, 5), "1110110 1010101 1110110 1010101 1010110");
  EXPECT_EQ(inkCount(cv), 12 + 10);

  // Too wide: (4 - 7) / 2 = -1, one column left of the box; a shift would give -2.
  Canvas narrow = paper(20, 8);
  dipui::Centred(narrow, Rect{10, 0, 4, 5}, "AB", 1, kInk);
  EXPECT_EQ(picture(narrow, 9, 0, 7, 5), "1110110 1010101 1110110 1010101 1010110");
  // Too high at scale 2: (7 - 10) / 2 = -1.
  Canvas low = paper(10, 12);
  dipui::Centred(low, Rect{0, 2, 6, 7}, "-", 2, kInk);
  EXPECT_EQ(picture(low, 0, 5, 6, 2), "111111 111111");
  EXPECT_EQ(inkCount(low), 12);
}

TEST(Font, WrapSplitsAtTheLastFittingSpace) {
  using Lines = std::vector<std::string_view>;
  EXPECT_EQ(dipui::wrap("AAA BBB CCC", 15), (Lines{"AAA", "BBB", "CCC"}));
  EXPECT_EQ(dipui::wrap("AAA BBB CCC", 27), (Lines{"AAA BBB", "CCC"}));
  EXPECT_EQ(dipui::wrap("AAA BBB CCC", 43), (Lines{"AAA BBB CCC"}));
  EXPECT_EQ(dipui::wrap("ABCDEFGH", 10), (Lines{"ABCDEFGH"})) << "no space: too wide, kept";
  EXPECT_EQ(dipui::wrap(" ABCDEFGH", 10), (Lines{" ABCDEFGH"})) << "only a leading space";
  EXPECT_EQ(dipui::wrap("AB CDEFGHIJ KL", 10), (Lines{"AB", "CDEFGHIJ KL"}))
      << "a piece with no usable space is the last line";
  EXPECT_EQ(dipui::wrap("", 10), (Lines{""}));

  EXPECT_EQ(
      dipui::wrap("SETTINGS FROM THE DRAVONEK OPERATOR'S MANUAL. SAVED WITH YOUR SETTINGS.", 244),
      (Lines{"SETTINGS FROM THE DRAVONEK OPERATOR'S MANUAL. SAVED WITH YOUR", "SETTINGS."}));
  EXPECT_EQ(dipui::wrap("TAB OR ESC CLOSES. ARROWS / D-PAD MOVE, ENTER / A CHANGES.", 244).size(),
            1u);
}

}  // namespace
