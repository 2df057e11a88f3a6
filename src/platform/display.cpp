/*
 * Builds the message for a missing display from strings the caller passes in, and computes frame
 * delays that the caller must sleep itself.
 */
#include "platform/display.h"

#include <cstring>

namespace platform {

namespace {
// An empty variable counts the same as an unset one.
bool set(const char* v) {
  return v && *v;
}
}  // namespace

std::string NoDisplayReason(const char* requested, const char* current, const char* display,
                            const char* wayland) {
  if (set(requested)) return "";
  const std::string prefix = "cannot open a window: no display (";
  if (!set(display) && !set(wayland)) return prefix + "DISPLAY and WAYLAND_DISPLAY are not set)";
  if (!current || (std::strcmp(current, "offscreen") != 0 && std::strcmp(current, "dummy") != 0)) {
    return "";
  }
  std::string tried;
  if (set(display)) tried = std::string("DISPLAY=") + display;
  if (set(wayland))
    tried += (tried.empty() ? "" : " or ") + std::string("WAYLAND_DISPLAY=") + wayland;
  return prefix + "cannot reach " + tried + ")";
}

double FramePacer::Wait(double now) {
  double wait = 0;
  if (next > now) wait = next - now;
  // A frame far behind its time does not earn a burst of frames to catch up.
  const double start = now + wait;
  // With interval 0.02, a call at 1.000 returns 0 and sets next to 1.020; one at 1.005 returns
  // 0.015 and sets 1.040.
  next = start + interval;
  return wait;
}

}  // namespace platform
