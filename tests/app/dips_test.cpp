// The operator switch screen hosted in the game: start-up restore, input ticks, the change
// callback writing settings.json, and the canvas scaled into the window.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <vector>

#include "dips.h"
#include "game_fixture.h"
#include "platform/gl_fixture.h"

namespace {

using apptest::pressed;
using apptest::recSurface;
using platform::Key;

// The board's table: 28 hits, switches 0-15, rows 16-24, then RESET, DEFAULTS and CLOSE.
constexpr int kHits = 28;
constexpr int kFreezeRow = 16 + 4;
constexpr int kReset = 25;
constexpr int kClose = 27;

class DipsTest : public apptest::GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    roms = apptest::idleROMs();
    g->machine = board::New(*roms);
    g->initDips();
    g->machine->Reset();
    g->buildMenu();
  }
  // From play: Escape opens the menu, then DIP SWITCHES is chosen.
  void openFromMenu() {
    tick(pressed(Key::Escape));
    g->menu.sel = 13;
    tick(pressed(Key::Enter));
    ASSERT_TRUE(g->dipsOpen());
  }
  // A draw at the given screen size sets the placement the next ticks' pointer uses.
  void drawAt(int w, int h) {
    recSurface s(w, h);
    g->draw(s);
  }
  // The pointer moved to window pixel (x, y), or resting there.
  platform::Input cursorAt(int x, int y, bool moved = true) {
    platform::Input in;
    in.cursorX = x;
    in.cursorY = y;
    in.cursorMoved = moved;
    return in;
  }
  platform::Input clickAt(int x, int y) {
    platform::Input in = cursorAt(x, y);
    in.mousePressed[int(platform::MouseButton::Left)] = true;
    return in;
  }
  int focus() const { return g->dips->screen.Focus; }
};

TEST_F(DipsTest, ScaleAndCanvasPositions) {
  app::dipView& v = *g->dips;
  // Before any draw every pointer maps off the canvas.
  EXPECT_EQ(v.canvasPos(0, 0), (app::canvasPoint{-1, -1}));
  EXPECT_EQ(v.canvasPos(640, 480), (app::canvasPoint{-1, -1}));

  g->openDips();
  struct Case {
    int W, H;
    double k, ox, oy;
    struct {
      int x, y;
      app::canvasPoint want;
    } pts[3];
  } cases[] = {
      // min(1280 / 384, 960 / 216) = 3.33 -> 3; the canvas covers 1152 x 648.
      {1280,
       960,
       3,
       64,
       156,
       {{64, 156, {0, 0}}, {1215, 803, {383, 215}}, {63, 155, {0, 0}}}},  // -1/3 truncates to 0
      // min(0.78125, 0.926): reduced by the exact factor, 300 x 168.75 at y 15.625.
      {300,
       200,
       0.78125,
       0,
       15.625,
       {{150, 100, {192, 108}}, {299, 184, {382, 215}}, {0, 0, {0, -20}}}},
      {1000, 1000, 2, 116, 284, {{116, 284, {0, 0}}, {117, 285, {0, 0}}, {118, 286, {1, 1}}}},
      {384, 216, 1, 0, 0, {{383, 215, {383, 215}}, {0, 0, {0, 0}}, {384, 0, {384, 0}}}},
  };
  for (const Case& c : cases) {
    drawAt(c.W, c.H);
    EXPECT_DOUBLE_EQ(v.scale, c.k) << c.W << "x" << c.H;
    EXPECT_DOUBLE_EQ(v.left, c.ox) << c.W << "x" << c.H;
    EXPECT_DOUBLE_EQ(v.top, c.oy) << c.W << "x" << c.H;
    for (const auto& p : c.pts) {
      EXPECT_EQ(v.canvasPos(p.x, p.y), p.want) << c.W << "x" << c.H << " at " << p.x << "," << p.y;
    }
  }
}

