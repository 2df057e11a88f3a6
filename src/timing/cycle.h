// The one count every chip is brought along in: cycles of the 1.512 MHz clock that both
// processors share.
//
// A chip that is brought along lazily catches up the same way, whatever it does in between:
//
//   void CatchUp(Cycle now) {
//     if (now <= Stamp()) return;  // already there: the common case, without a call
//     ...                          // its events up to now
//   }
//   Cycle NextEvent() const;       // the first count at which it shows something new without
//                                  // being accessed; kNever when nothing is coming
//
// The stamp is the last count the chip's state already stands for: the count it has been
// brought to, or, for a chip that keeps its timing as the count of its next event, the one
// before that event (the speech chip writes this test as `now < NextEvent()`, since its first
// sample falls at count 0). A count may step back (the sound board is set to the main count at
// a main reset); a chip never does, and a catch-up to a count at or before its stamp does
// nothing.
#pragma once

#include <cstdint>

namespace timing {

using Cycle = uint64_t;
inline constexpr Cycle kNever = UINT64_MAX;

}  // namespace timing
