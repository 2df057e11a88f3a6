// The settings loader fed arbitrary file contents. The expected settings are worked out from the
// document as a JSON reader sees it: text that is not a JSON object gives the defaults; each
// level takes its key's integer value, clamped to its range (a huge value to the nearer end);
// without an integer "volume" the three sound levels are 100, and a missing "speech" or
// "effects" beside one clamps up from below to 0; without an integer "mouse_speed" it is 100;
// a negative "volume" or "mouse_speed" counts as missing;
// the flags take booleans only; a switch bank takes an integer, and null removes it; the yoke's
// tuning levels clamp like the others and its choices take their names only. Each action's
// bindings are the document's when its entry is well formed, else its defaults less what the
// document gave to others. Whatever was loaded must also survive being written and read back,
// through text and through a file.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_input.h"
#include "scratch.h"
#include "settings.h"

namespace {

using fuzz::check;
using nlohmann::json;

std::optional<int64_t> integer(const json& doc, const char* key) {
  auto it = doc.find(key);
  if (it == doc.end()) return std::nullopt;
  if (it->is_number_unsigned()) {
    const uint64_t u = it->get<uint64_t>();
    return u > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(u);
  }
  if (it->is_number_integer()) return it->get<int64_t>();
  return std::nullopt;
}

int level(const json& doc, const char* key, int lo, int hi, int absent) {
  const auto v = integer(doc, key);
  return v ? int(std::clamp<int64_t>(*v, lo, hi)) : absent;
}

// A number as JSON writes it: optional minus, an integer part without leading zeros, an optional
// fraction and an optional exponent, each with at least one digit.
bool isJSONNumber(const std::string& tok) {
  static const std::regex number(R"(-?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?)");
  return std::regex_match(tok, number);
}

// The document with every number beyond double range written as a string: the loader keeps the
// rest of a file that only such a number makes unreadable, and ignores that one key. Only a
// token that is a JSON number counts: "1e999." reads as infinite to strtod but is no number, so
// the document stays unreadable.
std::string quoteInfinite(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    if (text[i] == '"') {
      size_t j = i + 1;
      while (j < text.size() && text[j] != '"') j += text[j] == '\\' ? 2 : 1;
      j = std::min(j + 1, text.size());
      out.append(text.substr(i, j - i));
      i = j;
    } else if (text[i] == '-' || (text[i] >= '0' && text[i] <= '9')) {
      size_t j = i;
      while (j < text.size() && std::strchr("0123456789+-.eE", text[j]) && text[j] != '\0') j++;
      const std::string tok(text.substr(i, j - i));
      const bool infinite = isJSONNumber(tok) && std::isinf(std::strtod(tok.c_str(), nullptr));
      out += infinite ? "\"" + tok + "\"" : tok;
      i = j;
    } else {
      out += text[i++];
    }
  }
  return out;
}

// An action's entry as the document gives it, when it is one: an object with "keys" and "pad"
// lists of names of existing controls, no more entries than slots (a repeat takes an entry but
// is bound once); MENU needs a keyboard key among them.
std::optional<app::binding> listed(const json& doc, const app::actionInfo& info) {
  auto it = doc.find(info.jsonKey);
  if (it == doc.end() || !it->is_object()) return std::nullopt;
  app::binding b;
  for (const bool pad : {false, true}) {
    auto list = it->find(pad ? "pad" : "keys");
    if (list == it->end() || !list->is_array()) return std::nullopt;
    std::vector<app::control> got;
    for (const json& e : *list) {
      if (!e.is_string()) return std::nullopt;
      const auto c = app::controlFromName(e.get<std::string>(), pad);
      if (!c) return std::nullopt;
      if (std::find(got.begin(), got.end(), *c) == got.end()) got.push_back(*c);
    }
    if (list->size() > (pad ? b.pads.size() : b.keys.size())) return std::nullopt;
    std::copy(got.begin(), got.end(), pad ? b.pads.begin() : b.keys.begin());
  }
  if (info.id == app::action::Menu &&
      std::none_of(b.keys.begin(), b.keys.end(),
                   [](app::control c) { return c.on == app::control::device::key; })) {
    return std::nullopt;
  }
  return b;
}

// The bound controls of a binding, keys first.
std::vector<app::control> controlsOf(const app::binding& b) {
  std::vector<app::control> out;
  for (app::control c : b.keys) {
    if (c.bound()) out.push_back(c);
  }
  for (app::control c : b.pads) {
    if (c.bound()) out.push_back(c);
  }
  return out;
}

bool holds(const app::binding& b, app::control c) {
  const auto all = controlsOf(b);
  return std::find(all.begin(), all.end(), c) != all.end();
}