TEST_F(DipsTest, DrawShowsOnlyTheCanvas) {
  g->frameHook(std::vector<avg::Point>{{0, 0, 0, 0}, {10 << 16, 10 << 16, 7, 255}});
  g->showFPS = true;
  g->say("INVERT Y: ON");
  openFromMenu();
  for (int i = 0; i < 25; i++) tick();
  recSurface s(1280, 960);
  g->draw(s);
  EXPECT_TRUE(rend->calls.empty());  // no vector picture, menu or message
  EXPECT_TRUE(s.prints.empty());     // no frame-rate line
  EXPECT_EQ(g->dips->screen.Frames, g->ticks);
  // The canvas was painted: background in a corner, the title colour in the first letter's
  // top row (the title "D" at (14, 8), scale 2).
  EXPECT_EQ(g->dips->canvas.At(0, 0), (dipui::RGBA{18, 60, 34, 255}));
  EXPECT_EQ(g->dips->canvas.At(14, 8), (dipui::RGBA{255, 220, 60, 255}));
}

TEST_F(DipsTest, StartUpRestoresSavedBanks) {
  // A saved bank is restored as its low byte, before the screen takes its start values.
  g->settings.DSW0 = 0x118;
  g->settings.DSW1 = std::nullopt;
  g->initDips();
  EXPECT_EQ(g->machine->DSW0, 0x18);
  EXPECT_EQ(g->machine->DSW1, 0x02);  // the board's own
  EXPECT_EQ(g->dips->screen.Boot, (std::vector<uint8_t>{0x18, 0x02}));
  EXPECT_FALSE(g->dips->screen.Pending());
  EXPECT_FALSE(g->dips->screen.Open);
  EXPECT_FALSE(g->dips->screen.Say);  // status messages are not shown

  // Without a board there is no view.
  g->dips.reset();
  g->machine.reset();
  g->initDips();
  EXPECT_EQ(g->dips, nullptr);
  EXPECT_FALSE(g->dipsOpen());
}

TEST_F(DipsTest, PointerHoversAndClicksAndTheChangeIsSaved) {
  openFromMenu();
  drawAt(1280, 960);  // k 3 at (64, 156)
  ASSERT_EQ(focus(), -1);
  // A click before anything is under the cursor: the cursor has not moved from (0, 0).
  tick(clickAt(0, 0));
  EXPECT_EQ(focus(), -1);

  // Bank 0 switch 8 is hit 7, x 103..119, y 38..77: canvas (110, 60) is window
  // (64 + 3 * 110, 156 + 3 * 60).
  tick(cursorAt(394, 336));
  EXPECT_EQ(focus(), 7);
  // The focus moves with the keys; an unmoved cursor does not take it back.
  const platform::Input still = cursorAt(394, 336, false);
  platform::Input next = still;
  next.Press(Key::ArrowRight);
  tick(next);
  EXPECT_EQ(focus(), 8);
  tick(still);
  EXPECT_EQ(focus(), 8);
  // Neither does a new window size with the cursor at the same window pixel.
  drawAt(800, 600);
  tick(still);
  EXPECT_EQ(focus(), 8);
  drawAt(1280, 960);

  // The cursor off every element leaves the focus alone.
  tick(cursorAt(10, 10));
  EXPECT_EQ(focus(), 8);

  std::filesystem::remove(g->setPath);  // choosing DIP SWITCHES in the menu saved it
  tick(clickAt(394, 336));
  EXPECT_EQ(focus(), 7);
  EXPECT_EQ(g->machine->DSW0, 0x98 ^ 0x80);
  // Both banks are saved once one changes.
  EXPECT_EQ(g->settings.DSW0, 0x18);
  EXPECT_EQ(g->settings.DSW1, 0x02);
  app::Settings onDisk = app::loadSettingsFrom(g->setPath);
  EXPECT_EQ(onDisk.DSW0, 0x18);
  EXPECT_EQ(onDisk.DSW1, 0x02);
  EXPECT_TRUE(g->dips->screen.Pending());

  // A touch that begins is a click too: the FREEZE row (136, 94, 236, 13) steps it back.
  platform::Input touch = cursorAt(394, 336);
  touch.touchesBegun.push_back({1, 64 + 3 * 200.0 + 0.9, 156 + 3 * 95.0 + 0.9});
  tick(touch);
  EXPECT_EQ(focus(), kFreezeRow);
  EXPECT_EQ(g->machine->DSW0, 0x98);
  EXPECT_EQ(app::loadSettingsFrom(g->setPath).DSW0, 0x98);
}

