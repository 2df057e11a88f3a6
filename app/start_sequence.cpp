/*
 * Splits finding this run's places from acting on them: defaultPlaces asks the host, and startUp
 * works mainly from the struct it is handed. A ROM set that fails to load does not end the
 * sequence early: no machine is made, g.err takes the report, and the menu, audio and settings
 * steps still run. The renderer waits behind a callable that reports failure as text, which Start
 * turns into a platform status.
 */
#include "start_sequence.h"

#include <filesystem>

#include "host_files.h"
#include "vecrender/gpu/gpu.h"

namespace app {

launchPlaces defaultPlaces(const std::optional<std::string>& romPath) {
  launchPlaces places;
  places.userRomFolder = userRomFolder();
  places.romSearch = romSearch(romPath, programFolder(), homeFolder(), places.userRomFolder);
  places.givenPath = romPath.has_value();
  places.buildTree = inBuildTree(programFolder());
  places.configDir = appConfigFolder();
  places.settingsFile = settingsPath();
  return places;
}

std::unique_ptr<assets::ROMs> startUp(game& g, const launchPlaces& where) {
  g.setPath = where.settingsFile;
  std::error_code missing;
  const bool firstStart =
      !where.settingsFile.empty() && !std::filesystem::exists(where.settingsFile, missing);
  if (!where.configDir.empty())
    g.artDir = (std::filesystem::path(where.configDir) / "artwork").string();
  g.settings = loadSettingsFrom(where.settingsFile);
  // Applied after the load so that the overrides win over the file's values.
  g.overrides.applyTo(g.settings);

  assets::LoadResult loaded = assets::Load(where.romSearch);
  g.host.window.title = windowTitle(loaded, testCartridgePlaces(programFolder()));
  if (loaded.error) {
    g.err = missingReport(loaded, where.givenPath, where.userRomFolder, where.buildTree);
  } else {
    g.machine = board::New(*loaded.roms);
    if (!where.configDir.empty()) {
      std::error_code ec;
      std::filesystem::create_directories(where.configDir, ec);
      g.nvPath = (std::filesystem::path(where.configDir) / "nvram.bin").string();
      // With no usable file the machine keeps the cells it was made with.
      if (auto saved = loadNVRAM(g.nvPath)) g.machine->NVRAM = *saved;
    }
    // The hook holds g by reference, so g must stay at its address while the machine can call it.
    g.machine->AVG->Frame = [&g](std::span<const avg::Point> points) { g.frameHook(points); };
    g.initDips();
    g.machine->Reset();  // keeps the NVRAM just restored
  }
  g.buildMenu();
  if (!g.audio) g.audio = newAudio();
  g.applySettings();
  if (firstStart) {
    // The first run shows the main keys, as bound, for a few seconds.
    g.say(g.controlsHint());
    g.toastTime = kHintTicks;
  }
  // A unique_ptr member needs an explicit move. The images stay at the same address, so what the
  // board refers to remains valid while the caller keeps the result.
  return std::move(loaded.roms);
}

std::function<std::string()> gpuFactory(game& g) {
  return [&g]() -> std::string {
    vecrender::gpu::NewResult made = vecrender::gpu::New(g.settings.Params());
    if (!made.gpu) return "renderer: " + made.error;
    g.gpu = gpuRenderer(std::move(made.gpu));
    g.gpu->P = g.settings.Params();
    return {};
  };
}

void game::saveSettings() {
  overrides.forSaving(settings).saveTo(setPath);
}

platform::Status game::Start() {
  if (!gpu && makeRenderer) {
    if (std::string e = makeRenderer(); !e.empty()) return platform::Status::Failure(e);
  }
  startup.renderer = monotonicSeconds();
  return platform::Status::Ok();
}

}  // namespace app
