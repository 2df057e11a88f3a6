/*
 * Keeps which keys, mouse buttons and pad buttons work each action, and turns those choices into
 * JSON and back. The table has one row per action in enumeration order; lookups, defaults and both
 * JSON directions run on it. controlReader answers for an action by asking about each control
 * bound to it. bindControl and clearAction edit the lists, which stay packed to the front with the
 * newest binding first, and neither they nor decodeBindings take the menu's last keyboard key.
 * encodeControls and decodeControls handle the yoke settings and the bindings together.
 */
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

constexpr control keyControl(Key key) {
  return control::key(key);
}
constexpr control mouseControl(MouseButton button) {
  return control::mouse(button);
}
constexpr control padControl(PadButton button) {
  return control::pad(button);
}

// In the order of the enumeration. The defaults are the fixed mapping of earlier versions: the
// yoke on the arrows and WASD (the pad's d-pad and stick drive it apart from any binding), fire
// on the bottom rows of the keyboard, the three mouse buttons and the pad's face buttons and
// triggers, coin on 5 and 6 and a tap of the pad's Back; pause, the machine's reset and
// fast-forward on P, F4 and the key left of 1.
constexpr actionInfo table[] = {
    {action::YokeUp,
     "YOKE UP",
     "bind_yoke_up",
     {{keyControl(Key::ArrowUp), keyControl(Key::W)}, {}}},
    {action::YokeDown,
     "YOKE DOWN",
     "bind_yoke_down",
     {{keyControl(Key::ArrowDown), keyControl(Key::S)}, {}}},
    {action::YokeLeft,
     "YOKE LEFT",
     "bind_yoke_left",
     {{keyControl(Key::ArrowLeft), keyControl(Key::A)}, {}}},
    {action::YokeRight,
     "YOKE RIGHT",
     "bind_yoke_right",
     {{keyControl(Key::ArrowRight), keyControl(Key::D)}, {}}},
    {action::Fire1,
     "FIRE 1",
     "bind_fire_1",
     {{keyControl(Key::Z), keyControl(Key::Space), keyControl(Key::ControlLeft),
       mouseControl(MouseButton::Left)},
      {padControl(PadButton::A), padControl(PadButton::RightTrigger),
       padControl(PadButton::Start)}}},
    {action::Fire2,
     "FIRE 2",
     "bind_fire_2",
     {{keyControl(Key::X), keyControl(Key::AltLeft), mouseControl(MouseButton::Right)},
      {padControl(PadButton::B), padControl(PadButton::LeftTrigger)}}},
    {action::Fire3, "FIRE 3", "bind_fire_3", {{keyControl(Key::C)}, {padControl(PadButton::X)}}},
    {action::Fire4,
     "FIRE 4",
     "bind_fire_4",
     {{keyControl(Key::V), mouseControl(MouseButton::Middle)}, {padControl(PadButton::Y)}}},
    {action::Coin1,
     "COIN 1",
     "bind_coin_1",
     {{keyControl(Key::Digit5), keyControl(Key::Digit6)}, {padControl(PadButton::Back)}}},
    {action::Coin2, "COIN 2", "bind_coin_2", {}},
    {action::Test, "TEST", "bind_test", {{keyControl(Key::F1)}, {}}},
    {action::Service, "SERVICE", "bind_service", {{keyControl(Key::Digit9)}, {}}},
    {action::Tilt, "TILT", "bind_tilt", {}},
    {action::Menu,
     "MENU",
     "bind_menu",
     {{keyControl(Key::Escape), keyControl(Key::Tab)}, {padControl(PadButton::RightShoulder)}}},
    {action::Look, "LOOK", "bind_look", {{keyControl(Key::F2)}, {}}},
    {action::FrameRate, "FRAME RATE", "bind_frame_rate", {{keyControl(Key::F3)}, {}}},
    {action::FullScreen, "FULL SCREEN", "bind_full_screen", {{keyControl(Key::F11)}, {}}},
    {action::InvertY, "INVERT Y", "bind_invert_y", {{keyControl(Key::I)}, {}}},
    {action::Pause, "PAUSE", "bind_pause", {{keyControl(Key::P)}, {}}},
    {action::Reset, "RESET", "bind_reset", {{keyControl(Key::F4)}, {}}},
    {action::FastForward, "FAST-FORWARD", "bind_fast_forward", {{keyControl(Key::Backquote)}, {}}},
    {action::SaveState, "SAVE STATE", "bind_save_state", {{keyControl(Key::F5)}, {}}},
    {action::LoadState, "LOAD STATE", "bind_load_state", {{keyControl(Key::F7)}, {}}},
    {action::NextSlot, "NEXT SLOT", "bind_next_slot", {{keyControl(Key::F6)}, {}}},
    {action::Rewind,
     "REWIND",
     "bind_rewind",
     {{keyControl(Key::Backspace)}, {padControl(PadButton::LeftShoulder)}}},
};
static_assert(std::size(table) == size_t(kActionCount), "one row per action");

