// Player input as the game sees it: one snapshot per tick, independent of SDL so that game logic
// can be driven by scripted snapshots in tests.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <vector>

namespace platform {

// Physical keys, named after their place on a US keyboard. The values are the USB HID usage codes,
// which are also SDL's scancodes.
enum class Key : uint16_t {
  A = 4,
  B,
  C,
  D,
  E,
  F,
  G,
  H,
  I,
  J,
  K,
  L,
  M,
  N,
  O,
  P,
  Q,
  R,
  S,
  T,
  U,
  V,
  W,
  X,
  Y,
  Z,
  Digit1 = 30,
  Digit2,
  Digit3,
  Digit4,
  Digit5,
  Digit6,
  Digit7,
  Digit8,
  Digit9,
  Digit0,
  Enter = 40,
  Escape,
  Backspace,
  Tab,
  Space,
  Minus,
  Equal,
  BracketLeft,
  BracketRight,
  Backslash,
  Semicolon = 51,
  Quote,
  Backquote,
  Comma,
  Period,
  Slash,
  CapsLock,
  F1 = 58,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
  PrintScreen = 70,
  ScrollLock,
  Pause,
  Insert,
  Home,
  PageUp,
  Delete,
  End,
  PageDown,
  ArrowRight = 79,
  ArrowLeft,
  ArrowDown,
  ArrowUp,
  NumLock = 83,
  NumpadDivide,
  NumpadMultiply,
  NumpadSubtract,
  NumpadAdd,
  NumpadEnter,
  Numpad1 = 89,
  Numpad2,
  Numpad3,
  Numpad4,
  Numpad5,
  Numpad6,
  Numpad7,
  Numpad8,
  Numpad9,
  Numpad0,
  NumpadDecimal = 99,
  IntlBackslash,
  ContextMenu,
  ControlLeft = 224,
  ShiftLeft,
  AltLeft,
  MetaLeft,
  ControlRight,
  ShiftRight,
  AltRight,
  MetaRight,
};
inline constexpr int kKeyCount = 512;

enum class MouseButton : uint8_t { Left, Right, Middle, Back, Forward };
inline constexpr int kMouseButtonCount = 5;

// Buttons of the standard gamepad layout, by position: A is the bottom face button whatever the
// pad prints on it.
enum class PadButton : uint8_t {
  A,
  B,
  X,
  Y,
  Back,
  Guide,
  Start,
  LeftStick,
  RightStick,
  LeftShoulder,
  RightShoulder,
  DpadUp,
  DpadDown,
  DpadLeft,
  DpadRight,
  LeftTrigger,
  RightTrigger,
};
inline constexpr int kPadButtonCount = 17;

// Axes of the standard layout, -1 (left, up) to +1 (right, down); triggers 0 to 1.
enum class PadAxis : uint8_t { LeftX, LeftY, RightX, RightY, LeftTrigger, RightTrigger };
inline constexpr int kPadAxisCount = 6;

// A trigger counts as a held button beyond this pull (the XInput trigger threshold, 30 of 255).
inline constexpr double kTriggerThreshold = 30.0 / 255.0;

struct Pad {
  int id = 0;             // the joystick's instance id; pads are listed in ascending id
  bool standard = false;  // the pad has the standard layout; otherwise buttons and axes are zero
  std::array<bool, kPadButtonCount> buttons{};
  std::array<double, kPadAxisCount> axes{};

