// Keyboard, mouse and gamepad to the machine's yoke, fire buttons, coin, test and service.
#include <algorithm>

#include "game.h"

namespace app {

using platform::Key;
using platform::MouseButton;

namespace {
constexpr double kKeyStep = 0.05;     // yoke travel per tick of a held key: 20 ticks end to end
constexpr double kSpringBack = 0.85;  // share of the deflection kept per tick when nothing drives
}  // namespace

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

  double ax = (in.Held(Key::ArrowLeft) || in.Held(Key::A)) ? -1 : 0;
  if (in.Held(Key::ArrowRight) || in.Held(Key::D)) ax += 1;
  double ay = (in.Held(Key::ArrowUp) || in.Held(Key::W)) ? -1 : 0;
  if (in.Held(Key::ArrowDown) || in.Held(Key::S)) ay += 1;
  if (ax != 0 || ay != 0) {
    mouseOn = false;
    yx = clamp(yx + kKeyStep * ax, -1, 1);
    yy = clamp(yy + kKeyStep * ay, -1, 1);
  } else if (!mouseOn && !p.active) {
    yx *= kSpringBack;
    yy *= kSpringBack;
  }

  out.YokeX = uint8_t(clamp(yx * 127 + 128, 0, 255));
  const double vy = set.InvertY ? -yy : yy;
  out.YokeY = uint8_t(clamp(128 - vy * 127, 0, 255));

  out.Fire1 = in.Held(Key::Z) || in.Held(Key::Space) || in.Held(Key::ControlLeft) ||
              (captured && in.Held(MouseButton::Left)) || p.fire1 || p.start;
  out.Fire2 = in.Held(Key::X) || in.Held(Key::AltLeft) ||
              (captured && in.Held(MouseButton::Right)) || p.fire2;
  out.Fire3 = in.Held(Key::C) || p.fire3;
  out.Fire4 = in.Held(Key::V) || (captured && in.Held(MouseButton::Middle)) || p.fire4;

  if (in.Pressed(Key::Digit5) || in.Pressed(Key::Digit6) || p.coin) coinHold = kCoinTicks;
  out.Coin1 = coinHold > 0;
  if (coinHold > 0) coinHold--;

  out.Test = in.Held(Key::F1);
  out.Service = in.Held(Key::Digit9);
}

}  // namespace app
