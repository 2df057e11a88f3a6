/*
 * Turns text into strokes for the vector renderer, using a built-in font whose glyphs are written
 * as short coordinate strings. The strings are parsed once into a map indexed by ASCII code, which
 * is constant from then on. Counting, the drawable check and drawing all step through UTF-8 with
 * decodeAt, so they agree on where each character begins. Every code point takes one cell as wide
 * as the text size, whether or not it has a glyph.
 */
#include "vecfont.h"

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace app {
namespace {

struct gridPoint {
  float x = 0;  // 0 (left) to 4 (right)
  float y = 0;  // 0 (top) to 6 (bottom)
};

using polyline = std::vector<gridPoint>;
using glyph = std::vector<polyline>;

// For example, T is "0,0 4,0; 2,0 2,6": a bar along the top and a stem down the middle. A polyline
// of one point, as in the full stop's "2,6", stands for a dot.
struct glyphSource {
  char character;
  std::string_view text;  // polylines split by ";", points by spaces, "x,y" each
};

// Lower-case letters have no entries, because drawable and vecText fold a to z onto the capitals
// before the lookup. A character listed twice would be drawn with both sets of lines, since
// parsing appends.
constexpr glyphSource kGlyphSources[] = {
    {'A', "0,6 0,2 2,0 4,2 4,6; 0,3 4,3"},
    {'B', "0,3 3,3 4,4 4,5 3,6 0,6 0,0 3,0 4,1 4,2 3,3"},
    {'C', "4,0 0,0 0,6 4,6"},
    {'D', "0,0 0,6 2,6 4,4 4,2 2,0 0,0"},
    {'E', "4,0 0,0 0,6 4,6; 0,3 3,3"},
    {'F', "4,0 0,0 0,6; 0,3 3,3"},
    {'G', "4,1 4,0 0,0 0,6 4,6 4,3 2,3"},
    {'H', "0,0 0,6; 4,0 4,6; 0,3 4,3"},
    {'I', "1,0 3,0; 2,0 2,6; 1,6 3,6"},
    {'J', "4,0 4,6 0,6 0,4"},
    {'K', "0,0 0,6; 4,0 0,3 4,6"},
    {'L', "0,0 0,6 4,6"},
    {'M', "0,6 0,0 2,3 4,0 4,6"},
    {'N', "0,6 0,0 4,6 4,0"},
    {'O', "0,0 4,0 4,6 0,6 0,0"},
    {'P', "0,6 0,0 4,0 4,3 0,3"},
    {'Q', "0,0 4,0 4,6 0,6 0,0; 2,4 4,6"},
    {'R', "0,6 0,0 4,0 4,3 0,3 4,6"},
    {'S', "4,0 0,0 0,3 4,3 4,6 0,6"},
    {'T', "0,0 4,0; 2,0 2,6"},
    {'U', "0,0 0,6 4,6 4,0"},
    {'V', "0,0 2,6 4,0"},
    {'W', "0,0 1,6 2,3 3,6 4,0"},
    {'X', "0,0 4,6; 4,0 0,6"},
    {'Y', "0,0 2,3 4,0; 2,3 2,6"},
    {'Z', "0,0 4,0 0,6 4,6"},
    {'0', "0,0 4,0 4,6 0,6 0,0; 4,0 0,6"},
    {'1', "1,1 2,0 2,6; 1,6 3,6"},
    {'2', "0,0 4,0 4,3 0,3 0,6 4,6"},
    {'3', "0,0 4,0 4,6 0,6; 1,3 4,3"},
    {'4', "0,0 0,3 4,3; 4,0 4,6"},
    {'5', "4,0 0,0 0,3 4,3 4,6 0,6"},
    {'6', "4,0 0,0 0,6 4,6 4,3 0,3"},
    {'7', "0,0 4,0 4,6"},
    {'8', "0,0 4,0 4,6 0,6 0,0; 0,3 4,3"},
    {'9', "4,3 0,3 0,0 4,0 4,6 0,6"},
    {'%', "0,6 4,0; 0,0 1,0 1,1 0,1 0,0; 3,5 4,5 4,6 3,6 3,5"},
    {'-', "1,3 3,3"},
    {'+', "1,3 3,3; 2,2 2,4"},
    {'<', "3,1 1,3 3,5"},
    {'>', "1,1 3,3 1,5"},
    {'.', "2,6"},
    {':', "2,2; 2,5"},
    {'/', "0,6 4,0"},
    {'(', "3,0 2,1 2,5 3,6"},
    {')', "1,0 2,1 2,5 1,6"},
    {'=', "1,2 3,2; 1,4 3,4"},
    {'\'', "2,0 2,2"},
    // The rest of printable ASCII, for key names ("`", "[", "Keypad &&").
    {'!', "2,0 2,4; 2,6"},
    {'"', "1,0 1,2; 3,0 3,2"},
    {'#', "1,0 1,6; 3,0 3,6; 0,2 4,2; 0,4 4,4"},
    {'$', "4,1 0,1 0,3 4,3 4,5 0,5; 2,0 2,6"},
    {'&', "4,6 1,2 1,0 3,0 3,2 0,4 0,6 2,6 4,4"},
    {'*', "2,1 2,5; 0,2 4,4; 4,2 0,4"},
    {',', "2,4 2,5 1,6"},
    {';', "2,2; 2,4 2,5 1,6"},
    {'?', "0,1 0,0 4,0 4,3 2,3 2,4; 2,6"},
    {'@', "3,4 3,2 1,2 1,4 4,4 4,0 0,0 0,6 4,6"},
    {'[', "3,0 1,0 1,6 3,6"},
    {'\\', "0,0 4,6"},
    {']', "1,0 3,0 3,6 1,6"},
    {'^', "1,2 2,0 3,2"},
    {'_', "0,6 4,6"},
    {'`', "1,0 2,2"},
    {'{', "3,0 2,0 2,2 1,3 2,4 2,6 3,6"},
    {'|', "2,0 2,6"},
    {'}', "1,0 2,0 2,2 3,3 2,4 2,6 1,6"},
    {'~', "0,3 1,2 3,4 4,3"},
};

// Splits text at every separator and calls fn with each piece, empty pieces included.
template <typename Fn>
void splitEach(std::string_view text, char separator, Fn&& fn) {
  for (;;) {
    size_t at = text.find(separator);
    fn(text.substr(0, at));
    // With no separator left, the piece just passed was the whole remainder, so "a;b" gives "a"
    // then "b", and text ending in a separator gives a last empty piece.
    if (at == std::string_view::npos) return;
    text.remove_prefix(at + 1);
  }
}

float parseDecimal(std::string_view text) {
  float value = 0;
  // Locale-independent; 0 if malformed.
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

polyline parsePolyline(std::string_view piece) {
  polyline line;
  // A piece after ";" starts with a space: runs of spaces separate fields, empty fields are none.
  splitEach(piece, ' ', [&](std::string_view field) {
    if (field.empty()) return;
    size_t comma = field.find(',');
    std::string_view xText = field.substr(0, comma);
    // Without a comma this stays empty and y becomes 0. A third number is dropped: "1,2,3" reads
    // as 1,2.
    std::string_view yText;
    if (comma != std::string_view::npos) {
      yText = field.substr(comma + 1);
      yText = yText.substr(0, yText.find(','));
    }
    line.push_back(gridPoint{parseDecimal(xText), parseDecimal(yText)});
  });
  return line;
}

using glyphMap = std::array<glyph, 128>;  // indexed by ASCII code; empty means no glyph

glyphMap parseGlyphs() {
  glyphMap map{};
  for (const glyphSource& source : kGlyphSources) {
    // char may be signed, so the cast keeps the index from going negative. Codes in the table must
    // be below 128, the size of the map.
    glyph& lines = map[static_cast<unsigned char>(source.character)];
    splitEach(source.text, ';',
              [&](std::string_view piece) { lines.push_back(parsePolyline(piece)); });
  }
  return map;
}

const glyphMap& glyphs() {
  // Built on the first call, so a caller that runs during another source file's static
  // initialisation still gets the complete map.
  static const glyphMap map = parseGlyphs();
  return map;
}

// Parse the table while the program starts rather than on the first text drawn.
[[maybe_unused]] const glyphMap& glyphsAtStart = glyphs();

bool isContinuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// Decodes the code point starting at text[i]; returns its length in bytes (1 for an invalid byte,
// which yields U+FFFD). Overlong forms, surrogates and values above U+10FFFF are invalid.
size_t decodeAt(std::string_view text, size_t i, char32_t& codePoint) {
  const unsigned char lead = static_cast<unsigned char>(text[i]);
  // The replacement character is set in advance, so each early return below only has to report a
  // length of 1. Decoding then resumes at the very next byte.
  codePoint = 0xFFFD;
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  }
  size_t length = 0;
  unsigned char secondMin = 0x80, secondMax = 0xBF;  // allowed range of the second byte
  // Leads 0xC0 and 0xC1 are left out because they could only encode values below 0x80, which fit
  // in one byte.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // The narrowed ranges rule out bad values by the second byte alone: after 0xE0, anything below
    // 0xA0 would be overlong, and after 0xED, 0xA0 would begin the surrogates at U+D800. Likewise
    // 0xF0 needs at least 0x90, and 0xF4 followed by 0x90 would already be U+110000.
    if (lead == 0xE0) secondMin = 0xA0;
    if (lead == 0xED) secondMax = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) secondMin = 0x90;
    if (lead == 0xF4) secondMax = 0x8F;
  } else {
    return 1;
  }
  // A sequence cut off by the end of the text is invalid. This check must come before the reads of
  // text[i + 1] and beyond.
  if (text.size() - i < length) return 1;
  const unsigned char second = static_cast<unsigned char>(text[i + 1]);
  if (second < secondMin || second > secondMax) return 1;
  for (size_t k = 2; k < length; k++) {
    if (!isContinuation(static_cast<unsigned char>(text[i + k]))) return 1;
  }
  // The shift leaves just the lead's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
  // four. For the bytes C3 A9 the lead gives 3, and 3 << 6 with 0x29 added gives U+00E9.
  char32_t value = lead & (0x7F >> length);
  for (size_t k = 1; k < length; k++) {
    value = (value << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  }
  codePoint = value;
  return length;
}

}  // namespace

