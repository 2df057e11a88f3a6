#include "yoke.h"

#include <algorithm>
#include <cmath>

namespace app {

void yokeTuning::clamp() {
  StickDeadZone = std::clamp(StickDeadZone, 0, kDeadZoneMax);
  StickSensitivity = std::clamp(StickSensitivity, kSensitivityMin, kSensitivityMax);
  KeySpeed = std::clamp(KeySpeed, kKeySpeedMin, kKeySpeedMax);
  KeyCentring = std::clamp(KeyCentring, 0, kCentringMax);
  if (Response != stickResponse::Linear && Response != stickResponse::Curved) {
    Response = stickResponse::Linear;
  }
  if (Stick != yokeStick::Left && Stick != yokeStick::Right && Stick != yokeStick::Either) {
    Stick = yokeStick::Left;
  }
}

stickPosition shapeStick(double stickX, double stickY, const yokeTuning& tuning) {
  stickPosition position;
  const double radiusSquared = stickX * stickX + stickY * stickY;
  const double dead = double(tuning.StickDeadZone) / 100;
  // Inside the dead zone the stick is at rest, as inside the rest circle without one: the keys
  // and the mouse keep the yoke. A dead zone smaller than the rest circle replaces it, so the
  // yoke leaves the centre at the zone's own edge without a jump.
  const double restSquared = tuning.StickDeadZone > 0 ? dead * dead : kStickRestSquared;
  if (radiusSquared <= restSquared) return position;
  const double radius = std::sqrt(radiusSquared);
  position.active = true;
  // The travel beyond the dead zone, 0 at its edge and 1 at full travel along an axis; a
  // diagonal's corner may go beyond 1 and is clamped per axis below. With no dead zone, linear
  // response and 100 % the scale is exactly 1, so the axes pass unchanged.
  double magnitude = (radius - dead) / (1 - dead);
  if (tuning.Response == stickResponse::Curved) magnitude *= magnitude;
  magnitude *= double(tuning.StickSensitivity) / 100;
  const double scale = magnitude / radius;
  position.x = std::clamp(stickX * scale, -1.0, 1.0);
  position.y = std::clamp(stickY * scale, -1.0, 1.0);
  return position;
}

double keyStep(const yokeTuning& tuning) {
  return kKeyStep * (double(tuning.KeySpeed) / 100);
}

double centringKeep(const yokeTuning& tuning) {
  // Per-tick shares multiply, so twice the rate keeps the square: at 200 % one tick does what
  // two did at 100 %.
  return std::pow(kSpringBack, double(tuning.KeyCentring) / 100);
}

}  // namespace app
