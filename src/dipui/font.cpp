/*
 * Draws and measures UTF-8 text with a 3 x 5 font packed at compile time. The glyph strings are
 * parsed into a table indexed by character code, and GlyphFor looks code points up there, falling
 * back to the question mark. DrawText and TextWidth both step through text with nextCodePoint, so
 * the cells drawn agree with the cells counted. Centring and wrapping depend on that agreement.
 */
#include "dipui/font.h"

#include <utility>

namespace dipui {

namespace {

// Glyph rows as drawn, top to bottom, 1 = pixel set, leftmost pixel first.
constexpr std::pair<char, std::string_view> kGlyphRows[] = {
    {'0', "111 101 101 101 111"}, {'1', "010 110 010 010 111"}, {'2', "111 001 111 100 111"},
    {'3', "111 001 111 001 111"}, {'4', "101 101 111 001 001"}, {'5', "111 100 111 001 111"},
    {'6', "111 100 111 101 111"}, {'7', "111 001 001 001 001"}, {'8', "111 101 111 101 111"},
    {'9', "111 101 111 001 111"}, {'A', "111 101 111 101 101"}, {'B', "110 101 110 101 110"},
    {'C', "111 100 100 100 111"}, {'D', "110 101 101 101 110"}, {'E', "111 100 110 100 111"},
    {'F', "111 100 110 100 100"}, {'G', "111 100 101 101 111"}, {'H', "101 101 111 101 101"},
    {'I', "111 010 010 010 111"}, {'J', "001 001 001 101 111"}, {'K', "101 101 110 101 101"},
    {'L', "100 100 100 100 111"}, {'M', "101 111 111 101 101"}, {'N', "110 101 101 101 101"},
    {'O', "111 101 101 101 111"}, {'P', "111 101 111 100 100"}, {'Q', "111 101 101 111 001"},
    {'R', "110 101 110 101 101"}, {'S', "111 100 111 001 111"}, {'T', "111 010 010 010 010"},
    {'U', "101 101 101 101 111"}, {'V', "101 101 101 101 010"}, {'W', "101 101 111 111 101"},
    {'X', "101 101 010 101 101"}, {'Y', "101 101 010 010 010"}, {'Z', "111 001 010 100 111"},
    {':', "000 010 000 010 000"}, {'-', "000 000 111 000 000"}, {'.', "000 000 000 000 010"},
    {'/', "001 001 010 100 100"}, {'+', "000 010 111 010 000"}, {',', "000 000 000 010 100"},
    {'!', "010 010 010 000 010"}, {'?', "111 001 011 000 010"}, {'%', "101 001 010 100 101"},
    {'(', "010 100 100 100 010"}, {')', "010 001 001 001 010"}, {'\'', "010 010 000 000 000"},
    {'*', "000 101 010 101 000"}, {'x', "000 101 010 101 000"}, {' ', "000 000 000 000 000"},
};
static_assert(std::size(kGlyphRows) == 51);

constexpr Glyph parseRows(std::string_view rows) {
  Glyph g{};
  for (int j = 0; j < 5; j++) {
    uint8_t bits = 0;
    // A row takes four characters, three digits and a space, so row j starts at j * 4. "110"
    // shifts in as 1, 3, 6, which leaves the leftmost pixel in bit 2.
    for (int k = 0; k < 3; k++) bits = static_cast<uint8_t>(bits << 1 | (rows[j * 4 + k] == '1'));
    g[j] = bits;
  }
  return g;
}

// present tells the space, whose rows are all zero by design, from a code that has no glyph at
// all.
struct GlyphTable {
  std::array<Glyph, 128> glyph{};
  std::array<bool, 128> present{};
};

constexpr GlyphTable buildTable() {
  GlyphTable t{};
  for (const auto& [ch, rows] : kGlyphRows) {
    t.glyph[static_cast<unsigned char>(ch)] = parseRows(rows);
    t.present[static_cast<unsigned char>(ch)] = true;
  }
  return t;
}

constexpr GlyphTable kTable = buildTable();

// Decodes one code point from text at i and advances i. A malformed or truncated sequence yields
// U+FFFD and consumes one byte, so every bad byte still takes one character cell.
char32_t nextCodePoint(std::string_view text, size_t& i) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  if (b0 < 0x80) {
    i++;
    return b0;
  }
  int len = 0;
  char32_t cp = 0;
  // The smallest value that needs this many bytes. C0 80 decodes to 0, which is below 0x80, so the
  // overlong form is rejected.
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    i++;
    return 0xFFFD;
  }
  // Must come before the loop below, which reads text[i + k] without a bounds check.
  if (i + len > text.size()) {
    i++;
    return 0xFFFD;
  }
  for (int k = 1; k < len; k++) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) {
      i++;
      return 0xFFFD;
    }
    cp = cp << 6 | (b & 0x3F);
  }
  // Besides overlong forms, this rejects values past the Unicode range and the surrogates, which
  // are not valid in UTF-8.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    i++;
    return 0xFFFD;
  }
  i += len;
  return cp;
}

