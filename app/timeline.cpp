#include "timeline.h"

#include <algorithm>
#include <cstdio>

#include "game.h"
#include "host_files.h"
#include "recorder.h"
#include "states.h"

namespace app {

timeline::timeline() : rewind(kRewindCapDefault, size_t(Settings{}.RewindSeconds) * 60) {
  capture.reserve(size_t{64} << 10);
  stepped.reserve(size_t{64} << 10);
  file.reserve(size_t{64} << 10);
  silent.reserve(2048);
}

std::string setIdentity(const board::Board& b) {
  char text[24];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(b.SetIdentity()));
  return text;
}

namespace {

std::string slotFile(const game& g) {
  if (!g.machine) return {};
  return statePath(stateFolder(g.nvPath), setIdentity(*g.machine), g.tl.slot);
}

bool rewindHeld(const game& g) {
  return g.controlsNow().held(action::Rewind);
}

}  // namespace

void saveSlot(game& g) {
  if (!g.machine) return;
  saveMachine(*g.machine, g.tl.file);
  const std::string err = writeStateFile(slotFile(g), g.tl.file, writeFileAtomic);
  g.say(err.empty() ? stateSavedText(g.tl.slot) : err);
}

void loadSlot(game& g) {
  if (!g.machine) return;
  const std::string path = slotFile(g);
  switch (readStateFile(path, g.tl.file, kStateFileLimit)) {
    case stateFile::absent: g.say(noStateText(g.tl.slot)); return;
    case stateFile::unreadable: g.say("CANNOT READ THE STATE FILE"); return;
    case stateFile::read: break;
  }
  // A recording or replay cannot follow the machine across the jump: it ends here, whole.
  recorderMachineJump(g);
  if (std::string err = loadMachine(*g.machine, g.tl.file); !err.empty()) {
    g.say(err);
    return;
  }
  // The state's NVRAM cells are the machine's now: they go to nvram.bin in the usual time, and
  // the file as it was before is kept once beside it.
  g.machine->NVDirty = true;
  g.tl.backupDue = true;
  // The ticks held for rewind led to another machine.
  g.tl.rewind.clear();
  if (g.audio) g.audio->clear();
  g.say(stateLoadedText(g.tl.slot));
}

void selectNextSlot(game& g) {
  g.tl.slot = nextSlot(g.tl.slot);
  g.say(stateSlotText(g.tl.slot));
}

void stateKeys(game& g) {
  const controlReader controls = g.controlsNow();
  if (controls.pressed(action::NextSlot)) selectNextSlot(g);
  if (controls.pressed(action::SaveState)) saveSlot(g);
  if (controls.pressed(action::LoadState)) loadSlot(g);
}

bool rewindTick(game& g) {
  timeline& t = g.tl;
  board::Board& b = *g.machine;
  if (!g.settings.Rewind) {
    t.rewinding = false;
    return false;
  }
  if (rewindHeld(g)) {
    if (!t.rewinding) {
      t.rewinding = true;
      recorderMachineJump(g);
      t.cellsBefore = b.NVRAM;
      if (g.audio) g.audio->clear();
    }
    // The newest state is where this tick began; the one before it, run for a tick with the
    // input it had, gives the previous tick's machine and its picture. At the oldest state the
    // same tick is run again: the machine stays there, with its own input, not the held one.
    t.rewind.pop();
    if (t.rewind.states() == 0) return true;
    // The store keeps states unsealed; this one is sealed to be loaded, checked like any other.
    const std::span<const uint8_t> newest = t.rewind.newest();
    t.stepped.assign(newest.begin(), newest.end());
    board::Board::SealState(t.stepped);
    if (loadMachine(b, t.stepped).empty()) {
      b.RunTick();
      t.silent.clear();
      b.Sound->TakeSamples(t.silent);
    }
    return true;
  }
  if (t.rewinding) {
    t.rewinding = false;
    // Stepping back may have put older cells back: they are the machine's now.
    if (b.NVRAM != t.cellsBefore) b.NVDirty = true;
  }
  return false;
}

void captureTick(game& g) {
  if (!g.machine || !g.settings.Rewind) return;
  // Unsealed: the CRC is only worked out for the states stepped back to.
  saveMachine(*g.machine, g.tl.capture, false);
  g.tl.rewind.take(g.tl.capture);
}

void runAheadTick(game& g) {
  if (!g.machine || g.settings.RunAhead <= 0) return;
  runAhead(*g.machine, g.settings.RunAhead, g.tl.look);
}

void beforeNVRAMWrite(game& g) {
  if (!g.tl.backupDue) return;
  // Kept false even when the copy fails: the cells in play are the ones worth writing.
  g.tl.backupDue = false;
  if (!keepNVRAMBackup(g.nvPath, writeFileAtomic)) g.say("CANNOT KEEP NVRAM.BIN.BAK");
}

void applyTimelineSettings(game& g) {
  const size_t states = size_t(g.settings.RewindSeconds) * 60;
  if (!g.settings.Rewind) {
    g.tl.rewind.release();
  } else if (states != g.tl.rewind.maxStates()) {
    g.tl.rewind.configure(kRewindCapDefault, states);
  }
}

void rewindBufferText(const game& g, char* out, size_t n) {
  const rewindStore& r = g.tl.rewind;
  const double mean = r.meanRecordBytes();
  if (mean <= 0) {
    std::snprintf(out, n, "%d S", g.settings.RewindSeconds);
    return;
  }
  // What that many seconds take at the rate measured so far, the cap being the most.
  double bytes = mean * double(g.settings.RewindSeconds) * 60;
  bytes = std::min(bytes, double(r.capBytes()));
  std::snprintf(out, n, "%d S  %.0f MB", g.settings.RewindSeconds, bytes / double(1 << 20));
}

}  // namespace app
