#include "padlogic.h"

namespace app {

using platform::PadAxis;
using platform::PadButton;

padButtons padTracker::buttons(bool sel, bool start) {
  padButtons out;
  if (sel && start) {
    bothHeld++;
    selUsed = true;
    out.quit = bothHeld >= kQuitHold;
  } else {
    bothHeld = 0;
  }
  out.start = start && !sel && !selUsed;
  if (sel) selHeld++;
  if (!sel && prevSel) {
    out.coin = !selUsed && selHeld < kCoinTapMax;
    selHeld = 0;
    selUsed = false;
  }
  prevSel = sel;
  return out;
}

padOutputs padTracker::poll(std::span<const platform::Pad> pads, const yokeTuning& tuning) {
  padOutputs out;
  padEdges held;
  bool sel = false, start = false;
  for (const platform::Pad& p : pads) {
    if (!p.standard) continue;
    const double ax = p.Axis(PadAxis::LeftX), ay = p.Axis(PadAxis::LeftY);
    const double rx = p.Axis(PadAxis::RightX), ry = p.Axis(PadAxis::RightY);
    bool rightStick = tuning.Stick == yokeStick::Right;
    if (tuning.Stick == yokeStick::Either) rightStick = rx * rx + ry * ry > ax * ax + ay * ay;
    const stickPosition stick =
        rightStick ? shapeStick(rx, ry, tuning) : shapeStick(ax, ay, tuning);
    if (stick.active) {
      out.active = true;
      out.x = stick.x, out.y = stick.y;
    }
    const bool up = p.Held(PadButton::DpadUp), down = p.Held(PadButton::DpadDown);
    const bool left = p.Held(PadButton::DpadLeft), right = p.Held(PadButton::DpadRight);
    const double dx = right ? 1 : left ? -1 : 0;
    const double dy = down ? 1 : up ? -1 : 0;
    if (dx != 0 || dy != 0) {  // the d-pad overrides the same pad's stick
      out.active = true;
      out.x = dx, out.y = dy;
    }
    // Triggers are read from their axes, so a light touch does not fire.
    const bool lt = p.Axis(PadAxis::LeftTrigger) > kTriggerHalf;
    const bool rt = p.Axis(PadAxis::RightTrigger) > kTriggerHalf;
    // The framework's trigger bits, set at a lighter pull, are not used.
    for (int b = 0; b <= int(PadButton::DpadRight); b++) out.held[b] |= p.buttons[b];
    out.held[int(PadButton::LeftTrigger)] |= lt;
    out.held[int(PadButton::RightTrigger)] |= rt;
    held.up |= up || ay < -kStickNav;
    held.down |= down || ay > kStickNav;
    held.ok |= p.Held(PadButton::A);
    held.back |= p.Held(PadButton::B);
    held.menu |= p.Held(PadButton::RightShoulder);
    out.left |= left || ax < -kStickNav;
    out.right |= right || ax > kStickNav;
    sel |= p.Held(PadButton::Back);
    start |= p.Held(PadButton::Start);
  }
  const padButtons b = buttons(sel, start);
  out.start = b.start;
  out.coin = b.coin;
  out.quit = b.quit;
  // Start counts only on its own, so Select + Start never reaches what Start is bound to; Back
  // counts as pressed when it is tapped, so holding it for Select + Start presses nothing.
  out.held[int(PadButton::Start)] = b.start;
  for (int i = 0; i < platform::kPadButtonCount; i++) out.pressed[i] = out.held[i] && !prevHeld[i];
  out.pressed[int(PadButton::Back)] = b.coin;
  prevHeld = out.held;
  out.edges.up = held.up && !prevEdges.up;
  out.edges.down = held.down && !prevEdges.down;
  out.edges.ok = held.ok && !prevEdges.ok;
  out.edges.back = held.back && !prevEdges.back;
  out.edges.menu = held.menu && !prevEdges.menu;
  prevEdges = held;
  return out;
}

}  // namespace app