// infoOf indexes the table by the action's value, so a row out of place would hand out another
// action's name and defaults. The static_assert on this turns such a slip into a build error.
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

// Closes the gap by moving the later controls up one and emptying the last slot, so the order is
// kept and bound controls stay in front of empty slots.
template <size_t N>
bool removeFrom(std::array<control, N>& list, control which) {
  auto it = std::find(list.begin(), list.end(), which);
  if (it == list.end()) return false;
  std::move(it + 1, list.end(), it);
  list.back() = control{};
  return true;
}

// Puts `which` first, the others after it in their order; the last one drops out of a full list.
template <size_t N>
void putFirst(std::array<control, N>& list, control which) {
  // Removing it first means a control already in the list moves to the front instead of appearing
  // twice, and the slot it frees saves the last control from dropping out.
  removeFrom(list, which);
  std::move_backward(list.begin(), list.end() - 1, list.end());
  list.front() = which;
}

// The control's device decides which list is searched: pad buttons live in pads, while keyboard
// keys and mouse buttons share keys.
bool removeControl(binding& controls, control which) {
  return which.onPad() ? removeFrom(controls.pads, which) : removeFrom(controls.keys, which);
}

bool hasControl(const binding& controls, control which) {
  const auto& list = which.onPad() ? std::span<const control>(controls.pads)
                                   : std::span<const control>(controls.keys);
  return std::find(list.begin(), list.end(), which) != list.end();
}

// Mouse buttons sit in the same list and are not counted. The rules that keep the menu reachable
// rest on this number.
int keyboardKeys(const binding& controls) {
  return int(std::count_if(controls.keys.begin(), controls.keys.end(),
                           [](control c) { return c.on == control::device::key; }));
}

std::string upper(std::string text) {
  for (char& ch : text) ch = char(std::toupper(static_cast<unsigned char>(ch)));
  return text;
}

// Fails on a non-array, on more than N entries, and on any entry that is not a known name. The
// length is checked before repeats are dropped, so an overlong list fails even if its duplicates
// would have made it fit. On failure the list may be partly filled, and the caller must discard
// it.
template <size_t N>
bool decodeList(const nlohmann::json& names, bool pad, std::array<control, N>& list) {
  if (!names.is_array() || names.size() > N) return false;
  size_t count = 0;
  for (const nlohmann::json& name : names) {
    if (!name.is_string()) return false;
    const std::optional<control> decoded = controlFromName(name.get<std::string>(), pad);
    if (!decoded) return false;
    // Only the filled part is searched, so a repeated name takes one slot and the next new name
    // follows without a gap.
    if (std::find(list.begin(), list.begin() + count, *decoded) == list.begin() + count) {
      list[count++] = *decoded;
    }
  }
  return true;
}

