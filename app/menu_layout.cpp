#include "menu_layout.h"

#include <algorithm>

namespace app {

using vecrender::Stroke;

namespace {
constexpr float kPanelLeft = 0.1f, kPanelRight = 0.98f;  // of the picture's width
}  // namespace

menuRect menuGeometry::rowBand(int i) const {
  const float y = rowY(i) - 0.5f * (pitch - u);
  return {kPanelLeft * W, y, kPanelRight * W, y + pitch};
}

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

int menuFirstRow(int rows, int sel, int first) {
  if (rows <= kMenuShownRows) return 0;
  sel = std::clamp(sel, 0, rows - 1);
  if (sel < first) first = sel;
  if (sel >= first + kMenuShownRows) first = sel - kMenuShownRows + 1;
  return std::clamp(first, 0, rows - kMenuShownRows);
}

menuGeometry menuLayout(int rows, int first, float W, float H) {
  menuGeometry g;
  g.W = W, g.H = H;
  g.rows = rows;
  g.shown = std::min(rows, kMenuShownRows);
  g.first = std::clamp(first, 0, rows - g.shown);
  g.u = H / 38;
  g.pitch = 1.75f * g.u;
  g.t = 1.4f * g.u;
  g.y0 = 0.5f * H - float(g.shown + 2) * g.pitch * 0.5f;
  return g;
}

int menuRowAt(const menuGeometry& g, float x, float y) {
  for (int i = g.first; i < g.first + g.shown; i++) {
    if (g.rowBand(i).contains(x, y)) return i;
  }
  return -1;
}

namespace {

// The part of the segment p0 + s (p1 - p0), s in 0..1, inside r: [in, out], empty when in >= out
// (Liang and Barsky's clipping).
bool insideSpan(const Stroke& s, const menuRect& r, float& in, float& out) {
  const float dx = s.X1 - s.X0, dy = s.Y1 - s.Y0;
  const float p[4] = {-dx, dx, -dy, dy};
  const float q[4] = {s.X0 - r.x0, r.x1 - s.X0, s.Y0 - r.y0, r.y1 - s.Y0};
  in = 0, out = 1;
  for (int k = 0; k < 4; k++) {
    if (p[k] == 0) {
      if (q[k] < 0) return false;  // parallel to this edge and outside it
      continue;
    }
    const float v = q[k] / p[k];
    if (p[k] < 0) {
      in = std::max(in, v);
    } else {
      out = std::min(out, v);
    }
  }
  return in < out;
}

Stroke piece(const Stroke& s, float from, float to, float k) {
  const float dx = s.X1 - s.X0, dy = s.Y1 - s.Y0;
  return Stroke{s.X0 + from * dx, s.Y0 + from * dy, s.X0 + to * dx, s.Y0 + to * dy,
                s.R * k,          s.G * k,          s.B * k};
}

}  // namespace

void appendOutside(std::vector<Stroke>& dst, std::span<const Stroke> picture, const menuRect& r,
                   float k) {
  for (const Stroke& s : picture) {
    if (s.X0 == s.X1 && s.Y0 == s.Y1) {
      if (!r.contains(s.X0, s.Y0)) dst.push_back(piece(s, 0, 1, k));
      continue;
    }
    float in = 0, out = 0;
    if (!insideSpan(s, r, in, out)) {
      dst.push_back(piece(s, 0, 1, k));
      continue;
    }
    if (in > 0) dst.push_back(piece(s, 0, in, k));
    if (out < 1) dst.push_back(piece(s, out, 1, k));
  }
}

menuRect pagePanel(float W, float H) {
  return {0.02f * W, 0.01f * H, 0.98f * W, 0.99f * H};
}

void appendPanelEdge(std::vector<Stroke>& dst, const menuRect& p) {
  constexpr float br = 0.12f, bg = 0.16f, bb = 0.28f;  // a dim blue edge
  dst.push_back(Stroke{p.x0, p.y0, p.x1, p.y0, br, bg, bb});
  dst.push_back(Stroke{p.x1, p.y0, p.x1, p.y1, br, bg, bb});
  dst.push_back(Stroke{p.x1, p.y1, p.x0, p.y1, br, bg, bb});
  dst.push_back(Stroke{p.x0, p.y1, p.x0, p.y0, br, bg, bb});
}

void appendPanelStrokes(std::vector<Stroke>& dst, const menuGeometry& g) {
  appendPanelEdge(dst, g.panel());
  constexpr float mr = 0.2f, mg = 0.55f, mb = 1;  // the value text's colour
  if (g.moreAbove()) {
    const menuRect m = g.aboveMark();
    const float mx = 0.5f * (m.x0 + m.x1);
    dst.push_back(Stroke{m.x0, m.y1, mx, m.y0, mr, mg, mb});
    dst.push_back(Stroke{mx, m.y0, m.x1, m.y1, mr, mg, mb});
  }
  if (g.moreBelow()) {
    const menuRect m = g.belowMark();
    const float mx = 0.5f * (m.x0 + m.x1);
    dst.push_back(Stroke{m.x0, m.y0, mx, m.y1, mr, mg, mb});
    dst.push_back(Stroke{mx, m.y1, m.x1, m.y0, mr, mg, mb});
  }
}

}  // namespace app
