// The user's settings: nine levels for the picture, the sound and the mouse, two flags and the two
// operator switch banks that the switch screen keeps, persisted as settings.json beside nvram.bin.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bindings.h"
#include "vecrender/params.h"

namespace app {

struct Settings {
  // The levels are percentages of the nominal value.
  int Brightness = 100;  // 10-200, renderer Gain
  int Glow = 100;        // 0-200, renderer Bloom
  int Trails = 100;      // 0-300, renderer Persistence
  int Dwell = 100;       // 0-200, renderer DotGain
  int Width = 100;       // 50-200, renderer BeamWidth
  int Volume = 100;      // 0-200, audio output volume
  int Speech = 100;      // 0-200, sound board SpeechGain
  int Effects = 100;     // 0-200, sound board SFXGain
  int MouseSpeed = 100;  // 20-300, mouse yoke sensitivity
  bool InvertY = false;
  bool Fullscreen = false;
  std::optional<int64_t> DSW0;  // switch bank bytes kept by the switch screen; absent: board's own
  std::optional<int64_t> DSW1;
  controlSettings Controls;  // bindings and the yoke's tuning (the CONTROLS page)
  // The tube's effects, percentages of their nominal strength, 0 = off: the spot growing with
  // the beam's intensity, the wide glow scattered in the glass, the glass's reflection and dark
  // corners, and the user's artwork around the picture (its brightness).
  int Defocus = 0;  // 0-200
  int Halo = 0;     // 0-200
  int Glass = 0;    // 0-200
  int Artwork = 0;  // 0-100
  // On a display faster than 60 Hz, each frame draws only the part of the list the beam drew in
  // its time.
  bool BeamTiming = false;
  bool Rewind = true;       // holding the rewind control steps back through the last ticks
  int RewindSeconds = 120;  // 10-600, the ticks of play the rewind keeps, over 60
  int RunAhead = 0;         // 0-3, ticks the picture is shown ahead of the machine

  // Writes settingsPath(); errors are ignored.
  void save() const;
  // Writes the file at path (creating its folder); false when the write failed.
  bool saveTo(const std::string& path) const;
  // Forces every level into its range.
  void clamp();
  // "VECTOR MONITOR", "CLEAN LINES", "ARCADE TUBE" or "CUSTOM", from Glow, Trails, Dwell, Width
  // and the tube's effects alone.
  std::string look() const;
  vecrender::Params Params() const;

  bool operator==(const Settings&) const = default;
};

Settings defaultSettings();
// settings with the VECTOR MONITOR picture levels (the defaults' glow, trails, dwell and width,
// no tube effects).
Settings monitorSettings(Settings settings);
// settings with the CLEAN LINES picture levels (glow and trails off, shorter dwell, thinner beam).
Settings cleanSettings(Settings settings);
// settings with the ARCADE TUBE picture levels: the vector monitor's with the tube's effects.
Settings arcadeSettings(Settings settings);

// <config>/dravonek/settings.json, or "" when the configuration folder is unknown.
std::string settingsPath();
// The settings from settingsPath(), completed with defaults and clamped.
Settings loadSettings();
// The same from a given file ("" or an unreadable file gives the defaults).
Settings loadSettingsFrom(const std::string& path);
// Decodes a whole document over settings; keys that are absent, unknown or of the wrong type leave
// them as they are, and text that is not valid JSON changes nothing.
void decodeSettings(std::string_view text, Settings& settings);
// The file's text: one key per line in field order, two-space indent, no final line break. The
// switch banks and the picture options after them are written only when set.
std::string encodeSettings(const Settings& settings);

}  // namespace app
