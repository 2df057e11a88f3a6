/*
 * Gathers the start-up paths, then turns them into a ready game: settings first, then the ROM set
 * and board, then menu and sound. A failed ROM load leaves a report in the game's err and start-up
 * carries on without building a board. The renderer is made later, when Start calls the function
 * that gpuFactory returned.
 */
#include "launch.h"

#include <filesystem>

#include "startup.h"
#include "vecrender/gpu/gpu.h"

namespace app {

launchPlaces defaultPlaces(const std::optional<std::string>& romPath) {
  launchPlaces p;
  p.userRomFolder = userRomFolder();
  p.romSearch = romSearch(romPath, programFolder(), homeFolder(), p.userRomFolder);
  p.givenPath = romPath.has_value();
  p.buildTree = inBuildTree(programFolder());
  p.configDir = appConfigFolder();
  p.settingsFile = settingsPath();
  return p;
}

// The caller must keep the returned ROM images alive as long as the board, which was built from a
// reference to them.
std::unique_ptr<assets::ROMs> startUp(game& g, const launchPlaces& where) {
  g.setPath = where.settingsFile;
  std::error_code missing;
  // The error_code form of exists returns false on failure, so a path that cannot be checked also
  // counts as a first start.
  const bool firstStart =
      !where.settingsFile.empty() && !std::filesystem::exists(where.settingsFile, missing);
  g.set = loadSettingsFrom(where.settingsFile);
  g.overrides.applyTo(g.set);

  assets::LoadResult loaded = assets::Load(where.romSearch);
  g.host.window.title = windowTitle(loaded, testCartridgePlaces(programFolder()));
  if (loaded.error) {
    g.err = missingReport(loaded, where.givenPath, where.userRomFolder, where.buildTree);
  } else {
    g.b = board::New(*loaded.roms);
    if (!where.configDir.empty()) {
      std::error_code ec;
      // A failure here is ignored; nvPath is set either way, and stays untouched when there is no
      // configuration folder.
      std::filesystem::create_directories(where.configDir, ec);
      g.nvPath = (std::filesystem::path(where.configDir) / "nvram.bin").string();
      if (auto nv = loadNVRAM(g.nvPath)) g.b->NVRAM = *nv;
    }
    // The frame callback keeps this plain pointer, so the game must neither move nor be destroyed
    // while the board can still call it.
    game* gp = &g;
    g.b->AVG->Frame = [gp](std::span<const avg::Point> pts) { gp->frameHook(pts); };
    g.initDips();
    g.b->Reset();  // keeps the NVRAM just restored
  }
  g.buildMenu();
  // A player set beforehand is kept, which is how main puts in the silent one.
  if (!g.audio) g.audio = newAudio();
  g.applySettings();
  if (firstStart) {
    // The first run shows the main keys, as bound, for a few seconds.
    g.say(g.controlsHint());
    g.toastTime = kHintTicks;
  }
  // A member of a local is not moved implicitly, and a unique_ptr cannot be copied.
  return std::move(loaded.roms);
}

// The settings are read when the function is called, not when it is made. An empty string means
// success, which is what Start tests for.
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

void game::saveSettings() {
  overrides.forSaving(set).saveTo(setPath);
}

// An existing renderer is kept, and without a factory the start succeeds with none.
platform::Status game::Start() {
  if (!gpu && makeRenderer) {
    if (std::string e = makeRenderer(); !e.empty()) return platform::Status::Failure(e);
  }
  startup.renderer = monotonicSeconds();
  return platform::Status::Ok();
}

}  // namespace app
