#include "vecfont.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

using vecrender::Stroke;

struct Line {
  float x0, y0, x1, y1;
};

std::vector<Stroke> draw(std::string_view s, float x, float y, float size) {
  std::vector<Stroke> out;
  app::vecText(out, s, x, y, size, 1, 1, 1);
  return out;
}

void expectLines(const std::vector<Stroke>& got, const std::vector<Line>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); i++) {
    SCOPED_TRACE(testing::Message() << "stroke " << i);
    EXPECT_EQ(got[i].X0, want[i].x0);
    EXPECT_EQ(got[i].Y0, want[i].y0);
    EXPECT_EQ(got[i].X1, want[i].x1);
    EXPECT_EQ(got[i].Y1, want[i].y1);
  }
}

void expectSameStrokes(const std::vector<Stroke>& a, const std::vector<Stroke>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); i++) {
    SCOPED_TRACE(testing::Message() << "stroke " << i);
    EXPECT_EQ(a[i].X0, b[i].X0);
    EXPECT_EQ(a[i].Y0, b[i].Y0);
    EXPECT_EQ(a[i].X1, b[i].X1);
    EXPECT_EQ(a[i].Y1, b[i].Y1);
    EXPECT_EQ(a[i].R, b[i].R);
    EXPECT_EQ(a[i].G, b[i].G);
    EXPECT_EQ(a[i].B, b[i].B);
  }
}

// Strokes of s drawn at x, then shifted left by dx, for comparing a glyph in a later cell.
std::vector<Stroke> shifted(std::vector<Stroke> v, float dx) {
  for (Stroke& s : v) {
    s.X0 -= dx;
    s.X1 -= dx;
  }
  return v;
}

TEST(VecText, LetterAAtSizeSix) {
  std::vector<Stroke> out;
  app::vecText(out, "A", 10, 20, 6, 0.25f, 0.5f, 0.75f);
  // Size 6 makes one grid unit one pixel: the legs and apex, then the crossbar at y = 3.
  expectLines(
      out,
      {{10, 26, 10, 22}, {10, 22, 12, 20}, {12, 20, 14, 22}, {14, 22, 14, 26}, {10, 23, 14, 23}});
  for (const Stroke& s : out) {
    EXPECT_EQ(s.R, 0.25f);
    EXPECT_EQ(s.G, 0.5f);
    EXPECT_EQ(s.B, 0.75f);
  }
}

TEST(VecText, ScalesGridBySizeOverSix) {
  // Size 9: one grid unit is 1.5 pixels; L runs down the left edge and along the bottom.
  expectLines(draw("L", 100, 50, 9), {{100, 50, 100, 59}, {100, 59, 106, 59}});
}

TEST(VecText, PolylinesAfterSemicolonsKeepAllTheirPoints) {
  // The pieces after ";" start with a space; each still yields its full polyline.
  expectLines(draw("%", 0, 0, 6), {{0, 6, 4, 0},
                                   {0, 0, 1, 0},
                                   {1, 0, 1, 1},
                                   {1, 1, 0, 1},
                                   {0, 1, 0, 0},
                                   {3, 5, 4, 5},
                                   {4, 5, 4, 6},
                                   {4, 6, 3, 6},
                                   {3, 6, 3, 5}});
}

TEST(VecText, DotsAreZeroLengthStrokes) {
  // The full stop sits at the bottom centre of its cell.
  expectLines(draw(".", 30, 40, 12), {{34, 52, 34, 52}});
  expectLines(draw(":", 0, 0, 6), {{2, 2, 2, 2}, {2, 5, 2, 5}});
}

