#pragma once

// The switch screen's 3 x 5 pixel bitmap font and text drawing.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "dipui/canvas.h"

namespace dipui {

// A glyph: 5 rows from the top, each 3 bits with the leftmost pixel in bit 2.
using Glyph = std::array<uint8_t, 5>;

// The glyph drawn for code point ch: capitals, digits, a few marks and the small x; anything
// else draws as the question mark.
const Glyph& GlyphFor(char32_t ch);

// Draws text (UTF-8) left to right from (x, y); every set glyph pixel becomes an s x s block and
// each character advances 4 x s. An invalid UTF-8 byte counts as one character.
void DrawText(Canvas& c, int x, int y, std::string_view text, RGBA col, int s);

// Width at scale 1: 4 x n - 1 for n > 0 characters, 0 for none.
int TextWidth(std::string_view text);

// Draws text centred in r at scale s; halves truncate toward zero, so a text wider than r starts
// half its excess to the left.
void Centred(Canvas& c, Rect r, std::string_view text, int s, RGBA col);

// Splits text at spaces into lines no wider than width; a piece with no usable space stays whole
// (and may be too wide). The views point into text.
std::vector<std::string_view> wrap(std::string_view text, int width);
// wrap into a caller's list (cleared first), so a redraw can reuse its storage.
void wrapInto(std::string_view text, int width, std::vector<std::string_view>& lines);

}  // namespace dipui
