// The settings menu driven tick by tick with scripted input.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "game_fixture.h"
#include "menu_layout.h"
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
  kDefocus = 15,
  kArtwork = 18,
  kBeamTiming = 19,
  kSaveState = 20,
  kLoadState = 21,
  kStateSlot = 22,
  kRewind = 23,
  kRewindBuffer = 24,
  kRunAhead = 25,
  kResetToDefaults = 26,
  kRecording = 27,
  kQuit = 28,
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

TEST_F(MenuTest, RowsInOrder) {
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
      {"DEFOCUS", app::kValue, 0, 200},
      {"HALO", app::kValue, 0, 200},
      {"GLASS", app::kValue, 0, 200},
      {"ARTWORK", app::kValue, 0, 100},
      {"BEAM TIMING", app::kToggle, 0, 0},
      {"SAVE STATE", app::kAction, 0, 0},
      {"LOAD STATE", app::kAction, 0, 0},
      {"STATE SLOT", app::kValue, 1, 9},
      {"REWIND", app::kToggle, 0, 0},
      {"REWIND BUFFER", app::kValue, 10, 600},
      {"RUN-AHEAD", app::kValue, 0, 3},
      {"RESET TO DEFAULTS", app::kAction, 0, 0},
      {"RECORDING", app::kAction, 0, 0},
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
  int* levels[] = {&g->settings.Brightness, &g->settings.Glow,    &g->settings.Trails,
                   &g->settings.Dwell,      &g->settings.Width,   &g->settings.Volume,
                   &g->settings.Speech,     &g->settings.Effects, &g->settings.MouseSpeed};
  for (int i = 0; i < 9; i++) EXPECT_EQ(items[kBrightness + i].val, levels[i]) << i;
  EXPECT_EQ(items[kInvertY].on, &g->settings.InvertY);
  EXPECT_EQ(items[kFullScreen].on, &g->settings.Fullscreen);
  int* options[] = {&g->settings.Defocus, &g->settings.Halo, &g->settings.Glass,
                    &g->settings.Artwork};
  for (int i = 0; i < 4; i++) EXPECT_EQ(items[kDefocus + i].val, options[i]) << i;
  EXPECT_EQ(items[kBeamTiming].on, &g->settings.BeamTiming);
  EXPECT_EQ(items[kStateSlot].val, &g->tl.slot);
  EXPECT_EQ(items[kRewind].on, &g->settings.Rewind);
  EXPECT_EQ(items[kRewindBuffer].val, &g->settings.RewindSeconds);
  EXPECT_EQ(items[kRunAhead].val, &g->settings.RunAhead);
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
    ASSERT_EQ(g->settings.Brightness, want[t - 1]) << "tick " << t;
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
  g->settings.Brightness = 100;
  tick();
  EXPECT_EQ(g->menu.rep, 0);
  tick(held(Key::D));
  EXPECT_EQ(g->settings.Brightness, 110);
  tick(held(Key::A));  // still held (the other way): no act until the repeat
  EXPECT_EQ(g->settings.Brightness, 110);
}

TEST_F(MenuTest, LevelsStopAtTheirBoundsAndBothDirectionsCancel) {
  // MOUSE SPEED at its bottom with left held: stays, but the tick still applies and saves.
  g->settings.MouseSpeed = 20;
  g->menu.sel = kMouseSpeed;
  forgetFile();
  tick(held(Key::ArrowLeft));
  EXPECT_EQ(g->settings.MouseSpeed, 20);
  EXPECT_TRUE(saved());
  tick();

  // Left and right together: the level does not move, yet it is applied and saved.
  g->menu.sel = kBrightness;
  g->settings.Brightness = 150;
  forgetFile();
  platform::Input both = held(Key::ArrowLeft);
  both.Hold(Key::ArrowRight);
  tick(both);
  EXPECT_EQ(g->settings.Brightness, 150);
  EXPECT_TRUE(saved());
  EXPECT_NE(fileText(g->setPath).find("\"brightness\": 150"), std::string::npos);
  tick();

  // A level below its range is raised to it by the first step.
  g->settings.Brightness = 5;
  forgetFile();
  tick(held(Key::ArrowLeft));
  EXPECT_EQ(g->settings.Brightness, 10);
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
    EXPECT_EQ(g->settings.Volume, steps[i].volume) << "step " << i;
  }
  EXPECT_NE(fileText(g->setPath).find("\"volume\": 110"), std::string::npos);

  // The wheel replaces the held direction for its tick: held right with the wheel turned down
  // lowers the level, even on a tick where the repeat rule would have held right back.
  tick(held(Key::ArrowRight));
  EXPECT_EQ(g->settings.Volume, 120);
  platform::Input rightAndDown = held(Key::ArrowRight);
  rightAndDown.wheelY = -1;
  tick(rightAndDown);
  EXPECT_EQ(g->settings.Volume, 110);
}

