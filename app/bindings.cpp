#include "bindings.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>
#include <type_traits>

#include "platform/keynames.h"
#include "vecfont.h"

namespace app {

using platform::Key;
using platform::MouseButton;
using platform::PadButton;

namespace {

constexpr control K(Key k) {
  return control::key(k);
}
constexpr control M(MouseButton b) {
  return control::mouse(b);
}
constexpr control P(PadButton b) {
  return control::pad(b);
}

// In the order of the enumeration. The defaults are the fixed mapping of earlier versions: the
// yoke on the arrows and WASD (the pad's d-pad and stick drive it apart from any binding), fire
// on the bottom rows of the keyboard, the three mouse buttons and the pad's face buttons and
// triggers, coin on 5 and 6 and a tap of the pad's Back; pause, the machine's reset and
// fast-forward on P, F4 and the key left of 1.
constexpr actionInfo table[] = {
    {action::YokeUp, "YOKE UP", "bind_yoke_up", {{K(Key::ArrowUp), K(Key::W)}, {}}},
    {action::YokeDown, "YOKE DOWN", "bind_yoke_down", {{K(Key::ArrowDown), K(Key::S)}, {}}},
    {action::YokeLeft, "YOKE LEFT", "bind_yoke_left", {{K(Key::ArrowLeft), K(Key::A)}, {}}},
    {action::YokeRight, "YOKE RIGHT", "bind_yoke_right", {{K(Key::ArrowRight), K(Key::D)}, {}}},
    {action::Fire1,
     "FIRE 1",
     "bind_fire_1",
     {{K(Key::Z), K(Key::Space), K(Key::ControlLeft), M(MouseButton::Left)},
      {P(PadButton::A), P(PadButton::RightTrigger), P(PadButton::Start)}}},
    {action::Fire2,
     "FIRE 2",
     "bind_fire_2",
     {{K(Key::X), K(Key::AltLeft), M(MouseButton::Right)},
      {P(PadButton::B), P(PadButton::LeftTrigger)}}},
    {action::Fire3, "FIRE 3", "bind_fire_3", {{K(Key::C)}, {P(PadButton::X)}}},
    {action::Fire4,
     "FIRE 4",
     "bind_fire_4",
     {{K(Key::V), M(MouseButton::Middle)}, {P(PadButton::Y)}}},
    {action::Coin1,
     "COIN 1",
     "bind_coin_1",
     {{K(Key::Digit5), K(Key::Digit6)}, {P(PadButton::Back)}}},
    {action::Coin2, "COIN 2", "bind_coin_2", {}},
    {action::Test, "TEST", "bind_test", {{K(Key::F1)}, {}}},
    {action::Service, "SERVICE", "bind_service", {{K(Key::Digit9)}, {}}},
    {action::Tilt, "TILT", "bind_tilt", {}},
    {action::Menu,
     "MENU",
     "bind_menu",
     {{K(Key::Escape), K(Key::Tab)}, {P(PadButton::RightShoulder)}}},
    {action::Look, "LOOK", "bind_look", {{K(Key::F2)}, {}}},
    {action::FrameRate, "FRAME RATE", "bind_frame_rate", {{K(Key::F3)}, {}}},
    {action::FullScreen, "FULL SCREEN", "bind_full_screen", {{K(Key::F11)}, {}}},
    {action::InvertY, "INVERT Y", "bind_invert_y", {{K(Key::I)}, {}}},
    {action::Pause, "PAUSE", "bind_pause", {{K(Key::P)}, {}}},
    {action::Reset, "RESET", "bind_reset", {{K(Key::F4)}, {}}},
    {action::FastForward, "FAST-FORWARD", "bind_fast_forward", {{K(Key::Backquote)}, {}}},
};
static_assert(std::size(table) == size_t(kActionCount), "one row per action");

constexpr bool inOrder() {
  for (size_t i = 0; i < std::size(table); i++) {
    if (size_t(table[i].id) != i) return false;
  }
  return true;
}

constexpr const char* kScancodePrefix = "Scancode ";

// Mouse buttons have no name in SDL's tables; these follow platform::MouseButton.
constexpr const char* mouseNames[platform::kMouseButtonCount] = {
    "Mouse Left", "Mouse Right", "Mouse Middle", "Mouse Back", "Mouse Forward"};

template <size_t N>
bool removeFrom(std::array<control, N>& list, control c) {
  auto it = std::find(list.begin(), list.end(), c);
  if (it == list.end()) return false;
  std::move(it + 1, list.end(), it);
  list.back() = control{};
  return true;
}

// Puts c first, the others after it in their order; the last one drops out of a full list.
template <size_t N>
void putFirst(std::array<control, N>& list, control c) {
  removeFrom(list, c);
  std::move_backward(list.begin(), list.end() - 1, list.end());
  list.front() = c;
}

bool removeControl(binding& b, control c) {
  return c.onPad() ? removeFrom(b.pads, c) : removeFrom(b.keys, c);
}

bool hasControl(const binding& b, control c) {
  const auto& list =
      c.onPad() ? std::span<const control>(b.pads) : std::span<const control>(b.keys);
  return std::find(list.begin(), list.end(), c) != list.end();
}

int keyboardKeys(const binding& b) {
  return int(std::count_if(b.keys.begin(), b.keys.end(),
                           [](control c) { return c.on == control::device::key; }));
}

std::string upper(std::string s) {
  for (char& ch : s) ch = char(std::toupper(static_cast<unsigned char>(ch)));
  return s;
}

template <size_t N>
bool decodeList(const nlohmann::json& v, bool pad, std::array<control, N>& list) {
  if (!v.is_array() || v.size() > N) return false;
  size_t n = 0;
  for (const nlohmann::json& e : v) {
    if (!e.is_string()) return false;
    const std::optional<control> c = controlFromName(e.get<std::string>(), pad);
    if (!c) return false;
    if (std::find(list.begin(), list.begin() + n, *c) == list.begin() + n) list[n++] = *c;
  }
  return true;
}

template <size_t N>
void encodeList(const std::array<control, N>& list, std::string& out) {
  out += '[';
  const char* sep = "";
  for (control c : list) {
    if (!c.bound()) continue;
    out += sep;
    out += nlohmann::json(controlName(c)).dump();
    sep = ", ";
  }
  out += ']';
}

}  // namespace

static_assert(inOrder(), "the table follows the enumeration");

std::span<const actionInfo> actionTable() {
  return table;
}

const actionInfo& infoOf(action a) {
  return table[size_t(a)];
}

bindings defaultBindings() {
  bindings b;
  for (const actionInfo& i : table) b[i.id] = i.defaults;
  return b;
}

bool controlReader::held(control c) const {
  switch (c.on) {
    case control::device::key: return c.code < platform::kKeyCount && in.held[c.code];
    case control::device::mouse:
      return mouseButtons && c.code < platform::kMouseButtonCount && in.mouseHeld[c.code];
    case control::device::pad: return c.code < platform::kPadButtonCount && pad.held[c.code];
    case control::device::none: break;
  }
  return false;
}

bool controlReader::pressed(control c) const {
  switch (c.on) {
    case control::device::key: return c.code < platform::kKeyCount && in.pressed[c.code];
    case control::device::mouse:
      return mouseButtons && c.code < platform::kMouseButtonCount && in.mousePressed[c.code];
    case control::device::pad: return c.code < platform::kPadButtonCount && pad.pressed[c.code];
    case control::device::none: break;
  }
  return false;
}

bool controlReader::held(action a) const {
  const binding& b = bound[a];
  return std::any_of(b.keys.begin(), b.keys.end(), [&](control c) { return held(c); }) ||
         std::any_of(b.pads.begin(), b.pads.end(), [&](control c) { return held(c); });
}

bool controlReader::pressed(action a) const {
  const binding& b = bound[a];
  return std::any_of(b.keys.begin(), b.keys.end(), [&](control c) { return pressed(c); }) ||
         std::any_of(b.pads.begin(), b.pads.end(), [&](control c) { return pressed(c); });
}

std::optional<action> boundTo(const bindings& b, control c) {
  if (!c.bound()) return std::nullopt;
  for (int i = 0; i < kActionCount; i++) {
    if (hasControl(b.of[size_t(i)], c)) return action(i);
  }
  return std::nullopt;
}

bindResult bindControl(bindings& b, action to, control c) {
  bindResult r;
  if (!c.bound()) return r;
  const std::optional<action> from = boundTo(b, c);
  if (from && *from != to) {
    binding& old = b[*from];
    if (*from == action::Menu && c.on == control::device::key && keyboardKeys(old) == 1) {
      r.refused = true;
      return r;
    }
    removeControl(old, c);
    r.movedFrom = from;
  }
  binding& dst = b[to];
  if (c.onPad()) {
    putFirst(dst.pads, c);
    return r;
  }
  // A full MENU list about to lose its last keyboard key to a mouse button loses its oldest
  // mouse button instead.
  const control last = dst.keys.back();
  if (to == action::Menu && last.on == control::device::key && keyboardKeys(dst) == 1 &&
      c.on != control::device::key && !hasControl(dst, c)) {
    for (auto it = dst.keys.rbegin(); it != dst.keys.rend(); ++it) {
      if (it->on == control::device::mouse) {
        removeFrom(dst.keys, *it);
        break;
      }
    }
  }
  putFirst(dst.keys, c);
  return r;
}

std::optional<control> clearAction(bindings& b, action a) {
  binding& dst = b[a];
  std::optional<control> kept;
  if (a == action::Menu) {
    for (control c : dst.keys) {
      if (c.on == control::device::key) {
        kept = c;
        break;
      }
    }
  }
  dst = binding{};
  if (kept) dst.keys[0] = *kept;
  return kept;
}

std::string controlName(control c) {
  switch (c.on) {
    case control::device::key: {
      // A few real keys (the extra one beside the left Shift of European keyboards) have no
      // name in SDL's table: they are kept by number.
      std::string n = platform::ScancodeName(c.code);
      return n.empty() ? std::string(kScancodePrefix) + std::to_string(c.code) : n;
    }
    case control::device::mouse:
      return c.code < platform::kMouseButtonCount ? mouseNames[c.code] : "";
    case control::device::pad:
      return c.code < platform::kPadButtonCount ? platform::PadButtonName(PadButton(c.code)) : "";
    case control::device::none: break;
  }
  return {};
}

std::optional<control> controlFromName(std::string_view name, bool pad) {
  if (pad) {
    if (auto b = platform::PadButtonFromName(name)) return control::pad(*b);
    return std::nullopt;
  }
  for (int i = 0; i < platform::kMouseButtonCount; i++) {
    if (name == mouseNames[i]) return control::mouse(MouseButton(i));
  }
  int sc = platform::ScancodeFromName(name);
  if (sc == 0 && name.starts_with(kScancodePrefix)) {
    const std::string_view digits = name.substr(std::strlen(kScancodePrefix));
    const auto [end, err] = std::from_chars(digits.data(), digits.data() + digits.size(), sc);
    if (err != std::errc() || end != digits.data() + digits.size()) sc = 0;
  }
  if (sc <= 0 || sc >= platform::kKeyCount) return std::nullopt;
  return control::key(sc);
}

std::string controlLabel(control c) {
  // A layout's own letters beyond ASCII ("é", "ß") have no glyph in the font: the position's
  // name, which always has, is shown for them instead.
  if (c.on == control::device::key) {
    if (std::string l = platform::KeyLabel(c.code); !l.empty() && drawable(l)) {
      return upper(std::move(l));
    }
  }
  return upper(controlName(c));
}

std::optional<control> firstKey(const binding& b) {
  if (b.keys[0].bound()) return b.keys[0];
  return std::nullopt;
}

void encodeBindings(const bindings& b, std::string& out, const char*& sep) {
  for (const actionInfo& i : table) {
    out += sep;
    out += "  \"";
    out += i.jsonKey;
    out += "\": {\"keys\": ";
    encodeList(b[i.id].keys, out);
    out += ", \"pad\": ";
    encodeList(b[i.id].pads, out);
    out += '}';
    sep = ",\n";
  }
}

void decodeBindings(const nlohmann::json& doc, bindings& b) {
  if (!doc.is_object()) return;
  std::array<bool, kActionCount> fromFile{};
  for (const actionInfo& i : table) {
    binding got;
    auto it = doc.find(i.jsonKey);
    bool ok = it != doc.end() && it->is_object();
    if (ok) {
      auto keys = it->find("keys"), pads = it->find("pad");
      ok = keys != it->end() && pads != it->end() && decodeList(*keys, false, got.keys) &&
           decodeList(*pads, true, got.pads);
    }
    // The menu must stay reachable from the keyboard.
    if (ok && i.id == action::Menu && keyboardKeys(got) == 0) ok = false;
    b[i.id] = ok ? got : i.defaults;
    fromFile[size_t(i.id)] = ok;
  }
  // An action back at its default gives up what the file bound elsewhere; the menu, whose keys
  // never move, takes its defaults back from the others instead.
  auto usedByOthers = [&](size_t self, control c) {
    for (size_t j = 0; j < size_t(kActionCount); j++) {
      if (j != self && (fromFile[j] || j == size_t(action::Menu)) && hasControl(b.of[j], c)) {
        return true;
      }
    }
    return false;
  };
  const size_t menu = size_t(action::Menu);
  if (!fromFile[menu]) {
    const binding m = b.of[menu];
    for (size_t j = 0; j < size_t(kActionCount); j++) {
      if (j == menu || !fromFile[j]) continue;
      for (control c : m.keys) removeControl(b.of[j], c);
      for (control c : m.pads) removeControl(b.of[j], c);
    }
  }
  for (size_t i = 0; i < size_t(kActionCount); i++) {
    if (fromFile[i] || i == menu) continue;
    const binding d = b.of[i];
    for (control c : d.keys) {
      if (c.bound() && usedByOthers(i, c)) removeControl(b.of[i], c);
    }
    for (control c : d.pads) {
      if (c.bound() && usedByOthers(i, c)) removeControl(b.of[i], c);
    }
  }
}

namespace {
constexpr const char* responseNames[] = {"linear", "curved"};
constexpr const char* stickNames[] = {"left", "right", "either"};
}  // namespace

void encodeControls(const controlSettings& c, std::string& out, const char*& sep) {
  const yokeTuning& y = c.Yoke;
  auto line = [&](const char* key, const std::string& value) {
    out += sep;
    out += "  \"";
    out += key;
    out += "\": ";
    out += value;
    sep = ",\n";
  };
  auto quoted = [](const char* s) { return std::string("\"") + s + "\""; };
  line("stick_dead_zone", std::to_string(y.StickDeadZone));
  line("stick_response", quoted(responseNames[size_t(y.Response)]));
  line("stick_sensitivity", std::to_string(y.StickSensitivity));
  line("invert_x", y.InvertX ? "true" : "false");
  line("key_yoke_speed", std::to_string(y.KeySpeed));
  line("key_yoke_centring", std::to_string(y.KeyCentring));
  line("yoke_stick", quoted(stickNames[size_t(y.Stick)]));
  encodeBindings(c.Bindings, out, sep);
}

void decodeControls(const nlohmann::json& doc, controlSettings& c) {
  if (!doc.is_object()) return;
  yokeTuning& y = c.Yoke;
  auto level = [&](const char* key, int& dst) {
    auto it = doc.find(key);
    if (it == doc.end() || !it->is_number_integer()) return;
    // Saturated into int; clamp() brings it into range.
    if (it->is_number_unsigned()) {
      dst = it->get<uint64_t>() > uint64_t(INT32_MAX) ? INT32_MAX : int(it->get<uint64_t>());
    } else {
      dst = int(std::clamp<int64_t>(it->get<int64_t>(), INT32_MIN, INT32_MAX));
    }
  };
  auto choice = [&](const char* key, std::span<const char* const> names, auto& dst) {
    auto it = doc.find(key);
    if (it == doc.end() || !it->is_string()) return;
    for (size_t i = 0; i < names.size(); i++) {
      if (it->get<std::string>() == names[i]) dst = std::remove_reference_t<decltype(dst)>(i);
    }
  };
  level("stick_dead_zone", y.StickDeadZone);
  choice("stick_response", responseNames, y.Response);
  level("stick_sensitivity", y.StickSensitivity);
  if (auto it = doc.find("invert_x"); it != doc.end() && it->is_boolean()) {
    y.InvertX = it->get<bool>();
  }
  level("key_yoke_speed", y.KeySpeed);
  level("key_yoke_centring", y.KeyCentring);
  choice("yoke_stick", stickNames, y.Stick);
  decodeBindings(doc, c.Bindings);
}

}  // namespace app
