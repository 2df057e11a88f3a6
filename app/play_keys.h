// The keys of play beyond the machine's own controls: pause, machine reset and fast-forward
// (bound on the CONTROLS page like the others; P, F4 and Backquote at first). The handling of
// each is a small function of its own (play_keys.cpp).
#pragma once

#include <string>

namespace app {

inline constexpr int kFastForwardTicks = 8;  // most machine ticks per tick while fast-forwarding
// Wall time one tick may spend running the machine while fast-forwarding, so that a slow
// computer still draws its frames: fewer machine ticks are run instead.
inline constexpr double kFastForwardBudget = 0.011;

inline constexpr const char* kPausedText = "PAUSED";

struct playState {
  bool paused = false;
  bool fastForward = false;            // the fast-forward key was held at the last play tick
  double budget = kFastForwardBudget;  // seconds; see kFastForwardBudget
  int lastRun = 0;                     // machine ticks the last play tick ran
  // The paused picture: the phosphor holds it, drawn once, and each frame composes it again.
  bool held = false;         // the phosphor holds the paused picture
  bool lastPlain = false;    // the last frame before it was play without an overlay
  std::string heldCaption;   // the message drawn into the held picture ("" none)
  int heldW = 0, heldH = 0;  // the picture's size then
};

}  // namespace app
