#include "vecfont.h"

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace app {
namespace {

struct GridPoint {
  float x = 0;  // 0 (left) to 4 (right)
  float y = 0;  // 0 (top) to 6 (bottom)
};

using Polyline = std::vector<GridPoint>;
using Glyph = std::vector<Polyline>;

struct GlyphSource {
  char ch;
  std::string_view text;  // polylines split by ";", points by spaces, "x,y" each
};

constexpr GlyphSource kGlyphSources[] = {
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

// Splits s at every sep and calls fn with each piece, empty pieces included.
template <typename Fn>
void splitEach(std::string_view s, char sep, Fn&& fn) {
  for (;;) {
    size_t at = s.find(sep);
    fn(s.substr(0, at));
    if (at == std::string_view::npos) return;
    s.remove_prefix(at + 1);
  }
}

float parseDecimal(std::string_view s) {
  float v = 0;
  std::from_chars(s.data(), s.data() + s.size(), v);  // locale-independent; 0 if malformed
  return v;
}

Polyline parsePolyline(std::string_view piece) {
  Polyline line;
  // A piece after ";" starts with a space: runs of spaces separate fields, empty fields are none.
  splitEach(piece, ' ', [&](std::string_view field) {
    if (field.empty()) return;
    size_t comma = field.find(',');
    std::string_view xs = field.substr(0, comma);
    std::string_view ys;
    if (comma != std::string_view::npos) {
      ys = field.substr(comma + 1);
      ys = ys.substr(0, ys.find(','));
    }
    line.push_back(GridPoint{parseDecimal(xs), parseDecimal(ys)});
  });
  return line;
}

using GlyphMap = std::array<Glyph, 128>;  // indexed by ASCII code; empty means no glyph

GlyphMap parseGlyphs() {
  GlyphMap map{};
  for (const GlyphSource& src : kGlyphSources) {
    Glyph& glyph = map[static_cast<unsigned char>(src.ch)];
    splitEach(src.text, ';',
              [&](std::string_view piece) { glyph.push_back(parsePolyline(piece)); });
  }
  return map;
}

const GlyphMap& glyphs() {
  static const GlyphMap map = parseGlyphs();
  return map;
}

// Parse the table while the program starts rather than on the first text drawn.
[[maybe_unused]] const GlyphMap& glyphsAtStart = glyphs();

bool isContinuation(unsigned char c) {
  return (c & 0xC0) == 0x80;
}

// Decodes the code point starting at s[i]; returns its length in bytes (1 for an invalid byte,
// which yields U+FFFD). Overlong forms, surrogates and values above U+10FFFF are invalid.
size_t decodeAt(std::string_view s, size_t i, char32_t& cp) {
  const unsigned char c0 = static_cast<unsigned char>(s[i]);
  cp = 0xFFFD;
  if (c0 < 0x80) {
    cp = c0;
    return 1;
  }
  size_t len = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (c0 >= 0xC2 && c0 <= 0xDF) {
    len = 2;
  } else if (c0 >= 0xE0 && c0 <= 0xEF) {
    len = 3;
    if (c0 == 0xE0) lo = 0xA0;
    if (c0 == 0xED) hi = 0x9F;
  } else if (c0 >= 0xF0 && c0 <= 0xF4) {
    len = 4;
    if (c0 == 0xF0) lo = 0x90;
    if (c0 == 0xF4) hi = 0x8F;
  } else {
    return 1;
  }
  if (s.size() - i < len) return 1;
  const unsigned char c1 = static_cast<unsigned char>(s[i + 1]);
  if (c1 < lo || c1 > hi) return 1;
  for (size_t k = 2; k < len; k++) {
    if (!isContinuation(static_cast<unsigned char>(s[i + k]))) return 1;
  }
  char32_t v = c0 & (0x7F >> len);
  for (size_t k = 1; k < len; k++) v = (v << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  cp = v;
  return len;
}

}  // namespace

int codePointCount(std::string_view s) {
  int n = 0;
  char32_t cp = 0;
  for (size_t i = 0; i < s.size(); i += decodeAt(s, i, cp)) n++;
  return n;
}

bool drawable(std::string_view s) {
  const GlyphMap& map = glyphs();
  char32_t cp = 0;
  for (size_t i = 0; i < s.size();) {
    i += decodeAt(s, i, cp);
    if (cp >= U'a' && cp <= U'z') cp -= U'a' - U'A';
    if (cp != U' ' && (cp >= map.size() || map[cp].empty())) return false;
  }
  return true;
}

float textWidth(std::string_view s, float size) {
  return static_cast<float>(codePointCount(s)) * size;
}

std::vector<vecrender::Stroke>& vecText(std::vector<vecrender::Stroke>& dst, std::string_view s,
                                        float x, float y, float size, float r, float g, float b) {
  const GlyphMap& map = glyphs();
  const float scale = size / 6.0f;
  for (size_t i = 0; i < s.size();) {
    char32_t cp = 0;
    i += decodeAt(s, i, cp);
    if (cp >= U'a' && cp <= U'z') cp -= U'a' - U'A';
    if (cp < map.size()) {
      for (const Polyline& line : map[cp]) {
        if (line.size() == 1) {  // a dot: the renderer draws a zero-length stroke as one
          const float px = x + line[0].x * scale, py = y + line[0].y * scale;
          dst.push_back(
              vecrender::Stroke{.X0 = px, .Y0 = py, .X1 = px, .Y1 = py, .R = r, .G = g, .B = b});
          continue;
        }
        for (size_t k = 1; k < line.size(); k++) {
          dst.push_back(vecrender::Stroke{.X0 = x + line[k - 1].x * scale,
                                          .Y0 = y + line[k - 1].y * scale,
                                          .X1 = x + line[k].x * scale,
                                          .Y1 = y + line[k].y * scale,
                                          .R = r,
                                          .G = g,
                                          .B = b});
        }
      }
    }
    x += size;
  }
  return dst;
}

}  // namespace app
