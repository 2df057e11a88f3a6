/*
 * Hands out each display list in slices of beam time, and smooths the display's frame interval.
 * start makes a list current; advance and rest then move one index through it, and a slice that
 * begins mid-list repeats the point before it so that its first line has a beginning.
 */
#include "beamtime.h"

#include <algorithm>

#include "board/board.h"

namespace app {

beamReplay::beamReplay() {
  cur.reserve(avg::kMaxPoints);
  old.reserve(avg::kMaxPoints);
}

std::span<const avg::Point> beamReplay::start(std::span<const avg::Point> pts) {
  // Swapping before the copy keeps the previous list in old, which the returned span points into.
  std::swap(cur, old);
  const size_t from = at;
  cur.assign(pts.begin(), pts.end());
  at = 0;
  time = 0;
  if (from >= old.size()) return {};
  return std::span<const avg::Point>(old).subspan(from > 0 ? from - 1 : 0);
}

std::span<const avg::Point> beamReplay::advance(double elapsed) {
  time += elapsed * double(board::kClock);
  const size_t from = at;
  while (at < cur.size() && double(cur[at].Cycle) <= time) at++;
  if (at == from) return {};
  const size_t first = from > 0 ? from - 1 : 0;
  return std::span<const avg::Point>(cur).subspan(first, at - first);
}

std::span<const avg::Point> beamReplay::rest() {
  const size_t from = at;
  at = cur.size();
  if (from >= cur.size()) return {};
  return std::span<const avg::Point>(cur).subspan(from > 0 ? from - 1 : 0);
}

void frameRate::add(double elapsed) {
  // A stall (a window being moved, a slow first frame) is not the display's rate.
  if (elapsed <= 0 || elapsed > 0.1) return;
  period += (elapsed - period) * 0.1;
}

bool frameRate::fast() const {
  return period < kFastDisplayShare / 60;
}

}  // namespace app
