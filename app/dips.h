// The operator switch screen's view inside the window: the screen over the board's two banks,
// its 384 x 216 canvas, the GPU image it is shown through and the placement of the last draw,
// which the following ticks' pointer input maps back into canvas pixels.
#pragma once

#include <memory>
#include <utility>

#include "dipui/canvas.h"
#include "dipui/screen.h"
#include "platform/image.h"

namespace app {

struct canvasPoint {
  int x = 0, y = 0;
  bool operator==(const canvasPoint&) const = default;
};

struct dipView {
  explicit dipView(dipui::Screen screen) : screen(std::move(screen)) {}

  dipui::Screen screen;
  dipui::Canvas canvas;
  // The canvas on the GPU; made at the first draw, once the window's GL context exists.
  std::unique_ptr<platform::Image> image;
  double scale = 0;           // canvas to window pixels; 0 before the first draw
  double left = 0, top = 0;   // window position of the canvas's top left corner
  bool prevPadLeft = false;   // the pad's left held at the previous tick
  bool prevPadRight = false;  // the pad's right held at the previous tick

  // Window pixels to canvas pixels; (-1, -1) before the first draw.
  canvasPoint canvasPos(int x, int y) const;
};

}  // namespace app
