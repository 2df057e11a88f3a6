// Keyboard, mouse and gamepad to the machine's yoke, fire buttons, coin, test and service.
#include <algorithm>

#include "game.h"

namespace app {

// The upper limit is applied first and the lower one last, so low wins if the two limits ever
// cross.
double clamp(double value, double low, double high) {
  return std::max(low, std::min(high, value));
}

// A call that changes nothing returns before lastMX and lastMY are touched, so mapInput can call
// this every tick without losing mouse motion.
void game::setCapture(bool on) {
  if (on == captured) return;
  captured = on;
  host.window.cursor = on ? platform::CursorMode::Captured : platform::CursorMode::Visible;
  // Re-read the cursor so that the change of mode does not move the yoke.
  lastMX = int(host.input.cursorX);
  lastMY = int(host.input.cursorY);
}

// The sources act in order on one stored yoke position: the mouse adds to it, an active pad
// overwrites it, then held keys move it from there. mouseOn remembers that the mouse moved it
// last, which keeps the centring below from pulling a resting mouse's yoke back.
void game::mapInput(board::Inputs& out) {
  const platform::Input& in = host.input;
  const padOutputs& padNow = padOut;
  setCapture(host.window.focused);

  const int cursorX = int(in.cursorX), cursorY = int(in.cursorY);
  const int moveX = cursorX - lastMX, moveY = cursorY - lastMY;
  lastMX = cursorX, lastMY = cursorY;
  if (captured && (moveX != 0 || moveY != 0)) {
    mouseOn = true;
    // At MouseSpeed 100 a pixel is 1/250 of the half range, so 250 pixels go from the centre to
    // the stop; at 200 it takes 125.
    const double perPixel = double(settings.MouseSpeed) / 100 / 250;
    yokePositionX = clamp(yokePositionX + perPixel * moveX, -1, 1);
    yokePositionY = clamp(yokePositionY + perPixel * moveY, -1, 1);
  }

  if (padNow.active) {
    mouseOn = false;
    yokePositionX = padNow.x, yokePositionY = padNow.y;
  }

  const yokeTuning& tune = settings.Controls.Yoke;
  const controlReader controls = controlsNow();
  double keyX = controls.held(action::YokeLeft) ? -1 : 0;
  if (controls.held(action::YokeRight)) keyX += 1;
  double keyY = controls.held(action::YokeUp) ? -1 : 0;
  if (controls.held(action::YokeDown)) keyY += 1;
  // Opposite keys held together cancel to 0 and count as no key, so centring may run.
  if (keyX != 0 || keyY != 0) {
    mouseOn = false;
    const double step = keyStep(tune);
    yokePositionX = clamp(yokePositionX + step * keyX, -1, 1);
    yokePositionY = clamp(yokePositionY + step * keyY, -1, 1);
  } else if (!mouseOn && !padNow.active) {
    const double keep = centringKeep(tune);
    yokePositionX *= keep;
    yokePositionY *= keep;
  }

  const double yokeX = tune.InvertX ? -yokePositionX : yokePositionX;
  // Position -1 gives 1, 0 gives 128 and 1 gives 255. The clamp comes before the cast because
  // converting an out-of-range double to uint8_t is undefined.
  out.YokeX = uint8_t(clamp(yokeX * 127 + 128, 0, 255));
  const double yokeY = settings.InvertY ? -yokePositionY : yokePositionY;
  out.YokeY = uint8_t(clamp(128 - yokeY * 127, 0, 255));

  out.Fire1 = controls.held(action::Fire1);
  out.Fire2 = controls.held(action::Fire2);
  out.Fire3 = controls.held(action::Fire3);
  out.Fire4 = controls.held(action::Fire4);

  // A press closes a coin switch for kCoinTicks ticks, however long the control is held.
  if (controls.pressed(action::Coin1)) coinHold = kCoinTicks;
  // The switch is read before the count drops, so a press closes it for exactly kCoinTicks calls;
  // another press meanwhile restarts the count.
  out.Coin1 = coinHold > 0;
  if (coinHold > 0) coinHold--;
  if (controls.pressed(action::Coin2)) coin2Hold = kCoinTicks;
  out.Coin2 = coin2Hold > 0;
  if (coin2Hold > 0) coin2Hold--;

  out.Test = controls.held(action::Test);
  out.Service = controls.held(action::Service);
  out.Tilt = controls.held(action::Tilt);
}

}  // namespace app
