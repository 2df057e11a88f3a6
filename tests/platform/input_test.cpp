// Per-tick input snapshots and the fixed-rate tick schedule, with no window.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/game.h"
#include "platform/input.h"

namespace {

using platform::Input;
using platform::InputCollector;
using platform::Key;
using platform::MouseButton;

constexpr int Code(Key k) {
  return static_cast<int>(k);
}

TEST(InputCollector, KeyPressCountsInExactlyOneTick) {
  InputCollector c;
  Input in;
  // Down and up again between two ticks: pressed, and held for that one tick.
  c.KeyDown(Code(Key::F11), false);
  c.KeyUp(Code(Key::F11));
  c.Snapshot(in);
  EXPECT_TRUE(in.Pressed(Key::F11));
  EXPECT_TRUE(in.Held(Key::F11));
  c.Snapshot(in);
  EXPECT_FALSE(in.Pressed(Key::F11));
  EXPECT_FALSE(in.Held(Key::F11));

  // Held across ticks: pressed in the first only; auto-repeat does not press again.
  c.KeyDown(Code(Key::ArrowLeft), false);
  c.Snapshot(in);
  EXPECT_TRUE(in.Pressed(Key::ArrowLeft));
  EXPECT_TRUE(in.Held(Key::ArrowLeft));
  c.KeyDown(Code(Key::ArrowLeft), true);
  c.Snapshot(in);
  EXPECT_FALSE(in.Pressed(Key::ArrowLeft));
  EXPECT_TRUE(in.Held(Key::ArrowLeft));
  c.KeyUp(Code(Key::ArrowLeft));
  c.Snapshot(in);
  EXPECT_FALSE(in.Held(Key::ArrowLeft));

  // Codes outside the table are ignored.
  c.KeyDown(0, false);
  c.KeyDown(platform::kKeyCount, false);
  c.Snapshot(in);
  EXPECT_TRUE(in.pressed.none());
}

// Taps faster than the ticks: each one reaches a tick of its own, in order, up to the pending
// limit; a key held down meanwhile keeps its own state.
TEST(InputCollector, SeveralTapsBetweenTwoTicksReachOneTickEach) {
  struct Case {
    int taps;
    int wantTicks;  // ticks that see the key pressed and held
  } cases[] = {
      {1, 1},   {3, 3},   {10, 10},
      {16, 16}, {20, 16},  // beyond the limit the oldest presses are kept, the rest dropped
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.taps);
    InputCollector c;
    Input in;
    for (int i = 0; i < k.taps; i++) {
      c.KeyDown(Code(Key::ArrowRight), false);
      c.KeyUp(Code(Key::ArrowRight));
      c.MouseDown(MouseButton::Left);
      c.MouseUp(MouseButton::Left);
    }
    c.KeyDown(Code(Key::Z), false);  // held throughout
    for (int t = 0; t < k.wantTicks; t++) {
      c.Snapshot(in);
      EXPECT_TRUE(in.Pressed(Key::ArrowRight)) << t;
      EXPECT_TRUE(in.Held(Key::ArrowRight)) << t;
      EXPECT_TRUE(in.Pressed(MouseButton::Left)) << t;
      EXPECT_TRUE(in.Held(MouseButton::Left)) << t;
      EXPECT_EQ(in.Pressed(Key::Z), t == 0) << t;
      EXPECT_TRUE(in.Held(Key::Z)) << t;
    }
    c.Snapshot(in);
    EXPECT_FALSE(in.Pressed(Key::ArrowRight));
    EXPECT_FALSE(in.Held(Key::ArrowRight));
    EXPECT_FALSE(in.Pressed(MouseButton::Left));
    EXPECT_FALSE(in.Held(MouseButton::Left));
    EXPECT_TRUE(in.Held(Key::Z));
  }
}

TEST(InputCollector, MouseButtonsWheelAndTouches) {
  InputCollector c;
  Input in;
  c.MouseDown(MouseButton::Left);
  c.MouseUp(MouseButton::Left);
  c.MouseDown(MouseButton::Right);
  c.Wheel(0, 1);
  c.Wheel(0, 2);
  c.TouchBegan(7, 10, 20);
  c.Snapshot(in);
  EXPECT_TRUE(in.Pressed(MouseButton::Left));
  EXPECT_TRUE(in.Held(MouseButton::Left));  // for the tick of its click
  EXPECT_TRUE(in.Held(MouseButton::Right));
  EXPECT_EQ(in.wheelY, 3);
  ASSERT_EQ(in.touchesBegun.size(), 1u);
  EXPECT_EQ(in.touchesBegun[0].id, 7);
  EXPECT_EQ(in.touchesBegun[0].y, 20);
  c.Snapshot(in);
  EXPECT_FALSE(in.Pressed(MouseButton::Left));
  EXPECT_FALSE(in.Held(MouseButton::Left));
  EXPECT_FALSE(in.Pressed(MouseButton::Right));
  EXPECT_TRUE(in.Held(MouseButton::Right));
  EXPECT_EQ(in.wheelY, 0);
  EXPECT_TRUE(in.touchesBegun.empty());
}

