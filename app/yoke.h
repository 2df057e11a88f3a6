// The yoke as the player tunes it: the stick's dead zone, response curve and sensitivity, which
// stick drives it, the inverted horizontal axis, and how fast the keys move it and let it centre.
// The defaults reproduce the fixed behaviour of earlier versions exactly.
#pragma once

#include <cstdint>

namespace app {

enum class stickResponse : uint8_t { Linear, Curved };
enum class yokeStick : uint8_t { Left, Right, Either };

struct yokeTuning {
  int StickDeadZone = 0;  // 0-50 % of the stick's travel, radial
  stickResponse Response = stickResponse::Linear;
  int StickSensitivity = 100;  // 50-200 %
  bool InvertX = false;
  int KeySpeed = 100;     // 20-300 % of the keys' travel per tick
  int KeyCentring = 100;  // 0-300 % of the rate at which the yoke returns
  yokeStick Stick = yokeStick::Left;

  void clamp();
  bool operator==(const yokeTuning&) const = default;
};

inline constexpr int kDeadZoneMax = 50;
inline constexpr int kSensitivityMin = 50, kSensitivityMax = 200;
inline constexpr int kKeySpeedMin = 20, kKeySpeedMax = 300;
inline constexpr int kCentringMax = 300;

// Without a dead zone, a stick inside this squared radius is at rest and leaves the yoke to the
// keys and the mouse; it covers the play of a worn stick around its centre.
inline constexpr double kStickRestSquared = 0.02;
// Travel of a held key per tick (20 ticks end to end) and share of the deflection kept per tick
// when nothing drives the yoke, at 100 %.
inline constexpr double kKeyStep = 0.05;
inline constexpr double kSpringBack = 0.85;

struct stickPosition {
  double x = 0, y = 0;  // -1 left or up, +1 right or down
  bool active = false;  // the stick drives the yoke
};

// One stick's axes through the tuning. Inside the dead zone the stick is at rest; beyond
// it the travel left is stretched to the whole range, so the yoke leaves the centre without a
// jump and full travel still reaches the stop. CURVED squares the stretched travel (finer aim
// near the centre); sensitivity scales it; each axis ends clamped to -1..1. With the default
// tuning the output is the stick itself.
stickPosition shapeStick(double stickX, double stickY, const yokeTuning& tuning);
// Travel per tick of a held yoke key.
double keyStep(const yokeTuning& tuning);
// Share of the deflection kept per tick while nothing drives the yoke.
double centringKeep(const yokeTuning& tuning);

}  // namespace app
