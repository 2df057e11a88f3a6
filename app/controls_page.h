// The CONTROLS page: one row per action with its keys and pad buttons, the yoke's tuning and
// RESET CONTROLS, over the settings menu. Enter listens for the next key, mouse button or pad
// button to bind; Escape cancels; Delete clears a row.
#pragma once

namespace app {

struct controlsPage {
  bool open = false;       // shown, over the settings menu
  int selected = 0;        // selected row
  int top = 0;             // first row on screen when the rows do not all fit
  bool listening = false;  // the next control pressed binds to the selected action
  int listenTicks = 0;     // ticks spent listening
  int repeatTicks = 0;     // ticks left or right has been held (auto-repeat)
};

// Rows of the page after the actions, in order.
enum class tuningRow : int {
  StickDeadZone,
  StickResponse,
  StickSensitivity,
  YokeStick,
  InvertX,
  KeyYokeSpeed,
  KeyYokeCentring,
  ResetControls,
  count
};

inline constexpr int kListenTicks = 300;  // listening gives up after five seconds
inline constexpr int kHintTicks = 360;    // the first start's list of the main keys

}  // namespace app
