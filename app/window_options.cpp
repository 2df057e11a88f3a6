#include "window_options.h"

#include <cctype>

#include "startup.h"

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

void runOverrides::applyTo(Settings& s) {
  file = s;
  if (Fullscreen) s.Fullscreen = *Fullscreen;
  if (Look) {
    s.Glow = Look->Glow;
    s.Trails = Look->Trails;
    s.Dwell = Look->Dwell;
    s.Width = Look->Width;
  }
}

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
  }
  return out;
}

std::optional<Settings> namedLook(const std::string& name) {
  std::string key;
  for (char c : name) {
    key += (c == ' ' || c == '_') ? '-'
                                  : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  if (key == "vector-monitor") return defaultSettings();
  if (key == "clean-lines") return cleanSettings(defaultSettings());
  return std::nullopt;
}

std::vector<cli::option> windowOptionTable(windowOptions& o) {
  auto fullscreen = [&o](bool on) {
    return [&o, on](const std::string&) {
      o.overrides.Fullscreen = on;
      return std::string();
    };
  };
  return {
      {"--fullscreen", "", "start in full screen", fullscreen(true)},
      {"--window", "", "start in a window", fullscreen(false)},
      {"--window-size", "WxH", "the window's size, each side 1 to 16384 (as DRAVONEK_WIN)",
       [&o](const std::string& v) {
         o.windowSize = scanSize(v.c_str());
         return o.windowSize ? std::string() : "bad size '" + v + "' (WIDTHxHEIGHT)";
       }},
      {"--look", "NAME", "the picture's look: vector-monitor or clean-lines",
       [&o](const std::string& v) {
         o.overrides.Look = namedLook(v);
         return o.overrides.Look ? std::string()
                                 : "unknown look '" + v + "' (vector-monitor, clean-lines)";
       }},
      {"--no-audio", "", "no sound output",
       [&o](const std::string&) {
         o.noAudio = true;
         return std::string();
       }},
      {"--test-cartridge", "", "run the bundled test cartridge instead of a ROM set",
       [&o](const std::string&) {
         o.testCartridge = true;
         return std::string();
       }},
  };
}

std::optional<int> parseWindowArgs(int argc, const char* const* argv, windowOptions& o) {
  const std::vector<cli::option> table = windowOptionTable(o);
  cli::parsed r = cli::parse(table, argc, argv);
  if (r.what == cli::outcome::run) {
    if (r.positional.size() > 1) {
      r.what = cli::outcome::error;
      r.error = "more than one ROM path: '" + r.positional[1] + "'";
    } else if (!r.positional.empty() && o.testCartridge) {
      r.what = cli::outcome::error;
      r.error = "a ROM path and --test-cartridge: give one of them";
    }
  }
  if (!r.positional.empty()) o.romPath = r.positional[0];
  return cli::finish(kWindowProgram, table, r);
}

}  // namespace app
