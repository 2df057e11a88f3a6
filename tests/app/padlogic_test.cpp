#include "padlogic.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using platform::Pad;
using platform::PadAxis;
using platform::PadButton;

Pad standardPad(int id = 0) {
  Pad p;
  p.id = id;
  p.standard = true;
  return p;
}
void press(Pad& p, PadButton b) {
  p.buttons[int(b)] = true;
}
bool isHeld(const app::padOutputs& o, PadButton b) {
  return o.held[size_t(b)];
}
void stick(Pad& p, double x, double y) {
  p.axes[int(PadAxis::LeftX)] = x;
  p.axes[int(PadAxis::LeftY)] = y;
}

// One tick of Select/Start per character: '.' none, 's' Select, 't' Start, 'b' both.
struct tickOut {
  std::vector<int> coinTicks, quitTicks, startTicks;
};
tickOut runButtons(const std::string& script) {
  app::padTracker t;
  tickOut out;
  for (size_t i = 0; i < script.size(); i++) {
    const char c = script[i];
    Pad p = standardPad();
    if (c == 's' || c == 'b') press(p, PadButton::Back);
    if (c == 't' || c == 'b') press(p, PadButton::Start);
    std::vector<Pad> pads{p};
    app::padOutputs o = t.poll(pads);
    if (o.coin) out.coinTicks.push_back(int(i));
    if (o.quit) out.quitTicks.push_back(int(i));
    if (o.start) out.startTicks.push_back(int(i));
  }
  return out;
}

TEST(PadButtons, SelectTapIsACoinOnRelease) {
  // Held 39 ticks, released on tick 39: a coin on that tick.
  tickOut a = runButtons(std::string(39, 's') + "...");
  EXPECT_EQ(a.coinTicks, std::vector<int>{39});
  // Held 40 ticks: no coin.
  tickOut b = runButtons(std::string(40, 's') + "...");
  EXPECT_TRUE(b.coinTicks.empty());
  // A one-tick tap, twice.
  tickOut c = runButtons(".s.s.");
  EXPECT_EQ(c.coinTicks, (std::vector<int>{2, 4}));
  EXPECT_TRUE(c.startTicks.empty());
}

TEST(PadButtons, SelectAndStartHeldQuit) {
  // Both held from tick 0: quit on the 60th tick of holding both (index 59) and after.
  std::string script = std::string(62, 'b') + "ttt";
  tickOut o = runButtons(script);
  EXPECT_EQ(o.quitTicks, (std::vector<int>{59, 60, 61}));
  // Releasing Select gives no coin; Start alone counts only from the tick after the release.
  EXPECT_TRUE(o.coinTicks.empty());
  EXPECT_EQ(o.startTicks, (std::vector<int>{63, 64}));
  // Letting go before the 60th tick restarts the count.
  tickOut p = runButtons(std::string(59, 'b') + "." + std::string(59, 'b'));
  EXPECT_TRUE(p.quitTicks.empty());
}

TEST(PadButtons, StartAloneAndStartThenSelect) {
  tickOut o = runButtons("ttt");
  EXPECT_EQ(o.startTicks, (std::vector<int>{0, 1, 2}));
  // Start held, then Select joins: the start output stops while both are held, and after
  // Select's release the hold was used, so no coin and no start on the release tick.
  tickOut p = runButtons("ttbbtt");
  EXPECT_EQ(p.startTicks, (std::vector<int>{0, 1, 5}));
  EXPECT_TRUE(p.coinTicks.empty());
}

TEST(PadButtons, NoPadReleasesEverything) {
  app::padTracker t;
  Pad p = standardPad();
  press(p, PadButton::Back);
  press(p, PadButton::Start);
  std::vector<Pad> pads{p};
  for (int i = 0; i < 30; i++) t.poll(pads);
  EXPECT_EQ(t.bothHeld, 30);
  // The pad goes away: as if both were released, a used hold, so no coin.
  app::padOutputs o = t.poll({});
  EXPECT_FALSE(o.coin);
  EXPECT_FALSE(o.active);
  EXPECT_EQ(t.bothHeld, 0);
  EXPECT_EQ(t.selectHeld, 0);
  EXPECT_FALSE(t.selectUsed);
  EXPECT_FALSE(t.prevSelect);
}

TEST(PadPoll, StickDeadZoneAndNavigation) {
  struct Case {
    double x, y;
    bool active;
    bool left, right, up, down;
  } cases[] = {
      {0.14, 0, false, false, false, false, false},  // 0.0196 is inside the dead zone
      {0.15, 0, true, false, false, false, false},
      {0, -0.141, false, false, false, false, false},
      {0.5, 0, true, false, false, false, false},  // yoke only
      {0.7, 0, true, false, true, false, false},
      {-0.61, 0, true, true, false, false, false},
      {0, -0.7, true, false, false, true, false},
      {0, 0.6, true, false, false, false, false},  // 0.6 is not beyond 0.6
      {1, 1, true, false, true, false, true},
  };
  for (const Case& c : cases) {
    app::padTracker t;
    Pad p = standardPad();
    stick(p, c.x, c.y);
    std::vector<Pad> pads{p};
    app::padOutputs o = t.poll(pads);
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    EXPECT_EQ(o.active, c.active);
    if (c.active) {
      EXPECT_EQ(o.x, c.x);
      EXPECT_EQ(o.y, c.y);
    } else {
      EXPECT_EQ(o.x, 0);
      EXPECT_EQ(o.y, 0);
    }
    EXPECT_EQ(o.left, c.left);
    EXPECT_EQ(o.right, c.right);
    EXPECT_EQ(o.edges.up, c.up);
    EXPECT_EQ(o.edges.down, c.down);
  }
}