  bool Held(PadButton b) const { return buttons[static_cast<int>(b)]; }
  double Axis(PadAxis a) const { return axes[static_cast<int>(a)]; }
};

struct Touch {
  int64_t id = 0;
  double x = 0, y = 0;  // screen-image pixels
};

// The input of one tick.
struct Input {
  std::bitset<kKeyCount> held;     // down now
  std::bitset<kKeyCount> pressed;  // went down (not by auto-repeat) since the previous tick
  std::array<bool, kMouseButtonCount> mouseHeld{};
  std::array<bool, kMouseButtonCount> mousePressed{};
  // Cursor in screen-image pixels. While the cursor is captured this is a virtual position that
  // keeps accumulating the mouse's motion, unbounded by the window.
  double cursorX = 0, cursorY = 0;
  // The pointer itself moved since the previous tick. A cursor that only jumps, because capture
  // ended or the window changed, has not moved: hovering follows the hand, not the cursor's place.
  bool cursorMoved = false;
  double wheelX = 0, wheelY = 0;    // wheel steps since the previous tick (+y away from the user)
  std::vector<Touch> touchesBegun;  // touches that began since the previous tick
  std::vector<Pad> pads;            // connected pads, ascending id

  bool Held(Key k) const { return held[static_cast<int>(k)]; }
  bool Pressed(Key k) const { return pressed[static_cast<int>(k)]; }
  bool Held(MouseButton b) const { return mouseHeld[static_cast<int>(b)]; }
  bool Pressed(MouseButton b) const { return mousePressed[static_cast<int>(b)]; }

  // Scripting helpers for tests and tools.
  void Press(Key k) {
    held.set(static_cast<int>(k));
    pressed.set(static_cast<int>(k));
  }
  void Hold(Key k) { held.set(static_cast<int>(k)); }
};

// Turns a stream of device events into per-tick snapshots. Every press since the last tick is
// kept: a key that goes down and up again between two ticks counts as pressed and as held in the
// next tick, and further presses of it before that tick are handed to the ticks after it, one
// per tick, so no tap is lost however short, however many, and however late the ticks run.
// Auto-repeat never presses.
class InputCollector {
 public:
  // Presses not yet handed to a tick are counted up to this many per key or button.
  static constexpr uint8_t kMaxPendingPresses = 16;
  // Touches begun between two ticks are kept up to this many.
  static constexpr size_t kMaxTouches = 16;

  void KeyDown(int scancode, bool repeat);
  void KeyUp(int scancode);
  void MouseDown(MouseButton b);
  void MouseUp(MouseButton b);
  // Absolute cursor position in window units (ignored while captured).
  void MouseMoved(double x, double y);
  // Relative motion in window units (accumulated while captured).
  void MouseMotion(double dx, double dy);
  void Wheel(double dx, double dy);
  void TouchBegan(int64_t id, double x, double y);  // screen-image pixels

  // Window units to screen-image pixels (the screen image's size over the window's).
  void SetCursorScale(double sx, double sy) { scaleX = sx, scaleY = sy; }
  // Ending capture hands the cursor back to the window's absolute positions: the first one that
  // comes after is the cursor finding its place again (or the system returning the pointer), not
  // the player's motion.
  void SetCaptured(bool c);
  // Puts the cursor where the pointer really is (window units) without that counting as motion:
  // the pointer may have moved while captured, when only its motion was counted.
  void PlaceCursor(double x, double y);
  bool Captured() const { return captured; }

  // Gamepads: the caller keeps this list in ascending id, refreshed before each Snapshot.
  std::vector<Pad>& Pads() { return pads; }

  // Fills in with this tick's input and starts collecting the next tick's presses.
  void Snapshot(Input& in);

 private:
  std::bitset<kKeyCount> held;
  std::array<uint8_t, kKeyCount> pendingPresses{};
  std::array<bool, kMouseButtonCount> mouseHeld{};
  std::array<uint8_t, kMouseButtonCount> pendingClicks{};
  double virtX = 0, virtY = 0;  // screen-image pixels
  double wheelX = 0, wheelY = 0;
  double scaleX = 1, scaleY = 1;
  bool captured = false;
  bool moved = false;    // pointer motion since the last tick
  bool placing = false;  // the next absolute position only places the cursor
  std::vector<Touch> touches;
  std::vector<Pad> pads;
};

}  // namespace platform