int countCodePoints(std::string_view text) {
  int n = 0;
  // nextCodePoint advances i by at least one byte even on bad input, so the loop ends.
  for (size_t i = 0; i < text.size(); n++) nextCodePoint(text, i);
  return n;
}

}  // namespace

const Glyph& GlyphFor(char32_t ch) {
  // The range test guards the table index. U+FFFD and lower-case letters other than x end up as
  // the question mark.
  if (ch < 128 && kTable.present[ch]) return kTable.glyph[ch];
  return kTable.glyph['?'];
}

void DrawText(Canvas& c, int x, int y, std::string_view text, RGBA col, int s) {
  for (size_t i = 0; i < text.size();) {
    const Glyph& g = GlyphFor(nextCodePoint(text, i));
    for (int j = 0; j < 5; j++) {
      for (int k = 0; k < 3; k++) {
        if ((g[j] >> (2 - k) & 1) == 0) continue;
        Fill(c, Rect{x + s * k, y + s * j, s, s}, col);
      }
    }
    // Three pixel columns and one blank one, scaled: at s = 2 a character starts every 8 pixels.
    x += 4 * s;
  }
}

int TextWidth(std::string_view text) {
  const int n = countCodePoints(text);
  // The blank column after the last character is not counted, so 5 characters measure 19.
  return n > 0 ? 4 * n - 1 : 0;
}

// "RESET" at scale 2 is 38 x 10, so in a 112 x 18 box it starts 37 pixels in and 4 down.
void Centred(Canvas& c, Rect r, std::string_view text, int s, RGBA col) {
  // Plain division: it truncates toward zero, where a shift would round a negative excess down.
  DrawText(c, r.X + (r.W - s * TextWidth(text)) / 2, r.Y + (r.H - 5 * s) / 2, text, col, s);
}

std::vector<std::string_view> wrap(std::string_view text, int width) {
  std::vector<std::string_view> lines;
  wrapInto(text, width, lines);
  return lines;
}

void wrapInto(std::string_view text, int width, std::vector<std::string_view>& lines) {
  lines.clear();
  std::string_view rest = text;
  for (;;) {
    // Empty text fits at once and gives one empty line, not an empty list. A width of 244 holds 61
    // characters (243).
    if (TextWidth(rest) <= width) {
      lines.push_back(rest);
      return;
    }
    // The last space whose preceding part still fits.
    size_t cut = std::string_view::npos;
    for (size_t i = 0; i < rest.size(); i++) {
      if (rest[i] == ' ' && TextWidth(rest.substr(0, i)) <= width) cut = i;
    }
    // A cut at 0 would emit an empty line, so it counts as no cut, and the whole remainder goes
    // out as one line.
    if (cut == std::string_view::npos || cut == 0) {
      lines.push_back(rest);
      return;
    }
    lines.push_back(rest.substr(0, cut));
    // Drops the space at the cut. The remainder gets shorter on each pass, so the loop ends.
    rest = rest.substr(cut + 1);
  }
}

}  // namespace dipui
