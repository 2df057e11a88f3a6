// The gamepad tracker: every connected pad with the standard layout, read once per tick and
// boiled down to one yoke position, the fire buttons, a coin tap, a quit hold and the edges the
// menu and the switch screen navigate with. Select does double duty: tapped alone it is a coin,
// held with Start for a second it quits.
#pragma once

#include <array>
#include <span>

#include "platform/input.h"
#include "yoke.h"

namespace app {

// Navigation controls. In the tracker's memory each means held; as an output, pressed this tick.
struct padEdges {
  bool up = false;
  bool down = false;
  bool ok = false;
  bool back = false;
  bool menu = false;

  bool operator==(const padEdges&) const = default;
};

// The outputs of one poll.
struct padOutputs {
  double x = 0, y = 0;  // the pad's yoke position, -1 left or up, +1 right or down
  bool active = false;  // a pad drives the yoke this tick
  // Each standard button on any pad: held now (a trigger beyond half travel, Start only on its
  // own), and pressed this tick (held now but not at the previous poll; Back when tapped).
  std::array<bool, platform::kPadButtonCount> held{};
  std::array<bool, platform::kPadButtonCount> pressed{};
  bool start = false;  // Start held on its own
  bool coin = false;   // Select was tapped
  bool quit = false;   // Select and Start held together for 60 ticks
  bool left = false, right = false;
  padEdges edges;
};

struct padButtons {
  bool start = false, coin = false, quit = false;
};

inline constexpr double kStickNav = 0.6;     // stick travel that counts as a direction
inline constexpr double kTriggerHalf = 0.5;  // a trigger is a pressed button beyond half travel
inline constexpr int kQuitHold = 60;         // ticks of Select + Start that quit
inline constexpr int kCoinTapMax = 40;       // a Select hold this long or longer is no tap

struct padTracker {
  int selectHeld = 0;       // ticks Select has been held in the current hold
  bool selectUsed = false;  // the current Select hold took part in a Select + Start combination
  int bothHeld = 0;         // ticks Select and Start have been held together
  bool prevSelect = false;  // Select was held at the previous poll
  padEdges prevEdges;       // navigation controls held at the previous poll
  std::array<bool, platform::kPadButtonCount> prevHeld{};  // buttons held at the previous poll

  // Once per tick. Pads without the standard layout are ignored entirely; the yoke follows the
  // tuning's stick, shaped by it, or the d-pad.
  padOutputs poll(std::span<const platform::Pad> pads, const yokeTuning& tuning = {});
  // The Select and Start logic.
  padButtons buttons(bool select, bool start);
};

}  // namespace app
