// The settings menu: rows in the vector font on a dark panel over the dimmed, paused picture,
// a window of as many as fit (menu_layout.h) that follows the selection when there are more.
// Left and right change levels and flags, confirm or a click on a row triggers actions, and
// every change is applied and saved at once.
#include <algorithm>
#include <cstdio>
#include <string_view>

#include "game.h"
#include "menu_layout.h"
#include "recorder.h"
#include "states.h"
#include "vecfont.h"

namespace app {

using platform::Key;
using platform::MouseButton;

namespace {
constexpr int kLevelStep = 10;    // percent per left or right
constexpr int kRepeatDelay = 18;  // held ticks before auto-repeat starts
constexpr int kRepeatEvery = 3;   // ticks between repeats
constexpr std::string_view kResetRow = "RESET TO DEFAULTS";
}  // namespace

const char* onOff(bool flag) {
  return flag ? "ON" : "OFF";
}

void game::buildMenu() {
  auto value = [](std::string name, int& level, int min, int max) {
    item it;
    it.name = std::move(name);
    it.kind = kValue;
    it.val = &level;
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

  std::vector<item>& rows = menu.items;
  rows.clear();
  rows.push_back(action("RESUME", [](game& g) { g.menu.open = false; }));
  rows.push_back(action("LOOK", [](game& g) { g.cycleLook(); }));
  rows.push_back(value("BRIGHTNESS", settings.Brightness, 10, 200));
  rows.push_back(value("GLOW", settings.Glow, 0, 200));
  rows.push_back(value("PHOSPHOR TRAILS", settings.Trails, 0, 300));
  rows.push_back(value("BEAM DWELL", settings.Dwell, 0, 200));
  rows.push_back(value("BEAM WIDTH", settings.Width, 50, 200));
  rows.push_back(value("VOLUME", settings.Volume, 0, 200));
  rows.push_back(value("SPEECH", settings.Speech, 0, 200));
  rows.push_back(value("EFFECTS AND MUSIC", settings.Effects, 0, 200));
  rows.push_back(value("MOUSE SPEED", settings.MouseSpeed, 20, 300));
  rows.push_back(toggle("INVERT Y", settings.InvertY));
  rows.push_back(toggle("FULL SCREEN", settings.Fullscreen));
  rows.push_back(action("DIP SWITCHES", [](game& g) { g.openDips(); }));
  rows.push_back(action("CONTROLS", [](game& g) { g.openControls(); }));
  // The tube's effects and the beam's timing.
  rows.push_back(value("DEFOCUS", settings.Defocus, 0, 200));
  rows.push_back(value("HALO", settings.Halo, 0, 200));
  rows.push_back(value("GLASS", settings.Glass, 0, 200));
  rows.push_back(value("ARTWORK", settings.Artwork, 0, 100));
  rows.push_back(toggle("BEAM TIMING", settings.BeamTiming));
  rows.push_back(action("SAVE STATE", [](game& g) { saveSlot(g); }));
  rows.push_back(action("LOAD STATE", [](game& g) { loadSlot(g); }));
  rows.push_back(value("STATE SLOT", tl.slot, 1, kStateSlots));
  rows.back().step = 1;
  rows.back().text = [](const game& g, char* out, size_t n) {
    std::snprintf(out, n, "%d", g.tl.slot);
  };
  rows.push_back(toggle("REWIND", settings.Rewind));
  rows.push_back(value("REWIND BUFFER", settings.RewindSeconds, 10, 600));
  rows.back().text = rewindBufferText;
  rows.push_back(value("RUN-AHEAD", settings.RunAhead, 0, kRunAheadMax));
  rows.back().step = 1;
  rows.back().text = [](const game& g, char* out, size_t n) {
    std::snprintf(out, n, "%d", g.settings.RunAhead);
  };
  rows.push_back(action(std::string(kResetRow), [](game& g) {
    // Asked once more first: the next confirm on this row resets.
    if (!g.menu.resetArmed) {
      g.menu.resetArmed = true;
      return;
    }
    g.menu.resetArmed = false;
    g.resetToDefaults();
  }));
  rows.push_back(action("RECORDING", [](game& g) { toggleRecording(g); }));
  rows.push_back(action("QUIT", [](game& g) { g.quit = true; }));
}

void game::resetToDefaults() {
  // The levels go back; the player's controls, the window and the operator's switches stay.
  const Settings old = settings;
  settings = defaultSettings();
  settings.InvertY = old.InvertY;
  settings.Fullscreen = old.Fullscreen;
  settings.MouseSpeed = old.MouseSpeed;
  settings.DSW0 = old.DSW0;
  settings.DSW1 = old.DSW1;
  settings.Controls = old.Controls;
}

// The pointer: moving over a row selects it, a click (or a touch) on a row selects and confirms
// it, and a click on a more-above or more-below mark turns the window a page.
void game::menuPointer(bool& confirm) {
  const platform::Input& in = host.input;
  const int rowCount = int(menu.items.size());
  menu.first = menuFirstRow(rowCount, menu.sel, menu.first);
  const menuGeometry geo = menuLayout(rowCount, menu.first, float(menu.picW), float(menu.picH));
  auto pictureRow = [&](double x, double y) {
    if (menu.picW <= 0 || menu.picH <= 0) return -1;  // not drawn yet
    return menuRowAt(geo, float(x - menu.picX), float(y - menu.picY));
  };
  // Only the pointer's own motion selects: a pointer resting where a row appears (the menu just
  // opened, the window resized, capture just ended) leaves the keys' selection alone.
  if (in.cursorMoved) {
    if (const int row = pictureRow(in.cursorX, in.cursorY); row >= 0) menu.sel = row;
  }
  auto click = [&](double x, double y) {
    const float pointX = float(x - menu.picX), pointY = float(y - menu.picY);
    if (menu.picW > 0 && geo.moreAbove() && geo.aboveMark().contains(pointX, pointY)) {
      menu.sel = std::max(geo.first - (kMenuShownRows - 1), 0);
      return;
    }
    if (menu.picW > 0 && geo.moreBelow() && geo.belowMark().contains(pointX, pointY)) {
      menu.sel = std::min(geo.first + 2 * kMenuShownRows - 2, rowCount - 1);
      return;
    }
    if (const int row = pictureRow(x, y); row >= 0) {
      menu.sel = row;
      confirm = true;
    }
  };
  if (in.Pressed(MouseButton::Left)) click(in.cursorX, in.cursorY);
  for (const platform::Touch& touch : in.touchesBegun) click(touch.x, touch.y);
}

void game::menuInput(const padOutputs& padNow) {
  const platform::Input& in = host.input;
  const bool up = in.Pressed(Key::ArrowUp) || in.Pressed(Key::W) || padNow.edges.up;
  const bool down = in.Pressed(Key::ArrowDown) || in.Pressed(Key::S) || padNow.edges.down;
  bool left = in.Held(Key::ArrowLeft) || in.Held(Key::A) || padNow.left;
  bool right = in.Held(Key::ArrowRight) || in.Held(Key::D) || padNow.right;
  // A fresh press acts in its own tick whatever the repeat count, however short it was.
  if (in.Pressed(Key::ArrowLeft) || in.Pressed(Key::A) || in.Pressed(Key::ArrowRight) ||
      in.Pressed(Key::D)) {
    menu.rep = 0;
  }

  // A held direction acts at once, then after a pause, then steadily.
  if (left || right) {
    if (!(menu.rep == 0 || (menu.rep > kRepeatDelay && menu.rep % kRepeatEvery == 0))) {
      left = right = false;
    }
    menu.rep++;
  } else {
    menu.rep = 0;
  }

  bool confirm =
      in.Pressed(Key::Enter) || in.Pressed(Key::Z) || in.Pressed(Key::Space) || padNow.edges.ok;

  const bool menuKey =
      controlReader{settings.Controls.Bindings, in, padNow, false}.pressed(action::Menu);
  if (in.Pressed(Key::Escape) || menuKey || padNow.edges.back || padNow.edges.menu) {
    menu.open = false;
    menu.resetArmed = false;
    return;
  }

  const int rowCount = int(menu.items.size());
  if (rowCount == 0) return;
  menuPointer(confirm);
  if (up) menu.sel = (menu.sel + rowCount - 1) % rowCount;
  if (down) menu.sel = (menu.sel + 1) % rowCount;
  menu.first = menuFirstRow(rowCount, menu.sel, menu.first);
  // The question of RESET TO DEFAULTS lasts while its row stays selected.
  if (menu.items[menu.sel].name != kResetRow) menu.resetArmed = false;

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
      const int step = it.step > 0 ? it.step : kLevelStep;
      if (left) v -= step;
      if (right) v += step;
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

void game::menuBackdrop(std::vector<Stroke>& dst, std::span<const Stroke> picture,
                        const picRect& rect) {
  menu.picX = rect.ox, menu.picY = rect.oy, menu.picW = rect.vw, menu.picH = rect.vh;
  const int rowCount = int(menu.items.size());
  menu.first = menuFirstRow(rowCount, menu.sel, menu.first);
  const menuGeometry geo = menuLayout(rowCount, menu.first, float(rect.vw), float(rect.vh));
  if (page.open) {
    // The CONTROLS page's table runs nearly edge to edge: its panel is the whole picture's.
    const menuRect all = pagePanel(float(rect.vw), float(rect.vh));
    appendOutside(dst, picture, all, 0.15f);
    appendPanelEdge(dst, all);
    return;
  }
  appendOutside(dst, picture, geo.panel(), 0.15f);
  appendPanelStrokes(dst, geo);
}

std::vector<Stroke>& game::menuStrokes(std::vector<Stroke>& dst, float width, float height) {
  if (page.open) return controlsStrokes(dst, width, height);
  const int rowCount = int(menu.items.size());
  menu.first = menuFirstRow(rowCount, menu.sel, menu.first);
  const menuGeometry geo = menuLayout(rowCount, menu.first, width, height);
  const float unit = geo.u;
  const float textSize = geo.t;
  const float firstRowY = geo.y0;
  std::string look;

  vecText(dst, "SETTINGS", 0.5f * (width - textWidth("SETTINGS", textSize)), firstRowY, textSize, 1,
          0.15f, 0.1f);

  // Formatted into a fixed buffer: the menu is redrawn every frame and allocates nothing.
  char text[48];
  for (int i = geo.first; i < geo.first + geo.shown; i++) {
    const item& it = menu.items[i];
    const float y = geo.rowY(i);
    const bool selected = i == menu.sel;
    float red = 0.15f, green = 0.9f, blue = 0.2f;
    if (selected) {
      vecText(dst, ">", 0.18f * width - textSize, y, unit, 1, 0.95f, 0.1f);
      red = 1, green = 0.95f, blue = 0.1f;
    }
    const bool asking = selected && menu.resetArmed && it.name == kResetRow;
    vecText(dst, asking ? std::string_view("PRESS AGAIN TO RESET") : std::string_view(it.name),
            0.18f * width, y, unit, red, green, blue);

    char level[16];
    const char* value = nullptr;
    bool framed = false;
    if (it.kind == kValue && it.text) {
      it.text(*this, level, sizeof level);
      value = level;
      framed = selected;
    } else if (it.kind == kValue) {
      std::snprintf(level, sizeof level, "%d%%", *it.val);
      value = *it.val == 0 ? "OFF" : level;
      framed = selected;
    } else if (it.kind == kToggle) {
      value = onOff(*it.on);
    } else if (it.name == "LOOK") {
      look = settings.look();
      value = look.c_str();
      framed = selected;
    }
    if (!value) continue;
    std::snprintf(text, sizeof text, framed ? "< %s >" : "%s", value);
    vecText(dst, text, 0.6f * width, y, unit, 0.2f, 0.55f, 1);
  }

  constexpr std::string_view help = "ARROWS / D-PAD   ENTER / A   ESC / B";
  const float hintSize = 0.7f * unit;
  vecText(dst, help, 0.5f * (width - textWidth(help, hintSize)), height - 2.2f * unit, hintSize,
          0.5f, 0.5f, 0.55f);
  return dst;
}

}  // namespace app
