// The settings menu driven tick by tick with scripted input.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "game_fixture.h"
#include "vecfont.h"

namespace {

using apptest::pressed;
using platform::Key;

enum Row {
  kResume = 0,
  kLook = 1,
  kBrightness = 2,
  kGlow = 3,
  kVolume = 7,
  kMouseSpeed = 10,
  kInvertY = 11,
  kFullScreen = 12,
  kDipSwitches = 13,
  kControls = 14,
  kResetToDefaults = 15,
  kQuit = 16,
};

platform::Input held(Key k) {
  platform::Input in;
  in.Hold(k);
  return in;
}

std::string fileText(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

class MenuTest : public apptest::GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    g->buildMenu();
    g->menu.open = true;
  }
  // Removes settings.json so that a test can see whether a tick saved it.
  void forgetFile() { std::filesystem::remove(g->setPath); }
  bool saved() const { return std::filesystem::exists(g->setPath); }
};

TEST_F(MenuTest, SeventeenRowsInOrder) {
  struct Want {
    const char* name;
    app::itemKind kind;
    int min, max;
  } want[] = {
      {"RESUME", app::kAction, 0, 0},
      {"LOOK", app::kAction, 0, 0},
      {"BRIGHTNESS", app::kValue, 10, 200},
      {"GLOW", app::kValue, 0, 200},
      {"PHOSPHOR TRAILS", app::kValue, 0, 300},
      {"BEAM DWELL", app::kValue, 0, 200},
      {"BEAM WIDTH", app::kValue, 50, 200},
      {"VOLUME", app::kValue, 0, 200},
      {"SPEECH", app::kValue, 0, 200},
      {"EFFECTS AND MUSIC", app::kValue, 0, 200},
      {"MOUSE SPEED", app::kValue, 20, 300},
      {"INVERT Y", app::kToggle, 0, 0},
      {"FULL SCREEN", app::kToggle, 0, 0},
      {"DIP SWITCHES", app::kAction, 0, 0},
      {"CONTROLS", app::kAction, 0, 0},
      {"RESET TO DEFAULTS", app::kAction, 0, 0},
      {"QUIT", app::kAction, 0, 0},
  };
  const auto& items = g->menu.items;
  ASSERT_EQ(items.size(), std::size(want));
  for (size_t i = 0; i < items.size(); i++) {
    EXPECT_EQ(items[i].name, want[i].name) << i;
    EXPECT_EQ(items[i].kind, want[i].kind) << i;
    if (want[i].kind == app::kValue) {
      EXPECT_EQ(items[i].min, want[i].min) << i;
      EXPECT_EQ(items[i].max, want[i].max) << i;
    }
  }
  // The rows change the game's own settings, in field order.
  int* levels[] = {&g->set.Brightness, &g->set.Glow,    &g->set.Trails,
                   &g->set.Dwell,      &g->set.Width,   &g->set.Volume,
                   &g->set.Speech,     &g->set.Effects, &g->set.MouseSpeed};
  for (int i = 0; i < 9; i++) EXPECT_EQ(items[kBrightness + i].val, levels[i]) << i;
  EXPECT_EQ(items[kInvertY].on, &g->set.InvertY);
  EXPECT_EQ(items[kFullScreen].on, &g->set.Fullscreen);
}

TEST_F(MenuTest, SelectionWrapsAtBothEnds) {
  platform::Input padUp;
  platform::Pad p;
  p.standard = true;
  p.buttons[int(platform::PadButton::DpadUp)] = true;
  padUp.pads.push_back(p);
  struct Step {
    platform::Input in;
    int sel;
  } steps[] = {
      {pressed(Key::ArrowUp), kQuit},
      {pressed(Key::ArrowDown), kResume},
      {pressed(Key::S), 1},
      {pressed(Key::ArrowDown), 2},
      {pressed(Key::W), 1},
      {padUp, kResume},
      {{}, kResume},
      {held(Key::ArrowUp), kResume},  // held is no press
  };
  for (size_t i = 0; i < std::size(steps); i++) {
    tick(steps[i].in);
    EXPECT_EQ(g->menu.sel, steps[i].sel) << "step " << i;
  }
  EXPECT_TRUE(g->menu.open);
}

