#pragma once

// The switch screen's RGBA canvas and its rectangle painting.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dipui {

struct RGBA {
  uint8_t R = 0, G = 0, B = 0, A = 0;
  bool operator==(const RGBA&) const = default;
};

// A rectangle; (x, y) is inside when X <= x < X + W and Y <= y < Y + H.
struct Rect {
  int X = 0, Y = 0, W = 0, H = 0;
  bool In(int x, int y) const { return X <= x && x < X + W && Y <= y && y < Y + H; }
  bool operator==(const Rect&) const = default;
};

// RGBA pixels, 8 bits per channel, rows from the top, origin at the top left.
struct Canvas {
  static constexpr int Width = 384;
  static constexpr int Height = 216;

  int W = Width, H = Height;
  std::vector<uint8_t> Pix;  // W * H * 4 bytes, R G B A per pixel

  Canvas() : Canvas(Width, Height) {}
  Canvas(int w, int h) : W(w), H(h), Pix(static_cast<std::size_t>(w) * h * 4, 0) {}

  // A write outside the canvas is dropped.
  void Set(int x, int y, RGBA c) {
    if (x < 0 || y < 0 || x >= W || y >= H) return;
    uint8_t* p = &Pix[(static_cast<std::size_t>(y) * W + x) * 4];
    p[0] = c.R;
    p[1] = c.G;
    p[2] = c.B;
    p[3] = c.A;
  }
  // The pixel at (x, y); zero outside the canvas.
  RGBA At(int x, int y) const {
    if (x < 0 || y < 0 || x >= W || y >= H) return {};
    const uint8_t* p = &Pix[(static_cast<std::size_t>(y) * W + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
};

// Sets every pixel of r that lies in the canvas.
void Fill(Canvas& c, Rect r, RGBA col);
// Sets the one-pixel border of r: rows Y and Y + H - 1, columns X and X + W - 1.
void Outline(Canvas& c, Rect r, RGBA col);
// Fill, then Outline.
void Box(Canvas& c, Rect r, RGBA fill, RGBA outline);

}  // namespace dipui
