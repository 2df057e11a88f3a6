#include "settings.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <span>

#include "host_files.h"

namespace app {

namespace {

struct level {
  const char* key;
  int Settings::*field;
  int lo, hi;
};

// Field order, which is also the order of the keys in the file.
constexpr level levels[] = {
    {"brightness", &Settings::Brightness, 10, 200},
    {"glow", &Settings::Glow, 0, 200},
    {"trails", &Settings::Trails, 0, 300},
    {"dwell", &Settings::Dwell, 0, 200},
    {"width", &Settings::Width, 50, 200},
    {"volume", &Settings::Volume, 0, 200},
    {"speech", &Settings::Speech, 0, 200},
    {"effects", &Settings::Effects, 0, 200},
    {"mouse_speed", &Settings::MouseSpeed, 20, 300},
};

// The picture's options added after the first keys: written only when not 0, after them.
constexpr level options[] = {
    {"defocus", &Settings::Defocus, 0, 200},
    {"halo", &Settings::Halo, 0, 200},
    {"glass", &Settings::Glass, 0, 200},
    {"artwork", &Settings::Artwork, 0, 100},
};

// Integers are taken at 64 bits and saturated into int, so a huge value still clamps to the top
// of its range and a huge negative one stays negative.
std::optional<int64_t> integerOf(const nlohmann::json& value) {
  if (value.is_number_unsigned()) {
    uint64_t whole = value.get<uint64_t>();
    return whole > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(whole);
  }
  if (value.is_number_integer()) return value.get<int64_t>();
  return std::nullopt;
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// The whole of tok is one JSON number: -? (0 | [1-9][0-9]*) (.[0-9]+)? ([eE][+-]?[0-9]+)?
bool isJSONNumber(std::string_view tok) {
  size_t i = 0;
  auto digits = [&] {
    const size_t from = i;
    while (i < tok.size() && isDigit(tok[i])) i++;
    return i > from;
  };
  if (i < tok.size() && tok[i] == '-') i++;
  if (i < tok.size() && tok[i] == '0') {
    i++;
  } else if (!digits()) {
    return false;
  }
  if (i < tok.size() && tok[i] == '.') {
    i++;
    if (!digits()) return false;
  }
  if (i < tok.size() && (tok[i] == 'e' || tok[i] == 'E')) {
    i++;
    if (i < tok.size() && (tok[i] == '+' || tok[i] == '-')) i++;
    if (!digits()) return false;
  }
  return i == tok.size();
}

// The JSON reader refuses a whole document over one number beyond double range (1e999, or an
// integer hundreds of digits long), although the text is valid JSON and the rest of the user's
// settings are fine. Such a number fits no field, so it is turned into a string, which every key
// ignores. Returns nothing when there was no such number.
std::optional<std::string> quoteHugeNumbers(std::string_view text) {
  auto numberChar = [](char c) {
    return isDigit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
  };
  std::string out;
  out.reserve(text.size() + 16);
  bool changed = false;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"') {  // a string literal, escapes included, goes over unchanged
      size_t j = i + 1;
      while (j < text.size() && text[j] != '"') j += text[j] == '\\' ? 2 : 1;
      j = std::min(j + 1, text.size());
      out.append(text.substr(i, j - i));
      i = j;
      continue;
    }
    if (c == '-' || isDigit(c)) {
      size_t j = i;
      while (j < text.size() && numberChar(text[j])) j++;
      const std::string_view tok = text.substr(i, j - i);
      const std::string number(tok);
      if (isJSONNumber(tok) && std::isinf(std::strtod(number.c_str(), nullptr))) {
        out += '"';
        out += tok;
        out += '"';
        changed = true;
      } else {
        out += tok;
      }
      i = j;
      continue;
    }
    out += c;
    i++;
  }
  if (!changed) return std::nullopt;
  return out;
}

}  // namespace

Settings defaultSettings() {
  return Settings{};
}