TEST_F(DipsTest, HeldPadDirectionMovesOnce) {
  openFromMenu();
  platform::Pad p;
  p.standard = true;
  p.buttons[int(platform::PadButton::DpadLeft)] = true;
  platform::Input left;
  left.pads.push_back(p);
  // From no focus the first move focuses hit 0, whichever way.
  for (int i = 0; i < 5; i++) tick(left);
  EXPECT_EQ(focus(), 0);
  tick();
  tick(left);
  EXPECT_EQ(focus(), kHits - 1);  // wraps to CLOSE
  tick(left);
  EXPECT_EQ(focus(), kHits - 1);

  // The stick pushed right counts as the right direction.
  platform::Pad stick;
  stick.standard = true;
  stick.axes[int(platform::PadAxis::LeftX)] = 0.9;
  platform::Input right;
  right.pads.push_back(stick);
  tick(right);
  EXPECT_EQ(focus(), 0);
  tick(right);
  EXPECT_EQ(focus(), 0);
}

TEST_F(DipsTest, KeysMoveAtMostOncePerTickAndActivate) {
  openFromMenu();
  std::filesystem::remove(g->setPath);
  // Activation before any move or hover does nothing.
  tick(pressed(Key::Enter));
  EXPECT_EQ(g->machine->DSW0, 0x98);
  EXPECT_FALSE(std::filesystem::exists(g->setPath));

  tick(pressed(Key::ArrowDown));
  EXPECT_EQ(focus(), 0);
  struct Step {
    std::vector<Key> keys;
    int focus;
  } steps[] = {
      {{Key::ArrowRight}, 1},        {{Key::ArrowDown}, 2},
      {{Key::ArrowUp}, 1},           {{Key::ArrowLeft, Key::ArrowRight}, 0},  // back only
      {{Key::ArrowLeft}, kHits - 1}, {{Key::ArrowUp, Key::ArrowDown}, kHits - 2},
  };
  for (size_t i = 0; i < std::size(steps); i++) {
    platform::Input in;
    for (Key k : steps[i].keys) in.Press(k);
    tick(in);
    EXPECT_EQ(focus(), steps[i].focus) << "step " << i;
  }

  // Enter and Space click the focused element: switch 1 of bank 1 (hit 8) flips bit 0.
  g->dips->screen.Focus = 8;
  tick(pressed(Key::Enter));
  EXPECT_EQ(g->machine->DSW1, 0x03);
  tick(pressed(Key::Space));
  EXPECT_EQ(g->machine->DSW1, 0x02);
  // Z confirms in the menu but not here; Alt+Enter is the full-screen key alone.
  tick(pressed(Key::Z));
  EXPECT_EQ(g->machine->DSW1, 0x02);
  platform::Input altEnter = pressed(Key::Enter);
  altEnter.Hold(Key::AltLeft);
  tick(altEnter);
  EXPECT_TRUE(g->settings.Fullscreen);
  EXPECT_EQ(g->machine->DSW1, 0x02);
  EXPECT_EQ(app::loadSettingsFrom(g->setPath).DSW1, 0x02);
}

TEST_F(DipsTest, CloseKeysCloseOnlyTheSwitchScreen) {
  platform::Pad back;
  back.standard = true;
  back.buttons[int(platform::PadButton::B)] = true;
  platform::Input padBack;
  padBack.pads.push_back(back);
  platform::Pad menu;
  menu.standard = true;
  menu.buttons[int(platform::PadButton::RightShoulder)] = true;
  platform::Input padMenu;
  padMenu.pads.push_back(menu);
  platform::Input closers[] = {pressed(Key::Tab), pressed(Key::Escape), padBack, padMenu};

  tick();
  const uint64_t c0 = g->machine->CPU->Cycles;
  for (const platform::Input& in : closers) {
    openFromMenu();
    for (int i = 0; i < 3; i++) tick();
    EXPECT_EQ(host.window.cursor, platform::CursorMode::Visible);
    tick(in);
    EXPECT_FALSE(g->dipsOpen());
    EXPECT_TRUE(g->menu.open);  // back in the menu, on its row
    EXPECT_EQ(g->menu.sel, 13);
    tick();
    EXPECT_TRUE(g->menu.open);
    tick(pressed(Key::Escape));  // and the menu closes by its own keys
    EXPECT_FALSE(g->menu.open);
  }
  EXPECT_EQ(g->machine->CPU->Cycles, c0);  // the machine never ran meanwhile

  // The CLOSE button closes it as well.
  openFromMenu();
  g->dips->screen.Focus = kClose;
  tick(pressed(Key::Enter));
  EXPECT_FALSE(g->dipsOpen());
  EXPECT_TRUE(g->menu.open);
}

