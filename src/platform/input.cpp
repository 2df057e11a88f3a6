/*
 * Gathers device events between ticks and hands them over as one Input per Snapshot call. Held
 * flags follow the latest down or up event, while presses and clicks wait in counters that
 * Snapshot lowers by one per tick. Wheel sums, touches and the motion flag start afresh after a
 * snapshot; the cursor position and the pads carry over.
 */
#include "platform/input.h"

namespace platform {

namespace {

void countPress(uint8_t& pending) {
  // Saturates at the limit: with 16 waiting, a further press is dropped.
  if (pending < InputCollector::kMaxPendingPresses) pending++;
}

}  // namespace

void InputCollector::KeyDown(int scancode, bool repeat) {
  if (scancode <= 0 || scancode >= kKeyCount) return;
  held.set(scancode);
  if (!repeat) countPress(pendingPresses[scancode]);
}

void InputCollector::KeyUp(int scancode) {
  if (scancode <= 0 || scancode >= kKeyCount) return;
  held.reset(scancode);
}

void InputCollector::MouseDown(MouseButton b) {
  mouseHeld[static_cast<int>(b)] = true;
  countPress(pendingClicks[static_cast<int>(b)]);
}

void InputCollector::MouseUp(MouseButton b) {
  mouseHeld[static_cast<int>(b)] = false;
}

void InputCollector::MouseMoved(double x, double y) {
  if (captured) return;
  const double nx = x * scaleX, ny = y * scaleY;
  if (!placing && (nx != virtX || ny != virtY)) moved = true;
  // Used up by the first absolute position, even one that leaves the cursor where it was.
  placing = false;
  virtX = nx, virtY = ny;
}

void InputCollector::MouseMotion(double dx, double dy) {
  if (!captured) return;
  if (dx != 0 || dy != 0) moved = true;
  virtX += dx * scaleX, virtY += dy * scaleY;
}

void InputCollector::PlaceCursor(double x, double y) {
  if (captured) return;
  virtX = x * scaleX, virtY = y * scaleY;
}

void InputCollector::SetCaptured(bool c) {
  if (captured && !c) placing = true;
  captured = c;
}

void InputCollector::Wheel(double dx, double dy) {
  wheelX += dx, wheelY += dy;
}

void InputCollector::TouchBegan(int64_t id, double x, double y) {
  if (touches.size() < kMaxTouches) touches.push_back(Touch{id, x, y});
}

void InputCollector::Snapshot(Input& in) {
  // A key pressed since the last tick is down for this tick, even if it is already up again.
  in.held = held;
  in.pressed.reset();
  for (int k = 0; k < kKeyCount; k++) {
    if (pendingPresses[k] == 0) continue;
    // Three taps between two ticks leave 3 here, so this and the next two snapshots each report
    // the key as pressed and held.
    pendingPresses[k]--;
    in.pressed.set(k);
    in.held.set(k);
  }
  for (int b = 0; b < kMouseButtonCount; b++) {
    // Reads the count before it is lowered below, so a click already released still shows as held.
    in.mouseHeld[b] = mouseHeld[b] || pendingClicks[b] > 0;
    in.mousePressed[b] = pendingClicks[b] > 0;
    if (pendingClicks[b] > 0) pendingClicks[b]--;
  }
  in.cursorX = virtX, in.cursorY = virtY;
  in.cursorMoved = moved;
  moved = false;
  in.wheelX = wheelX, in.wheelY = wheelY;
  in.touchesBegun.assign(touches.begin(), touches.end());
  in.pads.assign(pads.begin(), pads.end());
  wheelX = wheelY = 0;
  touches.clear();
}

}  // namespace platform
