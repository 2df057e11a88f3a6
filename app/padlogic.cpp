#include "padlogic.h"

namespace app {

using platform::PadAxis;
using platform::PadButton;

padButtons padTracker::buttons(bool select, bool start) {
  padButtons out;
  if (select && start) {
    bothHeld++;
    selectUsed = true;
    out.quit = bothHeld >= kQuitHold;
  } else {
    bothHeld = 0;
  }
  out.start = start && !select && !selectUsed;
  if (select) selectHeld++;
  if (!select && prevSelect) {
    out.coin = !selectUsed && selectHeld < kCoinTapMax;
    selectHeld = 0;
    selectUsed = false;
  }
  prevSelect = select;
  return out;
}

padOutputs padTracker::poll(std::span<const platform::Pad> pads, const yokeTuning& tuning) {
  padOutputs out;
  padEdges navHeld;  // navigation controls held on any pad
  bool select = false, start = false;
  for (const platform::Pad& pad : pads) {
    if (!pad.standard) continue;
    const double leftX = pad.Axis(PadAxis::LeftX), leftY = pad.Axis(PadAxis::LeftY);
    const double rightX = pad.Axis(PadAxis::RightX), rightY = pad.Axis(PadAxis::RightY);
    bool rightStick = tuning.Stick == yokeStick::Right;
    if (tuning.Stick == yokeStick::Either) {
      rightStick = rightX * rightX + rightY * rightY > leftX * leftX + leftY * leftY;
    }
    const stickPosition stick =
        rightStick ? shapeStick(rightX, rightY, tuning) : shapeStick(leftX, leftY, tuning);
    if (stick.active) {
      out.active = true;
      out.x = stick.x, out.y = stick.y;
    }
    const bool up = pad.Held(PadButton::DpadUp), down = pad.Held(PadButton::DpadDown);
    const bool left = pad.Held(PadButton::DpadLeft), right = pad.Held(PadButton::DpadRight);
    const double dpadX = right ? 1 : left ? -1 : 0;
    const double dpadY = down ? 1 : up ? -1 : 0;
    if (dpadX != 0 || dpadY != 0) {  // the d-pad overrides the same pad's stick
      out.active = true;
      out.x = dpadX, out.y = dpadY;
    }
    // Triggers are read from their axes, so a light touch does not fire.
    const bool leftTrigger = pad.Axis(PadAxis::LeftTrigger) > kTriggerHalf;
    const bool rightTrigger = pad.Axis(PadAxis::RightTrigger) > kTriggerHalf;
    // The framework's trigger bits, set at a lighter pull, are not used.
    for (int button = 0; button <= int(PadButton::DpadRight); button++) {
      out.held[button] |= pad.buttons[button];
    }
    out.held[int(PadButton::LeftTrigger)] |= leftTrigger;
    out.held[int(PadButton::RightTrigger)] |= rightTrigger;
    navHeld.up |= up || leftY < -kStickNav;
    navHeld.down |= down || leftY > kStickNav;
    navHeld.ok |= pad.Held(PadButton::A);
    navHeld.back |= pad.Held(PadButton::B);
    navHeld.menu |= pad.Held(PadButton::RightShoulder);
    out.left |= left || leftX < -kStickNav;
    out.right |= right || leftX > kStickNav;
    select |= pad.Held(PadButton::Back);
    start |= pad.Held(PadButton::Start);
  }
  const padButtons combo = buttons(select, start);
  out.start = combo.start;
  out.coin = combo.coin;
  out.quit = combo.quit;
  // Start counts only on its own, so Select + Start never reaches what Start is bound to; Back
  // counts as pressed when it is tapped, so holding it for Select + Start presses nothing.
  out.held[int(PadButton::Start)] = combo.start;
  for (int i = 0; i < platform::kPadButtonCount; i++) out.pressed[i] = out.held[i] && !prevHeld[i];
  out.pressed[int(PadButton::Back)] = combo.coin;
  prevHeld = out.held;
  out.edges.up = navHeld.up && !prevEdges.up;
  out.edges.down = navHeld.down && !prevEdges.down;
  out.edges.ok = navHeld.ok && !prevEdges.ok;
  out.edges.back = navHeld.back && !prevEdges.back;
  out.edges.menu = navHeld.menu && !prevEdges.menu;
  prevEdges = navHeld;
  return out;
}

}  // namespace app