TEST(VecText, StrokeCountOfEveryGlyph) {
  struct Case {
    char ch;
    size_t strokes;
  };
  // One stroke per pair of consecutive points in each polyline, one per single-point dot.
  const Case cases[] = {
      {'A', 5}, {'B', 10}, {'C', 3},  {'D', 6}, {'E', 4}, {'F', 3},  {'G', 6}, {'H', 3}, {'I', 3},
      {'J', 3}, {'K', 3},  {'L', 2},  {'M', 4}, {'N', 3}, {'O', 4},  {'P', 4}, {'Q', 5}, {'R', 5},
      {'S', 5}, {'T', 2},  {'U', 3},  {'V', 2}, {'W', 4}, {'X', 2},  {'Y', 3}, {'Z', 3}, {'0', 5},
      {'1', 3}, {'2', 5},  {'3', 4},  {'4', 3}, {'5', 5}, {'6', 5},  {'7', 2}, {'8', 5}, {'9', 5},
      {'%', 9}, {'-', 1},  {'+', 2},  {'<', 2}, {'>', 2}, {'.', 1},  {':', 2}, {'/', 1}, {'(', 3},
      {')', 3}, {'=', 2},  {'\'', 1}, {'!', 2}, {'"', 2}, {'#', 4},  {'$', 6}, {'&', 8}, {'*', 3},
      {',', 2}, {';', 3},  {'?', 6},  {'@', 8}, {'[', 3}, {'\\', 1}, {']', 3}, {'^', 2}, {'_', 1},
      {'`', 1}, {'{', 6},  {'|', 1},  {'}', 6}, {'~', 3},
  };
  static_assert(std::size(cases) == 94 - 26);  // printable ASCII but the lower-case letters
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "glyph '" << c.ch << "'");
    EXPECT_EQ(draw(std::string(1, c.ch), 0, 0, 6).size(), c.strokes);
  }
}

TEST(VecText, PrintableAsciiDrawsAndDrawableSaysSo) {
  for (int c = 1; c < 128; c++) {
    const std::string text(1, static_cast<char>(c));
    const bool has = c > ' ' && c < 127;
    SCOPED_TRACE(testing::Message() << "character " << c);
    EXPECT_EQ(!draw(text, 0, 0, 6).empty(), has);
    EXPECT_EQ(app::drawable(text), has || c == ' ');
  }
  EXPECT_TRUE(app::drawable(""));
  EXPECT_TRUE(app::drawable("Keypad &&"));
  EXPECT_FALSE(app::drawable("\xC3\xA9"));      // e acute
  EXPECT_FALSE(app::drawable("A\xC3\x9F"));     // sharp s after a letter
  EXPECT_FALSE(app::drawable("\xE2\x82\xAC"));  // euro sign
  EXPECT_FALSE(app::drawable("\xFF"));
}

TEST(VecText, LowerCaseDrawsAsUpperCase) {
  expectSameStrokes(draw("abc", 3, 4, 10), draw("ABC", 3, 4, 10));
  expectSameStrokes(draw("the quick brown fox jumps over the lazy dog", 0, 0, 7),
                    draw("THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG", 0, 0, 7));
}

TEST(VecText, CharactersWithoutGlyphAdvanceOneCell) {
  // Size 6 keeps every coordinate an integer, so shifting back by whole cells is exact.
  const std::vector<Stroke> a = draw("A", 10, 20, 6);
  struct Case {
    std::string_view before;  // drawn ahead of an A
    int cells;
  };
  const Case cases[] = {
      {" ", 1},
      {"\t", 1},
      {"  ", 2},
      {"\xC3\xA9", 1},          // e acute: two bytes, one character
      {"\xE2\x82\xAC", 1},      // euro sign: three bytes
      {"\xF0\x9F\x98\x80", 1},  // four-byte emoji
      {"\xFF", 1},              // invalid byte
      {"\xE2\x82", 2},          // truncated sequence: each byte on its own
      {"\xC0\x80", 2},          // overlong encoding of NUL
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "text \"" << c.before << "A\"");
    const std::string text = std::string(c.before) + "A";
    expectSameStrokes(shifted(draw(text, 10, 20, 6), 6.0f * c.cells), a);
  }
}

