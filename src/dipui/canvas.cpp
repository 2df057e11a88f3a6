#include "dipui/canvas.h"

#include <algorithm>

namespace dipui {

void Fill(Canvas& c, Rect r, RGBA col) {
  // Clip once so an off-canvas rectangle costs nothing; 64-bit ends keep huge sizes from wrapping.
  const int x0 = std::max(r.X, 0), y0 = std::max(r.Y, 0);
  const int x1 = static_cast<int>(std::min<int64_t>(int64_t{r.X} + r.W, c.W));
  const int y1 = static_cast<int>(std::min<int64_t>(int64_t{r.Y} + r.H, c.H));
  for (int y = y0; y < y1; y++) {
    for (int x = x0; x < x1; x++) c.Set(x, y, col);
  }
}

void Outline(Canvas& c, Rect r, RGBA col) {
  if (r.W <= 0 || r.H <= 0) return;
  for (int x = r.X; x < r.X + r.W; x++) {
    c.Set(x, r.Y, col);
    c.Set(x, r.Y + r.H - 1, col);
  }
  for (int y = r.Y; y < r.Y + r.H; y++) {
    c.Set(r.X, y, col);
    c.Set(r.X + r.W - 1, y, col);
  }
}

void Box(Canvas& c, Rect r, RGBA fill, RGBA outline) {
  Fill(c, r, fill);
  Outline(c, r, outline);
}

}  // namespace dipui