TEST_F(MenuTest, HeldRightRepeatsOnBrightness) {
  g->menu.sel = kBrightness;
  // From 100: +10 on the first tick, on the 22nd, then every third tick, up to 200.
  std::vector<int> want(60, 0);
  int level = 100;
  for (int t = 1; t <= 60; t++) {
    if (t == 1 || (t >= 22 && (t - 22) % 3 == 0)) level = std::min(level + 10, 200);
    want[t - 1] = level;
  }
  ASSERT_EQ(want[0], 110);
  ASSERT_EQ(want[20], 110);
  ASSERT_EQ(want[21], 120);
  ASSERT_EQ(want[24], 130);
  ASSERT_EQ(want[45], 200);  // the 46th tick reaches the top
  for (int t = 1; t <= 60; t++) {
    forgetFile();
    tick(held(Key::ArrowRight));
    ASSERT_EQ(g->set.Brightness, want[t - 1]) << "tick " << t;
    // Every acting tick applies and saves, also once the level sits at its top.
    const bool acts = t == 1 || (t >= 22 && (t - 22) % 3 == 0);
    EXPECT_EQ(saved(), acts) << "tick " << t;
    if (acts) {
      EXPECT_NE(fileText(g->setPath).find("\"brightness\": " + std::to_string(want[t - 1])),
                std::string::npos)
          << "tick " << t;
    }
  }
  EXPECT_DOUBLE_EQ(rend->P.Gain, 2.0 * 1.7);

  // A tick without a direction restarts the count: the next hold acts at once.
  g->set.Brightness = 100;
  tick();
  EXPECT_EQ(g->menu.rep, 0);
  tick(held(Key::D));
  EXPECT_EQ(g->set.Brightness, 110);
  tick(held(Key::A));  // still held (the other way): no act until the repeat
  EXPECT_EQ(g->set.Brightness, 110);
}

TEST_F(MenuTest, LevelsStopAtTheirBoundsAndBothDirectionsCancel) {
  // MOUSE SPEED at its bottom with left held: stays, but the tick still applies and saves.
  g->set.MouseSpeed = 20;
  g->menu.sel = kMouseSpeed;
  forgetFile();
  tick(held(Key::ArrowLeft));
  EXPECT_EQ(g->set.MouseSpeed, 20);
  EXPECT_TRUE(saved());
  tick();

  // Left and right together: the level does not move, yet it is applied and saved.
  g->menu.sel = kBrightness;
  g->set.Brightness = 150;
  forgetFile();
  platform::Input both = held(Key::ArrowLeft);
  both.Hold(Key::ArrowRight);
  tick(both);
  EXPECT_EQ(g->set.Brightness, 150);
  EXPECT_TRUE(saved());
  EXPECT_NE(fileText(g->setPath).find("\"brightness\": 150"), std::string::npos);
  tick();

  // A level below its range is raised to it by the first step.
  g->set.Brightness = 5;
  forgetFile();
  tick(held(Key::ArrowLeft));
  EXPECT_EQ(g->set.Brightness, 10);
}

TEST_F(MenuTest, WheelStepsVolumeEveryTickItTurns) {
  g->menu.sel = kVolume;
  platform::Input up;
  up.wheelY = 1;
  platform::Input down;
  down.wheelY = -0.5;
  struct Step {
    platform::Input in;
    int volume;
  } steps[] = {
      {up, 110}, {up, 120}, {up, 130}, {{}, 130}, {down, 120}, {down, 110},
  };
  for (size_t i = 0; i < std::size(steps); i++) {
    tick(steps[i].in);
    EXPECT_EQ(g->set.Volume, steps[i].volume) << "step " << i;
  }
  EXPECT_NE(fileText(g->setPath).find("\"volume\": 110"), std::string::npos);

  // The wheel replaces the held direction for its tick: held right with the wheel turned down
  // lowers the level, even on a tick where the repeat rule would have held right back.
  tick(held(Key::ArrowRight));
  EXPECT_EQ(g->set.Volume, 120);
  platform::Input rightAndDown = held(Key::ArrowRight);
  rightAndDown.wheelY = -1;
  tick(rightAndDown);
  EXPECT_EQ(g->set.Volume, 110);
}

TEST_F(MenuTest, TogglesFlipOnConfirmLeftOrRight) {
  g->menu.sel = kInvertY;
  platform::Input click;
  click.mousePressed[int(platform::MouseButton::Left)] = true;
  struct Step {
    platform::Input in;
    bool on;
  } steps[] = {
      {pressed(Key::Enter), true},    {pressed(Key::Z), false},
      {pressed(Key::Space), true},    {click, false},
      {held(Key::ArrowLeft), true},   {{}, true},
      {held(Key::ArrowRight), false},
  };
  for (size_t i = 0; i < std::size(steps); i++) {
    tick(steps[i].in);
    EXPECT_EQ(g->set.InvertY, steps[i].on) << "step " << i;
  }
  EXPECT_NE(fileText(g->setPath).find("\"invert_y\": false"), std::string::npos);

  // FULL SCREEN switches the window at once.
  g->menu.sel = kFullScreen;
  tick(pressed(Key::Enter));
  EXPECT_TRUE(g->set.Fullscreen);
  EXPECT_TRUE(host.window.fullscreen);
  EXPECT_NE(fileText(g->setPath).find("\"fullscreen\": true"), std::string::npos);
}