Settings monitorSettings(Settings settings) {
  const Settings defaults = defaultSettings();
  settings.Glow = defaults.Glow;
  settings.Trails = defaults.Trails;
  settings.Dwell = defaults.Dwell;
  settings.Width = defaults.Width;
  settings.Defocus = defaults.Defocus;
  settings.Halo = defaults.Halo;
  settings.Glass = defaults.Glass;
  return settings;
}

Settings cleanSettings(Settings settings) {
  settings.Glow = 0;
  settings.Trails = 0;
  settings.Dwell = 50;
  settings.Width = 70;
  settings.Defocus = settings.Halo = settings.Glass = 0;
  return settings;
}

Settings arcadeSettings(Settings settings) {
  const Settings defaults = defaultSettings();
  settings.Glow = 110;
  settings.Trails = defaults.Trails;
  settings.Dwell = defaults.Dwell;
  settings.Width = defaults.Width;
  settings.Defocus = 100;
  settings.Halo = 60;
  settings.Glass = 50;
  return settings;
}

void Settings::clamp() {
  for (const auto& table : {std::span<const level>(levels), std::span<const level>(options)}) {
    for (const level& entry : table) {
      int& value = this->*entry.field;
      value = std::clamp(value, entry.lo, entry.hi);
    }
  }
  Controls.Yoke.clamp();
  RewindSeconds = std::clamp(RewindSeconds, 10, 600);
  RunAhead = std::clamp(RunAhead, 0, 3);
}

std::string Settings::look() const {
  // A look is the picture levels and the tube's effects it sets; brightness, like the volumes,
  // is the player's own, and so is the artwork.
  auto sameLevels = [this](const Settings& o) {
    return Glow == o.Glow && Trails == o.Trails && Dwell == o.Dwell && Width == o.Width &&
           Defocus == o.Defocus && Halo == o.Halo && Glass == o.Glass;
  };
  if (sameLevels(defaultSettings())) return "VECTOR MONITOR";
  if (sameLevels(cleanSettings(defaultSettings()))) return "CLEAN LINES";
  if (sameLevels(arcadeSettings(defaultSettings()))) return "ARCADE TUBE";
  return "CUSTOM";
}

vecrender::Params Settings::Params() const {
  vecrender::Params p;
  p.BeamWidth = double(Width) / 100 * 1.1;
  p.Gain = double(Brightness) / 100 * 1.7;
  p.DotGain = double(Dwell) / 100 * 0.8;
  p.SpeedDim = 0.35;
  p.Persistence = double(Trails) / 100 * 0.18;
  p.Bloom = double(Glow) / 100 * 0.75;
  p.BloomRadius = 7;
  p.Exposure = 1.4;
  p.Defocus = double(Defocus) / 100;
  p.Halo = double(Halo) / 100;
  p.Glass = double(Glass) / 100;
  return p;
}

std::string settingsPath() {
  std::string folder = configFolder();
  if (folder.empty()) return {};
  return (std::filesystem::path(folder) / "dravonek" / "settings.json").string();
}

void decodeSettings(std::string_view text, Settings& settings) {
  nlohmann::json doc = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) {
    if (auto quoted = quoteHugeNumbers(text)) {
      doc = nlohmann::json::parse(*quoted, nullptr, /*allow_exceptions=*/false);
    }
  }
  if (doc.is_discarded() || !doc.is_object()) return;
  for (const level& entry : levels) {
    auto it = doc.find(entry.key);
    if (it == doc.end()) continue;
    if (auto value = integerOf(*it)) {
      settings.*entry.field = int(std::clamp<int64_t>(*value, INT_MIN, INT_MAX));
    }
  }
  auto flag = [&](const char* key, bool& dst) {
    auto it = doc.find(key);
    if (it != doc.end() && it->is_boolean()) dst = it->get<bool>();
  };
  flag("invert_y", settings.InvertY);
  flag("fullscreen", settings.Fullscreen);
  auto bank = [&](const char* key, std::optional<int64_t>& dst) {
    auto it = doc.find(key);
    if (it == doc.end()) return;
    if (it->is_null()) {
      dst.reset();
    } else if (auto value = integerOf(*it)) {
      dst = *value;
    }
  };
  bank("dsw0", settings.DSW0);
  bank("dsw1", settings.DSW1);
  decodeControls(doc, settings.Controls);
  for (const level& entry : options) {
    auto it = doc.find(entry.key);
    if (it == doc.end()) continue;
    if (auto value = integerOf(*it))
      settings.*entry.field = int(std::clamp<int64_t>(*value, INT_MIN, INT_MAX));
  }
  flag("beam_timing", settings.BeamTiming);
  flag("rewind", settings.Rewind);
  auto number = [&](const char* key, int& dst) {
    auto it = doc.find(key);
    if (it == doc.end()) return;
    if (auto value = integerOf(*it)) dst = int(std::clamp<int64_t>(*value, INT_MIN, INT_MAX));
  };
  number("rewind_seconds", settings.RewindSeconds);
  number("run_ahead", settings.RunAhead);
}

