// The front end's own vector font: the printable ASCII characters drawn as beam strokes on a grid
// four units wide and six high, so menu rows and messages get the same monitor look as the
// game's picture.
#pragma once

#include <string_view>
#include <vector>

#include "vecrender/params.h"

namespace app {

// Appends the strokes of s to dst and returns dst. (x, y) is the top left corner of the first
// character cell, size the cell's width and height in picture pixels. Lower-case ASCII letters
// draw as capitals; every code point, drawn or not, moves the next one a cell to the right.
std::vector<vecrender::Stroke>& vecText(std::vector<vecrender::Stroke>& dst, std::string_view s,
                                        float x, float y, float size, float r, float g, float b);

// True when every character of s is a space or has a glyph (lower-case ASCII letters do).
bool drawable(std::string_view s);

// The width of s in pixels: its number of code points times size.
float textWidth(std::string_view s, float size);

// Number of code points in UTF-8 text; a byte that does not start a well-formed sequence counts
// as one.
int codePointCount(std::string_view s);

}  // namespace app
