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
constexpr int kRowCount = kActionCount + int(tuningRow::count);

bool isAction(int row) {
  return row < kActionCount;
}
tuningRow tuningOf(int row) {
  return tuningRow(row - kActionCount);
}

const char* tuningLabel(tuningRow r) {
  switch (r) {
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
  int* value = nullptr;
  int min = 0, max = 0, step = 0;
};
levelRow levelOf(tuningRow r, yokeTuning& t) {
  switch (r) {
    case tuningRow::StickDeadZone: return {&t.StickDeadZone, 0, kDeadZoneMax, 5};
    case tuningRow::StickSensitivity:
      return {&t.StickSensitivity, kSensitivityMin, kSensitivityMax, 10};
    case tuningRow::KeyYokeSpeed: return {&t.KeySpeed, kKeySpeedMin, kKeySpeedMax, 10};
    case tuningRow::KeyYokeCentring: return {&t.KeyCentring, 0, kCentringMax, 10};
    default: return {};
  }
}

const char* responseLabel(stickResponse r) {
  return r == stickResponse::Curved ? "CURVED" : "LINEAR";
}
const char* stickLabel(yokeStick s) {
  switch (s) {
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
    const std::string l = controlLabel(c);
    const int n = std::snprintf(buf + at, N - at, at ? "  %s" : "%s", l.c_str());
    if (n < 0 || size_t(n) >= N - at) break;
    at += size_t(n);
  }
}

}  // namespace

controlReader game::controlsNow() const {
  return controlReader{set.Controls.Bindings, host.input, padOut, captured};
}

void game::openControls() {
  page.open = true;
  page.sel = 0;
  page.top = 0;
  page.listening = false;
  page.rep = 0;
}

bool game::controlsListen(const padOutputs& p) {
  if (!page.open || !page.listening) return false;
  const platform::Input& in = host.input;
  if (in.Pressed(Key::Escape) || ++page.listenTicks > kListenTicks) {
    page.listening = false;
    return true;
  }
  std::optional<control> got;
  for (int k = 1; k < platform::kKeyCount && !got; k++) {
    if (in.pressed[size_t(k)]) got = control::key(k);
  }
  for (int b = 0; b < platform::kMouseButtonCount && !got; b++) {
    if (in.mousePressed[size_t(b)]) got = control::mouse(MouseButton(b));
  }
  for (int b = 0; b < platform::kPadButtonCount && !got; b++) {
    if (p.pressed[size_t(b)]) got = control::pad(PadButton(b));
  }
  if (!got) return true;

  page.listening = false;
  const action a = action(page.sel);
  const std::string label = controlLabel(*got);
  const bindResult r = bindControl(set.Controls.Bindings, a, *got);
  if (r.refused) {
    say(label + " IS THE LAST MENU KEY");
    return true;
  }
  if (r.movedFrom) {
    say(label + " MOVED FROM " + infoOf(*r.movedFrom).label);
  } else {
    say(label + " SET FOR " + infoOf(a).label);
  }
  applySettings();
  return true;
}