Settings loadSettingsFrom(const std::string& path) {
  Settings settings = defaultSettings();
  // Markers for keys the file lacks: the three sound levels come as a set.
  settings.Volume = settings.Speech = settings.Effects = settings.MouseSpeed = -1;
  if (!path.empty()) {
    if (auto data = readRegularFile(path, 1 << 20)) {
      decodeSettings(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()),
                     settings);
    }
  }
  const Settings defaults = defaultSettings();
  if (settings.Volume < 0) {
    settings.Volume = defaults.Volume;
    settings.Speech = defaults.Speech;
    settings.Effects = defaults.Effects;
  }
  if (settings.MouseSpeed < 0) settings.MouseSpeed = defaults.MouseSpeed;
  settings.clamp();
  return settings;
}

Settings loadSettings() {
  return loadSettingsFrom(settingsPath());
}

std::string encodeSettings(const Settings& settings) {
  std::string out = "{";
  const char* separator = "\n";
  char line[64];
  for (const level& entry : levels) {
    std::snprintf(line, sizeof line, "%s  \"%s\": %d", separator, entry.key, settings.*entry.field);
    out += line;
    separator = ",\n";
  }
  out += std::string(separator) + "  \"invert_y\": " + (settings.InvertY ? "true" : "false");
  out += std::string(separator) + "  \"fullscreen\": " + (settings.Fullscreen ? "true" : "false");
  if (settings.DSW0)
    out += std::string(separator) + "  \"dsw0\": " + std::to_string(*settings.DSW0);
  if (settings.DSW1)
    out += std::string(separator) + "  \"dsw1\": " + std::to_string(*settings.DSW1);
  encodeControls(settings.Controls, out, separator);
  // The picture'settings later options follow, each only when it is not at its default, so that a
  // file of the earlier keys alone reads back the same and is written back the same.
  for (const level& entry : options) {
    if (settings.*entry.field == 0) continue;
    std::snprintf(line, sizeof line, "%s  \"%s\": %d", separator, entry.key, settings.*entry.field);
    out += line;
  }
  if (settings.BeamTiming) out += std::string(separator) + "  \"beam_timing\": true";
  out += std::string(separator) + "  \"rewind\": " + (settings.Rewind ? "true" : "false");
  out += std::string(separator) + "  \"rewind_seconds\": " + std::to_string(settings.RewindSeconds);
  out += std::string(separator) + "  \"run_ahead\": " + std::to_string(settings.RunAhead);
  out += "\n}";
  return out;
}

bool Settings::saveTo(const std::string& path) const {
  if (path.empty()) return false;
  std::error_code ec;
  const std::filesystem::path dir = std::filesystem::path(path).parent_path();
  if (!dir.empty() && !std::filesystem::exists(dir, ec)) {
    std::filesystem::create_directories(dir, ec);
    if (!ec) {
      std::filesystem::permissions(dir, std::filesystem::perms(0755),
                                   std::filesystem::perm_options::replace, ec);
    }
  }
  const std::string text = encodeSettings(*this);
  return writeFileAtomic(
      path, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
      0644);
}

void Settings::save() const {
  saveTo(settingsPath());
}

}  // namespace app
