// Keyboard, mouse and gamepad to the machine's yoke, fire buttons, coin, test and service.
#include <algorithm>

#include "game.h"

namespace app {

double clamp(double v, double lo, double hi) {
  return std::max(lo, std::min(hi, v));
}

void game::setCapture(bool c) {
  if (c == captured) return;
  captured = c;
  host.window.cursor = c ? platform::CursorMode::Captured : platform::CursorMode::Visible;
  // Re-read the cursor so that the change of mode does not move the yoke.
  lastMX = int(host.input.cursorX);
  lastMY = int(host.input.cursorY);
}

void game::mapInput(board::Inputs& out) {
  const platform::Input& in = host.input;
  const padOutputs& p = padOut;
  setCapture(host.window.focused);

  const int x = int(in.cursorX), y = int(in.cursorY);
  const int dx = x - lastMX, dy = y - lastMY;
  lastMX = x, lastMY = y;
  if (captured && (dx != 0 || dy != 0)) {
    mouseOn = true;
    const double k = double(set.MouseSpeed) / 100 / 250;
    yx = clamp(yx + k * dx, -1, 1);
    yy = clamp(yy + k * dy, -1, 1);
  }

  if (p.active) {
    mouseOn = false;
    yx = p.x, yy = p.y;
  }

  const yokeTuning& tune = set.Controls.Yoke;
  const controlReader c = controlsNow();
  double ax = c.held(action::YokeLeft) ? -1 : 0;
  if (c.held(action::YokeRight)) ax += 1;
  double ay = c.held(action::YokeUp) ? -1 : 0;
  if (c.held(action::YokeDown)) ay += 1;
  if (ax != 0 || ay != 0) {
    mouseOn = false;
    const double step = keyStep(tune);
    yx = clamp(yx + step * ax, -1, 1);
    yy = clamp(yy + step * ay, -1, 1);
  } else if (!mouseOn && !p.active) {
    const double keep = centringKeep(tune);
    yx *= keep;
    yy *= keep;
  }

  const double vx = tune.InvertX ? -yx : yx;
  out.YokeX = uint8_t(clamp(vx * 127 + 128, 0, 255));
  const double vy = set.InvertY ? -yy : yy;
  out.YokeY = uint8_t(clamp(128 - vy * 127, 0, 255));

  out.Fire1 = c.held(action::Fire1);
  out.Fire2 = c.held(action::Fire2);
  out.Fire3 = c.held(action::Fire3);
  out.Fire4 = c.held(action::Fire4);

  // A press closes a coin switch for kCoinTicks ticks, however long the control is held.
  if (c.pressed(action::Coin1)) coinHold = kCoinTicks;
  out.Coin1 = coinHold > 0;
  if (coinHold > 0) coinHold--;
  if (c.pressed(action::Coin2)) coin2Hold = kCoinTicks;
  out.Coin2 = coin2Hold > 0;
  if (coin2Hold > 0) coin2Hold--;

  out.Test = c.held(action::Test);
  out.Service = c.held(action::Service);
  out.Tilt = c.held(action::Tilt);
}

}  // namespace app
