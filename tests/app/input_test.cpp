#include <gtest/gtest.h>

#include "game_fixture.h"

namespace {

using apptest::GameTest;
using platform::Key;
using platform::MouseButton;

class InputMapping : public GameTest {
 protected:
  // One tick of mapping with this input and these pad outputs.
  board::Inputs map(const platform::Input& in, const app::padOutputs& pad = {}) {
    host.input = in;
    g->padOut = pad;
    g->mapInput(out);
    return out;
  }
  platform::Input held(std::initializer_list<Key> keys) {
    platform::Input in;
    for (Key k : keys) in.Hold(k);
    return in;
  }
  board::Inputs out;
};

TEST_F(InputMapping, HeldKeyNudgesToFullRightInTwentyTicksThenSpringsBack) {
  // Byte per tick: trunc(0.05 n * 127 + 128).
  const int want[] = {134, 140, 147, 153, 159, 166, 172, 178, 185, 191,
                      197, 204, 210, 216, 223, 229, 235, 242, 248, 255};
  for (int n = 0; n < 20; n++) {
    EXPECT_EQ(map(held({Key::ArrowRight})).YokeX, want[n]) << "tick " << n + 1;
    EXPECT_EQ(out.YokeY, 128);
  }
  EXPECT_EQ(g->yokePositionX, 1.0);
  EXPECT_EQ(map(held({Key::ArrowRight})).YokeX, 255);  // stays at the stop
  // Released: 0.85 of the deflection per tick.
  EXPECT_EQ(map({}).YokeX, 235);  // 0.85
  EXPECT_EQ(map({}).YokeX, 219);  // 0.7225
  EXPECT_DOUBLE_EQ(g->yokePositionX, 0.7225);
}

TEST_F(InputMapping, KeysPerAxisAndOppositeKeysCancel) {
  struct Case {
    std::initializer_list<Key> keys;
    double yx, yy;  // after one tick from the centre
  } cases[] = {
      {{Key::A}, -0.05, 0},
      {{Key::D}, 0.05, 0},
      {{Key::W}, 0, -0.05},
      {{Key::S}, 0, 0.05},
      {{Key::ArrowUp, Key::ArrowLeft}, -0.05, -0.05},
      {{Key::ArrowLeft, Key::D}, 0, 0},
      {{Key::W, Key::ArrowDown, Key::ArrowRight}, 0.05, 0},
  };
  for (const Case& c : cases) {
    g->yokePositionX = g->yokePositionY = 0;
    map(held(c.keys));
    EXPECT_DOUBLE_EQ(g->yokePositionX, c.yx);
    EXPECT_DOUBLE_EQ(g->yokePositionY, c.yy);
  }
  // Left and right together from a deflection: nothing drives, so it springs back.
  g->yokePositionX = 0.5;
  map(held({Key::ArrowLeft, Key::ArrowRight}));
  EXPECT_DOUBLE_EQ(g->yokePositionX, 0.425);
  EXPECT_EQ(out.YokeX, 181);  // trunc(0.425 * 127 + 128) = trunc(181.975)
}

TEST_F(InputMapping, YokeBytesAndInvertY) {
  struct Case {
    double yx, yy;
    bool invert;
    int x, y;
  } cases[] = {
      {0, 0, false, 128, 128},    {-1, -1, false, 1, 255}, {1, 1, false, 255, 1},
      {-1, -1, true, 1, 1},       {1, 1, true, 255, 255},  {0.5, -0.5, false, 191, 191},
      {-0.5, 0.5, false, 64, 64},
  };
  for (const Case& c : cases) {
    g->settings.InvertY = c.invert;
    // The pad sets the position absolutely, so the bytes show exactly this position.
    app::padOutputs p;
    p.active = true;
    p.x = c.yx, p.y = c.yy;
    map({}, p);
    EXPECT_EQ(out.YokeX, c.x) << c.yx;
    EXPECT_EQ(out.YokeY, c.y) << c.yy << " invert " << c.invert;
  }
  // With InvertY, ArrowUp drives YokeY towards 1 instead of 255.
  g->settings.InvertY = true;
  g->yokePositionX = g->yokePositionY = 0;
  for (int i = 0; i < 20; i++) map(held({Key::ArrowUp}));
  EXPECT_EQ(out.YokeY, 1);
  g->settings.InvertY = false;
  map(held({Key::ArrowUp}));
  EXPECT_EQ(out.YokeY, 255);
}

TEST_F(InputMapping, MouseMovesTheYokeOnlyWhileCaptured) {
  platform::Input in;
  in.cursorX = 400, in.cursorY = 300;
  map(in);  // captures and takes the cursor as the start point
  EXPECT_TRUE(g->captured);
  EXPECT_EQ(host.window.cursor, platform::CursorMode::Captured);
  EXPECT_EQ(out.YokeX, 128);
  // 250 cursor units at MouseSpeed 100 is a full half-range.
  in.cursorX = 650, in.cursorY = 237.9;  // y truncates to 237: 63 up
  map(in);
  EXPECT_DOUBLE_EQ(g->yokePositionX, 1.0);
  EXPECT_DOUBLE_EQ(g->yokePositionY, -63.0 / 250);
  EXPECT_EQ(out.YokeX, 255);
  // No spring-back while the mouse holds the yoke.
  map(in);
  map(in);
  EXPECT_DOUBLE_EQ(g->yokePositionX, 1.0);
  // MouseSpeed 200: 125 units back is a full half-range.
  g->settings.MouseSpeed = 200;
  in.cursorX = 525;
  map(in);
  EXPECT_DOUBLE_EQ(g->yokePositionX, 0.0);

  // Focus lost: released; movement while free does nothing and the return does not jump.
  host.window.focused = false;
  in.cursorX = 900;
  map(in);
  EXPECT_FALSE(g->captured);
  EXPECT_EQ(host.window.cursor, platform::CursorMode::Visible);
  EXPECT_DOUBLE_EQ(g->yokePositionX, 0.0);
  host.window.focused = true;
  in.cursorX = 1000;
  map(in);
  EXPECT_TRUE(g->captured);
  EXPECT_DOUBLE_EQ(g->yokePositionX, 0.0);
  in.cursorX = 1025;
  map(in);
  EXPECT_DOUBLE_EQ(g->yokePositionX, 0.2);

  // A key takes over from the mouse, and then spring-back resumes.
  platform::Input key = in;
  key.Hold(Key::ArrowLeft);
  map(key);
  EXPECT_FALSE(g->mouseOn);
  EXPECT_DOUBLE_EQ(g->yokePositionX, 0.15);
  map(in);
  EXPECT_DOUBLE_EQ(g->yokePositionX, 0.1275);
}

TEST_F(InputMapping, PadSetsThePositionAndHoldsIt) {
  app::padOutputs p;
  p.active = true;
  p.x = 0.3, p.y = -0.4;
  g->mouseOn = true;
  map({}, p);
  EXPECT_FALSE(g->mouseOn);
  EXPECT_EQ(out.YokeX, 166);  // trunc(0.3 * 127 + 128) = trunc(166.1)
  EXPECT_EQ(out.YokeY, 178);  // trunc(128 + 0.4 * 127) = trunc(178.8)
  // No spring-back while the pad drives; a key still nudges on top of it.
  map(held({Key::D}), p);
  EXPECT_DOUBLE_EQ(g->yokePositionX, 0.35);
  // The pad lets go: spring-back.
  map({});
  EXPECT_DOUBLE_EQ(g->yokePositionX, 0.35 * 0.85);
}

TEST_F(InputMapping, FireTestAndServiceSwitches) {
  struct Case {
    const char* name;
    platform::Input in;
    app::padOutputs pad;
    bool focused;
    bool f1, f2, f3, f4, test, service;
  };
  auto keys = [](std::initializer_list<Key> ks) {
    platform::Input in;
    for (Key k : ks) in.Hold(k);
    return in;
  };
  auto mouse = [](MouseButton b) {
    platform::Input in;
    in.mouseHeld[int(b)] = true;
    return in;
  };
  // A pad button as the tracker reports it held (Start: held on its own).
  auto pad = [](platform::PadButton b) {
    app::padOutputs p;
    p.held[size_t(b)] = true;
    return p;
  };
  const Case cases[] = {
      {"Z", keys({Key::Z}), {}, true, true, false, false, false, false, false},
      {"Space", keys({Key::Space}), {}, true, true, false, false, false, false, false},
      {"ControlLeft", keys({Key::ControlLeft}), {}, true, true, false, false, false, false, false},
      {"ControlRight",
       keys({Key::ControlRight}),
       {},
       true,
       false,
       false,
       false,
       false,
       false,
       false},
      {"X", keys({Key::X}), {}, true, false, true, false, false, false, false},
      {"AltLeft", keys({Key::AltLeft}), {}, true, false, true, false, false, false, false},
      {"C", keys({Key::C}), {}, true, false, false, true, false, false, false},
      {"V", keys({Key::V}), {}, true, false, false, false, true, false, false},
      {"F1", keys({Key::F1}), {}, true, false, false, false, false, true, false},
      {"Digit9", keys({Key::Digit9}), {}, true, false, false, false, false, false, true},
      {"left button", mouse(MouseButton::Left), {}, true, true, false, false, false, false, false},
      {"right button",
       mouse(MouseButton::Right),
       {},
       true,
       false,
       true,
       false,
       false,
       false,
       false},
      {"middle button",
       mouse(MouseButton::Middle),
       {},
       true,
       false,
       false,
       false,
       true,
       false,
       false},
      {"left button unfocused",
       mouse(MouseButton::Left),
       {},
       false,
       false,
       false,
       false,
       false,
       false,
       false},
      {"middle button unfocused",
       mouse(MouseButton::Middle),
       {},
       false,
       false,
       false,
       false,
       false,
       false,
       false},
      {"pad fire1", {}, pad(platform::PadButton::A), true, true, false, false, false, false, false},
      {"pad start",
       {},
       pad(platform::PadButton::Start),
       true,
       true,
       false,
       false,
       false,
       false,
       false},
      {"pad fire2", {}, pad(platform::PadButton::B), true, false, true, false, false, false, false},
      {"pad fire3", {}, pad(platform::PadButton::X), true, false, false, true, false, false, false},
      {"pad fire4", {}, pad(platform::PadButton::Y), true, false, false, false, true, false, false},
  };
  for (const Case& c : cases) {
    host.window.focused = c.focused;
    map(c.in, c.pad);
    SCOPED_TRACE(c.name);
    EXPECT_EQ(out.Fire1, c.f1);
    EXPECT_EQ(out.Fire2, c.f2);
    EXPECT_EQ(out.Fire3, c.f3);
    EXPECT_EQ(out.Fire4, c.f4);
    EXPECT_EQ(out.Test, c.test);
    EXPECT_EQ(out.Service, c.service);
    EXPECT_FALSE(out.Coin1);
    EXPECT_FALSE(out.Coin2);
    EXPECT_FALSE(out.Tilt);
    EXPECT_FALSE(out.DiagStep);
  }
}

TEST_F(InputMapping, CoinClosesForSixTicksAndASecondPressRestarts) {
  struct Case {
    const char* name;
    std::string script;  // per tick: 'p' Digit5 pressed, 'q' Digit6 pressed, 'h' held only,
                         // 'c' pad coin, '.' nothing
    std::string want;    // per tick: '1' Coin1 closed
  } cases[] = {
      {"one press", "p.........", "1111110000"},
      {"held key", "phhhhhhhhh", "1111110000"},
      {"second press", "p..q......", "1111111110"},
      {"pad tap", ".c........", "0111111000"},
  };
  for (const Case& c : cases) {
    g->coinHold = 0;
    std::string got;
    for (char s : c.script) {
      platform::Input in;
      app::padOutputs p;
      if (s == 'p') in.Press(Key::Digit5);
      if (s == 'q') in.Press(Key::Digit6);
      if (s == 'h') in.Hold(Key::Digit5);
      if (s == 'c') p.pressed[size_t(platform::PadButton::Back)] = true;  // Back tapped
      got += map(in, p).Coin1 ? '1' : '0';
    }
    EXPECT_EQ(got, c.want) << c.name;
  }
}

TEST_F(InputMapping, CaptureChangeReReadsTheCursor) {
  platform::Input in;
  in.cursorX = 10.7, in.cursorY = -3.2;
  host.input = in;
  g->setCapture(true);
  EXPECT_EQ(g->lastMX, 10);
  EXPECT_EQ(g->lastMY, -3);
  EXPECT_EQ(host.window.cursor, platform::CursorMode::Captured);
  // Asking again for the same mode changes nothing.
  host.input.cursorX = 99;
  g->setCapture(true);
  EXPECT_EQ(g->lastMX, 10);
  g->setCapture(false);
  EXPECT_EQ(g->lastMX, 99);
  EXPECT_EQ(host.window.cursor, platform::CursorMode::Visible);
}

}  // namespace
