// Dravonek: loads the settings and the ROM set, builds the machine, opens the window and runs the
// front end at 60 ticks per second; the non-volatile RAM is saved once more when the loop ends.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "assets/roms.h"
#include "board/board.h"
#include "game.h"
#include "platform/game.h"
#include "settings.h"
#include "startup.h"
#include "vecrender/gpu/gpu.h"

int main(int argc, char** argv) {
  platform::Host host;
  auto g = std::make_unique<app::game>(host);
  g->setPath = app::settingsPath();
  g->set = app::loadSettingsFrom(g->setPath);

  // The board refers to the ROM images for the life of the program.
  assets::LoadResult loaded = assets::Load(app::romSearch(argc, argv));
  if (loaded.error) {
    g->err = app::missingMessage(*loaded.error);
  } else {
    g->b = board::New(*loaded.roms);
    if (std::string dir = app::appConfigFolder(); !dir.empty()) {
      g->nvPath = (std::filesystem::path(dir) / "nvram.bin").string();
      if (auto nv = app::loadNVRAM(g->nvPath)) g->b->NVRAM = *nv;
    }
    app::game* gp = g.get();
    g->b->AVG->Frame = [gp](std::span<const avg::Point> pts) { gp->frameHook(pts); };
    g->initDips();
    g->b->Reset();  // keeps the NVRAM just restored
  }

  // The renderer's programs compile once the window's GL context exists, before the first tick.
  app::game* gp = g.get();
  g->makeRenderer = [gp]() -> std::string {
    vecrender::gpu::NewResult r = vecrender::gpu::New(gp->set.Params());
    if (!r.gpu) return "renderer: " + r.error;
    gp->gpu = app::gpuRenderer(std::move(r.gpu));
    gp->gpu->P = gp->set.Params();
    return {};
  };
  g->buildMenu();
  g->audio = app::newAudio();
  if (const char* d = std::getenv("DRAVONEK_DEBUG"); d && *d) g->debugOut = stdout;
  g->applySettings();

  auto [w, h] = app::winSize();
  host.window.title = "Dravonek";
  host.window.width = w;
  host.window.height = h;
  host.window.resizable = true;
  host.window.fullscreen = g->set.Fullscreen;
  host.tps = 60;

  platform::Status st = platform::RunGame(*g, host);
  if (st.IsFailure()) {
    std::fprintf(stderr, "dravonek: %s\n", st.message.c_str());
    std::fflush(stderr);
    std::_Exit(1);
  }
  g->saveNV();
  g->audio.reset();  // the player's thread stops before the rest of the game goes
  return 0;
}
