#include "launch.h"

#include <filesystem>

#include "startup.h"
#include "vecrender/gpu/gpu.h"

namespace app {

launchPlaces defaultPlaces(const std::optional<std::string>& romPath) {
  launchPlaces p;
  p.romSearch = romSearch(romPath, programFolder(), homeFolder());
  p.configDir = appConfigFolder();
  p.settingsFile = settingsPath();
  return p;
}

std::unique_ptr<assets::ROMs> startUp(game& g, const launchPlaces& where) {
  g.setPath = where.settingsFile;
  g.set = loadSettingsFrom(where.settingsFile);

  assets::LoadResult loaded = assets::Load(where.romSearch);
  if (loaded.error) {
    g.err = missingMessage(*loaded.error);
  } else {
    g.b = board::New(*loaded.roms);
    if (!where.configDir.empty()) {
      std::error_code ec;
      std::filesystem::create_directories(where.configDir, ec);
      g.nvPath = (std::filesystem::path(where.configDir) / "nvram.bin").string();
      if (auto nv = loadNVRAM(g.nvPath)) g.b->NVRAM = *nv;
    }
    game* gp = &g;
    g.b->AVG->Frame = [gp](std::span<const avg::Point> pts) { gp->frameHook(pts); };
    g.initDips();
    g.b->Reset();  // keeps the NVRAM just restored
  }
  g.buildMenu();
  if (!g.audio) g.audio = newAudio();
  g.applySettings();
  return std::move(loaded.roms);
}

std::function<std::string()> gpuFactory(game& g) {
  game* gp = &g;
  return [gp]() -> std::string {
    vecrender::gpu::NewResult r = vecrender::gpu::New(gp->set.Params());
    if (!r.gpu) return "renderer: " + r.error;
    gp->gpu = gpuRenderer(std::move(r.gpu));
    gp->gpu->P = gp->set.Params();
    return {};
  };
}

platform::Status game::Start() {
  if (!gpu && makeRenderer) {
    if (std::string e = makeRenderer(); !e.empty()) return platform::Status::Failure(e);
  }
  startup.renderer = monotonicSeconds();
  return platform::Status::Ok();
}

}  // namespace app