// The visible cursor reports its window position in screen-image pixels; a captured one keeps
// accumulating relative motion from where it was, unbounded by the window. Moved says whether
// the pointer itself moved since the last tick: the first absolute position after capture ends
// only puts the cursor back where the pointer is.
TEST(InputCollector, CapturedCursorAccumulatesMotion) {
  InputCollector c;
  Input in;
  c.SetCursorScale(2, 2);
  c.MouseMoved(100, 50);
  c.MouseMotion(5, 5);  // ignored while visible
  c.Snapshot(in);
  EXPECT_EQ(in.cursorX, 200);
  EXPECT_EQ(in.cursorY, 100);
  EXPECT_TRUE(in.cursorMoved);
  c.Snapshot(in);
  EXPECT_FALSE(in.cursorMoved);
  c.MouseMoved(100, 50);  // the same place again
  c.Snapshot(in);
  EXPECT_FALSE(in.cursorMoved);

  c.SetCaptured(true);
  c.MouseMotion(-30, 4);
  c.MouseMoved(0, 0);  // absolute positions of a captured cursor are ignored
  c.MouseMotion(-200, 0);
  c.Snapshot(in);
  EXPECT_EQ(in.cursorX, 200 - 2 * 230);
  EXPECT_EQ(in.cursorY, 108);
  EXPECT_TRUE(in.cursorMoved);

  c.SetCaptured(false);
  c.MouseMoved(10, 10);
  c.Snapshot(in);
  EXPECT_EQ(in.cursorX, 20);
  EXPECT_FALSE(in.cursorMoved);
  c.MouseMoved(11, 10);
  c.Snapshot(in);
  EXPECT_EQ(in.cursorX, 22);
  EXPECT_TRUE(in.cursorMoved);

  // Placed where the pointer really is when capture ends: no motion, and the system's own
  // absolute position for the same place after it is none either.
  c.SetCaptured(true);
  c.MouseMotion(300, 0);
  c.Snapshot(in);
  c.SetCaptured(false);
  c.PlaceCursor(40, 30);
  c.MouseMoved(40, 30);
  c.Snapshot(in);
  EXPECT_EQ(in.cursorX, 80);
  EXPECT_EQ(in.cursorY, 60);
  EXPECT_FALSE(in.cursorMoved);
}

TEST(InputCollector, PadsArePassedThroughInOrder) {
  InputCollector c;
  Input in;
  c.Pads().resize(2);
  c.Pads()[0].id = 1;
  c.Pads()[0].standard = true;
  c.Pads()[0].buttons[int(platform::PadButton::Start)] = true;
  c.Pads()[1].id = 4;
  c.Snapshot(in);
  ASSERT_EQ(in.pads.size(), 2u);
  EXPECT_TRUE(in.pads[0].Held(platform::PadButton::Start));
  EXPECT_FALSE(in.pads[1].standard);
}

TEST(TickClock, RunsAtTheTickRateWhateverTheFrameRate) {
  struct Case {
    double frameHz;
    int seconds;
  };
  for (Case k : {Case{144, 10}, Case{60, 10}, Case{30, 10}, Case{75, 7}}) {
    platform::TickClock clock(60);
    clock.Reset(0);
    int64_t ticks = 0;
    const int frames = int(k.frameHz * k.seconds);
    for (int f = 0; f < frames; f++) ticks += clock.Due(f / k.frameHz);
    // Ticks due at times 0, 1/60, ... up to the last frame's time.
    const double last = (frames - 1) / k.frameHz;
    EXPECT_EQ(ticks, int64_t(std::floor(last * 60)) + 1) << k.frameHz;
  }
}

TEST(TickClock, FirstFrameTicksAndStallDropsTheBacklog) {
  platform::TickClock clock(60);
  clock.Reset(10);
  EXPECT_EQ(clock.Due(10), 1);
  EXPECT_EQ(clock.Due(10.001), 0);
  EXPECT_EQ(clock.Due(10 + 3.5 / 60), 3);
  // A two-second stall: one tick, not 120.
  EXPECT_EQ(clock.Due(12.5), 1);
  EXPECT_EQ(clock.Due(12.5 + 1.5 / 60), 1);
}

TEST(RateMeter, ReportsEventsPerSecondOverEachSecond) {
  platform::RateMeter m;
  m.Reset(0);
  for (int i = 1; i <= 59; i++) m.Count(i / 60.0);
  EXPECT_EQ(m.Rate(), 0);  // not a full second yet
  m.Count(1.0);
  EXPECT_DOUBLE_EQ(m.Rate(), 60);
  for (int i = 1; i <= 30; i++) m.Count(1.0 + i / 30.0);
  EXPECT_DOUBLE_EQ(m.Rate(), 30);
}

}  // namespace