void game::controlsInput(const padOutputs& p) {
  const platform::Input& in = host.input;
  const controlReader c{set.Controls.Bindings, in, p, false};
  if (in.Pressed(Key::Escape) || c.pressed(action::Menu) || p.edges.back || p.edges.menu) {
    page.open = false;
    return;
  }
  const bool up = in.Pressed(Key::ArrowUp) || in.Pressed(Key::W) || p.edges.up;
  const bool down = in.Pressed(Key::ArrowDown) || in.Pressed(Key::S) || p.edges.down;
  bool left = in.Held(Key::ArrowLeft) || in.Held(Key::A) || p.left;
  bool right = in.Held(Key::ArrowRight) || in.Held(Key::D) || p.right;
  if (left || right) {
    if (!(page.rep == 0 || (page.rep > kRepeatDelay && page.rep % kRepeatEvery == 0))) {
      left = right = false;
    }
    page.rep++;
  } else {
    page.rep = 0;
  }
  const bool confirm = in.Pressed(Key::Enter) || in.Pressed(Key::Z) || in.Pressed(Key::Space) ||
                       p.edges.ok || in.Pressed(MouseButton::Left);
  const bool clear =
      in.Pressed(Key::Delete) || in.Pressed(Key::Backspace) || p.pressed[size_t(PadButton::X)];

  if (up) page.sel = (page.sel + kRowCount - 1) % kRowCount;
  if (down) page.sel = (page.sel + 1) % kRowCount;
  // The wheel scrolls the list, stopping at its ends. Unlike the menu's, it never steps a level:
  // scrolling down through the actions would otherwise run on into the dead zone's value.
  if (in.wheelY != 0) {
    page.sel = in.wheelY > 0 ? std::max(page.sel - 1, 0) : std::min(page.sel + 1, kRowCount - 1);
  }
  if (page.sel < page.top) page.top = page.sel;
  if (page.sel >= page.top + kRowsShown) page.top = page.sel - kRowsShown + 1;

  if (isAction(page.sel)) {
    const action a = action(page.sel);
    if (confirm) {
      page.listening = true;
      page.listenTicks = 0;
    } else if (clear) {
      if (const std::optional<control> kept = clearAction(set.Controls.Bindings, a)) {
        say(std::string("MENU KEEPS ") + controlLabel(*kept));
      }
      applySettings();
    }
    return;
  }

  yokeTuning& t = set.Controls.Yoke;
  const tuningRow r = tuningOf(page.sel);
  bool changed = false;
  switch (r) {
    case tuningRow::StickResponse:
      if (left || right || confirm) {
        t.Response =
            t.Response == stickResponse::Linear ? stickResponse::Curved : stickResponse::Linear;
        changed = true;
      }
      break;
    case tuningRow::YokeStick:
      if (left || right || confirm) {
        const int step = left && !right ? 2 : 1;  // three choices: -1 is +2
        t.Stick = yokeStick((int(t.Stick) + step) % 3);
        changed = true;
      }
      break;
    case tuningRow::InvertX:
      if (left || right || confirm) {
        t.InvertX = !t.InvertX;
        changed = true;
      }
      break;
    case tuningRow::ResetControls:
      if (confirm) {
        set.Controls = controlSettings{};
        say("CONTROLS RESET");
        changed = true;
      }
      break;
    default: {
      const levelRow l = levelOf(r, t);
      if (!l.value) break;
      int& v = *l.value;
      if (left) v -= l.step;
      if (right) v += l.step;
      v = std::clamp(v, l.min, l.max);
      changed = left || right;
      break;
    }
  }
  if (changed) applySettings();
}

