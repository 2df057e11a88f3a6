// The CONTROLS page, drawn in the vector font over the paused picture like the settings menu and
// navigated the same way. Action rows show the keys (or mouse buttons) and the pad buttons bound
// to them; the rows after them tune the yoke.
#include <cstdio>
#include <cstring>

#include "game.h"
#include "vecfont.h"

namespace app {

using platform::Key;
using platform::MouseButton;
using platform::PadButton;

namespace {

constexpr int kRepeatDelay = 18;  // held ticks before auto-repeat starts, as in the menu
constexpr int kRepeatEvery = 3;
constexpr int kRowsShown = 26;  // rows on screen at once; the list scrolls under them
// Actions take rows 0 to 24 and the tuning rows 25 to 32, so the order of the two enums is the
// order on screen, and the casts between rows and enumerators rely on it.
constexpr int kRowCount = kActionCount + int(tuningRow::count);

bool isAction(int row) {
  return row < kActionCount;
}
tuningRow tuningOf(int row) {
  return tuningRow(row - kActionCount);
}

const char* tuningLabel(tuningRow row) {
  switch (row) {
    case tuningRow::StickDeadZone: return "STICK DEAD ZONE";
    case tuningRow::StickResponse: return "STICK RESPONSE";
    case tuningRow::StickSensitivity: return "STICK SENSITIVITY";
    case tuningRow::YokeStick: return "YOKE STICK";
    case tuningRow::InvertX: return "INVERT X";
    case tuningRow::KeyYokeSpeed: return "KEY YOKE SPEED";
    case tuningRow::KeyYokeCentring: return "KEY YOKE CENTRING";
    case tuningRow::ResetControls: return "RESET CONTROLS";
    case tuningRow::count: break;
  }
  return "";
}

// A level row: its field, range and step.
struct levelRow {
  // Null for a row that is not a level; callers test this before they use the range.
  int* value = nullptr;
  int min = 0, max = 0, step = 0;
};
// The pointer leads into the tuning passed in, so a write through it changes the setting itself,
// and the result must not outlive that object.
levelRow levelOf(tuningRow row, yokeTuning& tuning) {
  switch (row) {
    case tuningRow::StickDeadZone: return {&tuning.StickDeadZone, 0, kDeadZoneMax, 5};
    case tuningRow::StickSensitivity:
      return {&tuning.StickSensitivity, kSensitivityMin, kSensitivityMax, 10};
    case tuningRow::KeyYokeSpeed: return {&tuning.KeySpeed, kKeySpeedMin, kKeySpeedMax, 10};
    case tuningRow::KeyYokeCentring: return {&tuning.KeyCentring, 0, kCentringMax, 10};
    default: return {};
  }
}

const char* responseLabel(stickResponse response) {
  return response == stickResponse::Curved ? "CURVED" : "LINEAR";
}
const char* stickLabel(yokeStick stick) {
  switch (stick) {
    case yokeStick::Right: return "RIGHT";
    case yokeStick::Either: return "EITHER";
    default: return "LEFT";
  }
}

// Appends the labels of a list's controls, two spaces apart, to a fixed buffer.
template <size_t N>
void appendLabels(char (&buf)[N], const auto& list) {
  size_t at = std::strlen(buf);
  for (control c : list) {
    if (!c.bound()) continue;
    const std::string label = controlLabel(c);
    const int written = std::snprintf(buf + at, N - at, at ? "  %s" : "%s", label.c_str());
    // snprintf returns the length it wanted, so a result of N - at or more means the label was
    // cut. Stopping there keeps at below N, and so keeps N - at from wrapping round.
    if (written < 0 || size_t(written) >= N - at) break;
    at += size_t(written);
  }
}

}  // namespace

// The reader holds references to the bindings, the input and the pad state, so it follows them as
// they change and must not outlive the game; captured is copied at the call.
controlReader game::controlsNow() const {
  return controlReader{settings.Controls.Bindings, host.input, padOut, captured};
}

void game::openControls() {
  page.open = true;
  page.selected = 0;
  page.top = 0;
  page.listening = false;
  page.repeatTicks = 0;
}

// Returns true for each tick spent listening, the cancelled and the successful one included, so
// the caller can keep that press from controlsInput: the Escape that ends listening would
// otherwise close the page too.
bool game::controlsListen(const padOutputs& pad) {
  if (!page.open || !page.listening) return false;
  const platform::Input& in = host.input;
  // Escape is tested before the key scan, so it cannot be bound here. The count goes up before the
  // comparison, so ticks 1 to 300 listen and the 301st gives up.
  if (in.Pressed(Key::Escape) || ++page.listenTicks > kListenTicks) {
    page.listening = false;
    return true;
  }
  std::optional<control> got;
  // One control is taken per tick: the lowest scancode pressed, else the first mouse button, else
  // the first pad button. The scan starts at 1 because scancode 0 is SDL's unknown key.
  for (int k = 1; k < platform::kKeyCount && !got; k++) {
    if (in.pressed[size_t(k)]) got = control::key(k);
  }
  for (int button = 0; button < platform::kMouseButtonCount && !got; button++) {
    if (in.mousePressed[size_t(button)]) got = control::mouse(MouseButton(button));
  }
  for (int button = 0; button < platform::kPadButtonCount && !got; button++) {
    if (pad.pressed[size_t(button)]) got = control::pad(PadButton(button));
  }
  if (!got) return true;

  page.listening = false;
  const action act = action(page.selected);
  const std::string label = controlLabel(*got);
  const bindResult result = bindControl(settings.Controls.Bindings, act, *got);
  if (result.refused) {
    say(label + " IS THE LAST MENU KEY");
    return true;
  }
  if (result.movedFrom) {
    say(label + " MOVED FROM " + infoOf(*result.movedFrom).label);
  } else {
    say(label + " SET FOR " + infoOf(act).label);
  }
  applySettings();
  return true;
}

// Runs the page for one tick. The navigation keys are fixed rather than read from the bindings, so
// the page stays usable whatever the player has bound; MENU's own controls are an extra way out.
void game::controlsInput(const padOutputs& pad) {
  const platform::Input& in = host.input;
  // Mouse buttons are off for this reader, so one bound to MENU does not close the page and the
  // left button stays free to confirm.
  const controlReader controls{settings.Controls.Bindings, in, pad, false};
  if (in.Pressed(Key::Escape) || controls.pressed(action::Menu) || pad.edges.back ||
      pad.edges.menu) {
    page.open = false;
    return;
  }
  const bool up = in.Pressed(Key::ArrowUp) || in.Pressed(Key::W) || pad.edges.up;
  const bool down = in.Pressed(Key::ArrowDown) || in.Pressed(Key::S) || pad.edges.down;
  bool left = in.Held(Key::ArrowLeft) || in.Held(Key::A) || pad.left;
  bool right = in.Held(Key::ArrowRight) || in.Held(Key::D) || pad.right;
  if (left || right) {
    // Acts on the first held tick, then waits: with a delay of 18 and a step every 3, the next
    // ones come at counts 21, 24 and 27. In between, both flags are dropped while the count goes
    // on.
    if (!(page.repeatTicks == 0 ||
          (page.repeatTicks > kRepeatDelay && page.repeatTicks % kRepeatEvery == 0))) {
      left = right = false;
    }
    page.repeatTicks++;
  } else {
    page.repeatTicks = 0;
  }
  const bool confirm = in.Pressed(Key::Enter) || in.Pressed(Key::Z) || in.Pressed(Key::Space) ||
                       pad.edges.ok || in.Pressed(MouseButton::Left);
  const bool clear =
      in.Pressed(Key::Delete) || in.Pressed(Key::Backspace) || pad.pressed[size_t(PadButton::X)];

  // Adding kRowCount - 1 steps back without a negative remainder: from row 0, (0 + 32) % 33 is 32,
  // the last row.
  if (up) page.selected = (page.selected + kRowCount - 1) % kRowCount;
  if (down) page.selected = (page.selected + 1) % kRowCount;
  // The wheel scrolls the list, stopping at its ends. Unlike the menu's, it never steps a level:
  // scrolling down through the actions would otherwise run on into the dead zone's value.
  if (in.wheelY != 0) {
    page.selected =
        in.wheelY > 0 ? std::max(page.selected - 1, 0) : std::min(page.selected + 1, kRowCount - 1);
  }
  // Moves the window just far enough to show the selected row. With 26 rows shown, selecting row
  // 32 makes top 32 - 26 + 1 = 7, so rows 7 to 32 are on screen.
  if (page.selected < page.top) page.top = page.selected;
  if (page.selected >= page.top + kRowsShown) page.top = page.selected - kRowsShown + 1;

  if (isAction(page.selected)) {
    const action act = action(page.selected);
    if (confirm) {
      page.listening = true;
      page.listenTicks = 0;
    } else if (clear) {
      if (const std::optional<control> kept = clearAction(settings.Controls.Bindings, act)) {
        say(std::string("MENU KEEPS ") + controlLabel(*kept));
      }
      applySettings();
    }
    return;
  }

  yokeTuning& tuning = settings.Controls.Yoke;
  const tuningRow row = tuningOf(page.selected);
  bool changed = false;
  switch (row) {
    case tuningRow::StickResponse:
      if (left || right || confirm) {
        tuning.Response = tuning.Response == stickResponse::Linear ? stickResponse::Curved
                                                                   : stickResponse::Linear;
        changed = true;
      }
      break;
    case tuningRow::YokeStick:
      if (left || right || confirm) {
        // The sum needs the enumerators to run from 0 to 2: from 0, left gives (0 + 2) % 3 = 2.
        // With both directions held it steps as right does.
        const int step = left && !right ? 2 : 1;  // three choices: -1 is +2
        tuning.Stick = yokeStick((int(tuning.Stick) + step) % 3);
        changed = true;
      }
      break;
    case tuningRow::InvertX:
      if (left || right || confirm) {
        tuning.InvertX = !tuning.InvertX;
        changed = true;
      }
      break;
    case tuningRow::ResetControls:
      if (confirm) {
        // Replaces the bindings as well as the tuning. The reference tuning still names the same
        // object, which now holds the defaults.
        settings.Controls = controlSettings{};
        say("CONTROLS RESET");
        changed = true;
      }
      break;
    default: {
      const levelRow level = levelOf(row, tuning);
      if (!level.value) break;
      int& value = *level.value;
      if (left) value -= level.step;
      if (right) value += level.step;
      // The clamp comes after the step, so a value off the step grid still lands on the limit: a
      // dead zone of 3 stepped left becomes -2, then 0.
      value = std::clamp(value, level.min, level.max);
      changed = left || right;
      break;
    }
  }
  if (changed) applySettings();
}

std::vector<Stroke>& game::controlsStrokes(std::vector<Stroke>& dst, float W, float H) {
  // Small enough for the longest row (four keys and three pad buttons) to fit its columns: a
  // character cell is a unit wide and 1.5 units high.
  const float unit = H / 64;
  const float pitch = 1.9f * unit;
  const float titleSize = H / 32;
  const float xLabel = 0.05f * W, xKeys = 0.25f * W, xPad = 0.635f * W;
  // In units, the rows start at 1.28 + 4 + 2.2 = 7.48, so the 26th starts at 7.48 + 25 x 1.9 =
  // 54.98 and ends near 56.5, above the message at 59.6. A larger kRowsShown or pitch has to stay
  // clear of that.
  const float yTitle = 0.02f * H, yHead = yTitle + 2 * titleSize, yRows = yHead + 2.2f * unit;
  constexpr float green[3] = {0.15f, 0.9f, 0.2f}, yellow[3] = {1, 0.95f, 0.1f};
  constexpr float blue[3] = {0.2f, 0.55f, 1}, grey[3] = {0.5f, 0.5f, 0.55f};

  vecText(dst, "CONTROLS", 0.5f * (W - textWidth("CONTROLS", titleSize)), yTitle, titleSize, 1,
          0.15f, 0.1f);
  vecText(dst, "KEYS AND MOUSE", xKeys, yHead, unit, grey[0], grey[1], grey[2]);
  vecText(dst, "PAD", xPad, yHead, unit, grey[0], grey[1], grey[2]);

  if (page.selected < page.top) page.top = page.selected;
  if (page.selected >= page.top + kRowsShown) page.top = page.selected - kRowsShown + 1;
  char text[96];
  for (int i = page.top; i < kRowCount && i < page.top + kRowsShown; i++) {
    const float y = yRows + float(i - page.top) * pitch;
    const bool selected = i == page.selected;
    const float* labelColour = selected ? yellow : green;
    if (selected) vecText(dst, ">", xLabel - 1.4f * unit, y, unit, yellow[0], yellow[1], yellow[2]);
    if (isAction(i)) {
      const action act = action(i);
      const binding& bound = settings.Controls.Bindings[act];
      vecText(dst, infoOf(act).label, xLabel, y, unit, labelColour[0], labelColour[1],
              labelColour[2]);
      if (selected && page.listening) {
        vecText(dst, "PRESS A KEY OR BUTTON", xKeys, y, unit, yellow[0], yellow[1], yellow[2]);
        continue;
      }
      // Emptied before each column because appendLabels adds after what is already there; without
      // this the pad column would repeat the keys.
      text[0] = 0;
      appendLabels(text, bound.keys);
      vecText(dst, text[0] ? text : "-", xKeys, y, unit, blue[0], blue[1], blue[2]);
      text[0] = 0;
      appendLabels(text, bound.pads);
      vecText(dst, text[0] ? text : "-", xPad, y, unit, blue[0], blue[1], blue[2]);
      continue;
    }
    const tuningRow row = tuningOf(i);
    vecText(dst, tuningLabel(row), xLabel, y, unit, labelColour[0], labelColour[1], labelColour[2]);
    yokeTuning& tune = settings.Controls.Yoke;
    char percent[16];
    const char* value = nullptr;
    bool framed = selected;
    if (const levelRow level = levelOf(row, tune); level.value) {
      std::snprintf(percent, sizeof percent, "%d%%", *level.value);
      // Dead zone and centring can go down to 0, which is shown as OFF rather than 0%.
      value = *level.value == 0 ? "OFF" : percent;
    } else if (row == tuningRow::StickResponse) {
      value = responseLabel(tune.Response);
    } else if (row == tuningRow::YokeStick) {
      value = stickLabel(tune.Stick);
    } else if (row == tuningRow::InvertX) {
      value = onOff(tune.InvertX);
      framed = false;
    }
    if (!value) continue;
    std::snprintf(text, sizeof text, framed ? "< %s >" : "%s", value);
    vecText(dst, text, xPad, y, unit, blue[0], blue[1], blue[2]);
  }
  // Rows above or below the ones shown.
  if (page.top > 0) vecText(dst, "+", 0.02f * W, yRows, unit, grey[0], grey[1], grey[2]);
  if (page.top + kRowsShown < kRowCount) {
    vecText(dst, "+", 0.02f * W, yRows + float(kRowsShown - 1) * pitch, unit, grey[0], grey[1],
            grey[2]);
  }

  if (toastTime > 0) {
    vecText(dst, toast, 0.5f * (W - textWidth(toast, unit)), H - 4.4f * unit, unit, yellow[0],
            yellow[1], yellow[2]);
  }
  const std::string_view help =
      page.listening ? std::string_view("PRESS A KEY OR BUTTON   ESC CANCELS")
                     : std::string_view("ENTER / A BIND   DELETE / X CLEAR   ESC / B BACK");
  const float helpSize = 0.9f * unit;
  vecText(dst, help, 0.5f * (W - textWidth(help, helpSize)), H - 2.4f * unit, helpSize, grey[0],
          grey[1], grey[2]);
  return dst;
}

// Builds a line such as "ARROWS MOVE  Z FIRE" from the current bindings. An action with no key or
// mouse button is left out, even if a pad button is bound to it.
std::string game::controlsHint() const {
  const bindings& binds = settings.Controls.Bindings;
  auto first = [&](action act) { return firstKey(binds[act]); };
  std::string out;
  auto part = [&](const std::string& keys, const char* what) {
    if (keys.empty()) return;
    if (!out.empty()) out += "  ";
    out += keys + " " + what;
  };
  const auto up = first(action::YokeUp), down = first(action::YokeDown);
  const auto left = first(action::YokeLeft), right = first(action::YokeRight);
  if (up && down && left && right) {
    // ARROWS stands for exactly the four arrow keys as first controls. Other sets are spelled out
    // in the order up, left, down, right, so that W, A, S and D read "W/A/S/D".
    if (*up == control::key(Key::ArrowUp) && *down == control::key(Key::ArrowDown) &&
        *left == control::key(Key::ArrowLeft) && *right == control::key(Key::ArrowRight)) {
      part("ARROWS", "MOVE");
    } else {
      part(controlLabel(*up) + "/" + controlLabel(*left) + "/" + controlLabel(*down) + "/" +
               controlLabel(*right),
           "MOVE");
    }
  }
  if (auto fire = first(action::Fire1)) part(controlLabel(*fire), "FIRE");
  if (auto coin = first(action::Coin1)) part(controlLabel(*coin), "COIN");
  // Looks past mouse buttons to the first keyboard key, which firstKey would not do.
  for (control c : binds[action::Menu].keys) {
    if (c.on == control::device::key) {
      part(controlLabel(c), "MENU");
      break;
    }
  }
  return out;
}

}  // namespace app