TEST_F(MenuTest, TogglesFlipOnConfirmLeftOrRight) {
  g->menu.sel = kInvertY;
  // A click on the row itself: the menu drawn on an 800 x 600 picture puts INVERT Y's text at
  // y0 + 1.6 pitch + 11 pitch, y0 = 300 - 9.5 pitch (17 rows and the title's two).
  apptest::recSurface screen(800, 600);
  g->draw(screen);
  const app::menuGeometry geo = app::menuLayout(int(g->menu.items.size()), 0, 800, 600);
  platform::Input click;
  click.mousePressed[int(platform::MouseButton::Left)] = true;
  click.cursorX = 300;
  click.cursorY = geo.rowY(kInvertY) + 0.5f * geo.u;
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
    EXPECT_EQ(g->settings.InvertY, steps[i].on) << "step " << i;
  }
  EXPECT_NE(fileText(g->setPath).find("\"invert_y\": false"), std::string::npos);

  // FULL SCREEN switches the window at once.
  g->menu.sel = kFullScreen;
  tick(pressed(Key::Enter));
  EXPECT_TRUE(g->settings.Fullscreen);
  EXPECT_TRUE(host.window.fullscreen);
  EXPECT_NE(fileText(g->setPath).find("\"fullscreen\": true"), std::string::npos);
}

TEST_F(MenuTest, LookSwitchesOnLeftRightAndConfirmOtherActionsOnlyOnConfirm) {
  g->menu.sel = kLook;
  tick(held(Key::ArrowRight));
  EXPECT_EQ(g->settings.look(), "CLEAN LINES");
  EXPECT_DOUBLE_EQ(rend->P.Bloom, 0);
  tick();
  EXPECT_NE(fileText(g->setPath).find("\"glow\": 0"), std::string::npos);
  tick(held(Key::ArrowLeft));
  EXPECT_EQ(g->settings.look(), "ARCADE TUBE");
  EXPECT_NE(fileText(g->setPath).find("\"halo\": 60"), std::string::npos);
  tick(pressed(Key::Enter));
  EXPECT_EQ(g->settings.look(), "VECTOR MONITOR");
  EXPECT_EQ(fileText(g->setPath).find("\"halo\""), std::string::npos) << "off: not written";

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
  const uint64_t c0 = g->machine->CPU->Cycles;
  tick();
  EXPECT_GT(g->machine->CPU->Cycles, c0);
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
    EXPECT_EQ(g->settings.Brightness, 100);
    EXPECT_FALSE(saved());
  }
}