TEST_F(MenuTest, LookSwitchesOnLeftRightAndConfirmOtherActionsOnlyOnConfirm) {
  g->menu.sel = kLook;
  tick(held(Key::ArrowRight));
  EXPECT_EQ(g->set.look(), "CLEAN LINES");
  EXPECT_DOUBLE_EQ(rend->P.Bloom, 0);
  tick();
  tick(held(Key::ArrowLeft));
  EXPECT_EQ(g->set.look(), "VECTOR MONITOR");
  tick(pressed(Key::Enter));
  EXPECT_EQ(g->set.look(), "CLEAN LINES");
  EXPECT_NE(fileText(g->setPath).find("\"glow\": 0"), std::string::npos);

  // Left or right on RESUME and QUIT do nothing, and nothing is saved.
  for (int row : {kResume, kQuit}) {
    g->menu.sel = row;
    forgetFile();
    tick();
    tick(held(Key::ArrowRight));
    tick();
    tick(held(Key::ArrowLeft));
    EXPECT_TRUE(g->menu.open) << row;
    EXPECT_FALSE(g->quit) << row;
    EXPECT_FALSE(saved()) << row;
  }

  // RESUME closes; the next tick is play again.
  withBoard();
  g->menu.sel = kResume;
  tick(pressed(Key::Enter));
  EXPECT_FALSE(g->menu.open);
  const uint64_t c0 = g->b->CPU->Cycles;
  tick();
  EXPECT_GT(g->b->CPU->Cycles, c0);
}

TEST_F(MenuTest, CloseKeysApplyNothing) {
  platform::Pad back;
  back.standard = true;
  back.buttons[int(platform::PadButton::B)] = true;
  platform::Input padBack;
  padBack.pads.push_back(back);
  platform::Input closers[] = {pressed(Key::Escape), pressed(Key::Tab), padBack};
  for (platform::Input in : closers) {
    g->menu.open = true;
    g->menu.sel = kBrightness;
    tick();  // the pad must be seen released before its next press counts
    forgetFile();
    // A direction held and a confirm in the closing tick are both ignored.
    in.Hold(Key::ArrowRight);
    in.Press(Key::Enter);
    in.Press(Key::ArrowDown);
    tick(in);
    EXPECT_FALSE(g->menu.open);
    EXPECT_EQ(g->menu.sel, kBrightness);
    EXPECT_EQ(g->set.Brightness, 100);
    EXPECT_FALSE(saved());
  }
}

TEST_F(MenuTest, ResetToDefaultsKeepsControlsWindowAndSwitches) {
  g->set.Brightness = 150;
  g->set.Glow = 0;
  g->set.Trails = 300;
  g->set.Dwell = 10;
  g->set.Width = 60;
  g->set.Volume = 40;
  g->set.Speech = 0;
  g->set.Effects = 200;
  g->set.MouseSpeed = 250;
  g->set.InvertY = true;
  g->set.Fullscreen = true;
  g->set.DSW0 = 0x18;
  g->set.DSW1 = 0x03;
  g->menu.sel = kResetToDefaults;
  tick(pressed(Key::Enter));

  app::Settings want = app::defaultSettings();
  want.MouseSpeed = 250;
  want.InvertY = true;
  want.Fullscreen = true;
  want.DSW0 = 0x18;
  want.DSW1 = 0x03;
  EXPECT_EQ(g->set, want);
  EXPECT_TRUE(host.window.fullscreen);
  EXPECT_EQ(app::loadSettingsFrom(g->setPath), want);
  EXPECT_TRUE(g->menu.open);
}

TEST_F(MenuTest, DipSwitchesWithoutABoardSaysNoROMs) {
  g->menu.sel = kDipSwitches;
  tick(pressed(Key::Enter));
  EXPECT_EQ(g->toast, "NO ROMS");
  EXPECT_EQ(g->toastTime, 120);
  EXPECT_FALSE(g->dipsOpen());
  EXPECT_TRUE(g->menu.open);
  tick();
  EXPECT_EQ(g->toastTime, 119);
}

TEST_F(MenuTest, QuitEndsTheLoopAtTheNextTick) {
  g->menu.sel = kQuit;
  EXPECT_TRUE(tick(pressed(Key::Space)).IsOk());
  EXPECT_TRUE(g->quit);
  const int64_t t = g->ticks;
  EXPECT_TRUE(tick().IsTermination());
  EXPECT_EQ(g->ticks, t);
}

// The strokes that vecText makes for one text, to compare placements against.
std::vector<app::Stroke> textAt(std::string_view s, float x, float y, float size, float r, float g,
                                float b) {
  std::vector<app::Stroke> v;
  app::vecText(v, s, x, y, size, r, g, b);
  return v;
}

