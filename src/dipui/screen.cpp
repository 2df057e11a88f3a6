/*
 * Handles the switch screen's layout, focus and clicks, while the bank bytes stay with the host
 * behind Get and Set. Hits rebuilds the clickable list from the layout methods, and Focus, At and
 * Move work with indices into it. Mouse and keyboard input meet in Click, which changes bytes,
 * resets or closes. Boot keeps the bytes of the last Snapshot for Pending to compare with the
 * current ones.
 */
#include "dipui/screen.h"

#include <cstdio>
#include <utility>

namespace dipui {

// Calls get once per bank, so it must already work when the screen is built.
Screen::Screen(const dipui::Spec& spec, GetFn get, SetFn set)
    : Spec(&spec), Get(std::move(get)), Set(std::move(set)) {
  Snapshot();
}

void Screen::Snapshot() {
  Boot.resize(Spec->Banks.size());
  for (size_t i = 0; i < Boot.size(); i++) Boot[i] = Get(static_cast<int>(i));
}

bool Screen::Pending() const {
  for (size_t i = 0; i < Spec->Banks.size(); i++) {
    const uint8_t boot = i < Boot.size() ? Boot[i] : 0;
    if (Get(static_cast<int>(i)) != boot) return true;
  }
  return false;
}

int Screen::rowH() const {
  const int nf = static_cast<int>(Spec->Fields.size());
  // Rows shrink until they fit in 150 pixels, but not below 11: 10 fields keep 15, 12 get 12, and
  // 13 or more get 11.
  int h = 15;
  while (nf * h > 150 && h > 11) h--;
  return h;
}

// Two banks get roomy boxes; more are packed closer with shorter bodies.
int Screen::bankY(int i) const {
  return Spec->Banks.size() <= 2 ? 34 + i * 78 : 34 + i * 45;
}
int Screen::bankBodyH() const {
  return Spec->Banks.size() <= 2 ? 30 : 26;
}
int Screen::slot(int i) const {
  return bankY(i) + (Spec->Banks.size() <= 2 ? 8 : 6);
}
int Screen::resetY() const {
  return Spec->Banks.size() <= 2 ? 164 : 172;
}

const std::vector<Hit>& Screen::Hits() const {
  hits.clear();
  const int nb = static_cast<int>(Spec->Banks.size());
  for (int i = 0; i < nb; i++) {
    const Bank& bank = Spec->Banks[i];
    for (int j = 1; j <= 8; j++) {
      const int bit = bank.bitFor(j);
      // Draw skips the same unwired switches when it counts hits; both must do so or the focus
      // outline lands on the wrong switch.
      if (bit < 0) continue;
      // The outer switches take the box's margins so a bank's hits tile x 14..119.
      const Rect r{j == 1 ? 14 : 12 * j + 7, bankY(i) + 4, j == 1 || j == 8 ? 17 : 12,
                   bankBodyH() + 10};
      hits.push_back(Hit{r, Hit::kSwitch, i, bit, 0});
    }
  }
  const int rh = rowH();
  for (int f = 0; f < static_cast<int>(Spec->Fields.size()); f++) {
    // The row is two pixels shorter than its pitch, and that gap belongs to no hit.
    hits.push_back(Hit{Rect{136, 34 + f * rh, 236, rh - 2}, Hit::kSetting, 0, 0, f});
  }
  const int ry = resetY();
  // Draw finds the buttons at n - 3, n - 2 and n - 1 and the setting rows just before them, so
  // these three stay last and in this order.
  hits.push_back(Hit{Rect{14, ry, 112, 18}, Hit::kReset, 0, 0, 0});
  hits.push_back(Hit{Rect{14, ry + 24, 54, 14}, Hit::kDefaults, 0, 0, 0});
  hits.push_back(Hit{Rect{72, ry + 24, 54, 14}, Hit::kClose, 0, 0, 0});
  return hits;
}

int Screen::At(int x, int y) const {
  const std::vector<Hit>& h = Hits();
  for (int i = 0; i < static_cast<int>(h.size()); i++) {
    if (h[i].R.In(x, y)) return i;
  }
  return -1;
}

void Screen::Hover(int x, int y) {
  const int i = At(x, y);
  if (i >= 0) Focus = i;
}

bool Screen::ClickAt(int x, int y) {
  const int i = At(x, y);
  if (i < 0) return false;
  Focus = i;
  // Copied because a callback run by Click may call Hits(), which refills the buffer a reference
  // would point into.
  const Hit h = Hits()[i];
  Click(h);
  return true;
}

void Screen::Activate() {
  const std::vector<Hit>& h = Hits();
  if (Focus < 0 || Focus >= static_cast<int>(h.size())) return;
  const Hit hit = h[Focus];
  Click(hit);
}

void Screen::Move(int d) {
  if (Focus < 0) {
    Focus = 0;
    return;
  }
  // At least 3, as the buttons are always listed, so the remainder below never divides by zero.
  const int n = static_cast<int>(Hits().size());
  // C++ % truncates toward zero; adding n once more wraps a negative remainder.
  Focus = (n + (Focus + d) % n) % n;
}

void Screen::Click(const Hit& h) {
  switch (h.kind) {
    case Hit::kSwitch: set(h.bank, static_cast<uint8_t>(Get(h.bank) ^ (1u << h.bit))); break;
    case Hit::kSetting: {
      const Field& f = Spec->Fields[h.fld];
      // Without settings there is no first value to step to, and the modulo below would divide by
      // zero.
      if (f.Settings.empty()) break;
      const uint8_t b = Get(f.Bank);
      uint8_t next = f.Settings[0].Value;  // an unlisted value steps to the first setting
      for (size_t k = 0; k < f.Settings.size(); k++) {
        if (f.Settings[k].Value == (b & f.Mask)) {
          // With values 0, 1, 2 under mask 0x03, byte 0xF2 matches 2, wraps to 0 and becomes 0xF0.
          next = f.Settings[(k + 1) % f.Settings.size()].Value;
          break;
        }
      }
      set(f.Bank, static_cast<uint8_t>((b & ~f.Mask) | next));
      break;
    }
    case Hit::kReset: Reset(); break;
    case Hit::kDefaults:
      // Restores the factory bytes without restarting: the change shows as pending.
      for (size_t i = 0; i < Spec->Banks.size(); i++) {
        // Uses Set rather than set, so Changed runs once after all banks are written.
        Set(static_cast<int>(i), Spec->Banks[i].Default);
      }
      if (Changed) Changed();
      if (Say) Say("FACTORY SETTINGS");
      break;
    case Hit::kClose: Open = false; break;
    default: break;
  }
}

void Screen::Reset() {
  if (OnReset) OnReset();
  // Follows OnReset so that Boot takes the bytes as they stand after the restart, which clears
  // Pending.
  Snapshot();
  if (Say) Say("MACHINE RESET");
}

void Screen::set(int bank, uint8_t value) {
  Set(bank, value);
  if (Changed) Changed();
}

std::string Screen::switchRange(const Field& f) const {
  const Bank& bank = Spec->Banks[f.Bank];
  // Both start outside 1..8, so the first switch found replaces them. Switches 6, 7 and 8 give
  // "-6..8" whatever the order of their bits.
  int lo = 9, hi = 0;
  for (int bit = 0; bit < 8; bit++) {
    if ((f.Mask >> bit & 1) == 0) continue;
    const int sw = bank.Switch[bit];
    if (sw == 0) continue;  // a bit with no physical switch
    if (sw < lo) lo = sw;
    if (sw > hi) hi = sw;
  }
  char buf[64];
  if (lo == hi) {
    std::snprintf(buf, sizeof buf, "-%d", lo);
  } else if (hi - lo == 1) {
    std::snprintf(buf, sizeof buf, "-%d,%d", lo, hi);
  } else {
    std::snprintf(buf, sizeof buf, "-%d..%d", lo, hi);
  }
  return bank.Name + buf;
}

}  // namespace dipui
