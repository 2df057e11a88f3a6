#pragma once

// The operator switch screen: a 384 x 216 canvas showing each bank's eight switches, one row per
// setting and the RESET, DEFAULTS and CLOSE buttons. Clicking a switch flips it, clicking a row
// steps the setting; the game reads its switches only when it starts, so changes stay pending
// until RESET restarts the machine.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "dipui/canvas.h"
#include "dipui/switches.h"

namespace dipui {

// One clickable element of the screen.
struct Hit {
  enum Kind : int { kSwitch = 0, kSetting = 1, kReset = 2, kDefaults = 3, kClose = 4 };

  Rect R;
  int kind = 0;
  int bank = 0;  // switch: bank index
  int bit = 0;   // switch: bit of the bank's byte
  int fld = 0;   // setting: index into Spec::Fields

  bool operator==(const Hit&) const = default;
};

struct Screen {
  using GetFn = std::function<uint8_t(int bank)>;
  using SetFn = std::function<void(int bank, uint8_t value)>;

  const dipui::Spec* Spec = nullptr;          // what is shown; must outlive the screen
  GetFn Get;                                  // reads a bank's current byte
  SetFn Set;                                  // writes a bank's byte
  std::function<void()> OnReset;              // optional: restarts the machine
  std::function<void()> Changed;              // optional: after the user changed a switch value
  std::function<void(std::string_view)> Say;  // optional: a short status message
  bool Open = false;                          // shown and taking input
  int Focus = -1;                             // index into Hits(); -1 = none
  std::vector<uint8_t> Boot;                  // bank bytes the machine last started with
  int Frames = 0;                             // host's tick counter, drives the blinking reminder

  // A closed screen with no focus; Boot is taken from the banks' current bytes.
  Screen(const dipui::Spec& spec, GetFn get, SetFn set);

  // Boot[i] = Get(i) for every bank.
  void Snapshot();
  // Some bank differs from the byte the machine started with.
  bool Pending() const;

  // The clickable elements in focus order: every bank's switches, the setting rows, then RESET,
  // DEFAULTS and CLOSE. Recomputed on each call into a buffer the screen keeps; the reference is
  // valid until the next call.
  const std::vector<Hit>& Hits() const;
  // Index of the first hit containing (x, y), or -1.
  int At(int x, int y) const;
  // The element under (x, y), if any, takes the focus.
  void Hover(int x, int y);
  // Focuses and clicks the element under (x, y); false when there is none.
  bool ClickAt(int x, int y);
  // Clicks the focused element; nothing when the focus is outside the hit list.
  void Activate();
  // Moves the focus by d with wrap-around; from no focus the first element is focused.
  void Move(int d);
  // The action of the hit's kind.
  void Click(const Hit& h);
  // Restarts the machine and takes the banks' bytes as the new start values.
  void Reset();

  // Set, then Changed.
  void set(int bank, uint8_t value);
  // The physical switches of a field, e.g. "10D-1,2", "10EF-8" or "10EF-6..8".
  std::string switchRange(const Field& f) const;

  // Paints the whole screen into the canvas.
  void Draw(Canvas& c) const;

  // Layout, from the number of banks and fields.
  int rowH() const;
  int bankY(int i) const;
  int bankBodyH() const;
  int slot(int i) const;
  int resetY() const;

 private:
  // Scratch kept between calls so a redraw allocates nothing.
  mutable std::vector<Hit> hits;
  mutable std::vector<std::string_view> lines;
};

}  // namespace dipui
