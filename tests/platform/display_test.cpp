// Whether a window can be seen, and the pacing of frames whose swap does not wait.
#include "platform/display.h"

#include <gtest/gtest.h>

namespace {

TEST(NoDisplayReason, DisplayLessDriversOnlyByName) {
  const std::string unset =
      "cannot open a window: no display (DISPLAY and WAYLAND_DISPLAY are not set)";
  struct Case {
    const char* requested;
    const char* current;
    const char* display;
    const char* wayland;
    std::string want;
  } cases[] = {
      // Before SDL starts only the unset variables tell.
      {nullptr, nullptr, nullptr, nullptr, unset},
      {nullptr, nullptr, "", "", unset},
      {nullptr, nullptr, ":0", nullptr, ""},
      {nullptr, nullptr, nullptr, "wayland-0", ""},
      // SDL fell back to a driver that shows nothing.
      {nullptr, "offscreen", ":99", nullptr,
       "cannot open a window: no display (cannot reach DISPLAY=:99)"},
      {nullptr, "dummy", ":1", "wayland-9",
       "cannot open a window: no display (cannot reach DISPLAY=:1 or WAYLAND_DISPLAY=wayland-9)"},
      {"", "offscreen", nullptr, "wayland-1",
       "cannot open a window: no display (cannot reach WAYLAND_DISPLAY=wayland-1)"},
      // A real driver, or any driver asked for by name, stands.
      {nullptr, "x11", ":0", nullptr, ""},
      {nullptr, "wayland", nullptr, "wayland-0", ""},
      {"offscreen", "offscreen", nullptr, nullptr, ""},
      {"dummy", nullptr, nullptr, nullptr, ""},
      {"kmsdrm", "kmsdrm", nullptr, nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.current ? c.current : "-") + " " + (c.display ? c.display : "-"));
    EXPECT_EQ(platform::NoDisplayReason(c.requested, c.current, c.display, c.wayland), c.want);
  }
}

TEST(FramePacer, FramesNoCloserThanTheIntervalAndNoBurstAfterALateOne) {
  platform::FramePacer p(0.01);
  struct Step {
    double now, wantWait;
  } steps[] = {
      {1.000, 0},      // the first frame at once
      {1.001, 0.009},  // a swap that did not wait: held back to 1.010
      {1.010, 0.010},  // the frame that would start at 1.010 follows the one made to start then
      {1.050, 0},      // late: at once
      {1.051, 0.009},  // and the next one interval after it, not at once to catch up
  };
  for (const Step& s : steps) {
    EXPECT_NEAR(p.Wait(s.now), s.wantWait, 1e-9) << s.now;
  }
}

}  // namespace
