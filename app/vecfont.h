// The front end's own vector font: the printable ASCII characters drawn as beam strokes on a grid
// four units wide and six high, so menu rows and messages get the same monitor look as the
// game's picture.
#pragma once

#include <string_view>
#include <vector>

#include "vecrender/params.h"

namespace app {

// Appends the strokes of text to out and returns out. (x, y) is the top left corner of the first
// character cell, size the cell's width and height in picture pixels. Lower-case ASCII letters
// draw as capitals; every code point, drawn or not, moves the next one a cell to the right.
std::vector<vecrender::Stroke>& vecText(std::vector<vecrender::Stroke>& out, std::string_view text,
                                        float x, float y, float size, float red, float green,
                                        float blue);

// True when every character of text is a space or has a glyph (lower-case ASCII letters do).
bool drawable(std::string_view text);

// The width of text in pixels: its number of code points times size.
float textWidth(std::string_view text, float size);

// Number of code points in UTF-8 text; a byte that does not start a well-formed sequence counts
// as one.
int codePointCount(std::string_view text);

}  // namespace app
