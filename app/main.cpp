// Dravonek: loads the settings and the ROM set, builds the machine, opens the window and runs the
// front end at 60 ticks per second; the non-volatile RAM is saved once more when the loop ends.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <tuple>

#include "game.h"
#include "launch.h"
#include "platform/game.h"
#include "startup.h"
#include "window_options.h"

int main(int argc, char** argv) {
  const double begin = app::monotonicSeconds();
  app::windowOptions opts;
  if (std::optional<int> status = app::parseWindowArgs(argc, argv, opts)) return *status;
  platform::Host host;
  auto g = std::make_unique<app::game>(host);
  g->startup.begin = begin;
  if (const char* d = std::getenv("DRAVONEK_DEBUG"); d && *d) g->debugOut = stdout;
  // The board refers to the ROM images for the life of the program.
  g->overrides = opts.overrides;
  if (opts.noAudio) g->audio = std::make_unique<app::audioOut>();  // one that plays nothing
  app::launchPlaces places = app::defaultPlaces(opts.romPath);
  if (opts.testCartridge) {
    std::optional<std::string> cartridge = app::findTestCartridge();
    if (!cartridge) {
      std::fprintf(stderr, "dravonek: the test cartridge is not installed\n");
      return 1;
    }
    places.romSearch = {*cartridge};
  }
  std::unique_ptr<assets::ROMs> roms = app::startUp(*g, places);
  g->makeRenderer = app::gpuFactory(*g);
  g->startup.loaded = app::monotonicSeconds();

  if (!g->err.empty()) std::fprintf(stderr, "%s\n", g->err.c_str());
  std::string warning;
  auto [w, h] = opts.windowSize ? *opts.windowSize
                                : app::winSizeChecked(std::getenv("DRAVONEK_WIN"), warning);
  if (!warning.empty()) std::fprintf(stderr, "%s\n", warning.c_str());
  host.window.width = w;
  host.window.height = h;
  // A window too large to make, or to fit on the display, opens at the default size instead.
  std::tie(host.window.fallbackWidth, host.window.fallbackHeight) = app::parseWinSize(nullptr);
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
