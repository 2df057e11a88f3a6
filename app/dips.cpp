// Hosting of the operator switch screen: the saved banks restored into the board before its
// first reset, every change written to settings.json at once, input while the screen is open,
// and the canvas scaled into the window by whole multiples so its 3 x 5 font stays crisp.
#include "dips.h"

#include <algorithm>
#include <cmath>

#include "game.h"

namespace app {

using platform::Key;
using platform::MouseButton;

canvasPoint dipView::canvasPos(int x, int y) const {
  if (k == 0) return {-1, -1};
  return {int(std::trunc((double(x) - ox) / k)), int(std::trunc((double(y) - oy) / k))};
}

void game::initDips() {
  if (!b) return;
  // The settings keep whole integers; the bank is the low byte.
  if (set.DSW0) b->DSW0 = uint8_t(*set.DSW0);
  if (set.DSW1) b->DSW1 = uint8_t(*set.DSW1);
  // Built after the restore, so the screen's start values are what the first reset will read.
  dips = std::make_unique<dipView>(b->DIPScreen());
  game* gp = this;
  dips->s.Changed = [gp] {
    gp->set.DSW0 = gp->b->DSW0;
    gp->set.DSW1 = gp->b->DSW1;
    gp->saveSettings();
  };
}

bool game::dipsOpen() const {
  return dips && dips->s.Open;
}

void game::openDips() {
  if (dips) {
    dips->s.Open = true;
    dips->s.Focus = -1;
  } else {
    say("NO ROMS");
  }
}

void game::dipInput(const padOutputs& p) {
  const platform::Input& in = host.input;
  dipView& v = *dips;
  dipui::Screen& s = v.s;
  if (in.Pressed(Key::Escape) || in.Pressed(Key::Tab) || p.edges.back || p.edges.menu) {
    s.Open = false;
    return;
  }

  // The raw cursor is compared, so a window resize alone does not move the focus.
  const int cx = int(in.cursorX), cy = int(in.cursorY);
  const canvasPoint c = v.canvasPos(cx, cy);
  if (cx != v.mx || cy != v.my) {
    v.mx = cx, v.my = cy;
    s.Hover(c.x, c.y);
  }
  if (in.Pressed(MouseButton::Left)) s.ClickAt(c.x, c.y);
  for (const platform::Touch& t : in.touchesBegun) {
    const canvasPoint tc = v.canvasPos(int(t.x), int(t.y));
    s.ClickAt(tc.x, tc.y);
  }

  // The pad's directions move once per push, not every tick they are held.
  const bool left = p.left, right = p.right;
  if (in.Pressed(Key::ArrowLeft) || in.Pressed(Key::ArrowUp) || p.edges.up ||
      (left && !v.prevKeys[0])) {
    s.Move(-1);
  } else if (in.Pressed(Key::ArrowRight) || in.Pressed(Key::ArrowDown) || p.edges.down ||
             (right && !v.prevKeys[1])) {
    s.Move(+1);
  }
  if (in.Pressed(Key::Enter) || in.Pressed(Key::Space) || p.edges.ok) s.Activate();
  v.prevKeys = {left, right, false, false};
}

void game::drawDips(surface& screen) {
  dipView& v = *dips;
  v.s.Frames = int(ticks);
  v.s.Draw(v.canvas);

  const double W = screen.Width(), H = screen.Height();
  double k = std::min(W / dipui::Canvas::Width, H / dipui::Canvas::Height);
  // Enlarged only by whole multiples, so every canvas pixel becomes the same square block.
  if (k >= 1) k = std::trunc(k);
  v.k = k;
  v.ox = (W - dipui::Canvas::Width * k) / 2;
  v.oy = (H - dipui::Canvas::Height * k) / 2;

  platform::Image* dst = screen.image();
  if (!dst) return;
  if (!v.img) v.img = platform::Image::New(dipui::Canvas::Width, dipui::Canvas::Height);
  v.img->WritePixels(v.canvas.Pix);
  platform::DrawImageOptions op;
  op.geom.Scale(k, k);
  op.geom.Translate(v.ox, v.oy);
  op.filter = platform::Filter::Nearest;
  dst->DrawImage(*v.img, op);
}

}  // namespace app
