// Dravonek: loads the settings and the ROM set, builds the machine, opens the window and runs the
// front end at 60 ticks per second; the non-volatile RAM is saved once more when the loop ends.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <tuple>

#include "game.h"
#include "host_files.h"
#include "platform/display.h"
#include "platform/game.h"
#include "recorder.h"
#include "start_sequence.h"
#include "window_options.h"

int main(int argc, char** argv) {
  const double begin = app::monotonicSeconds();
  app::windowOptions options;
  if (std::optional<int> status = app::parseWindowArgs(argc, argv, options)) return *status;
  platform::Host host;
  auto game = std::make_unique<app::game>(host);
  game->startup.begin = begin;
  if (const char* debug = std::getenv("DRAVONEK_DEBUG"); debug && *debug) game->debugOut = stdout;
  game->overrides = options.overrides;
  bool silent = options.noAudio;
#ifdef __linux__
  // Where no window can be shown the program ends with one line saying so: the sound device is
  // not opened, whose driver's own complaints would bury it.
  silent =
      silent || !platform::NoDisplayReason(std::getenv("SDL_VIDEODRIVER"), nullptr,
                                           std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"))
                     .empty();
#endif
  if (silent) game->audio = std::make_unique<app::audioOut>();  // one that plays nothing
  app::launchPlaces places = app::defaultPlaces(options.romPath);
  if (options.testCartridge) {
    std::optional<std::string> cartridge = app::findTestCartridge();
    if (!cartridge) {
      std::fprintf(stderr, "dravonek: the test cartridge is not installed\n");
      return 1;
    }
    places.romSearch = {*cartridge};
  }
  // The board refers to the ROM images for the life of the program.
  std::unique_ptr<assets::ROMs> roms = app::startUp(*game, places);
  game->makeRenderer = app::gpuFactory(*game);
  if (!options.play.empty()) {
    if (std::string error = app::startReplay(*game, options.play); !error.empty()) {
      std::fprintf(stderr, "dravonek: %s\n", error.c_str());
      return 2;
    }
  }
  game->startup.loaded = app::monotonicSeconds();

  if (!game->err.empty()) std::fprintf(stderr, "%s\n", game->err.c_str());
  std::string warning;
  auto [width, height] = options.windowSize
                             ? *options.windowSize
                             : app::winSizeChecked(std::getenv("DRAVONEK_WIN"), warning);
  if (!warning.empty()) std::fprintf(stderr, "%s\n", warning.c_str());
  host.window.width = width;
  host.window.height = height;
  // A window too large to make, or to fit on the display, opens at the default size instead.
  std::tie(host.window.fallbackWidth, host.window.fallbackHeight) = app::parseWinSize(nullptr);
  host.window.resizable = true;
  host.window.fullscreen = game->settings.Fullscreen;
  host.tps = 60;

  platform::Status ran = platform::RunGame(*game, host);
  if (ran.IsFailure()) {
    std::fprintf(stderr, "dravonek: %s\n", ran.message.c_str());
    std::fflush(stderr);
    std::_Exit(1);
  }
  app::stopRecording(*game);
  game->saveNV();
  game->audio.reset();  // the player's thread stops before the rest of the game goes
  return 0;
}