TEST_F(DipsTest, ResetRestartsTheMachineWithTheNewSwitches) {
  for (int i = 0; i < 3; i++) tick();
  ASSERT_NE(g->machine->CPU->PC, 0xF000);  // in the idle loop's branch
  openFromMenu();
  g->dips->screen.Focus = kFreezeRow;
  tick(pressed(Key::Enter));
  EXPECT_EQ(g->machine->DSW0, 0x18);
  EXPECT_TRUE(g->dips->screen.Pending());
  g->dips->screen.Focus = kReset;
  tick(pressed(Key::Enter));
  EXPECT_EQ(g->machine->CPU->PC, 0xF000);  // back at the reset vector
  EXPECT_FALSE(g->dips->screen.Pending());
  EXPECT_EQ(g->dips->screen.Boot, (std::vector<uint8_t>{0x18, 0x02}));
  EXPECT_TRUE(g->dipsOpen());

  // DEFAULTS writes both banks and saves once, without a restart.
  g->dips->screen.Focus = kReset + 1;
  tick(pressed(Key::Enter));
  EXPECT_EQ(g->machine->DSW0, 0x98);
  EXPECT_TRUE(g->dips->screen.Pending());
  app::Settings onDisk = app::loadSettingsFrom(g->setPath);
  EXPECT_EQ(onDisk.DSW0, 0x98);
  EXPECT_EQ(onDisk.DSW1, 0x02);
}

// The real upload and scaling on an off-screen GL context.
class DipsGLTest : public testgl::GLTest {};

TEST_F(DipsGLTest, CanvasScaledByWholeMultiplesWithNearestSampling) {
  platform::Host host;
  app::game g(host);
  auto roms = apptest::idleROMs();
  g.machine = board::New(*roms);
  g.initDips();
  g.openDips();
  g.dips->screen.Focus = 0;  // a focus outline, so the picture has fine detail

  struct Case {
    int W, H;
  } cases[] = {{1280, 960}, {300, 200}};
  for (const Case& c : cases) {
    auto img = platform::Image::New(c.W, c.H);
    app::imageSurface s(*img);
    g.drawDips(s);
    std::vector<uint16_t> px;
    img->ReadPixels(px);
    const app::dipView& v = *g.dips;
    // Each window pixel shows the canvas texel under its centre; outside, the image is untouched.
    int checked = 0, mismatches = 0;
    for (int y = 0; y < c.H; y += 1) {
      for (int x = 0; x < c.W; x += 1) {
        const double cx = (x + 0.5 - v.left) / v.scale, cy = (y + 0.5 - v.top) / v.scale;
        // Skip centres that fall within a hair of a texel edge, where rounding may go either way.
        if (std::abs(cx - std::round(cx)) < 1e-3 || std::abs(cy - std::round(cy)) < 1e-3) continue;
        dipui::RGBA want{};
        if (cx >= 0 && cy >= 0 && cx < 384 && cy < 216) {
          want = v.canvas.At(int(cx), int(cy));
        }
        const uint16_t* p = &px[(size_t(y) * c.W + x) * 4];
        const bool same = p[0] == want.R * 257 && p[1] == want.G * 257 && p[2] == want.B * 257 &&
                          p[3] == want.A * 257;
        if (!same && mismatches++ < 5) {
          ADD_FAILURE() << c.W << "x" << c.H << " pixel " << x << "," << y << " is " << p[0] << ","
                        << p[1] << "," << p[2] << "," << p[3] << " want texel of " << cx << ","
                        << cy;
        }
        checked++;
      }
    }
    EXPECT_GT(checked, c.W * c.H / 2);
    EXPECT_EQ(mismatches, 0) << c.W << "x" << c.H;
  }
}

}  // namespace