std::vector<Stroke>& game::controlsStrokes(std::vector<Stroke>& dst, float W, float H) {
  // Small enough for the longest row (four keys and three pad buttons) to fit its columns: a
  // character cell is u wide and 1.5 u high.
  const float u = H / 64;
  const float pitch = 1.9f * u;
  const float t = H / 32;
  const float xLabel = 0.05f * W, xKeys = 0.25f * W, xPad = 0.635f * W;
  const float yTitle = 0.02f * H, yHead = yTitle + 2 * t, yRows = yHead + 2.2f * u;
  constexpr float green[3] = {0.15f, 0.9f, 0.2f}, yellow[3] = {1, 0.95f, 0.1f};
  constexpr float blue[3] = {0.2f, 0.55f, 1}, grey[3] = {0.5f, 0.5f, 0.55f};

  vecText(dst, "CONTROLS", 0.5f * (W - textWidth("CONTROLS", t)), yTitle, t, 1, 0.15f, 0.1f);
  vecText(dst, "KEYS AND MOUSE", xKeys, yHead, u, grey[0], grey[1], grey[2]);
  vecText(dst, "PAD", xPad, yHead, u, grey[0], grey[1], grey[2]);

  if (page.sel < page.top) page.top = page.sel;
  if (page.sel >= page.top + kRowsShown) page.top = page.sel - kRowsShown + 1;
  char text[96];
  for (int i = page.top; i < kRowCount && i < page.top + kRowsShown; i++) {
    const float y = yRows + float(i - page.top) * pitch;
    const bool selected = i == page.sel;
    const float* lc = selected ? yellow : green;
    if (selected) vecText(dst, ">", xLabel - 1.4f * u, y, u, yellow[0], yellow[1], yellow[2]);
    if (isAction(i)) {
      const action a = action(i);
      const binding& b = set.Controls.Bindings[a];
      vecText(dst, infoOf(a).label, xLabel, y, u, lc[0], lc[1], lc[2]);
      if (selected && page.listening) {
        vecText(dst, "PRESS A KEY OR BUTTON", xKeys, y, u, yellow[0], yellow[1], yellow[2]);
        continue;
      }
      text[0] = 0;
      appendLabels(text, b.keys);
      vecText(dst, text[0] ? text : "-", xKeys, y, u, blue[0], blue[1], blue[2]);
      text[0] = 0;
      appendLabels(text, b.pads);
      vecText(dst, text[0] ? text : "-", xPad, y, u, blue[0], blue[1], blue[2]);
      continue;
    }
    const tuningRow r = tuningOf(i);
    vecText(dst, tuningLabel(r), xLabel, y, u, lc[0], lc[1], lc[2]);
    yokeTuning& tune = set.Controls.Yoke;
    char level[16];
    const char* value = nullptr;
    bool framed = selected;
    if (const levelRow l = levelOf(r, tune); l.value) {
      std::snprintf(level, sizeof level, "%d%%", *l.value);
      value = *l.value == 0 ? "OFF" : level;
    } else if (r == tuningRow::StickResponse) {
      value = responseLabel(tune.Response);
    } else if (r == tuningRow::YokeStick) {
      value = stickLabel(tune.Stick);
    } else if (r == tuningRow::InvertX) {
      value = onOff(tune.InvertX);
      framed = false;
    }
    if (!value) continue;
    std::snprintf(text, sizeof text, framed ? "< %s >" : "%s", value);
    vecText(dst, text, xPad, y, u, blue[0], blue[1], blue[2]);
  }
  // Rows above or below the ones shown.
  if (page.top > 0) vecText(dst, "+", 0.02f * W, yRows, u, grey[0], grey[1], grey[2]);
  if (page.top + kRowsShown < kRowCount) {
    vecText(dst, "+", 0.02f * W, yRows + float(kRowsShown - 1) * pitch, u, grey[0], grey[1],
            grey[2]);
  }

  if (toastTime > 0) {
    vecText(dst, toast, 0.5f * (W - textWidth(toast, u)), H - 4.4f * u, u, yellow[0], yellow[1],
            yellow[2]);
  }
  const std::string_view help =
      page.listening ? std::string_view("PRESS A KEY OR BUTTON   ESC CANCELS")
                     : std::string_view("ENTER / A BIND   DELETE / X CLEAR   ESC / B BACK");
  const float hs = 0.9f * u;
  vecText(dst, help, 0.5f * (W - textWidth(help, hs)), H - 2.4f * u, hs, grey[0], grey[1], grey[2]);
  return dst;
}

std::string game::controlsHint() const {
  const bindings& b = set.Controls.Bindings;
  auto first = [&](action a) { return firstKey(b[a]); };
  std::string out;
  auto part = [&](const std::string& keys, const char* what) {
    if (keys.empty()) return;
    if (!out.empty()) out += "  ";
    out += keys + " " + what;
  };
  const auto up = first(action::YokeUp), down = first(action::YokeDown);
  const auto left = first(action::YokeLeft), right = first(action::YokeRight);
  if (up && down && left && right) {
    if (*up == control::key(Key::ArrowUp) && *down == control::key(Key::ArrowDown) &&
        *left == control::key(Key::ArrowLeft) && *right == control::key(Key::ArrowRight)) {
      part("ARROWS", "MOVE");
    } else {
      part(controlLabel(*up) + "/" + controlLabel(*left) + "/" + controlLabel(*down) + "/" +
               controlLabel(*right),
           "MOVE");
    }
  }
  if (auto f = first(action::Fire1)) part(controlLabel(*f), "FIRE");
  if (auto c = first(action::Coin1)) part(controlLabel(*c), "COIN");
  for (control c : b[action::Menu].keys) {
    if (c.on == control::device::key) {
      part(controlLabel(c), "MENU");
      break;
    }
  }
  return out;
}

}  // namespace app
