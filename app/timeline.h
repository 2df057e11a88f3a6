// The window's hold on the machine's timeline: the state slots (F5 save, F6 next slot, F7 load),
// rewind (hold Backspace or the pad's left shoulder) and run-ahead, each a function that
// game::Update calls at its place in the tick.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "rewind.h"
#include "runahead.h"

namespace board {
class Board;
}

namespace app {

struct game;

inline constexpr size_t kStateFileLimit = size_t{4}
                                          << 20;  // a slot file larger than this is no state

struct timeline {
  int slot = 1;                            // the current state slot, 1-9
  rewindStore rewind;                      // states at the start of the last ticks
  std::vector<uint8_t> capture;            // this tick's state on its way into the store
  std::vector<uint8_t> stepped;            // the state stepped back to, sealed to be loaded
  std::vector<uint8_t> file;               // a slot file's bytes
  lookAhead look;                          // run-ahead's buffers
  std::vector<float> silent;               // the sound of a tick replayed while rewinding, dropped
  bool rewinding = false;                  // the rewind control was held at the last tick
  std::array<uint8_t, 256> cellsBefore{};  // the NVRAM when the rewind began
  bool backupDue = false;                  // a state was loaded since the last nvram.bin write
  timeline();
};

// F5, F6 and F7 in play.
void stateKeys(game& g);
// The slot's state to its file, or the current slot's file into the machine; each says so.
void saveSlot(game& g);
void loadSlot(game& g);
void selectNextSlot(game& g);

// Called after the tick's input is in the machine and before it runs: while the rewind control
// is held it steps one tick back and shows that tick's picture, silently, and returns true (the
// tick is done); otherwise false, and the machine's ticks run.
bool rewindTick(game& g);
// Called before each machine tick (several a tick while fast-forwarding): the state it starts
// from, into the rewind store.
void captureTick(game& g);
// Called after the real tick: the run-ahead look.
void runAheadTick(game& g);
// Called before every nvram.bin write: the backup a load calls for.
void beforeNVRAMWrite(game& g);
// Called when settings change: the store's length, or its memory given back when rewind is off.
void applyTimelineSettings(game& g);

// The ROM set's identity in slot file names: sixteen hex digits.
std::string setIdentity(const board::Board& b);
// "120 S  17 MB": the rewind length and, once measured, the memory that many seconds take.
void rewindBufferText(const game& g, char* out, size_t n);

}  // namespace app
