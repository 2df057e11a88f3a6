// Display lists given out in the beam's own time. On a display faster than the lists come, each
// displayed frame shows only the part of the newest list that the beam drew in that frame's
// share of time, so the picture builds up in the generator's order as it does on the tube.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "avg/avg.h"

namespace app {

// Frames shorter than this share of a list period (1/60 s) count as a display faster than the
// lists: a 60 Hz display's frames, jitter and all, stay above it.
inline constexpr double kFastDisplayShare = 0.95;

class beamReplay {
 public:
  beamReplay();
  // The newest list, copied, to be given out from its start. Returns the points of the list
  // before it that were not given out yet, with the one their first line starts from (empty
  // when it was given out whole); valid until the next start.
  std::span<const avg::Point> start(std::span<const avg::Point> pts);
  // The points the beam drew in the next `elapsed` seconds of the list, with the one their first
  // line starts from; empty when it drew none. A point whose time is out of order waits for the
  // time of its own, and so do the ones after it.
  std::span<const avg::Point> advance(double elapsed);
  // Everything not given out yet, in the same form.
  std::span<const avg::Point> rest();
  // Gives nothing more of the list out (the whole of it was drawn another way).
  void finish() { at = cur.size(); }
  bool done() const { return at >= cur.size(); }

 private:
  std::vector<avg::Point> cur, old;
  size_t at = 0;    // points of cur given out
  double time = 0;  // main-processor cycles of cur's time given out
};

// The frame interval, smoothed: the display's own period, for telling a fast display.
class frameRate {
 public:
  void add(double elapsed);
  // Frames come faster than the lists (60 a second).
  bool fast() const;
  double period = 1.0 / 60;
};

}  // namespace app
