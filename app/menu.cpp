// The settings menu: 16 rows in the vector font over the dimmed, paused picture. Left and right
// change levels and flags, confirm triggers actions, and every change is applied and saved at
// once.
#include <cstdio>

#include "game.h"
#include "vecfont.h"

namespace app {

using platform::Key;
using platform::MouseButton;

namespace {
constexpr int kLevelStep = 10;    // percent per left or right
constexpr int kRepeatDelay = 18;  // held ticks before auto-repeat starts
constexpr int kRepeatEvery = 3;   // ticks between repeats
}  // namespace

const char* onOff(bool flag) {
  return flag ? "ON" : "OFF";
}

void game::buildMenu() {
  auto value = [](std::string name, int& v, int min, int max) {
    item it;
    it.name = std::move(name);
    it.kind = kValue;
    it.val = &v;
    it.min = min;
    it.max = max;
    return it;
  };
  auto toggle = [](std::string name, bool& on) {
    item it;
    it.name = std::move(name);
    it.kind = kToggle;
    it.on = &on;
    return it;
  };
  auto action = [](std::string name, std::function<void(game&)> act) {
    item it;
    it.name = std::move(name);
    it.kind = kAction;
    it.act = std::move(act);
    return it;
  };

  std::vector<item>& m = menu.items;
  m.clear();
  m.push_back(action("RESUME", [](game& g) { g.menu.open = false; }));
  m.push_back(action("LOOK", [](game& g) { g.cycleLook(); }));
  m.push_back(value("BRIGHTNESS", set.Brightness, 10, 200));
  m.push_back(value("GLOW", set.Glow, 0, 200));
  m.push_back(value("PHOSPHOR TRAILS", set.Trails, 0, 300));
  m.push_back(value("BEAM DWELL", set.Dwell, 0, 200));
  m.push_back(value("BEAM WIDTH", set.Width, 50, 200));
  m.push_back(value("VOLUME", set.Volume, 0, 200));
  m.push_back(value("SPEECH", set.Speech, 0, 200));
  m.push_back(value("EFFECTS AND MUSIC", set.Effects, 0, 200));
  m.push_back(value("MOUSE SPEED", set.MouseSpeed, 20, 300));
  m.push_back(toggle("INVERT Y", set.InvertY));
  m.push_back(toggle("FULL SCREEN", set.Fullscreen));
  m.push_back(action("DIP SWITCHES", [](game& g) { g.openDips(); }));
  m.push_back(action("CONTROLS", [](game& g) { g.openControls(); }));
  m.push_back(action("RESET TO DEFAULTS", [](game& g) {
    // The levels go back; the player's controls, the window and the operator's switches stay.
    const Settings old = g.set;
    g.set = defaultSettings();
    g.set.InvertY = old.InvertY;
    g.set.Fullscreen = old.Fullscreen;
    g.set.MouseSpeed = old.MouseSpeed;
    g.set.DSW0 = old.DSW0;
    g.set.DSW1 = old.DSW1;
    g.set.Controls = old.Controls;
  }));
  m.push_back(action("QUIT", [](game& g) { g.quit = true; }));
}

void game::menuInput(const padOutputs& p) {
  const platform::Input& in = host.input;
  const bool up = in.Pressed(Key::ArrowUp) || in.Pressed(Key::W) || p.edges.up;
  const bool down = in.Pressed(Key::ArrowDown) || in.Pressed(Key::S) || p.edges.down;
  bool left = in.Held(Key::ArrowLeft) || in.Held(Key::A) || p.left;
  bool right = in.Held(Key::ArrowRight) || in.Held(Key::D) || p.right;

  // A held direction acts at once, then after a pause, then steadily.
  if (left || right) {
    if (!(menu.rep == 0 || (menu.rep > kRepeatDelay && menu.rep % kRepeatEvery == 0))) {
      left = right = false;
    }
    menu.rep++;
  } else {
    menu.rep = 0;
  }

  const bool confirm = in.Pressed(Key::Enter) || in.Pressed(Key::Z) || in.Pressed(Key::Space) ||
                       p.edges.ok || in.Pressed(MouseButton::Left);

  const bool menuKey = controlReader{set.Controls.Bindings, in, p, false}.pressed(action::Menu);
  if (in.Pressed(Key::Escape) || menuKey || p.edges.back || p.edges.menu) {
    menu.open = false;
    return;
  }

  const int n = int(menu.items.size());
  if (n == 0) return;
  if (up) menu.sel = (menu.sel + n - 1) % n;
  if (down) menu.sel = (menu.sel + 1) % n;

  // The wheel steps a level once per tick it turns, whatever the repeat counter says.
  if (in.wheelY != 0) {
    right = in.wheelY > 0;
    left = !right;
  }

  item& it = menu.items[menu.sel];
  bool changed = false;
  switch (it.kind) {
    case kValue: {
      int& v = *it.val;
      if (left) v -= kLevelStep;
      if (right) v += kLevelStep;
      if (v < it.min) v = it.min;
      if (v > it.max) v = it.max;
      changed = left || right;
      break;
    }
    case kToggle:
      if (left || right || confirm) {
        *it.on = !*it.on;
        changed = true;
      }
      break;
    case kAction:
      if (confirm || (it.name == "LOOK" && (left || right))) {
        it.act(*this);
        changed = true;
      }
      break;
  }
  if (changed) applySettings();
}

std::vector<Stroke>& game::menuStrokes(std::vector<Stroke>& dst, float W, float H) {
  if (page.open) return controlsStrokes(dst, W, H);
  const int n = int(menu.items.size());
  const float u = H / 38;
  const float pitch = 1.75f * u;
  const float t = 1.4f * u;
  const float y0 = 0.5f * H - float(n + 2) * pitch * 0.5f;
  std::string look;

  vecText(dst, "SETTINGS", 0.5f * (W - textWidth("SETTINGS", t)), y0, t, 1, 0.15f, 0.1f);

  // Formatted into a fixed buffer: the menu is redrawn every frame and allocates nothing.
  char text[48];
  for (int i = 0; i < n; i++) {
    const item& it = menu.items[i];
    const float y = y0 + 1.6f * pitch + float(i) * pitch;
    const bool selected = i == menu.sel;
    float lr = 0.15f, lg = 0.9f, lb = 0.2f;
    if (selected) {
      vecText(dst, ">", 0.18f * W - t, y, u, 1, 0.95f, 0.1f);
      lr = 1, lg = 0.95f, lb = 0.1f;
    }
    vecText(dst, it.name, 0.18f * W, y, u, lr, lg, lb);

    char level[16];
    const char* value = nullptr;
    bool framed = false;
    if (it.kind == kValue) {
      std::snprintf(level, sizeof level, "%d%%", *it.val);
      value = *it.val == 0 ? "OFF" : level;
      framed = selected;
    } else if (it.kind == kToggle) {
      value = onOff(*it.on);
    } else if (it.name == "LOOK") {
      look = set.look();
      value = look.c_str();
      framed = selected;
    }
    if (!value) continue;
    std::snprintf(text, sizeof text, framed ? "< %s >" : "%s", value);
    vecText(dst, text, 0.6f * W, y, u, 0.2f, 0.55f, 1);
  }

  constexpr std::string_view help = "ARROWS / D-PAD   ENTER / A   ESC / B";
  const float hs = 0.7f * u;
  vecText(dst, help, 0.5f * (W - textWidth(help, hs)), H - 2.2f * u, hs, 0.5f, 0.5f, 0.55f);
  return dst;
}

}  // namespace app