// The bindings: a listed action as listed, less what the menu holds when the menu is at its
// default (its keys never move); any other action at its default, less the controls that a
// listed action or the menu holds.
void checkBindings(const json& doc, const app::bindings& got) {
  const app::bindings d = app::defaultBindings();
  std::vector<std::optional<app::binding>> file;
  for (const app::actionInfo& i : app::actionTable()) file.push_back(listed(doc, i));
  const size_t menu = size_t(app::action::Menu);
  for (size_t i = 0; i < file.size(); i++) {
    std::vector<app::control> want;
    if (file[i]) {
      for (app::control c : controlsOf(*file[i])) {
        if (i == menu || file[menu] || !holds(d.of[menu], c)) want.push_back(c);
      }
    } else {
      for (app::control c : controlsOf(d.of[i])) {
        bool taken = false;
        for (size_t j = 0; j < file.size() && i != menu; j++) {
          if (j != i && (file[j] || j == menu) && holds(got.of[j], c)) taken = true;
        }
        if (!taken) want.push_back(c);
      }
    }
    check(controlsOf(got.of[i]) == want, "a binding is not what the document and defaults give");
  }
}

app::yokeTuning expectedTuning(const json& doc) {
  app::yokeTuning t;
  t.StickDeadZone = level(doc, "stick_dead_zone", 0, 50, 0);
  t.StickSensitivity = level(doc, "stick_sensitivity", 50, 200, 100);
  t.KeySpeed = level(doc, "key_yoke_speed", 20, 300, 100);
  t.KeyCentring = level(doc, "key_yoke_centring", 0, 300, 100);
  if (auto it = doc.find("invert_x"); it != doc.end() && it->is_boolean()) {
    t.InvertX = it->get<bool>();
  }
  if (auto it = doc.find("stick_response"); it != doc.end() && it->is_string()) {
    if (*it == "curved") t.Response = app::stickResponse::Curved;
  }
  if (auto it = doc.find("yoke_stick"); it != doc.end() && it->is_string()) {
    if (*it == "right") t.Stick = app::yokeStick::Right;
    if (*it == "either") t.Stick = app::yokeStick::Either;
  }
  return t;
}

app::Settings expected(std::string_view text) {
  app::Settings s = app::defaultSettings();
  json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded()) doc = json::parse(quoteInfinite(text), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return s;
  s.Brightness = level(doc, "brightness", 10, 200, 100);
  s.Glow = level(doc, "glow", 0, 200, 100);
  s.Trails = level(doc, "trails", 0, 300, 100);
  s.Dwell = level(doc, "dwell", 0, 200, 100);
  s.Width = level(doc, "width", 50, 200, 100);
  // The loader marks the keys it expects with -1 and treats any negative value as missing.
  const auto volume = integer(doc, "volume");
  if (volume && *volume >= 0) {
    s.Volume = level(doc, "volume", 0, 200, 0);
    s.Speech = level(doc, "speech", 0, 200, 0);
    s.Effects = level(doc, "effects", 0, 200, 0);
  }
  const auto mouse = integer(doc, "mouse_speed");
  if (mouse && *mouse >= 0) s.MouseSpeed = level(doc, "mouse_speed", 20, 300, 100);
  for (auto [key, flag] : {std::pair{"invert_y", &s.InvertY}, {"fullscreen", &s.Fullscreen}}) {
    auto it = doc.find(key);
    if (it != doc.end() && it->is_boolean()) *flag = it->get<bool>();
  }
  for (auto [key, bank] : {std::pair{"dsw0", &s.DSW0}, {"dsw1", &s.DSW1}}) {
    auto it = doc.find(key);
    if (it != doc.end() && it->is_null()) bank->reset();
    if (auto v = integer(doc, key)) *bank = *v;
  }
  s.Controls.Yoke = expectedTuning(doc);
  return s;
}

// The document, if it is an object (as the loader reads it).
json documentOf(std::string_view text) {
  json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded()) doc = json::parse(quoteInfinite(text), nullptr, false);
  return doc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzz::ScratchDir() + "/settings.json";
  static const std::string copy = fuzz::ScratchDir() + "/saved/settings.json";
  fuzz::WriteFile(path, {data, size});
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const app::Settings s = app::loadSettingsFrom(path);
  app::Settings want = expected(text);
  want.Controls.Bindings = s.Controls.Bindings;  // checked on their own below
  check(s == want, "the loaded settings differ from the document's values");
  const json doc = documentOf(text);
  if (doc.is_object()) {
    checkBindings(doc, s.Controls.Bindings);
  } else {
    check(s.Controls.Bindings == app::defaultBindings(), "bindings without a document");
  }

  // Written out: one JSON object, no final line break, and the same settings when read back
  // over settings that differ in every field the file always holds.
  const std::string written = app::encodeSettings(s);
  check(!written.empty() && written.back() == '}', "the file text does not end at its brace");
  check(json::accept(written), "the file text is not JSON");
  app::Settings other = app::cleanSettings(app::defaultSettings());
  other.Brightness = other.Volume = other.Speech = other.Effects = 11;
  other.MouseSpeed = 21;
  other.InvertY = !s.InvertY;
  other.Fullscreen = !s.Fullscreen;
  app::decodeSettings(written, other);
  check(other == s, "settings change when written and read back");

  check(s.saveTo(copy), "the settings could not be saved");
  check(app::loadSettingsFrom(copy) == s, "settings change when saved and loaded");
  return 0;
}