TEST(VecText, EachCharacterStartsOneCellOnAndStaysInsideItsGlyphArea) {
  const std::string_view all =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789%-+<>.:/()='!\"#$&*,;?@[\\]^_`{|}~";
  const float x = 5, y = 7, size = 12;  // a grid unit of 2 pixels keeps the bounds exact
  const std::vector<Stroke> strokes = draw(all, x, y, size);
  size_t next = 0;
  for (size_t k = 0; k < all.size(); k++) {
    const size_t n = draw(all.substr(k, 1), 0, 0, size).size();
    ASSERT_LE(next + n, strokes.size());
    const float left = x + static_cast<float>(k) * size;
    for (size_t i = next; i < next + n; i++) {
      SCOPED_TRACE(testing::Message() << "glyph '" << all[k] << "' stroke " << i - next);
      for (float sx : {strokes[i].X0, strokes[i].X1}) {
        EXPECT_GE(sx, left);
        EXPECT_LE(sx, left + size * 4 / 6);
      }
      for (float sy : {strokes[i].Y0, strokes[i].Y1}) {
        EXPECT_GE(sy, y);
        EXPECT_LE(sy, y + size);
      }
    }
    next += n;
  }
  EXPECT_EQ(next, strokes.size());
  float right = 0;
  for (const Stroke& s : strokes) right = std::max({right, s.X0, s.X1});
  EXPECT_LE(right, x + app::textWidth(all, size) - size / 3);
}

TEST(VecText, AppendsToTheGivenListAndReturnsIt) {
  std::vector<Stroke> out(1,
                          Stroke{.X0 = -1, .Y0 = -2, .X1 = -3, .Y1 = -4, .R = 1, .G = 1, .B = 1});
  std::vector<Stroke>& ret = app::vecText(out, "", 0, 0, 10, 1, 1, 1);
  EXPECT_EQ(&ret, &out);
  EXPECT_EQ(out.size(), 1u);
  app::vecText(out, "-", 0, 0, 6, 1, 1, 1);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].X0, -1);
  expectLines({out[1]}, {{1, 3, 3, 3}});
}

TEST(VecText, NoAllocationOnceStorageIsLargeEnough) {
  std::vector<Stroke> out;
  app::vecText(out, "SETTINGS", 0, 0, 10, 1, 1, 1);
  const size_t n = out.size();
  const Stroke* storage = out.data();
  out.clear();
  app::vecText(out, "SETTINGS", 0, 0, 10, 1, 1, 1);
  EXPECT_EQ(out.size(), n);
  EXPECT_EQ(out.data(), storage);
}

TEST(TextWidth, CountsCodePointsTimesSize) {
  struct Case {
    std::string_view text;
    float size;
    float width;
  };
  const Case cases[] = {
      {"SETTINGS", 10, 80},           // eight letters
      {"", 10, 0},                    // nothing
      {"A B?", 2.5f, 10},             // the space and the question mark count too
      {"\xC3\xA9t\xC3\xA9", 10, 30},  // two-byte characters count once
      {"\xE2\x82\xAC", 4, 4},         // euro sign
      {"\xF0\x9F\x98\x80", 7, 7},     // one four-byte character
      {"\xFF\xFE", 3, 6},             // invalid bytes count one each
      {"\xE2\x82", 3, 6},             // truncated three-byte sequence
      {"\xE0\xA0\x80", 1, 1},         // U+0800, the first three-byte character
      {"\xE0\x80\x80", 1, 3},         // overlong three-byte form: three invalid bytes
      {"\xED\xA0\x80", 1, 3},         // an encoded surrogate is three invalid bytes
      {"\xF4\x90\x80\x80", 1, 4},     // beyond U+10FFFF
      {"\x80\x80", 5, 10},            // stray continuation bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "text \"" << c.text << "\"");
    EXPECT_EQ(app::textWidth(c.text, c.size), c.width);
  }
}

}  // namespace
