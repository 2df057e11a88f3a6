// Remappable controls: every action the player can bind (the machine's inputs and the program's
// own keys), the controls bound to each (keyboard keys or mouse buttons, and pad buttons), the
// default table that gives the fixed mapping this program always had, the per-tick lookups, the
// moves the CONTROLS page makes and the JSON form kept in settings.json.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "padlogic.h"
#include "platform/input.h"
#include "yoke.h"

namespace app {

// What a control can do. A new action is one enumerator here and one row in the table in
// bindings.cpp, in the same place.
enum class action : uint8_t {
  // The machine's inputs.
  YokeUp,
  YokeDown,
  YokeLeft,
  YokeRight,
  Fire1,
  Fire2,
  Fire3,
  Fire4,
  Coin1,
  Coin2,
  Test,
  Service,
  Tilt,
  // The program's own.
  Menu,
  Look,
  FrameRate,
  FullScreen,
  InvertY,
  Pause,
  Reset,  // the machine's reset
  FastForward,
  SaveState,  // to the current slot
  LoadState,  // from the current slot
  NextSlot,
  Rewind,  // held
  count
};
inline constexpr int kActionCount = int(action::count);

// One physical control: a key by scancode, a mouse button or a button of the standard pad.
struct control {
  enum class device : uint8_t { none, key, mouse, pad };
  device on = device::none;
  uint16_t code = 0;  // scancode, platform::MouseButton or platform::PadButton

  static constexpr control key(platform::Key key) { return {device::key, uint16_t(key)}; }
  static constexpr control key(int scancode) { return {device::key, uint16_t(scancode)}; }
  static constexpr control mouse(platform::MouseButton button) {
    return {device::mouse, uint16_t(button)};
  }
  static constexpr control pad(platform::PadButton button) {
    return {device::pad, uint16_t(button)};
  }
  bool bound() const { return on != device::none; }
  bool onPad() const { return on == device::pad; }
  bool operator==(const control&) const = default;
};

// The controls of one action, most recently bound first; unused slots are unbound. Four keys
// because the first fire button has always answered to Z, Space, Left Ctrl and the left mouse
// button; three pad buttons for its A, right trigger and Start.
inline constexpr int kKeySlots = 4;  // keyboard keys or mouse buttons
inline constexpr int kPadSlots = 3;  // pad buttons
struct binding {
  std::array<control, kKeySlots> keys{};
  std::array<control, kPadSlots> pads{};
  bool operator==(const binding&) const = default;
};

struct actionInfo {
  action id = action::count;
  const char* label = "";    // on the CONTROLS page and in messages: "FIRE 1"
  const char* jsonKey = "";  // in settings.json: "bind_fire_1"
  binding defaults;
};
std::span<const actionInfo> actionTable();
const actionInfo& infoOf(action act);

struct bindings {
  std::array<binding, kActionCount> of{};
  binding& operator[](action act) { return of[size_t(act)]; }
  const binding& operator[](action act) const { return of[size_t(act)]; }
  bool operator==(const bindings&) const = default;
};
// The mapping this program always had.
bindings defaultBindings();

// One tick's controls as the bindings see them. Mouse buttons count only when mouseButtons is set
// (in play, while the cursor is captured).
struct controlReader {
  const bindings& bound;
  const platform::Input& in;
  const padOutputs& pad;
  bool mouseButtons = false;

  bool held(control which) const;
  bool pressed(control which) const;
  // Any of the action's controls held now, or pressed this tick.
  bool held(action act) const;
  bool pressed(action act) const;
};

// Where a control is bound, if anywhere.
std::optional<action> boundTo(const bindings& binds, control which);

// Binds `added` to an action, moving it from another action that had it. The menu's last keyboard
// key never moves.
struct bindResult {
  bool refused = false;
  std::optional<action> movedFrom;
};
bindResult bindControl(bindings& binds, action to, control added);
// Clears an action's controls; MENU keeps its first keyboard key, which is returned then.
std::optional<control> clearAction(bindings& binds, action act);

// The name a control is saved under: SDL's scancode name ("Left Ctrl"), "Mouse Left", or SDL's
// pad button name ("rightshoulder").
std::string controlName(control which);
// The control a saved name stands for; pad names only when pad is set, key and mouse names
// otherwise.
std::optional<control> controlFromName(std::string_view name, bool pad);
// What the page shows, in capitals: the key's name on the user's layout (the saved name when the
// font cannot draw it), "MOUSE LEFT", "A".
std::string controlLabel(control which);
// The first bound keyboard key or mouse button, if any.
std::optional<control> firstKey(const binding& controls);

// The bindings in settings.json: one key per action. Decoding takes each action on its own: one
// that is missing, of the wrong shape, or names a control that does not exist gets its default,
// without the controls that other actions took from the file.
void encodeBindings(const bindings& binds, std::string& out, const char*& sep);
void decodeBindings(const nlohmann::json& doc, bindings& binds);

// Everything the CONTROLS page sets, kept in settings.json after the older keys.
struct controlSettings {
  yokeTuning Yoke;
  bindings Bindings = defaultBindings();
  bool operator==(const controlSettings&) const = default;
};
// One key per line, each line starting with sep (which then becomes ",\n").
void encodeControls(const controlSettings& settings, std::string& out, const char*& sep);
// Keys that are absent or of the wrong type keep what `settings` has.
void decodeControls(const nlohmann::json& doc, controlSettings& settings);

}  // namespace app
