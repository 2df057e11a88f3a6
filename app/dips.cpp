// Hosting of the operator switch screen: the saved banks restored into the board before its
// first reset, every change written to settings.json at once, input while the screen is open,
// and the canvas scaled into the window by whole multiples so its 3 x 5 font stays crisp.
#include "dips.h"

#include <algorithm>
#include <cmath>

#include "game.h"
#include "recorder.h"
#include "switch_screen.h"

namespace app {

using platform::Key;
using platform::MouseButton;

canvasPoint dipView::canvasPos(int x, int y) const {
  if (scale == 0) return {-1, -1};
  return {int(std::trunc((double(x) - left) / scale)), int(std::trunc((double(y) - top) / scale))};
}

void game::initDips() {
  if (!machine) return;
  // The settings keep whole integers; the bank is the low byte.
  if (settings.DSW0) machine->DSW0 = uint8_t(*settings.DSW0);
  if (settings.DSW1) machine->DSW1 = uint8_t(*settings.DSW1);
  // Built after the restore, so the screen's start values are what the first reset will read.
  board::Board* board = machine.get();
  dips = std::make_unique<dipView>(
      switchScreen(board->DSW0, board->DSW1, [board] { board->Reset(); }));
  dips->screen.Changed = [this] {
    settings.DSW0 = machine->DSW0;
    settings.DSW1 = machine->DSW1;
    saveSettings();
  };
  // The screen's RESET restarts the machine outside a recording's inputs: it ends one first.
  dips->screen.OnReset = [this, reset = std::move(dips->screen.OnReset)] {
    recorderMachineJump(*this);
    if (reset) reset();
  };
}

bool game::dipsOpen() const {
  return dips && dips->screen.Open;
}

void game::openDips() {
  if (dips) {
    dips->screen.Open = true;
    dips->screen.Focus = -1;
  } else {
    say("NO ROMS");
  }
}

void game::dipInput(const padOutputs& pad) {
  const platform::Input& in = host.input;
  dipView& view = *dips;
  dipui::Screen& screen = view.screen;
  if (in.Pressed(Key::Escape) || in.Pressed(Key::Tab) || pad.edges.back || pad.edges.menu) {
    screen.Open = false;
    return;
  }

  // Only the pointer's own motion hovers, so a window resize alone does not move the focus.
  const canvasPoint cursor = view.canvasPos(int(in.cursorX), int(in.cursorY));
  if (in.cursorMoved) screen.Hover(cursor.x, cursor.y);
  if (in.Pressed(MouseButton::Left)) screen.ClickAt(cursor.x, cursor.y);
  for (const platform::Touch& touch : in.touchesBegun) {
    const canvasPoint at = view.canvasPos(int(touch.x), int(touch.y));
    screen.ClickAt(at.x, at.y);
  }

  // The pad's directions move once per push, not every tick they are held.
  if (in.Pressed(Key::ArrowLeft) || in.Pressed(Key::ArrowUp) || pad.edges.up ||
      (pad.left && !view.prevPadLeft)) {
    screen.Move(-1);
  } else if (in.Pressed(Key::ArrowRight) || in.Pressed(Key::ArrowDown) || pad.edges.down ||
             (pad.right && !view.prevPadRight)) {
    screen.Move(+1);
  }
  if (in.Pressed(Key::Enter) || in.Pressed(Key::Space) || pad.edges.ok) screen.Activate();
  view.prevPadLeft = pad.left;
  view.prevPadRight = pad.right;
}

void game::drawDips(surface& window) {
  dipView& view = *dips;
  view.screen.Frames = int(ticks);
  view.screen.Draw(view.canvas);

  const double width = window.Width(), height = window.Height();
  double scale = std::min(width / dipui::Canvas::Width, height / dipui::Canvas::Height);
  // Enlarged only by whole multiples, so every canvas pixel becomes the same square block.
  if (scale >= 1) scale = std::trunc(scale);
  view.scale = scale;
  view.left = (width - dipui::Canvas::Width * scale) / 2;
  view.top = (height - dipui::Canvas::Height * scale) / 2;

  platform::Image* target = window.image();
  if (!target) return;
  if (!view.image) view.image = platform::Image::New(dipui::Canvas::Width, dipui::Canvas::Height);
  view.image->WritePixels(view.canvas.Pix);
  platform::DrawImageOptions options;
  options.geom.Scale(scale, scale);
  options.geom.Translate(view.left, view.top);
  options.filter = platform::Filter::Nearest;
  target->DrawImage(*view.image, options);
}

}  // namespace app
