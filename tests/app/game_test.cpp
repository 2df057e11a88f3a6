#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "game_fixture.h"
#include "menu_layout.h"
#include "vecfont.h"

namespace {

using apptest::GameTest;
using apptest::pressed;
using apptest::recSurface;
using platform::Key;

std::string fileText(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

TEST(GameRect, FourByThreeCentred) {
  struct Case {
    int W, H;
    app::picRect want;
  } cases[] = {
      {1000, 1000, {1000, 750, 0, 125}}, {1600, 900, {1200, 900, 200, 0}},
      {1280, 960, {1280, 960, 0, 0}},    {800, 599, {798, 599, 1, 0}},
      {799, 600, {799, 599, 0, 0}},      {1, 1, {1, 0, 0, 0}},
      {3, 1000, {3, 2, 0, 499}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(app::gameRect(c.W, c.H), c.want) << c.W << "x" << c.H;
  }
}

TEST_F(GameTest, LayoutIsOnePixelPerPhysicalPixel) {
  struct Case {
    double scale;
    int w, h, pw, ph;
  } cases[] = {{1, 1280, 960, 1280, 960}, {2, 333, 100, 666, 200}, {1.25, 101, 99, 126, 123}};
  for (const Case& c : cases) {
    host.window.deviceScale = c.scale;
    platform::Size s = g->Layout(c.w, c.h);
    EXPECT_EQ(s.width, c.pw);
    EXPECT_EQ(s.height, c.ph);
  }
}

// Two points: a move to the origin and a full-intensity white line to the centre, then a half
// red line to the far corner.
std::vector<avg::Point> twoLines() {
  return {{0, 0, 0, 0}, {125 << 16, 140 << 16, 7, 255}, {250 << 16, 280 << 16, 4, 51}};
}

TEST_F(GameTest, DrawConvertsOnlyTheNewestList) {
  g->frameHook(std::vector<avg::Point>{{0, 0, 0, 0}, {10 << 16, 10 << 16, 2, 255}});
  g->frameHook(twoLines());
  EXPECT_EQ(g->listSeq, 2);
  recSurface screen(1000, 1000);
  g->draw(screen);
  ASSERT_EQ(rend->calls.size(), 1u);
  const auto& c = rend->calls[0];
  EXPECT_EQ(c.x, 0);
  EXPECT_EQ(c.y, 125);
  EXPECT_EQ(c.w, 1000);
  EXPECT_EQ(c.h, 750);
  EXPECT_TRUE(c.newFrame);
  ASSERT_EQ(c.strokes.size(), 2u);
  // x scale 1000/250 = 4, y scale 750/280.
  EXPECT_FLOAT_EQ(c.strokes[0].X0, 0);
  EXPECT_FLOAT_EQ(c.strokes[0].X1, 500);
  EXPECT_FLOAT_EQ(c.strokes[0].Y1, 375);
  EXPECT_FLOAT_EQ(c.strokes[0].R, 1);
  EXPECT_FLOAT_EQ(c.strokes[0].G, 1);
  EXPECT_FLOAT_EQ(c.strokes[0].B, 1);
  EXPECT_FLOAT_EQ(c.strokes[1].X0, 500);
  EXPECT_FLOAT_EQ(c.strokes[1].X1, 1000);
  EXPECT_FLOAT_EQ(c.strokes[1].Y1, 750);
  EXPECT_FLOAT_EQ(c.strokes[1].R, 0.2f);
  EXPECT_FLOAT_EQ(c.strokes[1].G, 0);
  EXPECT_FLOAT_EQ(c.strokes[1].B, 0);
  EXPECT_EQ(g->drawnSeq, 2);

  // No new list: the last picture is composed again without new strokes.
  g->draw(screen);
  ASSERT_EQ(rend->calls.size(), 2u);
  EXPECT_FALSE(rend->calls[1].newFrame);
  EXPECT_TRUE(screen.prints.empty());
}

TEST_F(GameTest, ResizeWithoutNewListRedrawsAtTheNewScale) {
  g->frameHook(twoLines());
  recSurface small(1000, 1000);
  g->draw(small);
  recSurface wide(1600, 900);
  g->draw(wide);
  ASSERT_EQ(rend->calls.size(), 2u);
  const auto& c = rend->calls[1];
  EXPECT_TRUE(c.newFrame);
  EXPECT_EQ(c.x, 200);
  EXPECT_EQ(c.w, 1200);
  ASSERT_EQ(c.strokes.size(), 2u);
  EXPECT_FLOAT_EQ(c.strokes[0].X1, 600);  // 125 * 1200 / 250
  EXPECT_FLOAT_EQ(c.strokes[0].Y1, 450);  // 140 * 900 / 280
  g->draw(wide);
  EXPECT_FALSE(rend->calls[2].newFrame);
}

TEST_F(GameTest, MessageOverlayWithoutTrails) {
  rend->P = g->settings.Params();
  g->frameHook(twoLines());
  g->say("LOOK: CLEAN LINES");
  EXPECT_EQ(g->toastTime, 120);
  recSurface screen(1000, 1000);
  g->draw(screen);
  ASSERT_EQ(rend->calls.size(), 1u);
  const auto& c = rend->calls[0];
  EXPECT_TRUE(c.newFrame);
  EXPECT_EQ(c.p.Persistence, 0);
  EXPECT_DOUBLE_EQ(rend->P.Persistence, 0.18);  // restored after the draw
  // The picture at full brightness, then the message: 17 characters of size 750/40 = 18.75,
  // centred: x = 0.5 * (1000 - 318.75), y = 0.12 * 750.
  ASSERT_GT(c.strokes.size(), 2u);
  EXPECT_FLOAT_EQ(c.strokes[0].R, 1);
  EXPECT_FLOAT_EQ(c.strokes[1].R, 0.2f);
  std::vector<app::Stroke> text;
  app::vecText(text, "LOOK: CLEAN LINES", 340.625f, 90.0f, 18.75f, 1, 0.95f, 0.1f);
  ASSERT_EQ(c.strokes.size(), 2 + text.size());
  for (size_t i = 0; i < text.size(); i++) {
    EXPECT_FLOAT_EQ(c.strokes[2 + i].X0, text[i].X0);
    EXPECT_FLOAT_EQ(c.strokes[2 + i].Y0, text[i].Y0);
    EXPECT_FLOAT_EQ(c.strokes[2 + i].G, 0.95f);
  }
  // The message lives 120 ticks.
  for (int i = 0; i < 119; i++) tick();
  EXPECT_EQ(g->toastTime, 1);
  tick();
  EXPECT_EQ(g->toastTime, 0);
  g->draw(screen);
  EXPECT_EQ(rend->calls.back().strokes.size(), 2u);
}

TEST_F(GameTest, MenuDimsThePausedPictureAndDropsTheMessage) {
  g->frameHook(twoLines());
  g->say("INVERT Y: ON");
  g->buildMenu();
  g->menu.open = true;
  recSurface screen(1000, 1000);
  g->draw(screen);
  const auto& c = rend->calls.back();
  // The dimmed picture outside the menu's panel, the panel's edges (and the mark for the rows
  // below the window), then the menu (drawn for the 1000 x 750 picture), and no message. The
  // panel spans x 100 to 980 and reaches above y 75: the line from (0, 0) to (500, 375) enters
  // it at x = 100, the one from (500, 375) to (1000, 750) leaves it at x = 980.
  std::vector<app::Stroke> menu, panel;
  g->menuStrokes(menu, 1000, 750);
  app::appendPanelStrokes(panel, app::menuLayout(int(g->menu.items.size()), 0, 1000, 750));
  ASSERT_EQ(c.strokes.size(), 2 + panel.size() + menu.size());
  EXPECT_TRUE(std::equal(menu.begin(), menu.end(), c.strokes.begin() + 2 + panel.size(),
                         [](const app::Stroke& a, const app::Stroke& b) {
                           return a.X0 == b.X0 && a.Y0 == b.Y0 && a.X1 == b.X1 && a.Y1 == b.Y1 &&
                                  a.R == b.R && a.G == b.G && a.B == b.B;
                         }));
  const float u = 750.0f / 38, pitch = 1.75f * u;
  const app::Stroke& in = c.strokes[0];
  EXPECT_FLOAT_EQ(in.X0, 0);
  EXPECT_FLOAT_EQ(in.Y0, 0);
  EXPECT_NEAR(in.X1, 100, 1e-3);
  EXPECT_NEAR(in.Y1, 75, 1e-3);
  EXPECT_FLOAT_EQ(in.R, 0.15f);
  const app::Stroke& out = c.strokes[1];
  EXPECT_NEAR(out.X0, 980, 1e-3);
  EXPECT_NEAR(out.Y0, 735, 1e-3);
  EXPECT_FLOAT_EQ(out.X1, 1000);
  EXPECT_FLOAT_EQ(out.Y1, 750);
  EXPECT_FLOAT_EQ(out.R, 0.2f * 0.15f);
  const app::Stroke& top = c.strokes[2];
  EXPECT_FLOAT_EQ(top.X0, 100);
  EXPECT_FLOAT_EQ(top.X1, 980);
  EXPECT_NEAR(top.Y0, 375 - 0.5f * float(app::kMenuShownRows + 2) * pitch - 0.8f * u, 1e-3);
  EXPECT_NEAR(c.strokes[3].Y1, 750 - 0.7f * u, 1e-3);
  EXPECT_EQ(c.p.Persistence, 0);
  EXPECT_TRUE(c.newFrame);
  // The strokes of the list itself keep their brightness for when the menu closes.
  EXPECT_FLOAT_EQ(g->strokes[0].R, 1);

  // The CONTROLS page over the menu runs nearly edge to edge: its panel, x 20 to 980 and y 7.5
  // to 742.5, is cut out of the picture instead of the menu's.
  g->openControls();
  g->draw(screen);
  const auto& page = rend->calls.back().strokes;
  ASSERT_GE(page.size(), 6u);
  EXPECT_NEAR(page[0].X1, 20, 1e-3);
  EXPECT_NEAR(page[0].Y1, 15, 1e-3);
  EXPECT_NEAR(page[1].X0, 980, 1e-3);
  EXPECT_NEAR(page[2].Y0, 7.5f, 1e-3);
  EXPECT_NEAR(page[3].Y1, 742.5f, 1e-3);
}

TEST_F(GameTest, MissingROMsMessageAndFPSLine) {
  g->err = "Dravonek ROMs not found or incomplete.\n\nMissing:\n  a";
  recSurface screen(640, 480);
  g->draw(screen);
  EXPECT_TRUE(rend->calls.empty());
  ASSERT_EQ(screen.prints.size(), 1u);
  EXPECT_EQ(screen.prints[0], std::make_tuple(g->err, 20, 20));

  g->err.clear();
  g->showFPS = true;
  host.currentFPS = 59.6;
  host.currentTPS = 60.4;
  g->frameHook(twoLines());
  recSurface big(1000, 1000);
  g->draw(big);
  ASSERT_EQ(big.prints.size(), 1u);
  EXPECT_EQ(big.prints[0], std::make_tuple(std::string("FPS 60  TPS 60  strokes 2"), 10, 855));
}

TEST_F(GameTest, GlobalKeysWithoutABoard) {
  EXPECT_TRUE(tick().IsOk());
  EXPECT_EQ(g->ticks, 1);
  tick(pressed(Key::F3));
  EXPECT_TRUE(g->showFPS);
  tick(pressed(Key::F3));
  EXPECT_FALSE(g->showFPS);

  // F11 switches full screen and saves at once.
  tick(pressed(Key::F11));
  EXPECT_TRUE(g->settings.Fullscreen);
  EXPECT_TRUE(host.window.fullscreen);
  EXPECT_NE(fileText(g->setPath).find("\"fullscreen\": true"), std::string::npos);
  // Alt+Enter too, with either Alt.
  platform::Input altEnter = pressed(Key::Enter);
  altEnter.Hold(Key::AltRight);
  tick(altEnter);
  EXPECT_FALSE(g->settings.Fullscreen);
  EXPECT_FALSE(host.window.fullscreen);
  // Enter alone does nothing.
  tick(pressed(Key::Enter));
  EXPECT_FALSE(g->settings.Fullscreen);

  // F2 cycles the look with a message; I inverts Y with a message.
  tick(pressed(Key::F2));
  EXPECT_EQ(g->toast, "LOOK: CLEAN LINES");
  EXPECT_EQ(g->settings.Glow, 0);
  EXPECT_DOUBLE_EQ(rend->P.Bloom, 0);
  tick(pressed(Key::F2));
  EXPECT_EQ(g->toast, "LOOK: ARCADE TUBE");
  EXPECT_GT(rend->P.Halo, 0);
  tick(pressed(Key::F2));
  EXPECT_EQ(g->toast, "LOOK: VECTOR MONITOR");
  EXPECT_DOUBLE_EQ(rend->P.Halo, 0);
  tick(pressed(Key::I));
  EXPECT_EQ(g->toast, "INVERT Y: ON");
  EXPECT_TRUE(g->settings.InvertY);
  tick(pressed(Key::I));
  EXPECT_EQ(g->toast, "INVERT Y: OFF");
  EXPECT_EQ(g->toastTime, 120);
  EXPECT_NE(fileText(g->setPath).find("\"invert_y\": false"), std::string::npos);
}

TEST_F(GameTest, AltEnterIsNotAlsoEnterForTheMenu) {
  g->menu.open = true;
  platform::Input altEnter = pressed(Key::Enter);
  altEnter.Hold(Key::AltLeft);
  tick(altEnter);
  EXPECT_TRUE(g->settings.Fullscreen);
  EXPECT_FALSE(host.input.Pressed(Key::Enter));
  // Without Alt, Enter stays for the menu to see.
  tick(pressed(Key::Enter));
  EXPECT_TRUE(host.input.Pressed(Key::Enter));
}

TEST_F(GameTest, CycleLookKeepsEverythingButThePictureLevels) {
  struct Step {
    const char* from;      // the look before F2
    int brightness, glow;  // then set
    int wantGlow, wantTrails, wantDwell, wantWidth, wantHalo;
    const char* look;
  } steps[] = {
      {"VECTOR MONITOR", 100, 100, 0, 0, 50, 70, 0, "CLEAN LINES"},
      {"CLEAN LINES", 100, 0, 110, 100, 100, 100, 60, "ARCADE TUBE"},
      {"ARCADE TUBE", 100, 110, 100, 100, 100, 100, 0, "VECTOR MONITOR"},
      {"VECTOR MONITOR", 100, 40, 100, 100, 100, 100, 0, "VECTOR MONITOR"},  // from CUSTOM
      // Brightness is the player's: the looks keep their names and cycle at any level.
      {"VECTOR MONITOR", 150, 100, 0, 0, 50, 70, 0, "CLEAN LINES"},
      {"CLEAN LINES", 150, 0, 110, 100, 100, 100, 60, "ARCADE TUBE"},
      {"ARCADE TUBE", 20, 110, 100, 100, 100, 100, 0, "VECTOR MONITOR"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(std::string(s.from) + " " + std::to_string(s.glow));
    const std::string from = s.from;
    g->settings = from == "CLEAN LINES"   ? app::cleanSettings(app::defaultSettings())
                  : from == "ARCADE TUBE" ? app::arcadeSettings(app::defaultSettings())
                                          : app::defaultSettings();
    g->settings.Brightness = s.brightness;
    g->settings.Glow = s.glow;
    g->settings.Artwork = 60;
    g->settings.BeamTiming = true;
    g->settings.Volume = 30;
    g->settings.Speech = 40;
    g->settings.Effects = 50;
    g->settings.MouseSpeed = 250;
    g->settings.InvertY = true;
    g->settings.DSW0 = 0x12;
    g->settings.DSW1 = 0x34;
    g->cycleLook();
    EXPECT_EQ(g->settings.Glow, s.wantGlow);
    EXPECT_EQ(g->settings.Trails, s.wantTrails);
    EXPECT_EQ(g->settings.Dwell, s.wantDwell);
    EXPECT_EQ(g->settings.Width, s.wantWidth);
    EXPECT_EQ(g->settings.Halo, s.wantHalo);
    EXPECT_EQ(g->settings.look(), s.look);
    EXPECT_EQ(g->settings.Artwork, 60) << "the player's artwork is no part of a look";
    EXPECT_TRUE(g->settings.BeamTiming);
    EXPECT_EQ(g->settings.Brightness, s.brightness);
    EXPECT_EQ(g->settings.Volume, 30);
    EXPECT_EQ(g->settings.Speech, 40);
    EXPECT_EQ(g->settings.Effects, 50);
    EXPECT_EQ(g->settings.MouseSpeed, 250);
    EXPECT_TRUE(g->settings.InvertY);
    EXPECT_EQ(g->settings.DSW0, 0x12);
    EXPECT_EQ(g->settings.DSW1, 0x34);
  }
}

TEST_F(GameTest, ApplySettingsPushesEverywhere) {
  withBoard();
  g->settings.Volume = 250;  // clamped to 200
  g->settings.Speech = 50;
  g->settings.Effects = 25;
  g->settings.Trails = 300;
  g->settings.Fullscreen = true;
  g->applySettings();
  EXPECT_EQ(g->settings.Volume, 200);
  EXPECT_FLOAT_EQ(g->machine->Sound->SpeechGain, 0.5f);
  EXPECT_FLOAT_EQ(g->machine->Sound->SFXGain, 0.25f);
  EXPECT_DOUBLE_EQ(rend->P.Persistence, 0.54);
  EXPECT_TRUE(host.window.fullscreen);
  EXPECT_EQ(app::loadSettingsFrom(g->setPath), g->settings);
  // The volume reaches the samples: 200 % doubles them.
  std::vector<float> s(1600, 0.4f);
  g->audio->push(s);
  std::vector<uint8_t> bytes(8);
  ASSERT_EQ(g->audio->Read(bytes), 8u);
  float left;
  std::memcpy(&left, bytes.data(), 4);
  EXPECT_FLOAT_EQ(left, 0.8f);
}

TEST_F(GameTest, PlayTickRunsTheMachineAndMovesItsSound) {
  withBoard();
  const uint64_t c0 = g->machine->CPU->Cycles;
  tick();
  EXPECT_GE(g->machine->CPU->Cycles, c0 + 25200);
  EXPECT_LT(g->machine->CPU->Cycles, c0 + 25200 + 20);
  // 800 samples at 48000 Hz per 1/60 s tick, give or take the instruction that crosses the end.
  EXPECT_NEAR(double(g->audio->queued()), 800, 2);
  EXPECT_TRUE(g->samples.size() >= 798);
  // Input reaches the board before the run.
  platform::Input in;
  in.Hold(Key::ArrowRight);
  in.Press(Key::Digit6);
  tick(in);
  EXPECT_EQ(g->machine->In.YokeX, 134);
  EXPECT_TRUE(g->machine->In.Coin1);
}

TEST_F(GameTest, MenuOpensWithoutRunningAndPausesTheMachine) {
  withBoard();
  tick();
  ASSERT_GT(g->audio->queued(), 0u);
  const uint64_t c0 = g->machine->CPU->Cycles;
  g->machine->In.YokeX = 77;
  tick(pressed(Key::Escape));
  EXPECT_TRUE(g->menu.open);
  EXPECT_EQ(g->menu.sel, 0);
  EXPECT_EQ(g->machine->CPU->Cycles, c0);  // the opening tick does not run the machine
  EXPECT_EQ(g->audio->queued(), 0u);       // and the queued sound is dropped
  tick();
  EXPECT_EQ(host.window.cursor, platform::CursorMode::Visible);  // released in the menu
  for (int i = 0; i < 10; i++) tick();
  EXPECT_EQ(g->machine->CPU->Cycles, c0);
  EXPECT_EQ(g->machine->In.YokeX, 77);  // inputs keep their last values while paused
  EXPECT_FALSE(g->captured);
  tick(pressed(Key::Tab));  // closes
  EXPECT_FALSE(g->menu.open);
  EXPECT_EQ(g->machine->CPU->Cycles, c0);
  tick();
  EXPECT_GT(g->machine->CPU->Cycles, c0);
  EXPECT_TRUE(g->captured);
  // The pad's menu edge opens it too; its back edge closes.
  platform::Input padMenu;
  platform::Pad p;
  p.standard = true;
  p.buttons[int(platform::PadButton::RightShoulder)] = true;
  padMenu.pads.push_back(p);
  tick(padMenu);
  EXPECT_TRUE(g->menu.open);
}

TEST_F(GameTest, NVRAMSavedOn121stDirtyTickOfPlayOnly) {
  withBoard();
  g->nvPath = (dir / "nvram.bin").string();
  for (size_t i = 0; i < 256; i++) g->machine->NVRAM[i] = uint8_t(i & 0x0F);
  tick();
  EXPECT_FALSE(std::filesystem::exists(g->nvPath));  // clean: no timer
  EXPECT_EQ(g->nvTimer, 0);
  g->machine->NVDirty = true;
  for (int i = 0; i < 60; i++) tick();
  // Menu ticks do not count.
  tick(pressed(Key::Escape));
  for (int i = 0; i < 200; i++) tick();
  tick(pressed(Key::Escape));
  EXPECT_EQ(g->nvTimer, 60);
  for (int i = 0; i < 60; i++) tick();
  EXPECT_FALSE(std::filesystem::exists(g->nvPath));
  EXPECT_EQ(g->nvTimer, 120);
  tick();
  ASSERT_TRUE(std::filesystem::exists(g->nvPath));
  EXPECT_FALSE(g->machine->NVDirty);
  EXPECT_EQ(g->nvTimer, 0);
  std::string nv = fileText(g->nvPath);
  ASSERT_EQ(nv.size(), 256u);
  for (size_t i = 0; i < 256; i++) EXPECT_EQ(uint8_t(nv[i]), i & 0x0F);
}

TEST_F(GameTest, SaveNVClearsDirtyEvenWhenTheWriteFails) {
  g->saveNV();  // no board: nothing
  withBoard();
  g->machine->NVDirty = true;
  g->saveNV();  // no path: nothing, flag untouched
  EXPECT_TRUE(g->machine->NVDirty);
  g->nvPath = (dir / "missing" / "folder" / "nvram.bin").string();
  g->saveNV();
  EXPECT_FALSE(g->machine->NVDirty);
  EXPECT_FALSE(std::filesystem::exists(g->nvPath));
  // A save with a clean RAM still writes (the final save at exit).
  g->nvPath = (dir / "nvram.bin").string();
  g->saveNV();
  EXPECT_EQ(std::filesystem::file_size(g->nvPath), 256u);
}

TEST_F(GameTest, DebugReportEvery120TicksOnlyWithABoard) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  g->debugOut = f;
  host.currentTPS = 60.04;
  host.currentFPS = 59.96;
  host.maxCatchUp = 3;
  for (int i = 0; i < 240; i++) tick();
  EXPECT_EQ(std::ftell(f), 0);  // no board: never

  g->ticks = 0;
  withBoard();
  for (int i = 0; i < 100; i++) tick();
  tick(pressed(Key::Escape));  // in the menu too
  for (int i = 0; i < 139; i++) tick();
  std::rewind(f);
  char buf[512] = {};
  size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  g->debugOut = nullptr;
  // The machine ran 100 ticks (100 * 25200 cycles = 1.67 s) and then paused in the menu. The
  // catch-up figure covers the time since the previous report and starts again after each.
  EXPECT_EQ(std::string(buf, n),
            "tick 120  game time 1.7s  TPS 60.0  FPS 60.0  lists 0  underruns 0  catch-up 3\n"
            "tick 240  game time 1.7s  TPS 60.0  FPS 60.0  lists 0  underruns 0  catch-up 0\n");
  EXPECT_EQ(host.maxCatchUp, 0);
}

TEST_F(GameTest, PadQuitEndsTheLoopAtTheNextTickEvenInTheMenu) {
  g->menu.open = true;
  platform::Input both;
  platform::Pad p;
  p.standard = true;
  p.buttons[int(platform::PadButton::Back)] = true;
  p.buttons[int(platform::PadButton::Start)] = true;
  both.pads.push_back(p);
  for (int i = 0; i < 59; i++) EXPECT_TRUE(tick(both).IsOk());
  EXPECT_FALSE(g->quit);
  EXPECT_TRUE(tick(both).IsOk());  // the 60th tick sets quit and still runs
  EXPECT_TRUE(g->quit);
  const int64_t t = g->ticks;
  EXPECT_TRUE(tick().IsTermination());
  EXPECT_TRUE(tick().IsTermination());
  EXPECT_EQ(g->ticks, t);
}

TEST_F(GameTest, RendererBuiltAtTheFirstTickAndItsFailureEndsTheLoop) {
  g->gpu.reset();
  int built = 0;
  g->makeRenderer = [&] {
    built++;
    return std::string("renderer: 0:12(3): error: syntax error");
  };
  platform::Status s = tick();
  EXPECT_TRUE(s.IsFailure());
  EXPECT_EQ(s.message, "renderer: 0:12(3): error: syntax error");
  EXPECT_EQ(g->ticks, 0);
  g->makeRenderer = [&] {
    built++;
    g->gpu = std::make_unique<apptest::recRenderer>();
    return std::string();
  };
  EXPECT_TRUE(tick().IsOk());
  EXPECT_TRUE(tick().IsOk());
  EXPECT_EQ(built, 2);
}

}  // namespace