void expectSame(const std::vector<app::Stroke>& got, size_t& at,
                const std::vector<app::Stroke>& want, const std::string& what) {
  ASSERT_LE(at + want.size(), got.size()) << what;
  for (size_t i = 0; i < want.size(); i++, at++) {
    const app::Stroke &a = got[at], &b = want[i];
    EXPECT_FLOAT_EQ(a.X0, b.X0) << what << " stroke " << i;
    EXPECT_FLOAT_EQ(a.Y0, b.Y0) << what << " stroke " << i;
    EXPECT_FLOAT_EQ(a.X1, b.X1) << what << " stroke " << i;
    EXPECT_FLOAT_EQ(a.Y1, b.Y1) << what << " stroke " << i;
    EXPECT_EQ(a.R, b.R) << what;
    EXPECT_EQ(a.G, b.G) << what;
    EXPECT_EQ(a.B, b.B) << what;
  }
}

TEST_F(MenuTest, StrokesLayout) {
  // GLOW at 0 and selected; full screen on.
  g->set.Glow = 0;
  g->set.Fullscreen = true;
  g->menu.sel = kGlow;
  std::vector<app::Stroke> got{{1, 2, 3, 4, 0.1f, 0.1f, 0.1f}};  // what was there stays
  g->menuStrokes(got, 800, 600);

  // W 800, H 600: u = 600 / 38, pitch = 1.75 u, title size 1.4 u, y0 = 300 - 19 pitch / 2.
  const float W = 800, H = 600;
  const float u = H / 38, pitch = 1.75f * u, t = 1.4f * u;
  const float y0 = 0.5f * H - 19 * pitch * 0.5f;
  const char* values[] = {
      "",     "CUSTOM", "100%", "< OFF >", "100%", "100%", "100%", "100%",
      "100%", "100%",   "100%", "OFF",     "ON",   "",     "",     "",     "",
  };
  size_t at = 0;
  ASSERT_EQ(got[at].X0, 1);
  at++;
  expectSame(got, at, textAt("SETTINGS", 0.5f * (W - 8 * t), y0, t, 1, 0.15f, 0.1f), "title");
  for (int i = 0; i < 17; i++) {
    const float y = y0 + 1.6f * pitch + float(i) * pitch;
    const std::string& name = g->menu.items[i].name;
    if (i == kGlow) {
      expectSame(got, at, textAt(">", 0.18f * W - t, y, u, 1, 0.95f, 0.1f), "marker");
      expectSame(got, at, textAt(name, 0.18f * W, y, u, 1, 0.95f, 0.1f), name);
    } else {
      expectSame(got, at, textAt(name, 0.18f * W, y, u, 0.15f, 0.9f, 0.2f), name);
    }
    expectSame(got, at, textAt(values[i], 0.6f * W, y, u, 0.2f, 0.55f, 1), name + " value");
  }
  const std::string help = "ARROWS / D-PAD   ENTER / A   ESC / B";
  const float hs = 0.7f * u;
  expectSame(
      got, at,
      textAt(help, 0.5f * (W - float(help.size()) * hs), H - 2.2f * u, hs, 0.5f, 0.5f, 0.55f),
      "help");
  EXPECT_EQ(at, got.size());
}

TEST_F(MenuTest, SelectedLookAndTogglesFraming) {
  // The LOOK row's text is framed when selected; a toggle's never is.
  struct Case {
    int sel, row;
    const char* text;
  } cases[] = {
      {kLook, kLook, "< VECTOR MONITOR >"},
      {kInvertY, kInvertY, "OFF"},
      {kResume, kMouseSpeed, "100%"},
      {kMouseSpeed, kMouseSpeed, "< 100% >"},
  };
  for (const Case& c : cases) {
    g->menu.sel = c.sel;
    std::vector<app::Stroke> got;
    g->menuStrokes(got, 1000, 750);
    const float u = 750.0f / 38, pitch = 1.75f * u;
    const float y = 375.0f - 19 * pitch * 0.5f + 1.6f * pitch + float(c.row) * pitch;
    const auto want = textAt(c.text, 600, y, u, 0.2f, 0.55f, 1);
    // The value text is the run of blue strokes starting at x 600 on the row.
    std::vector<app::Stroke> blue;
    for (const app::Stroke& s : got) {
      if (s.R == 0.2f && s.G == 0.55f && s.B == 1 && std::min(s.Y0, s.Y1) >= y - 0.01f &&
          std::max(s.Y0, s.Y1) <= y + u + 0.01f) {
        blue.push_back(s);
      }
    }
    size_t at = 0;
    ASSERT_EQ(blue.size(), want.size()) << c.text;
    expectSame(blue, at, want, c.text);
  }
}

}  // namespace