template <size_t N>
void encodeList(const std::array<control, N>& list, std::string& out) {
  out += '[';
  const char* sep = "";
  for (control c : list) {
    // Empty slots are left out, so an action with nothing bound writes [], which decodeList reads
    // back as an empty list.
    if (!c.bound()) continue;
    out += sep;
    // dump() adds the quotes and escapes the name, which matters for keys such as the backslash.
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

// The value is not range-checked: act must be a real action, below kActionCount.
const actionInfo& infoOf(action act) {
  return table[size_t(act)];
}

bindings defaultBindings() {
  bindings binds;
  for (const actionInfo& info : table) binds[info.id] = info.defaults;
  return binds;
}

// Each code is compared with its device's count before it indexes an array, so an out-of-range
// code reads as not held. Mouse buttons also read as not held while mouseButtons is false.
bool controlReader::held(control which) const {
  switch (which.on) {
    case control::device::key: return which.code < platform::kKeyCount && in.held[which.code];
    case control::device::mouse:
      return mouseButtons && which.code < platform::kMouseButtonCount && in.mouseHeld[which.code];
    case control::device::pad:
      return which.code < platform::kPadButtonCount && pad.held[which.code];
    case control::device::none: break;
  }
  return false;
}

bool controlReader::pressed(control which) const {
  switch (which.on) {
    case control::device::key: return which.code < platform::kKeyCount && in.pressed[which.code];
    case control::device::mouse:
      return mouseButtons && which.code < platform::kMouseButtonCount &&
             in.mousePressed[which.code];
    case control::device::pad:
      return which.code < platform::kPadButtonCount && pad.pressed[which.code];
    case control::device::none: break;
  }
  return false;
}

bool controlReader::held(action act) const {
  const binding& controls = bound[act];
  return std::any_of(controls.keys.begin(), controls.keys.end(),
                     [&](control c) { return held(c); }) ||
         std::any_of(controls.pads.begin(), controls.pads.end(),
                     [&](control c) { return held(c); });
}

bool controlReader::pressed(action act) const {
  const binding& controls = bound[act];
  return std::any_of(controls.keys.begin(), controls.keys.end(),
                     [&](control c) { return pressed(c); }) ||
         std::any_of(controls.pads.begin(), controls.pads.end(),
                     [&](control c) { return pressed(c); });
}

std::optional<action> boundTo(const bindings& binds, control which) {
  // An empty control would otherwise compare equal to the first unused slot and report that action
  // as its owner.
  if (!which.bound()) return std::nullopt;
  for (int i = 0; i < kActionCount; i++) {
    if (hasControl(binds.of[size_t(i)], which)) return action(i);
  }
  return std::nullopt;
}

// Moves the control rather than sharing it: the action that boundTo finds loses it, and movedFrom
// names that action for the caller. An unbound control changes nothing and returns an empty
// result.
bindResult bindControl(bindings& binds, action to, control added) {
  bindResult result;
  if (!added.bound()) return result;
  const std::optional<action> from = boundTo(binds, added);
  if (from && *from != to) {
    binding& old = binds[*from];
    // Taking the menu's only keyboard key is refused before anything is changed, so binds is
    // untouched when refused is set. Pad and mouse buttons can be taken from the menu freely.
    if (*from == action::Menu && added.on == control::device::key && keyboardKeys(old) == 1) {
      result.refused = true;
      return result;
    }
    removeControl(old, added);
    result.movedFrom = from;
  }
  binding& dst = binds[to];
  if (added.onPad()) {
    putFirst(dst.pads, added);
    return result;
  }
  // A full MENU list about to lose its last keyboard key to a mouse button loses its oldest
  // mouse button instead.
  const control last = dst.keys.back();
  // putFirst drops whatever is in the last slot. With a full list of mouse buttons ending in Tab,
  // removing the button nearest the end moves Tab up one, and putFirst then pushes it back into
  // the last slot instead of out. A control already in the list needs no room, so it skips this.
  if (to == action::Menu && last.on == control::device::key && keyboardKeys(dst) == 1 &&
      added.on != control::device::key && !hasControl(dst, added)) {
    for (auto it = dst.keys.rbegin(); it != dst.keys.rend(); ++it) {
      if (it->on == control::device::mouse) {
        removeFrom(dst.keys, *it);
        break;
      }
    }
  }
  putFirst(dst.keys, added);
  return result;
}

// Unbinds the action on keyboard, mouse and pad alike. The menu keeps the first keyboard key in
// its list, moved to slot 0, and that key is returned so the caller can tell that the action was
// not fully cleared.
std::optional<control> clearAction(bindings& binds, action act) {
  binding& dst = binds[act];
  std::optional<control> kept;
  if (act == action::Menu) {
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

// These are the names written to the settings, and controlFromName reads them back, so the two
// must change together. A mouse or pad code out of range gives an empty name.
std::string controlName(control which) {
  switch (which.on) {
    case control::device::key: {
      // A few real keys (the extra one beside the left Shift of European keyboards) have no
      // name in SDL's table: they are kept by number.
      std::string name = platform::ScancodeName(which.code);
      return name.empty() ? std::string(kScancodePrefix) + std::to_string(which.code) : name;
    }
    case control::device::mouse:
      return which.code < platform::kMouseButtonCount ? mouseNames[which.code] : "";
    case control::device::pad:
      return which.code < platform::kPadButtonCount ? platform::PadButtonName(PadButton(which.code))
                                                    : "";
    case control::device::none: break;
  }
  return {};
}

// pad says which list the name came from. A pad button's name is looked up only for the pad list,
// and a key's or mouse button's only for the other, so a name in the wrong list is normally
// rejected.
std::optional<control> controlFromName(std::string_view name, bool pad) {
  if (pad) {
    if (auto button = platform::PadButtonFromName(name)) return control::pad(*button);
    return std::nullopt;
  }
  for (int i = 0; i < platform::kMouseButtonCount; i++) {
    if (name == mouseNames[i]) return control::mouse(MouseButton(i));
  }
  int scancode = platform::ScancodeFromName(name);
  // The numbered form is tried only when the name lookup finds nothing. The digits must run to the
  // end of the name: "Scancode 100" gives 100, while "Scancode 10x" stops at the x and is
  // rejected.
  if (scancode == 0 && name.starts_with(kScancodePrefix)) {
    const std::string_view digits = name.substr(std::strlen(kScancodePrefix));
    const auto [end, err] = std::from_chars(digits.data(), digits.data() + digits.size(), scancode);
    if (err != std::errc() || end != digits.data() + digits.size()) scancode = 0;
  }
  // Zero stands for no key here, and the upper bound keeps the code usable as an index into the
  // key arrays.
  if (scancode <= 0 || scancode >= platform::kKeyCount) return std::nullopt;
  return control::key(scancode);
}

std::string controlLabel(control which) {
  // A layout's own letters beyond ASCII ("é", "ß") have no glyph in the font: the position's
  // name, which always has, is shown for them instead.
  if (which.on == control::device::key) {
    // The layout's own label is preferred, so the player sees what is printed on the key; an empty
    // or undrawable label falls through to the position's name.
    if (std::string label = platform::KeyLabel(which.code); !label.empty() && drawable(label)) {
      return upper(std::move(label));
    }
  }
  return upper(controlName(which));
}

// Looking at slot 0 is enough because the lists are packed to the front. The result can be a mouse
// button, since those share the list.
std::optional<control> firstKey(const binding& controls) {
  if (controls.keys[0].bound()) return controls.keys[0];
  return std::nullopt;
}

// Each entry is preceded by sep, which is then set to a comma and newline. As sep is the caller's
// own variable, whatever is written next continues the same object correctly, and the enclosing
// braces are left to the caller.
void encodeBindings(const bindings& binds, std::string& out, const char*& sep) {
  for (const actionInfo& info : table) {
    out += sep;
    out += "  \"";
    out += info.jsonKey;
    out += "\": {\"keys\": ";
    encodeList(binds[info.id].keys, out);
    out += ", \"pad\": ";
    encodeList(binds[info.id].pads, out);
    out += '}';
    sep = ",\n";
  }
}

// Works in three passes: read every action or fall back to its default, then settle clashes over
// the menu's default controls, then strip from the other defaulted actions what is already taken.
// The later passes need fromFile complete, so they cannot be merged into the first. A document
// that is not an object leaves binds unchanged.
void decodeBindings(const nlohmann::json& doc, bindings& binds) {
  if (!doc.is_object()) return;
  std::array<bool, kActionCount> fromFile{};
  for (const actionInfo& info : table) {
    // A fresh binding per action keeps a half-decoded list from reaching binds: both lists must
    // decode, or the whole action gets its defaults.
    binding got;
    auto it = doc.find(info.jsonKey);
    bool ok = it != doc.end() && it->is_object();
    if (ok) {
      auto keys = it->find("keys"), pads = it->find("pad");
      ok = keys != it->end() && pads != it->end() && decodeList(*keys, false, got.keys) &&
           decodeList(*pads, true, got.pads);
    }
    // The menu must stay reachable from the keyboard.
    if (ok && info.id == action::Menu && keyboardKeys(got) == 0) ok = false;
    binds[info.id] = ok ? got : info.defaults;
    fromFile[size_t(info.id)] = ok;
  }
  // An action back at its default gives up what the file bound elsewhere; the menu, whose keys
  // never move, takes its defaults back from the others instead.
  auto usedByOthers = [&](size_t self, control c) {
    for (size_t j = 0; j < size_t(kActionCount); j++) {
      // Only actions read from the file and the menu count as owners; other defaulted actions do
      // not.
      if (j != self && (fromFile[j] || j == size_t(action::Menu)) && hasControl(binds.of[j], c)) {
        return true;
      }
    }
    return false;
  };
  const size_t menu = size_t(action::Menu);
  // If the file gives Escape to PAUSE and has no usable menu entry, the menu returns to its
  // defaults and PAUSE loses Escape.
  if (!fromFile[menu]) {
    const binding menuBinding = binds.of[menu];
    for (size_t j = 0; j < size_t(kActionCount); j++) {
      if (j == menu || !fromFile[j]) continue;
      for (control c : menuBinding.keys) removeControl(binds.of[j], c);
      for (control c : menuBinding.pads) removeControl(binds.of[j], c);
    }
  }
  // If the file binds F4 to FIRE 3 and lacks an entry for RESET, RESET falls back to F4, finds it
  // taken and ends up with no control.
  for (size_t i = 0; i < size_t(kActionCount); i++) {
    if (fromFile[i] || i == menu) continue;
    // The loops run over a copy because removeControl shifts the live list, which would make them
    // skip the control after each one removed.
    const binding defaultBinding = binds.of[i];
    for (control c : defaultBinding.keys) {
      if (c.bound() && usedByOthers(i, c)) removeControl(binds.of[i], c);
    }
    for (control c : defaultBinding.pads) {
      if (c.bound() && usedByOthers(i, c)) removeControl(binds.of[i], c);
    }
  }
}

namespace {
// The writer indexes these arrays by enumeration value and the reader turns the index back into
// the value, so their order must match the enumerations.
constexpr const char* responseNames[] = {"linear", "curved"};
constexpr const char* stickNames[] = {"left", "right", "either"};
}  // namespace

// Writes the members of a JSON object without its braces. sep carries on from the caller through
// line and into encodeBindings, so the commas come out right across all three.
void encodeControls(const controlSettings& settings, std::string& out, const char*& sep) {
  const yokeTuning& tuning = settings.Yoke;
  auto line = [&](const char* key, const std::string& value) {
    out += sep;
    out += "  \"";
    out += key;
    out += "\": ";
    out += value;
    sep = ",\n";
  };
  auto quoted = [](const char* text) { return std::string("\"") + text + "\""; };
  line("stick_dead_zone", std::to_string(tuning.StickDeadZone));
  line("stick_response", quoted(responseNames[size_t(tuning.Response)]));
  line("stick_sensitivity", std::to_string(tuning.StickSensitivity));
  line("invert_x", tuning.InvertX ? "true" : "false");
  line("key_yoke_speed", std::to_string(tuning.KeySpeed));
  line("key_yoke_centring", std::to_string(tuning.KeyCentring));
  line("yoke_stick", quoted(stickNames[size_t(tuning.Stick)]));
  encodeBindings(settings.Bindings, out, sep);
}

// A yoke setting that is missing or of the wrong type keeps the value it had on entry, so settings
// should already hold the defaults. Bindings differ: decodeBindings puts a missing or bad entry
// back to its default.
void decodeControls(const nlohmann::json& doc, controlSettings& settings) {
  if (!doc.is_object()) return;
  yokeTuning& tuning = settings.Yoke;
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
      // A string that matches no name leaves dst alone. The cast turns the index into whichever
      // enumeration dst has, which lets one lambda serve both settings.
      if (it->get<std::string>() == names[i]) dst = std::remove_reference_t<decltype(dst)>(i);
    }
  };
  level("stick_dead_zone", tuning.StickDeadZone);
  choice("stick_response", responseNames, tuning.Response);
  level("stick_sensitivity", tuning.StickSensitivity);
  if (auto it = doc.find("invert_x"); it != doc.end() && it->is_boolean()) {
    tuning.InvertX = it->get<bool>();
  }
  level("key_yoke_speed", tuning.KeySpeed);
  level("key_yoke_centring", tuning.KeyCentring);
  choice("yoke_stick", stickNames, tuning.Stick);
  decodeBindings(doc, settings.Bindings);
}

}  // namespace app
