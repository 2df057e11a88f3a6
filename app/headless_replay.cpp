/*
 * Puts an optional player and an optional recorder around the runner's tick loop. Load comes
 * before Prepare; then Before and After bracket a tick, handing the board to the player first and
 * the recorder second, and Finish turns the outcome into an exit status. The signal flag lets the
 * loop end early and still reach Finish.
 */
#include "headless_replay.h"

#include <csignal>
#include <cstdio>

namespace app {

namespace {
volatile std::sig_atomic_t stopRequested = 0;
extern "C" void onInterrupt(int) {
  stopRequested = 1;
}
}  // namespace

void installInterrupt() {
  struct sigaction sa = {};
  sa.sa_handler = onInterrupt;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

bool interrupted() {
  return stopRequested != 0;
}

std::string headlessReplay::Load(const std::string& path) {
  auto read = recording::ReadFile(path);
  if (!read.Recording) return path + ": " + read.Error;
  rec = std::move(read.Recording);
  play = std::make_unique<recording::player>(*rec);
  return {};
}

std::string headlessReplay::Prepare(board::Board& b) {
  // Needs a successful Load first, since that is what creates play.
  return play->Prepare(b);
}

std::string headlessReplay::Record(const std::string& path, const board::Board& b,
                                   bool fromPowerOn) {
  return out.Open(path, b, fromPowerOn);
}

void headlessReplay::Before(board::Board& b) {
  if (play) play->Before(b);
  out.Before(b);
}

void headlessReplay::After(const board::Board& b) {
  if (play) play->After(b);
  out.After(b);
}

// The recorder is finished first, so its failure is printed whatever the playback verdict is.
// Divergence (3) or an unfinished playback (4) replaces a recorder failure's 2; a verified or
// absent playback keeps it.
int headlessReplay::Finish(const board::Board& b, uint64_t ticksRun) {
  int status = 0;
  if (out.IsOpen()) {
    const std::string path = out.Path();
    if (std::string e = out.Finish(b); !e.empty()) {
      std::fprintf(stderr, "dravonek-headless: %s\n", e.c_str());
      status = kExitDamaged;
    }
  }
  if (!play) return status;
  if (auto at = play->DivergedAt()) {
    std::fprintf(stderr, "replay diverged at tick %llu\n", static_cast<unsigned long long>(*at));
    return kExitDiverged;
  }
  if (play->Verified()) {
    std::fprintf(stderr, "replay verified: %llu ticks\n",
                 static_cast<unsigned long long>(ticksRun));
    return status;
  }
  // Stopping after 600 of 1000 ticks lands here; having run all 1000 without a verdict takes the
  // other branch. Both return 4.
  if (ticksRun < rec->Ticks) {
    std::fprintf(stderr, "replay stopped at tick %llu of %llu, not verified\n",
                 static_cast<unsigned long long>(ticksRun),
                 static_cast<unsigned long long>(rec->Ticks));
  } else {
    std::fprintf(stderr,
                 "replay of an unfinished recording: %llu ticks played, matching up to there, "
                 "no final state to verify\n",
                 static_cast<unsigned long long>(ticksRun));
  }
  return kExitUnfinished;
}

}  // namespace app
