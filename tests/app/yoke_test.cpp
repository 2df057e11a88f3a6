// The tuned yoke: the stick's shaping, the pad tracker's choice of stick, and the keys' speed,
// centring and the inverted X axis in the mapping.
#include "yoke.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game_fixture.h"
#include "padlogic.h"

namespace {

using app::shapeStick;
using app::stickPosition;
using app::yokeTuning;
using platform::Key;

yokeTuning deadZone(int percent) {
  yokeTuning tuning;
  tuning.StickDeadZone = percent;
  return tuning;
}

TEST(StickShape, DefaultsPassTheStickUnchanged) {
  const yokeTuning tuning;
  for (double ax = -1; ax <= 1; ax += 0.0625) {
    for (double ay = -1; ay <= 1; ay += 0.0625) {
      const stickPosition position = shapeStick(ax, ay, tuning);
      // The pad drives the yoke outside the rest circle, as it always did.
      ASSERT_EQ(position.active, ax * ax + ay * ay > 0.02) << ax << ' ' << ay;
      if (!position.active) continue;
      ASSERT_EQ(position.x, ax);
      ASSERT_EQ(position.y, ay);
    }
  }
  EXPECT_FALSE(shapeStick(0.14, 0, tuning).active);  // 0.0196
  EXPECT_TRUE(shapeStick(0.15, 0, tuning).active);
}

TEST(StickShape, DeadZoneIsZeroInsideContinuousAtItsEdgeAndFullAtTheStop) {
  // 5 and 10 % lie inside the rest circle the stick has without a dead zone.
  for (int percent : {5, 10, 15, 25, 50}) {
    SCOPED_TRACE(percent);
    const yokeTuning tuning = deadZone(percent);
    const double dead = percent / 100.0;
    // Inside, in any direction: at rest, the yoke left to the keys and the mouse.
    for (double a = 0; a < 6.3; a += 0.5) {
      const stickPosition position =
          shapeStick(0.999 * dead * std::cos(a), 0.999 * dead * std::sin(a), tuning);
      EXPECT_FALSE(position.active);
      EXPECT_EQ(position.x, 0);
      EXPECT_EQ(position.y, 0);
    }
    // Just past the edge the yoke has barely left the centre.
    const stickPosition edge = shapeStick(dead + 1e-6, 0, tuning);
    EXPECT_TRUE(edge.active);
    EXPECT_GT(edge.x, 0);
    EXPECT_LT(edge.x, 1e-5);
    // Full travel on each axis reaches the stop exactly; a corner is held at it.
    EXPECT_EQ(shapeStick(1, 0, tuning).x, 1);
    EXPECT_EQ(shapeStick(-1, 0, tuning).x, -1);
    EXPECT_EQ(shapeStick(0, 1, tuning).y, 1);
    EXPECT_EQ(shapeStick(0, -1, tuning).y, -1);
    EXPECT_EQ(shapeStick(1, 1, tuning).x, 1);
    // Radial: half-way out beyond the zone along a diagonal, (radius - dead) / (1 - dead) shared
    // equally.
    const double radius = (1 + dead) / 2, corner = radius / std::sqrt(2.0);
    const stickPosition diag = shapeStick(corner, -corner, tuning);
    EXPECT_NEAR(diag.x, 0.5 / std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(diag.y, -0.5 / std::sqrt(2.0), 1e-12);
    // No jump anywhere on the way out: each step moves the yoke at most step / (1 - dead).
    const double step = 1e-4;
    double last = 0;
    for (double x = 0; x <= 1; x += step) {
      const double now = shapeStick(x, 0, tuning).x;
      ASSERT_LE(std::abs(now - last), step / (1 - dead) + 1e-9) << x;
      ASSERT_GE(now, last) << x;
      last = now;
    }
  }
}

TEST(StickShape, ResponseAndSensitivity) {
  struct Case {
    int deadZone;
    app::stickResponse response;
    int sensitivity;
    double ax, want;
  } cases[] = {
      {0, app::stickResponse::Curved, 100, 0.5, 0.25},  // finer near the centre
      {0, app::stickResponse::Curved, 100, 1, 1},       // same stop
      {0, app::stickResponse::Curved, 100, -0.3, -0.09},
      {20, app::stickResponse::Curved, 100, 0.6, 0.25},  // (0.4 / 0.8) squared
      {0, app::stickResponse::Linear, 200, 0.3, 0.6},
      {0, app::stickResponse::Linear, 200, 0.7, 1},  // clamped to the yoke's range
      {0, app::stickResponse::Linear, 50, 1, 0.5},
      {50, app::stickResponse::Linear, 150, 0.75, 0.75},
  };
  for (const Case& c : cases) {
    yokeTuning tuning = deadZone(c.deadZone);
    tuning.Response = c.response;
    tuning.StickSensitivity = c.sensitivity;
    EXPECT_NEAR(shapeStick(c.ax, 0, tuning).x, c.want, 1e-12)
        << c.deadZone << ' ' << int(c.response) << ' ' << c.sensitivity << ' ' << c.ax;
  }
}

TEST(StickShape, KeySpeedAndCentringAtTheirDefaultsAreTheFixedOnes) {
  yokeTuning tuning;
  EXPECT_EQ(app::keyStep(tuning), 0.05);
  EXPECT_EQ(app::centringKeep(tuning), 0.85);
  tuning.KeySpeed = 200;
  tuning.KeyCentring = 200;
  EXPECT_DOUBLE_EQ(app::keyStep(tuning), 0.1);
  EXPECT_DOUBLE_EQ(app::centringKeep(tuning), 0.85 * 0.85);
  tuning.KeyCentring = 0;
  EXPECT_EQ(app::centringKeep(tuning), 1);
}

TEST(PadStickChoice, LeftRightOrEitherAndTheDpadAlways) {
  platform::Pad pad;
  pad.standard = true;
  pad.axes[size_t(platform::PadAxis::LeftX)] = -0.4;
  pad.axes[size_t(platform::PadAxis::RightX)] = 0.7;
  struct Case {
    app::yokeStick stick;
    double x;
  } cases[] = {
      {app::yokeStick::Left, -0.4},
      {app::yokeStick::Right, 0.7},
      {app::yokeStick::Either, 0.7},  // the one pushed further
  };
  for (const Case& c : cases) {
    yokeTuning tuning;
    tuning.Stick = c.stick;
    app::padTracker tracker;
    app::padOutputs outputs = tracker.poll(std::vector<platform::Pad>{pad}, tuning);
    EXPECT_TRUE(outputs.active);
    EXPECT_EQ(outputs.x, c.x) << int(c.stick);
    platform::Pad withDpad = pad;
    withDpad.buttons[size_t(platform::PadButton::DpadLeft)] = true;
    outputs = tracker.poll(std::vector<platform::Pad>{withDpad}, tuning);
    EXPECT_EQ(outputs.x, -1) << int(c.stick);
  }
  // Either with the left stick further out follows the left one; navigation stays on the left.
  yokeTuning either;
  either.Stick = app::yokeStick::Either;
  pad.axes[size_t(platform::PadAxis::LeftX)] = -0.8;
  app::padTracker tracker;
  app::padOutputs outputs = tracker.poll(std::vector<platform::Pad>{pad}, either);
  EXPECT_EQ(outputs.x, -0.8);
  EXPECT_TRUE(outputs.left);
  EXPECT_FALSE(outputs.right);
}

class TunedKeys : public apptest::GameTest {
 protected:
  board::Inputs map(const platform::Input& in) {
    host.input = in;
    g->mapInput(out);
    return out;
  }
  board::Inputs out;
};

TEST_F(TunedKeys, SpeedCentringAndInvertX) {
  platform::Input right;
  right.Hold(Key::ArrowRight);
  // 200 %: 0.1 per tick, the stop in ten ticks.
  g->settings.Controls.Yoke.KeySpeed = 200;
  for (int i = 0; i < 9; i++) map(right);
  EXPECT_NEAR(g->yokePositionX, 0.9, 1e-12);
  EXPECT_EQ(map(right).YokeX, 255);
  map(right);
  EXPECT_EQ(g->yokePositionX, 1);  // at the stop
  // Centring 0: the yoke stays where the keys left it.
  g->settings.Controls.Yoke.KeyCentring = 0;
  map({});
  map({});
  EXPECT_EQ(g->yokePositionX, 1);
  // 200 %: 0.85 squared kept per tick.
  g->settings.Controls.Yoke.KeyCentring = 200;
  map({});
  EXPECT_DOUBLE_EQ(g->yokePositionX, 0.7225);
  // Invert X: the same yoke position gives the mirrored byte, trunc(128 - 0.7225 * 127) = 36.
  g->settings.Controls.Yoke.InvertX = true;
  g->settings.Controls.Yoke.KeyCentring = 0;
  EXPECT_EQ(map({}).YokeX, 36);
  g->yokePositionX = 1;
  EXPECT_EQ(map({}).YokeX, 1);
  EXPECT_EQ(out.YokeY, 128);
}

// A worn stick resting off-centre inside a wide dead zone must not hold the yoke: the keys still
// take it all the way.
TEST_F(TunedKeys, AStickInsideTheDeadZoneLeavesTheYokeToTheKeys) {
  g->settings.Controls.Yoke.StickDeadZone = 30;
  platform::Input in;
  platform::Pad pad;
  pad.standard = true;
  pad.axes[size_t(platform::PadAxis::LeftX)] = -0.25;
  in.pads.push_back(pad);
  in.Hold(Key::ArrowRight);
  for (int i = 0; i < 20; i++) {
    host.input = in;
    g->padOut = g->pad.poll(host.input.pads, g->settings.Controls.Yoke);
    g->mapInput(out);
  }
  EXPECT_EQ(g->yokePositionX, 1);
  EXPECT_EQ(out.YokeX, 255);
}

}  // namespace
