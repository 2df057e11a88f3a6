// A game with no window: scripted framework input, a renderer and a screen that only record.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "assets/roms.h"
#include "board/board.h"
#include "game.h"
#include "vecrender/gpu/gpu.h"

namespace apptest {

struct recRenderer final : app::renderer {
  struct call {
    double x, y;
    int w, h;
    std::vector<app::Stroke> strokes;
    bool newFrame;
    vecrender::Params p;
    double elapsed;
  };
  std::vector<call> calls;
  void Draw(app::surface&, double x, double y, int w, int h, std::span<const app::Stroke> strokes,
            bool newFrame, double elapsed) override {
    calls.push_back({x, y, w, h, {strokes.begin(), strokes.end()}, newFrame, P, elapsed});
  }
};

struct recSurface final : app::surface {
  recSurface(int w, int h) : w(w), h(h) {}
  int w, h;
  std::vector<std::tuple<std::string, int, int>> prints;
  int Width() const override { return w; }
  int Height() const override { return h; }
  void DebugPrint(std::string_view text, int x, int y) override {
    prints.emplace_back(std::string(text), x, y);
  }
  platform::Image* image() override { return nullptr; }
};

// ROM images whose two processors sit in a tight loop with interrupts masked, so a tick runs
// the machine without touching anything the tests look at.
inline std::unique_ptr<assets::ROMs> idleROMs() {
  auto r = std::make_unique<assets::ROMs>();
  const uint8_t loop[] = {0x1A, 0x50, 0x20, 0xFE};  // ORCC #$50; BRA *
  for (size_t i = 0; i < sizeof loop; i++) {
    r->Main[0xF000 + i] = loop[i];
    r->Sound[0xF000 + i] = loop[i];
  }
  r->Main[0xFFFE] = 0xF0, r->Main[0xFFFF] = 0x00;
  r->Sound[0xFFFE] = 0xF0, r->Sound[0xFFFF] = 0x00;
  return r;
}

// The game on the test cartridge with the real beam renderer, for tests on an off-screen GL
// context: the machine (on roms, which must outlive it) with the game's frame hook, reset, and
// the renderer made with the game's settings.
inline ::testing::AssertionResult cartridgeWithRenderer(app::game& g, const std::string& cartridge,
                                                        std::unique_ptr<assets::ROMs>& roms) {
  roms = assets::Load({cartridge}).roms;
  if (!roms) return ::testing::AssertionFailure() << "no complete ROM set in " << cartridge;
  g.machine = board::New(*roms);
  app::game* gp = &g;
  g.machine->AVG->Frame = [gp](std::span<const avg::Point> pts) { gp->frameHook(pts); };
  g.machine->Reset();
  auto made = vecrender::gpu::New(g.settings.Params());
  if (!made.gpu) return ::testing::AssertionFailure() << made.error;
  g.gpu = app::gpuRenderer(std::move(made.gpu));
  g.gpu->P = g.settings.Params();
  return ::testing::AssertionSuccess();
}

// A fresh temporary folder per test.
inline std::filesystem::path tempDir() {
  auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::filesystem::path d =
      std::filesystem::temp_directory_path() /
      ("dv_app_" + std::to_string(::getpid()) + "_" + info->test_suite_name() + "_" + info->name());
  std::filesystem::remove_all(d);
  std::filesystem::create_directories(d);
  return d;
}

class GameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = tempDir();
    g = std::make_unique<app::game>(host);
    auto r = std::make_unique<recRenderer>();
    rend = r.get();
    g->gpu = std::move(r);
    g->audio = std::make_unique<app::audioOut>();
    g->setPath = (dir / "settings.json").string();
    host.window.focused = true;
  }
  void TearDown() override {
    g.reset();
    std::filesystem::remove_all(dir);
  }
  // Gives the game a machine that idles.
  void withBoard() {
    roms = idleROMs();
    g->machine = board::New(*roms);
    g->machine->Reset();
  }
  // One tick with the given input; the next tick starts with nothing pressed.
  platform::Status tick(const platform::Input& in = {}) {
    host.input = in;
    return g->Update();
  }

  std::filesystem::path dir;
  platform::Host host;
  std::unique_ptr<assets::ROMs> roms;
  std::unique_ptr<app::game> g;
  recRenderer* rend = nullptr;
};

inline platform::Input pressed(platform::Key k) {
  platform::Input in;
  in.Press(k);
  return in;
}

}  // namespace apptest
