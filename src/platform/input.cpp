#include "platform/input.h"

namespace platform {

void InputCollector::KeyDown(int scancode, bool repeat) {
  if (scancode <= 0 || scancode >= kKeyCount) return;
  held.set(scancode);
  if (!repeat) pressed.set(scancode);
}

void InputCollector::KeyUp(int scancode) {
  if (scancode <= 0 || scancode >= kKeyCount) return;
  held.reset(scancode);
}

void InputCollector::MouseDown(MouseButton b) {
  mouseHeld[static_cast<int>(b)] = true;
  mousePressed[static_cast<int>(b)] = true;
}

void InputCollector::MouseUp(MouseButton b) {
  mouseHeld[static_cast<int>(b)] = false;
}

void InputCollector::MouseMoved(double x, double y) {
  if (captured) return;
  virtX = x * scaleX, virtY = y * scaleY;
}

void InputCollector::MouseMotion(double dx, double dy) {
  if (!captured) return;
  virtX += dx * scaleX, virtY += dy * scaleY;
}

void InputCollector::Wheel(double dx, double dy) {
  wheelX += dx, wheelY += dy;
}

void InputCollector::TouchBegan(int64_t id, double x, double y) {
  touches.push_back(Touch{id, x, y});
}

void InputCollector::Snapshot(Input& in) {
  in.held = held;
  in.pressed = pressed;
  in.mouseHeld = mouseHeld;
  in.mousePressed = mousePressed;
  in.cursorX = virtX, in.cursorY = virtY;
  in.wheelX = wheelX, in.wheelY = wheelY;
  in.touchesBegun.assign(touches.begin(), touches.end());
  in.pads.assign(pads.begin(), pads.end());
  pressed.reset();
  mousePressed.fill(false);
  wheelX = wheelY = 0;
  touches.clear();
}

}  // namespace platform