int codePointCount(std::string_view text) {
  int count = 0;
  char32_t codePoint = 0;
  // decodeAt returns at least 1, so the loop always ends. Each invalid byte counts as one
  // character.
  for (size_t i = 0; i < text.size(); i += decodeAt(text, i, codePoint)) count++;
  return count;
}

bool drawable(std::string_view text) {
  const glyphMap& map = glyphs();
  char32_t codePoint = 0;
  for (size_t i = 0; i < text.size();) {
    i += decodeAt(text, i, codePoint);
    if (codePoint >= U'a' && codePoint <= U'z') codePoint -= U'a' - U'A';
    // A space has no glyph but counts as drawable, being a plain gap. Invalid bytes decode to
    // U+FFFD, which lies beyond the map, so they make the answer false. Empty text is drawable.
    if (codePoint != U' ' && (codePoint >= map.size() || map[codePoint].empty())) return false;
  }
  return true;
}

float textWidth(std::string_view text, float size) {
  // The gap after the last glyph is included: three characters at size 12 measure 36, though the
  // last grid ends at 24 + 8 = 32.
  return static_cast<float>(codePointCount(text)) * size;
}

// x and y are the top left corner of the first cell, with y growing downwards. Strokes are
// appended, so what out already holds stays, and the same vector is returned.
std::vector<vecrender::Stroke>& vecText(std::vector<vecrender::Stroke>& out, std::string_view text,
                                        float x, float y, float size, float red, float green,
                                        float blue) {
  const glyphMap& map = glyphs();
  // The grid is 6 units high and 4 wide, so at size 12 the scale is 2: a glyph fills 8 by 12, and
  // the remaining 4 of its cell separate it from the next.
  const float scale = size / 6.0f;
  for (size_t i = 0; i < text.size();) {
    char32_t codePoint = 0;
    i += decodeAt(text, i, codePoint);
    if (codePoint >= U'a' && codePoint <= U'z') codePoint -= U'a' - U'A';
    // The bounds check must precede the lookup, as a code point can be far above 127. One outside
    // the map draws nothing and leaves an empty cell.
    if (codePoint < map.size()) {
      for (const polyline& line : map[codePoint]) {
        if (line.size() == 1) {  // a dot: the renderer draws a zero-length stroke as one
          const float dotX = x + line[0].x * scale, dotY = y + line[0].y * scale;
          out.push_back(vecrender::Stroke{
              .X0 = dotX, .Y0 = dotY, .X1 = dotX, .Y1 = dotY, .R = red, .G = green, .B = blue});
          continue;
        }
        // Neighbouring points are joined in pairs, so n points give n - 1 strokes: the five-point
        // outline of A makes four, and its crossbar one more.
        for (size_t k = 1; k < line.size(); k++) {
          out.push_back(vecrender::Stroke{.X0 = x + line[k - 1].x * scale,
                                          .Y0 = y + line[k - 1].y * scale,
                                          .X1 = x + line[k].x * scale,
                                          .Y1 = y + line[k].y * scale,
                                          .R = red,
                                          .G = green,
                                          .B = blue});
        }
      }
    }
    // Runs for spaces and unknown characters too, which keeps the drawn text in step with
    // textWidth.
    x += size;
  }
  return out;
}

}  // namespace app