TEST(PadPoll, DpadOverridesStickAndRightWinsOverLeft) {
  app::padTracker t;
  Pad p = standardPad();
  stick(p, -0.9, 0.3);
  press(p, PadButton::DpadRight);
  press(p, PadButton::DpadLeft);
  std::vector<Pad> pads{p};
  app::padOutputs o = t.poll(pads);
  EXPECT_TRUE(o.active);
  EXPECT_EQ(o.x, 1);
  EXPECT_EQ(o.y, 0);
  EXPECT_TRUE(o.left);  // both directions are held for navigation
  EXPECT_TRUE(o.right);
  // Up and down together: down.
  Pad q = standardPad();
  press(q, PadButton::DpadUp);
  press(q, PadButton::DpadDown);
  o = t.poll(std::vector<Pad>{q});
  EXPECT_EQ(o.x, 0);
  EXPECT_EQ(o.y, 1);
}

TEST(PadPoll, ButtonsAndTriggers) {
  struct Case {
    PadButton button;
    double lt, rt;
    bool f1, f2, f3, f4, ok, back, menu;
  } cases[] = {
      {PadButton::A, 0, 0, true, false, false, false, true, false, false},
      {PadButton::B, 0, 0, false, true, false, false, false, true, false},
      {PadButton::X, 0, 0, false, false, true, false, false, false, false},
      {PadButton::Y, 0, 0, false, false, false, true, false, false, false},
      {PadButton::RightShoulder, 0, 0, false, false, false, false, false, false, true},
      {PadButton::LeftShoulder, 0, 0, false, false, false, false, false, false, false},
      {PadButton::Guide, 0, 0.51, true, false, false, false, false, false, false},
      {PadButton::Guide, 0.51, 0, false, true, false, false, false, false, false},
      // A trigger counts only beyond half travel.
      {PadButton::Guide, 0.5, 0.5, false, false, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    app::padTracker t;
    Pad p = standardPad();
    press(p, c.button);
    p.axes[int(PadAxis::LeftTrigger)] = c.lt;
    p.axes[int(PadAxis::RightTrigger)] = c.rt;
    app::padOutputs o = t.poll(std::vector<Pad>{p});
    SCOPED_TRACE(int(c.button));
    // The columns are the buttons that fire 1 to 4 by default.
    EXPECT_EQ(isHeld(o, PadButton::A) || isHeld(o, PadButton::RightTrigger), c.f1);
    EXPECT_EQ(isHeld(o, PadButton::B) || isHeld(o, PadButton::LeftTrigger), c.f2);
    EXPECT_EQ(isHeld(o, PadButton::X), c.f3);
    EXPECT_EQ(isHeld(o, PadButton::Y), c.f4);
    EXPECT_EQ(o.edges.ok, c.ok);
    EXPECT_EQ(o.edges.back, c.back);
    EXPECT_EQ(o.edges.menu, c.menu);
    EXPECT_FALSE(o.active);
  }
}

TEST(PadPoll, EdgesOnlyOnTheFirstTick) {
  app::padTracker t;
  Pad p = standardPad();
  press(p, PadButton::A);
  press(p, PadButton::DpadDown);
  std::vector<Pad> held{p};
  app::padOutputs o = t.poll(held);
  EXPECT_TRUE(o.edges.ok);
  EXPECT_TRUE(o.edges.down);
  o = t.poll(held);
  EXPECT_FALSE(o.edges.ok);
  EXPECT_FALSE(o.edges.down);
  EXPECT_TRUE(isHeld(o, PadButton::A));  // still held
  EXPECT_FALSE(o.pressed[size_t(PadButton::A)]);
  t.poll({});
  o = t.poll(held);
  EXPECT_TRUE(o.edges.ok);
}

TEST(PadPoll, PadsOredLastDrivingPadWinsNonStandardIgnored) {
  app::padTracker t;
  Pad a = standardPad(1), b = standardPad(2), odd;
  odd.id = 3;
  odd.standard = false;
  odd.buttons[int(PadButton::Y)] = true;  // never read
  odd.axes[int(PadAxis::LeftX)] = -1;
  press(a, PadButton::A);
  stick(a, 0.5, 0.5);
  press(b, PadButton::X);
  stick(b, -0.3, 0.2);
  app::padOutputs o = t.poll(std::vector<Pad>{a, b, odd});
  EXPECT_TRUE(isHeld(o, PadButton::A));
  EXPECT_TRUE(isHeld(o, PadButton::X));
  EXPECT_FALSE(isHeld(o, PadButton::Y));
  EXPECT_TRUE(o.active);
  EXPECT_EQ(o.x, -0.3);
  EXPECT_EQ(o.y, 0.2);
  EXPECT_FALSE(o.left);
  // A pad that does not drive leaves the position of the one that does.
  Pad idle = standardPad(4);
  o = t.poll(std::vector<Pad>{a, idle});
  EXPECT_EQ(o.x, 0.5);
  // Only non-standard pads: nothing at all.
  o = t.poll(std::vector<Pad>{odd});
  EXPECT_FALSE(o.active);
  EXPECT_FALSE(isHeld(o, PadButton::Y));
  EXPECT_FALSE(o.left);
}

}  // namespace
