// The headless runner's recordings: --play FILE runs a recording and checks it against its
// state hashes, --record FILE writes the ticks it runs (from the --input script) as one.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "board/board.h"
#include "recording.h"

namespace app {

inline constexpr int kExitDiverged = 3;    // a recording that played to a different machine state
inline constexpr int kExitDamaged = 2;     // a recording that cannot be played
inline constexpr int kExitUnfinished = 4;  // a recording without its end: played, not verified

class headlessReplay {
 public:
  // Reads the recording to play; an error text (the runner exits kExitDamaged) when it cannot.
  std::string Load(const std::string& path);
  bool Playing() const { return rec.has_value(); }
  // Ticks the recording covers.
  uint64_t Ticks() const { return rec ? rec->Ticks : 0; }
  // Brings b (Frame callback set, not yet reset) to the recording's start.
  std::string Prepare(board::Board& b);

  // Opens the file to record into; b has just been reset (fromPowerOn) or loaded from a state.
  std::string Record(const std::string& path, const board::Board& b, bool fromPowerOn);

  // Around each tick: before, once the script's inputs are applied; after, once it has run.
  void Before(board::Board& b);
  void After(const board::Board& b);

  // After the last tick: ends the recording and tells how a played one ended. Returns the exit
  // status (0 when nothing went wrong) and prints its verdict on stderr.
  int Finish(const board::Board& b, uint64_t ticksRun);

 private:
  std::optional<recording::recording> rec;
  std::unique_ptr<recording::player> play;
  recording::writer out;
};

// Set by SIGINT once installInterrupt has run: the runner ends its loop and finishes its files.
void installInterrupt();
bool interrupted();

}  // namespace app
