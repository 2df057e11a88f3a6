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

stickPosition shapeStick(double ax, double ay, const yokeTuning& t) {
  stickPosition p;
  const double r2 = ax * ax + ay * ay;
  const double dead = double(t.StickDeadZone) / 100;
  // Inside the dead zone the stick is at rest, as inside the rest circle without one: the keys
  // and the mouse keep the yoke. A dead zone smaller than the rest circle replaces it, so the
  // yoke leaves the centre at the zone's own edge without a jump.
  const double rest2 = t.StickDeadZone > 0 ? dead * dead : kStickRest2;
  if (r2 <= rest2) return p;
  const double r = std::sqrt(r2);
  p.active = true;
  // The travel beyond the dead zone, 0 at its edge and 1 at full travel along an axis; a
  // diagonal's corner may go beyond 1 and is clamped per axis below. With no dead zone, linear
  // response and 100 % the factor k is exactly 1, so the axes pass unchanged.
  double m = (r - dead) / (1 - dead);
  if (t.Response == stickResponse::Curved) m *= m;
  m *= double(t.StickSensitivity) / 100;
  const double k = m / r;
  p.x = std::clamp(ax * k, -1.0, 1.0);
  p.y = std::clamp(ay * k, -1.0, 1.0);
  return p;
}

double keyStep(const yokeTuning& t) {
  return kKeyStep * (double(t.KeySpeed) / 100);
}

double centringKeep(const yokeTuning& t) {
  // Per-tick shares multiply, so twice the rate keeps the square: at 200 % one tick does what
  // two did at 100 %.
  return std::pow(kSpringBack, double(t.KeyCentring) / 100);
}

}  // namespace app
