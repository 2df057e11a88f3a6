/*
 * Places the menu's rows, marks and panel within a picture of a given size, and clips the
 * picture's strokes so that the panel area stays clear. menuFirstRow picks the scroll position,
 * menuLayout turns it into a geometry, and both the drawing and the pointer test in menu.cpp use
 * that geometry, so a click lands on the row that was drawn. Nothing is stored here: the caller
 * keeps the first row between calls.
 */
#include "menu_layout.h"

#include <algorithm>

namespace app {

using vecrender::Stroke;

namespace {
constexpr float kPanelLeft = 0.1f, kPanelRight = 0.98f;  // of the picture's width
}  // namespace

// The band is one pitch high and centred on text of height u: with a pitch of 1.75 u, 0.375 u lies
// above the text and as much below.
menuRect menuGeometry::rowBand(int i) const {
  const float y = rowY(i) - 0.5f * (pitch - u);
  return {kPanelLeft * W, y, kPanelRight * W, y + pitch};
}

// The mark ends 0.8 u left of the selection's ">", which menu.cpp draws at 0.18 W - t, so the two
// do not overlap.
menuRect menuGeometry::aboveMark() const {
  const float x = 0.18f * W - t - 1.8f * u, y = rowY(first);
  return {x, y, x + u, y + u};
}

menuRect menuGeometry::belowMark() const {
  const float x = 0.18f * W - t - 1.8f * u, y = rowY(first + shown - 1);
  return {x, y, x + u, y + u};
}

menuRect menuGeometry::panel() const {
  return {kPanelLeft * W, y0 - 0.8f * u, kPanelRight * W, H - 0.7f * u};
}

// Moves the window no further than needed to show the selection. If ten rows were shown of 28,
// first 0 and selection 12 would give first 3, showing rows 3 to 12. The early return covers an
// empty menu and keeps the clamp limits in order; the last clamp corrects a stale first.
int menuFirstRow(int rows, int selected, int first) {
  if (rows <= kMenuShownRows) return 0;
  selected = std::clamp(selected, 0, rows - 1);
  if (selected < first) first = selected;
  if (selected >= first + kMenuShownRows) first = selected - kMenuShownRows + 1;
  return std::clamp(first, 0, rows - kMenuShownRows);
}

// Sizes follow the height alone: H = 760 gives u = 20, pitch = 35 and t = 28. The block of shown
// rows plus two more pitches is centred vertically, so ten shown rows would put y0 at 380 - 12 *
// 35 / 2 = 170.
menuGeometry menuLayout(int rows, int first, float W, float H) {
  menuGeometry geometry;
  geometry.W = W, geometry.H = H;
  geometry.rows = rows;
  geometry.shown = std::min(rows, kMenuShownRows);
  geometry.first = std::clamp(first, 0, rows - geometry.shown);
  geometry.u = H / 38;
  geometry.pitch = 1.75f * geometry.u;
  geometry.t = 1.4f * geometry.u;
  geometry.y0 = 0.5f * H - float(geometry.shown + 2) * geometry.pitch * 0.5f;
  return geometry;
}

// Only rows in the window are tested, and -1 means none was hit; where bands share an edge the
// lower index wins.
int menuRowAt(const menuGeometry& geometry, float x, float y) {
  for (int i = geometry.first; i < geometry.first + geometry.shown; i++) {
    if (geometry.rowBand(i).contains(x, y)) return i;
  }
  return -1;
}

namespace {

// The part of the segment p0 + s (p1 - p0), s in 0..1, inside `cut`: [in, out], empty when
// in >= out (Liang and Barsky's clipping, whose p and q it keeps).
bool insideSpan(const Stroke& stroke, const menuRect& cut, float& in, float& out) {
  const float dx = stroke.X1 - stroke.X0, dy = stroke.Y1 - stroke.Y0;
  const float p[4] = {-dx, dx, -dy, dy};
  const float q[4] = {stroke.X0 - cut.x0, cut.x1 - stroke.X0, stroke.Y0 - cut.y0,
                      cut.y1 - stroke.Y0};
  in = 0, out = 1;
  // For a level stroke from x = 0 to 10 and a cut from x = 2 to 6 that spans its height, the left
  // edge gives in = -2 / -10 = 0.2 and the right edge out = 6 / 10 = 0.6.
  for (int k = 0; k < 4; k++) {
    if (p[k] == 0) {
      if (q[k] < 0) return false;  // parallel to this edge and outside it
      continue;
    }
    const float crossing = q[k] / p[k];
    // A negative p means the stroke is entering across this edge, so the latest entry counts;
    // otherwise it is leaving, and the earliest exit counts.
    if (p[k] < 0) {
      in = std::max(in, crossing);
    } else {
      out = std::min(out, crossing);
    }
  }
  return in < out;
}

// from and to are fractions of the stroke's length; dim scales the colour and leaves the position
// alone.
Stroke piece(const Stroke& stroke, float from, float to, float dim) {
  const float dx = stroke.X1 - stroke.X0, dy = stroke.Y1 - stroke.Y0;
  return Stroke{stroke.X0 + from * dx, stroke.Y0 + from * dy, stroke.X0 + to * dx,
                stroke.Y0 + to * dy,   stroke.R * dim,        stroke.G * dim,
                stroke.B * dim};
}

}  // namespace

void appendOutside(std::vector<Stroke>& dst, std::span<const Stroke> picture, const menuRect& cut,
                   float dim) {
  for (const Stroke& stroke : picture) {
    // A dot has no length to divide, so it is kept whole or dropped.
    if (stroke.X0 == stroke.X1 && stroke.Y0 == stroke.Y1) {
      if (!cut.contains(stroke.X0, stroke.Y0)) dst.push_back(piece(stroke, 0, 1, dim));
      continue;
    }
    float in = 0, out = 0;
    // On false, in and out may be half worked out and must not be used.
    if (!insideSpan(stroke, cut, in, out)) {
      dst.push_back(piece(stroke, 0, 1, dim));
      continue;
    }
    // A stroke crossing the cut leaves up to two pieces, here 0 to 0.2 and 0.6 to 1 in the example
    // above. One wholly inside has in = 0 and out = 1 and adds nothing; the strict tests also
    // avoid zero-length pieces.
    if (in > 0) dst.push_back(piece(stroke, 0, in, dim));
    if (out < 1) dst.push_back(piece(stroke, out, 1, dim));
  }
}

menuRect pagePanel(float W, float H) {
  return {0.02f * W, 0.01f * H, 0.98f * W, 0.99f * H};
}

// Each side starts where the last one ended, so the four strokes close the outline.
void appendPanelEdge(std::vector<Stroke>& dst, const menuRect& panel) {
  constexpr float red = 0.12f, green = 0.16f, blue = 0.28f;  // a dim blue edge
  dst.push_back(Stroke{panel.x0, panel.y0, panel.x1, panel.y0, red, green, blue});
  dst.push_back(Stroke{panel.x1, panel.y0, panel.x1, panel.y1, red, green, blue});
  dst.push_back(Stroke{panel.x1, panel.y1, panel.x0, panel.y1, red, green, blue});
  dst.push_back(Stroke{panel.x0, panel.y1, panel.x0, panel.y0, red, green, blue});
}

// The marks are open arrowheads, the upper with its tip at y0 and the lower at y1, drawn only when
// rows are hidden on that side.
void appendPanelStrokes(std::vector<Stroke>& dst, const menuGeometry& geometry) {
  appendPanelEdge(dst, geometry.panel());
  constexpr float red = 0.2f, green = 0.55f, blue = 1;  // the value text's colour
  if (geometry.moreAbove()) {
    const menuRect mark = geometry.aboveMark();
    const float midX = 0.5f * (mark.x0 + mark.x1);
    dst.push_back(Stroke{mark.x0, mark.y1, midX, mark.y0, red, green, blue});
    dst.push_back(Stroke{midX, mark.y0, mark.x1, mark.y1, red, green, blue});
  }
  if (geometry.moreBelow()) {
    const menuRect mark = geometry.belowMark();
    const float midX = 0.5f * (mark.x0 + mark.x1);
    dst.push_back(Stroke{mark.x0, mark.y0, midX, mark.y1, red, green, blue});
    dst.push_back(Stroke{midX, mark.y1, mark.x1, mark.y0, red, green, blue});
  }
}

}  // namespace app
