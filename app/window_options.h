// The window program's command line: its option table, and the settings an option forces for
// one run. Those are never saved: a save writes the file's own value back for every field that
// still holds what the option put there.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli.h"
#include "settings.h"

namespace app {

// The settings the command line forces for this run.
struct runOverrides {
  std::optional<bool> Fullscreen;
  std::optional<Settings> Look;  // a look's picture levels (Glow, Trails, Dwell, Width)
  Settings file;                 // the settings as the file held them

  // Remembers settings as the file's and puts the forced values over them.
  void applyTo(Settings& settings);
  // What a save writes for the settings now: a field the player has not changed since the
  // option set it keeps the file's value.
  Settings forSaving(const Settings& now) const;
};

struct windowOptions {
  std::optional<std::string> romPath;
  bool testCartridge = false;
  std::optional<std::pair<int, int>> windowSize;  // over DRAVONEK_WIN
  bool noAudio = false;
  std::string play;  // a recording to replay
  runOverrides overrides;
};

extern const cli::program kWindowProgram;

// The look a --look value names ("vector-monitor", "CLEAN LINES", "clean_lines", ...): the
// picture levels it sets, over the defaults; nothing for another name.
std::optional<Settings> namedLook(const std::string& name);

std::vector<cli::option> windowOptionTable(windowOptions& options);

// Reads the command line into options; an exit status when the program ends here (help, version,
// an error).
std::optional<int> parseWindowArgs(int argc, const char* const* argv, windowOptions& options);

}  // namespace app
