/*
 * Turns the window program's command line into a windowOptions, and keeps choices made there apart
 * from the stored settings. parseWindowArgs runs a table of handlers that write straight into the
 * options, then checks the combinations no single handler can see. Fullscreen and look choices
 * become overrides: applyTo lays them over the loaded settings, and forSaving later takes them out
 * again, so applyTo has to run first.
 */
#include "window_options.h"

#include <cctype>

#include "host_files.h"

namespace app {

const cli::program kWindowProgram = {
    "dravonek",
    "[options] [ROMPATH]",
    "Runs the vector arcade machine in a window, on the ROM set at ROMPATH (a folder or a zip\n"
    "archive) or found in the usual places.",
    "The ROM set is searched for in ROMPATH, then beside the program (dravonek.zip,\n"
    "roms/dravonek.zip, roms/), then in the current folder (dravonek.zip, roms/dravonek.zip),\n"
    "then ~/dravonek.zip, then $XDG_DATA_HOME/dravonek/roms (else ~/.local/share/dravonek/roms).\n"
    "\n"
    "Settings (settings.json) and the machine's non-volatile RAM (nvram.bin) live in\n"
    "$XDG_CONFIG_HOME/dravonek (else ~/.config/dravonek). The options above hold for this run\n"
    "only and are never saved into settings.json.\n"
    "\n"
    "Environment: DRAVONEK_WIN=WxH the window's size, DRAVONEK_NOAUDIO no sound,\n"
    "DRAVONEK_DEBUG a report on standard output.\n",
};

void runOverrides::applyTo(Settings& settings) {
  // The copy must be taken before the first override is written, because forSaving restores from
  // it. A second call with already overridden settings would make the forced values count as the
  // file's own.
  file = settings;
  if (Fullscreen) settings.Fullscreen = *Fullscreen;
  if (Look) {
    settings.Glow = Look->Glow;
    settings.Trails = Look->Trails;
    settings.Dwell = Look->Dwell;
    settings.Width = Look->Width;
    settings.Defocus = Look->Defocus;
    settings.Halo = Look->Halo;
    settings.Glass = Look->Glass;
  }
}

// A field goes back to the file's value only while it still equals the forced one; a value changed
// during the run is kept. With Fullscreen false in the file and forced to true, a run that ends
// with true saves false. Each field is judged alone, so changing Glow does not cause the rest of a
// forced look to be saved.
Settings runOverrides::forSaving(const Settings& now) const {
  Settings out = now;
  auto keep = [](auto& field, const auto& forced, const auto& fromFile) {
    if (field == forced) field = fromFile;
  };
  if (Fullscreen) keep(out.Fullscreen, *Fullscreen, file.Fullscreen);
  if (Look) {
    keep(out.Glow, Look->Glow, file.Glow);
    keep(out.Trails, Look->Trails, file.Trails);
    keep(out.Dwell, Look->Dwell, file.Dwell);
    keep(out.Width, Look->Width, file.Width);
    keep(out.Defocus, Look->Defocus, file.Defocus);
    keep(out.Halo, Look->Halo, file.Halo);
    keep(out.Glass, Look->Glass, file.Glass);
  }
  return out;
}

// Case, spaces and underscores don't matter: "Arcade Tube" and "arcade_tube" both become
// "arcade-tube". Looks start from the default settings, not from the user's; an unknown name gives
// nullopt.
std::optional<Settings> namedLook(const std::string& name) {
  std::string key;
  for (char ch : name) {
    key += (ch == ' ' || ch == '_')
               ? '-'
               : static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  }
  if (key == "vector-monitor") return defaultSettings();
  if (key == "clean-lines") return cleanSettings(defaultSettings());
  if (key == "arcade-tube") return arcadeSettings(defaultSettings());
  return std::nullopt;
}

// The handlers hold a reference to options, so it must outlive the table. An empty string from a
// handler means the value was accepted, other text is the error.
std::vector<cli::option> windowOptionTable(windowOptions& options) {
  auto fullscreen = [&options](bool on) {
    // on is captured by value since it is a parameter of the outer lambda, gone by the time the
    // handler runs.
    return [&options, on](const std::string&) {
      options.overrides.Fullscreen = on;
      return std::string();
    };
  };
  return {
      {"--fullscreen", "", "start in full screen", fullscreen(true)},
      {"--window", "", "start in a window", fullscreen(false)},
      {"--window-size", "WxH", "the window's size, each side 1 to 16384 (as DRAVONEK_WIN)",
       [&options](const std::string& value) {
         options.windowSize = scanSize(value.c_str());
         return options.windowSize ? std::string() : "bad size '" + value + "' (WIDTHxHEIGHT)";
       }},
      {"--look", "NAME", "the picture's look: vector-monitor, clean-lines or arcade-tube",
       [&options](const std::string& value) {
         options.overrides.Look = namedLook(value);
         return options.overrides.Look
                    ? std::string()
                    : "unknown look '" + value + "' (vector-monitor, clean-lines, arcade-tube)";
       }},
      {"--play", "FILE", "replay a recording (.dvr) in the window",
       [&options](const std::string& value) {
         options.play = value;
         return value.empty() ? std::string("needs a file name") : std::string();
       }},
      {"--no-audio", "", "no sound output",
       [&options](const std::string&) {
         options.noAudio = true;
         return std::string();
       }},
      {"--test-cartridge", "", "run the bundled test cartridge instead of a ROM set",
       [&options](const std::string&) {
         options.testCartridge = true;
         return std::string();
       }},
  };
}

std::optional<int> parseWindowArgs(int argc, const char* const* argv, windowOptions& options) {
  const std::vector<cli::option> table = windowOptionTable(options);
  cli::parsed result = cli::parse(table, argc, argv);
  // Checked only after a successful parse, so an earlier error or other outcome is not replaced.
  if (result.what == cli::outcome::run) {
    if (result.positional.size() > 1) {
      result.what = cli::outcome::error;
      result.error = "more than one ROM path: '" + result.positional[1] + "'";
    } else if (!result.positional.empty() && options.testCartridge) {
      result.what = cli::outcome::error;
      result.error = "a ROM path and --test-cartridge: give one of them";
    }
  }
  if (!result.positional.empty()) options.romPath = result.positional[0];
  return cli::finish(kWindowProgram, table, result);
}

}  // namespace app
