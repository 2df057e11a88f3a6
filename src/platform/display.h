// Whether the window SDL can make is one that anybody sees, and frame pacing for swaps that do
// not wait: kept free of SDL so that the rules run in tests.
#pragma once

#include <string>

namespace platform {

// Why no window can be shown on an X11 or Wayland desktop, or "" when it can. SDL falls back to
// its "offscreen" or "dummy" video driver when no display is reachable; a window there is drawn,
// at full speed, for nobody. Any driver asked for by name (SDL_VIDEODRIVER, `requested`) is
// taken as it is. `display` and `wayland` are the values of DISPLAY and WAYLAND_DISPLAY (null
// when unset); `current` is the driver SDL chose, null before SDL starts (then only the unset
// variables are a reason).
std::string NoDisplayReason(const char* requested, const char* current, const char* display,
                            const char* wayland);

// Spaces frames at least `interval` seconds apart when the swap itself does not wait for the
// display (no vsync, or a driver that draws to no screen). Returns how long to sleep before the
// frame that would start at `now`, and counts that frame as started.
class FramePacer {
 public:
  explicit FramePacer(double interval) : interval(interval) {}
  double Wait(double now);

 private:
  double interval;
  double next = 0;  // earliest start of the next frame; 0 before the first
};

}  // namespace platform
