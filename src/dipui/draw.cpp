#include <algorithm>
#include <cstdio>
#include <string>

#include "dipui/font.h"
#include "dipui/screen.h"

namespace dipui {

namespace {

constexpr RGBA kBackground{18, 60, 34, 255};
constexpr RGBA kTitle{255, 220, 60, 255};
constexpr RGBA kFocus{255, 220, 60, 255};
constexpr RGBA kBankFill{190, 30, 30, 255};
constexpr RGBA kBankOutline{120, 15, 15, 255};
constexpr RGBA kSlot{70, 10, 10, 255};
constexpr RGBA kLever{245, 245, 235, 255};  // also the word ON and the RESET label
constexpr RGBA kRowFill{50, 70, 55, 255};
constexpr RGBA kRowOutline{80, 110, 85, 255};
constexpr RGBA kResetFill{170, 25, 25, 255};
constexpr RGBA kResetOutline{255, 120, 120, 255};
constexpr RGBA kRowLabel{120, 220, 90, 255};
constexpr RGBA kPlain{255, 255, 255, 255};
constexpr RGBA kDim{120, 130, 120, 255};
constexpr RGBA kWarn{235, 60, 50, 255};

constexpr std::string_view kHelp =
    "CLICK A SWITCH OR A SETTING. THE GAME READS THEM AT START UP, SO PRESS RESET.";
constexpr std::string_view kKeys = "TAB OR ESC CLOSES. ARROWS / D-PAD MOVE, ENTER / A CHANGES.";

RGBA ifFocus(bool focused, RGBA other) {
  return focused ? kFocus : other;
}

}  // namespace

void Screen::Draw(Canvas& c) const {
  const std::vector<Hit>& h = Hits();
  const int n = static_cast<int>(h.size());
  const int focus = Focus >= 0 && Focus < n ? Focus : -1;  // out of range draws as no focus

  Fill(c, Rect{0, 0, Canvas::Width, Canvas::Height}, kBackground);
  DrawText(c, 14, 8, Spec->Title, kTitle, 2);
  DrawText(c, 14, 22, kHelp, kDim, 1);

  int hit = 0;  // switch hits come first, bank by bank, in switch-number order
  for (int i = 0; i < static_cast<int>(Spec->Banks.size()); i++) {
    const Bank& bank = Spec->Banks[i];
    const int y0 = bankY(i), b = bankBodyH(), s = slot(i);
    const uint8_t v = Get(i);

    Box(c, Rect{14, y0 + 4, 106, b}, kBankFill, kBankOutline);
    DrawText(c, 124, y0 + 6, "ON", kLever, 1);
    DrawText(c, 124, y0 + b - 3, "OFF", kDim, 1);

    // The two trailing spaces draw nothing; they place "CHANGED" after the heading.
    char heading[160];  // wider than the 96 cells that fit across the canvas
    std::snprintf(heading, sizeof heading, "%s  (%s %02X)  ", bank.Name.c_str(), bank.Port.c_str(),
                  v);
    DrawText(c, 14, y0 - 4, heading, kPlain, 1);
    if (i >= static_cast<int>(Boot.size()) || v != Boot[i]) {
      DrawText(c, 14 + TextWidth(heading), y0 - 4, "CHANGED", kWarn, 1);
    }

    for (int j = 1; j <= 8; j++) {
      Fill(c, Rect{12 * j + 8, s, 10, 22}, kSlot);
      const int bit = bank.bitFor(j);
      if (bit < 0) {
        DrawText(c, 12 * j + 12, y0 + b + 6, "-", kDim, 1);
        continue;
      }
      // A set bit is the switch's OFF position, at the bottom of the slot.
      const bool off = (v >> bit & 1) != 0;
      Fill(c, Rect{12 * j + 10, off ? s + 11 : s + 2, 6, 9}, kLever);
      const char num[2] = {static_cast<char>('0' + j), 0};
      DrawText(c, 12 * j + 12, y0 + b + 6, num, kPlain, 1);
      if (hit == focus) Outline(c, Rect{12 * j + 7, s - 1, 12, 24}, kFocus);
      hit++;
    }
  }

  int col = 76;  // value column: clear of the longest row label
  for (const Field& f : Spec->Fields) col = std::max(col, TextWidth(f.Name) + 14);

  const int firstRow = n - 3 - static_cast<int>(Spec->Fields.size());
  for (int fi = 0; fi < static_cast<int>(Spec->Fields.size()); fi++) {
    const Field& f = Spec->Fields[fi];
    const Rect r = h[firstRow + fi].R;
    const uint8_t v = Get(f.Bank);
    Box(c, r, kRowFill, ifFocus(firstRow + fi == focus, kRowOutline));
    const int y = r.Y + (r.H - 5) / 2;
    DrawText(c, r.X + 4, y, f.Name, kRowLabel, 1);
    DrawText(c, r.X + col, y, switchRange(f), kDim, 1);
    const std::string_view name = f.Describe(v);
    DrawText(c, r.X + r.W - TextWidth(name) - 4, y, name, f.warn(v) ? kWarn : kPlain, 1);
  }

  // Notes under the rows, then the key help; pieces that would start below y 208 are dropped.
  int y = rowH() * static_cast<int>(Spec->Fields.size()) + 38;
  auto note = [&](std::string_view line) {
    wrapInto(line, 244, lines);
    for (std::string_view piece : lines) {
      if (y > 208) return;
      DrawText(c, 136, y, piece, kDim, 1);
      y += 8;
    }
  };
  for (const std::string& line : Spec->Notes) note(line);
  note(kKeys);

  const Rect reset = h[n - 3].R;
  Box(c, reset, kResetFill, ifFocus(n - 3 == focus, kResetOutline));
  Centred(c, reset, "RESET", 2, kLever);
  // The reminder blinks, 20 ticks on and 20 off.
  if (Pending() && (Frames / 20) % 2 == 0) {
    DrawText(c, reset.X, reset.Y - 8, "RESET TO APPLY CHANGES", kWarn, 1);
  }

  const Rect defaults = h[n - 2].R, close = h[n - 1].R;
  Box(c, defaults, kRowFill, ifFocus(n - 2 == focus, kRowOutline));
  Centred(c, defaults, "DEFAULTS", 1, kPlain);
  Box(c, close, kRowFill, ifFocus(n - 1 == focus, kRowOutline));
  Centred(c, close, "CLOSE", 1, kPlain);
}

}  // namespace dipui