TEST_F(MenuTest, ResetToDefaultsKeepsControlsWindowAndSwitches) {
  g->settings.Brightness = 150;
  g->settings.Glow = 0;
  g->settings.Trails = 300;
  g->settings.Dwell = 10;
  g->settings.Width = 60;
  g->settings.Volume = 40;
  g->settings.Speech = 0;
  g->settings.Effects = 200;
  g->settings.MouseSpeed = 250;
  g->settings.InvertY = true;
  g->settings.Fullscreen = true;
  g->settings.DSW0 = 0x18;
  g->settings.DSW1 = 0x03;
  g->settings.Halo = 150;
  g->settings.Artwork = 80;
  g->settings.BeamTiming = true;
  g->menu.sel = kResetToDefaults;
  const app::Settings before = g->settings;
  // The first confirm only asks.
  tick(pressed(Key::Enter));
  EXPECT_EQ(g->settings, before);
  EXPECT_TRUE(g->menu.resetArmed);
  tick(pressed(Key::Enter));

  app::Settings want = app::defaultSettings();
  want.MouseSpeed = 250;
  want.InvertY = true;
  want.Fullscreen = true;
  want.DSW0 = 0x18;
  want.DSW1 = 0x03;
  EXPECT_EQ(g->settings, want);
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
  g->settings.Glow = 0;
  g->settings.Fullscreen = true;
  g->menu.sel = kGlow;
  // A menu that fits at once: its first 17 rows (the window over longer ones is tested above).
  g->menu.items.resize(17);
  std::vector<app::Stroke> got{{1, 2, 3, 4, 0.1f, 0.1f, 0.1f}};  // what was there stays
  g->menuStrokes(got, 800, 600);

  // W 800, H 600: u = 600 / 38, pitch = 1.75 u, title size 1.4 u, y0 = 300 - 19 pitch / 2.
  const float W = 800, H = 600;
  const float u = H / 38, pitch = 1.75f * u, t = 1.4f * u;
  const float y0 = 0.5f * H - 19 * pitch * 0.5f;
  const char* values[] = {
      "",     "CUSTOM", "100%", "< OFF >", "100%", "100%", "100%", "100%", "100%",
      "100%", "100%",   "OFF",  "ON",      "",     "",     "OFF",  "OFF",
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
    const app::menuGeometry geo = app::menuLayout(int(g->menu.items.size()), 0, 1000, 750);
    const float u = geo.u, y = geo.rowY(c.row);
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

// Whether want appears in got as one run of strokes.
bool holds(const std::vector<app::Stroke>& got, const std::vector<app::Stroke>& want) {
  auto same = [](const app::Stroke& a, const app::Stroke& b) {
    return a.X0 == b.X0 && a.Y0 == b.Y0 && a.X1 == b.X1 && a.Y1 == b.Y1 && a.R == b.R &&
           a.G == b.G && a.B == b.B;
  };
  return std::search(got.begin(), got.end(), want.begin(), want.end(), same) != got.end();
}

// Menu rows in a 1000 x 1000 screen: the 1000 x 750 picture sits at (0, 125); with u = 750 / 38
// and pitch = 1.75 u, shown row k's text is at y0 + 1.6 pitch + k pitch, y0 = 375 - (shown + 2) / 2
// pitches. The menu has more rows than fit, so a window of kMenuShownRows is shown.
class MenuPointer : public MenuTest {
 protected:
  static constexpr float W = 1000, H = 750, top = 125;
  static float u() { return H / 38; }
  static float pitch() { return 1.75f * u(); }
  static float rowText(int slot, int shown = app::kMenuShownRows) {
    return 0.5f * H - 0.5f * float(shown + 2) * pitch() + 1.6f * pitch() + float(slot) * pitch();
  }
  // Input with the pointer moved to the middle of shown row `slot`'s text, x along the picture.
  static platform::Input at(int slot, float x = 300) {
    platform::Input in = restingAt(slot, x);
    in.cursorMoved = true;
    return in;
  }
  // The same place with the pointer not moving.
  static platform::Input restingAt(int slot, float x = 300) {
    platform::Input in;
    in.cursorX = x;
    in.cursorY = top + rowText(slot) + 0.5f * u();
    return in;
  }
  static platform::Input clickAt(int slot, float x = 300) {
    platform::Input in = at(slot, x);
    in.mousePressed[int(platform::MouseButton::Left)] = true;
    in.mouseHeld[int(platform::MouseButton::Left)] = true;
    return in;
  }
  void drawMenu() {
    apptest::recSurface screen(1000, 1000);
    g->draw(screen);
  }
};

TEST_F(MenuPointer, MotionSelectsAndAClickActsOnTheRowUnderThePointer) {
  drawMenu();
  // Moving over INVERT Y selects it and changes nothing.
  tick(at(kInvertY));
  EXPECT_EQ(g->menu.sel, kInvertY);
  EXPECT_FALSE(g->settings.InvertY);
  // A pointer that stays put does not take the selection back from the keys.
  platform::Input down = restingAt(kInvertY);
  down.Press(Key::ArrowDown);
  tick(down);
  tick(restingAt(kInvertY));
  EXPECT_EQ(g->menu.sel, kFullScreen);

  // A click on a level row selects it; the wheel then changes that level.
  tick(clickAt(kVolume, 700));
  EXPECT_EQ(g->menu.sel, kVolume);
  EXPECT_EQ(g->settings.Volume, 100);
  platform::Input wheel = at(kVolume, 700);
  wheel.wheelY = 1;
  tick(wheel);
  EXPECT_EQ(g->settings.Volume, 110);

  // A click acts on the row clicked, not on the one selected before.
  tick(clickAt(kInvertY));
  EXPECT_EQ(g->menu.sel, kInvertY);
  EXPECT_TRUE(g->settings.InvertY);
  EXPECT_TRUE(g->menu.open);

  // A click beside the panel or between title and rows does nothing.
  platform::Input outside;
  outside.cursorX = 20;
  outside.cursorY = top + rowText(kInvertY);
  outside.mousePressed[int(platform::MouseButton::Left)] = true;
  tick(outside);
  outside.cursorX = 500;
  outside.cursorY = top + 10;
  tick(outside);
  EXPECT_EQ(g->menu.sel, kInvertY);
  EXPECT_TRUE(g->settings.InvertY);
  EXPECT_TRUE(g->menu.open);

  // A touch acts like a click; RESUME closes the menu.
  platform::Input touch;
  touch.cursorX = outside.cursorX, touch.cursorY = outside.cursorY;
  touch.touchesBegun.push_back({1, 300, top + rowText(kResume) + 0.5f * u()});
  tick(touch);
  EXPECT_FALSE(g->menu.open);
}

// The pointer left where a row appears when the menu opens: the keys' path from RESUME holds
// (four up wraps round to the fourth row from the end) until the pointer itself moves.
TEST_F(MenuPointer, APointerRestingWhereARowAppearsSelectsNothing) {
  g->menu.open = false;
  tick(at(kVolume));  // moved in play, before the menu is there
  platform::Input esc = restingAt(kVolume);
  esc.Press(Key::Escape);
  tick(esc);
  ASSERT_TRUE(g->menu.open);
  drawMenu();
  tick(restingAt(kVolume));
  EXPECT_EQ(g->menu.sel, kResume);
  for (int i = 0; i < 4; i++) {
    platform::Input up = restingAt(kVolume);
    up.Press(Key::ArrowUp);
    tick(up);
  }
  const int fourUp = int(g->menu.items.size()) - 4;
  EXPECT_EQ(g->menu.sel, fourUp);
  // A window of another size puts another row under the resting pointer: still nothing.
  apptest::recSurface wide(1400, 1000);
  g->draw(wide);
  tick(restingAt(kVolume));
  EXPECT_EQ(g->menu.sel, fourUp);
  drawMenu();
  // The window has moved down to show the selection: the pointer moved onto its fourth row.
  const int fourth = g->menu.first + 3;
  tick(at(3));
  EXPECT_EQ(g->menu.sel, fourth);
}

TEST_F(MenuPointer, RowsBeyondWhatFitsScrollWithTheSelection) {
  // Ten more level rows after the menu's own, S shown.
  constexpr int S = app::kMenuShownRows;
  for (int i = 0; i < 10; i++) {
    app::item it;
    it.name = "EXTRA " + std::to_string(i);
    it.kind = app::kValue;
    it.val = &g->settings.Speech;
    it.min = 0;
    it.max = 200;
    g->menu.items.push_back(it);
  }
  const int n = int(g->menu.items.size());
  ASSERT_LT(S, n);
  drawMenu();
  auto label = [&](int row, int slot) {
    return textAt(g->menu.items[row].name, 0.18f * W, rowText(slot, S), u(), 0.15f, 0.9f, 0.2f);
  };
  auto strokes = [&] {
    std::vector<app::Stroke> got;
    g->menuStrokes(got, W, H);
    return got;
  };
  EXPECT_EQ(g->menu.first, 0);
  EXPECT_TRUE(holds(strokes(), label(S - 1, S - 1)));
  EXPECT_FALSE(holds(strokes(), label(S, S - 1)));

  // Up from the first row wraps to the last: the window shows the last S rows.
  tick(pressed(Key::ArrowUp));
  EXPECT_EQ(g->menu.sel, n - 1);
  EXPECT_EQ(g->menu.first, n - S);
  EXPECT_TRUE(holds(strokes(), label(n - S, 0)));
  EXPECT_FALSE(holds(strokes(), label(0, 0)));
  // Only the mark for rows above shows, beside the first row shown.
  drawMenu();
  const app::menuGeometry geo = app::menuLayout(n, n - S, W, H);
  ASSERT_TRUE(geo.moreAbove());
  ASSERT_FALSE(geo.moreBelow());
  const app::menuRect above = geo.aboveMark();
  EXPECT_FLOAT_EQ(above.y0, rowText(0, S));
  const auto& drawn = rend->calls.back().strokes;
  EXPECT_TRUE(std::any_of(drawn.begin(), drawn.end(), [&](const app::Stroke& s) {
    return s.X0 == above.x0 && s.Y0 == above.y1;
  }));
  // The pointer moved onto the first shown row selects it.
  platform::Input first = at(0);
  first.cursorY = top + rowText(0, S) + 0.5f * u();
  tick(first);
  EXPECT_EQ(g->menu.sel, n - S);
  EXPECT_EQ(g->menu.first, n - S);
  // Moving above the window turns it one row.
  tick(pressed(Key::ArrowUp));
  EXPECT_EQ(g->menu.sel, n - S - 1);
  EXPECT_EQ(g->menu.first, n - S - 1);

  // Down past the last row wraps back to the top of the menu.
  g->menu.sel = n - 1;
  tick(pressed(Key::ArrowDown));
  EXPECT_EQ(g->menu.sel, 0);
  EXPECT_EQ(g->menu.first, 0);
  // A click on the more-below mark turns the window a page.
  drawMenu();
  const app::menuRect below = app::menuLayout(n, 0, W, H).belowMark();
  platform::Input click;
  click.cursorX = 0.5f * (below.x0 + below.x1);
  click.cursorY = top + 0.5f * (below.y0 + below.y1);
  click.mousePressed[int(platform::MouseButton::Left)] = true;
  tick(click);
  // A page is the window less the row kept in sight, as far as the last window goes.
  EXPECT_EQ(g->menu.first, std::min(S - 1, n - S));
  EXPECT_EQ(g->menu.sel, g->menu.first + S - 1);
}

TEST_F(MenuTest, ResetToDefaultsAsksOnceMore) {
  g->settings.Brightness = 150;
  g->menu.sel = kResetToDefaults;
  auto asking = [&] {
    std::vector<app::Stroke> got;
    g->menuStrokes(got, 800, 600);
    const app::menuGeometry geo =
        app::menuLayout(int(g->menu.items.size()), g->menu.first, 800, 600);
    return holds(got, textAt("PRESS AGAIN TO RESET", 0.18f * 800, geo.rowY(kResetToDefaults), geo.u,
                             1, 0.95f, 0.1f));
  };
  EXPECT_FALSE(asking());
  tick(pressed(Key::Enter));
  EXPECT_TRUE(asking());
  EXPECT_EQ(g->settings.Brightness, 150);
  // Moving away forgets the question.
  tick(pressed(Key::ArrowDown));
  tick(pressed(Key::ArrowUp));
  EXPECT_FALSE(asking());
  tick(pressed(Key::Enter));
  EXPECT_EQ(g->settings.Brightness, 150);
  // So does closing the menu.
  tick(pressed(Key::Escape));
  g->menu.open = true;
  EXPECT_FALSE(asking());
  tick(pressed(Key::Enter));
  EXPECT_EQ(g->settings.Brightness, 150);
  tick(pressed(Key::Enter));
  EXPECT_EQ(g->settings.Brightness, 100);
  EXPECT_FALSE(asking());
}

}  // namespace
