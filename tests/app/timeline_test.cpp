// The timeline in the game on the test cartridge: state slots through F5, F6 and F7, the NVRAM
// backup a load calls for, and rewind against states saved along the way.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game_fixture.h"
#include "run_program.h"
#include "states.h"

namespace {

namespace fs = std::filesystem;
using apptest::pressed;
using bytes = std::vector<uint8_t>;
using platform::Key;

using testsupport::fileBytes;
void writeBytes(const fs::path& p, const bytes& b) {
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// Play's input at tick t through a pad, whose stick sets the yoke outright (so the game's own
// yoke memory plays no part): the stick sweeps, fire is pressed now and then, a coin at 40.
platform::Input playInput(int t) {
  platform::Input in;
  platform::Pad p;
  p.standard = true;
  p.axes[int(platform::PadAxis::LeftX)] = 0.3 + 0.5 * std::sin(double(t) * 0.1);
  p.axes[int(platform::PadAxis::LeftY)] = 0.4;
  p.buttons[int(platform::PadButton::A)] = t % 50 < 3;
  in.pads.push_back(p);
  if (t == 40) in.Press(Key::Digit5);
  return in;
}

class Timeline : public apptest::GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    auto loaded = assets::Load({DRAVONEK_CARTRIDGE});
    ASSERT_TRUE(loaded.roms);
    roms = std::move(loaded.roms);
    attach(*g);
    g->nvPath = (dir / "nvram.bin").string();
    g->buildMenu();
  }
  // A cartridge board for a game, with the game's frame hook.
  void attach(app::game& game) {
    game.machine = board::New(*roms);
    app::game* gp = &game;
    game.machine->AVG->Frame = [gp](std::span<const avg::Point> pts) { gp->frameHook(pts); };
    game.machine->Reset();
  }
  bytes state() const {
    bytes s;
    g->machine->SaveState(s);
    return s;
  }
  fs::path slotFile(int slot) const {
    return app::statePath(app::stateFolder(g->nvPath), app::setIdentity(*g->machine), slot);
  }
};

TEST_F(Timeline, SlotKeysSaveSelectAndLoad) {
  for (int t = 0; t < 30; t++) tick(playInput(t));
  tick(pressed(Key::F7));
  EXPECT_EQ(g->toast, "NO STATE IN SLOT 1");

  // F6 walks the slots, 9 wrapping to 1.
  for (int want : {2, 3, 4, 5, 6, 7, 8, 9, 1, 2, 3}) {
    tick(pressed(Key::F6));
    EXPECT_EQ(g->toast, "STATE SLOT " + std::to_string(want));
    EXPECT_EQ(g->tl.slot, want);
  }

  // F5 saves the machine as the tick finds it, before this tick's input and run.
  const bytes saved = state();
  tick(pressed(Key::F5));
  EXPECT_EQ(g->toast, "STATE 3 SAVED");
  ASSERT_TRUE(fs::exists(slotFile(3)));
  EXPECT_EQ(fileBytes(slotFile(3)), saved);

  for (int t = 30; t < 90; t++) tick(playInput(t));
  ASSERT_NE(state(), saved);
  app::loadSlot(*g);
  EXPECT_EQ(g->toast, "STATE 3 LOADED");
  EXPECT_EQ(state(), saved);

  // Another slot is empty; a damaged file is refused with the loader's message, machine kept.
  tick(pressed(Key::F6));
  tick(pressed(Key::F7));
  EXPECT_EQ(g->toast, "NO STATE IN SLOT 4");
  bytes damaged = saved;
  damaged[damaged.size() / 2] ^= 0x10;
  writeBytes(slotFile(4), damaged);
  const bytes before = state();
  app::loadSlot(*g);
  EXPECT_EQ(g->toast, board::kStateDamaged);
  EXPECT_EQ(state(), before);
}

TEST_F(Timeline, MenuRowsSaveAndLoadTheCurrentSlot) {
  auto row = [&](const std::string& name) {
    for (size_t i = 0; i < g->menu.items.size(); i++) {
      if (g->menu.items[i].name == name) return int(i);
    }
    return -1;
  };
  for (int t = 0; t < 20; t++) tick(playInput(t));
  g->menu.open = true;
  g->menu.sel = row("STATE SLOT");
  tick(pressed(Key::ArrowRight));  // one step, not ten
  EXPECT_EQ(g->tl.slot, 2);
  g->menu.sel = row("SAVE STATE");
  const bytes saved = state();
  tick(pressed(Key::Enter));
  EXPECT_EQ(g->toast, "STATE 2 SAVED");
  EXPECT_EQ(fileBytes(slotFile(2)), saved);
  g->menu.open = false;
  for (int t = 20; t < 50; t++) tick(playInput(t));
  g->menu.open = true;
  g->menu.sel = row("LOAD STATE");
  tick(pressed(Key::Enter));
  EXPECT_EQ(g->toast, "STATE 2 LOADED");
  EXPECT_EQ(state(), saved);
}

TEST_F(Timeline, AStateThatCannotBeWrittenSaysSoAndKeepsTheOldFile) {
  for (int t = 0; t < 10; t++) tick(playInput(t));
  // The states folder's place taken by a file.
  writeBytes(dir / "states", {1, 2});
  tick(pressed(Key::F5));
  EXPECT_EQ(g->toast, "CANNOT MAKE THE STATES FOLDER: STATE NOT SAVED");
  EXPECT_EQ(fileBytes(dir / "states"), (bytes{1, 2}));
  // The folder there, the slot's file in place and the disk full: the old file stays.
  // A folder where the slot's file goes cannot be replaced by the rename.
  fs::remove(dir / "states");
  fs::create_directories(slotFile(1) / "x");
  tick(pressed(Key::F5));
  EXPECT_EQ(g->toast, "CANNOT WRITE THE STATE FILE: STATE NOT SAVED");
  EXPECT_TRUE(fs::exists(slotFile(1) / "x"));
  // Nothing was lost: the next slot saves and loads as ever.
  tick(pressed(Key::F6));
  const bytes saved = state();
  tick(pressed(Key::F5));
  EXPECT_EQ(g->toast, "STATE 2 SAVED");
  EXPECT_EQ(fileBytes(slotFile(2)), saved);
}

TEST_F(Timeline, ALoadKeepsTheOldNVRAMFileOnceAsABackup) {
  bytes old(256);
  for (size_t i = 0; i < old.size(); i++) old[i] = uint8_t((i * 5 + 1) & 0x0F);
  writeBytes(g->nvPath, old);
  for (int t = 0; t < 30; t++) tick(playInput(t));
  tick(pressed(Key::F5));
  for (int t = 30; t < 60; t++) tick(playInput(t));  // the coin at 40 writes the cells
  tick(pressed(Key::F7));
  ASSERT_EQ(g->toast, "STATE 1 LOADED");
  EXPECT_FALSE(fs::exists(g->nvPath + ".bak"));  // only at the write

  // The loaded cells reach nvram.bin at the usual time, the file as it was kept beside it.
  for (int t = 60; t < 400 && !fs::exists(g->nvPath + ".bak"); t++) tick(playInput(t));
  ASSERT_TRUE(fs::exists(g->nvPath + ".bak"));
  EXPECT_EQ(fileBytes(g->nvPath + ".bak"), old);
  EXPECT_EQ(fileBytes(g->nvPath), bytes(g->machine->NVRAM.begin(), g->machine->NVRAM.end()));

  // Later writes leave the backup alone.
  writeBytes(g->nvPath, bytes(256, 0x03));
  g->saveNV();
  EXPECT_EQ(fileBytes(g->nvPath + ".bak"), old);
}

TEST_F(Timeline, RewindingKTicksThenPlayingOnIsLoadingTheStateOfKTicksAgo) {
  struct Case {
    const char* name;
    bool shoulder;  // the pad's left shoulder instead of Backspace
    int played, rewound;
  } cases[] = {
      {"backspace", false, 200, 50},
      {"shoulder", true, 120, 1},
      {"across the coin", false, 150, 130},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    attach(*g);
    g->tl.rewind.clear();
    std::vector<bytes> after(1);  // the machine after each tick played
    after[0] = state();
    for (int t = 0; t < c.played; t++) {
      tick(playInput(t));
      after.push_back(state());
    }
    const int64_t lists = g->listSeq;
    for (int k = 0; k < c.rewound; k++) {
      platform::Input in = playInput(c.played);
      if (c.shoulder) {
        in.pads[0].buttons[int(platform::PadButton::LeftShoulder)] = true;
      } else {
        in.Hold(Key::Backspace);
      }
      const size_t queued = g->audio->queued();
      tick(in);
      EXPECT_EQ(g->audio->queued(), k == 0 ? 0u : queued);  // silent
    }
    ASSERT_EQ(state(), after[size_t(c.played - c.rewound)]);
    EXPECT_GE(g->listSeq - lists, c.rewound);  // every step showed that tick's picture

    // Playing on from there and from the saved state on a machine of its own: the same.
    platform::Host otherHost;
    otherHost.window.focused = true;
    app::game other(otherHost);
    attach(other);
    ASSERT_EQ(other.machine->LoadState(after[size_t(c.played - c.rewound)]), "");
    other.settings.Rewind = false;
    for (int t = 0; t < 60; t++) {
      host.input = otherHost.input = playInput(1000 + t);
      ASSERT_TRUE(g->Update().IsOk());
      ASSERT_TRUE(other.Update().IsOk());
      ASSERT_EQ(g->samples, other.samples) << t;
      ASSERT_EQ(g->list, other.list) << t;
    }
    bytes a, b;
    g->machine->SaveState(a);
    other.machine->SaveState(b);
    EXPECT_EQ(a, b);
  }
}

TEST_F(Timeline, RewindStopsAtTheOldestStateHeld) {
  g->settings.RewindSeconds = 10;  // 600 states
  g->applySettings();
  std::vector<bytes> after(1, state());
  for (int t = 0; t < 700; t++) {
    tick(playInput(t));
    after.push_back(state());
    ASSERT_LE(g->tl.rewind.allocatedBytes(), app::kRewindCapDefault);
  }
  EXPECT_EQ(g->tl.rewind.states(), 600u);
  platform::Input back;
  back.Hold(Key::Backspace);
  for (int k = 0; k < 800; k++) tick(back);
  // The oldest state held is the start of tick 101 (the 101st played): its end is as far back.
  EXPECT_EQ(state(), after[101]);
  EXPECT_EQ(g->tl.rewind.states(), 1u);
  // Off: nothing is captured and the key does nothing.
  g->settings.Rewind = false;
  g->applySettings();
  EXPECT_EQ(g->tl.rewind.allocatedBytes(), 0u);
  tick(playInput(0));
  const bytes now = state();
  tick(back);
  EXPECT_NE(state(), now);  // it played on
  EXPECT_EQ(g->tl.rewind.states(), 0u);
}

TEST_F(Timeline, RunAheadShowsThePictureNTicksOnAndPlaysTheSame) {
  // The same play on a game without run-ahead; from tick 40 the input is held, so that the
  // look's guess (this tick's input goes on) is what then happens.
  platform::Host otherHost;
  otherHost.window.focused = true;
  app::game plain(otherHost);
  attach(plain);
  plain.settings.Rewind = g->settings.Rewind = false;
  g->settings.RunAhead = 2;
  auto input = [](int t) { return playInput(std::min(t, 40)); };
  std::vector<std::vector<avg::Point>> shown, plainShown;
  for (int t = 0; t < 160; t++) {
    host.input = otherHost.input = input(t);
    ASSERT_TRUE(g->Update().IsOk());
    ASSERT_TRUE(plain.Update().IsOk());
    ASSERT_EQ(g->samples, plain.samples) << t;
    shown.push_back(g->list);
    plainShown.push_back(plain.list);
  }
  bytes a, b;
  g->machine->SaveState(a);
  plain.machine->SaveState(b);
  EXPECT_EQ(a, b);
  // What the look shows at a tick is what the machine shows two ticks on.
  int moving = 0;
  for (size_t t = 45; t + 2 < shown.size(); t++) {
    ASSERT_EQ(shown[t], plainShown[t + 2]) << t;
    moving += plainShown[t + 2] != plainShown[t];
  }
  EXPECT_GT(moving, 20);  // the pictures compared do change from tick to tick
}

TEST_F(Timeline, RewindBufferRowSaysItsSecondsAndTheirMemory) {
  auto text = [&] {
    char out[32];
    app::rewindBufferText(*g, out, sizeof out);
    return std::string(out);
  };
  EXPECT_EQ(text(), "120 S");  // nothing measured yet
  for (int t = 0; t < 300; t++) tick(playInput(t));
  // 120 s at the bytes a tick has taken so far.
  const double mb = g->tl.rewind.meanRecordBytes() * 120 * 60 / double(1 << 20);
  ASSERT_GT(mb, 0.5);
  char want[32];
  std::snprintf(want, sizeof want, "120 S  %.0f MB", mb);
  EXPECT_EQ(text(), want);
  // Longer through the menu: the store keeps that many ticks.
  g->menu.open = true;
  for (size_t i = 0; i < g->menu.items.size(); i++) {
    if (g->menu.items[i].name == "REWIND BUFFER") g->menu.sel = int(i);
  }
  tick(pressed(Key::ArrowRight));
  EXPECT_EQ(g->settings.RewindSeconds, 130);
  EXPECT_EQ(g->tl.rewind.maxStates(), 130u * 60);
  EXPECT_EQ(text().substr(0, 6), "130 S ");
}

TEST_F(Timeline, TheStateKeysAndRewindAreBindings) {
  using app::action;
  using app::control;
  for (int t = 0; t < 20; t++) tick(playInput(t));
  // Bound elsewhere: the keys move, and the new ones act.
  app::bindControl(g->settings.Controls.Bindings, action::SaveState, control::key(Key::K));
  app::bindControl(g->settings.Controls.Bindings, action::Rewind, control::key(Key::J));
  const bytes saved = state();
  tick(pressed(Key::K));
  EXPECT_EQ(g->toast, "STATE 1 SAVED");
  EXPECT_EQ(fileBytes(slotFile(1)), saved);
  for (int t = 20; t < 40; t++) tick(playInput(t));
  platform::Input back = playInput(40);
  back.Hold(Key::J);
  for (int k = 0; k < 10; k++) tick(back);
  EXPECT_EQ(g->machine->Ticks, 31u);  // 41 played, the saving one among them; ten back
}

TEST_F(Timeline, EveryFastForwardedTickIsCapturedAndRewoundOneByOne) {
  g->play.budget = 1e9;  // all eight machine ticks each time, however slow this computer
  platform::Input fast = playInput(0);
  fast.Hold(Key::Backquote);
  for (int t = 0; t < 5; t++) tick(fast);
  ASSERT_EQ(g->machine->Ticks, 40u);
  EXPECT_EQ(g->tl.rewind.states(), 40u);
  platform::Input back = playInput(0);
  back.Hold(Key::Backspace);
  for (int k = 0; k < 12; k++) tick(back);
  EXPECT_EQ(g->machine->Ticks, 28u);
}

TEST_F(Timeline, AStateSavedUnsealedIsRefusedUntilSealed) {
  // As the rewind store keeps them: the CRC only worked out when a state is to be loaded.
  for (int t = 0; t < 30; t++) tick(playInput(t));
  bytes unsealed;
  g->machine->SaveState(unsealed, false);
  const bytes sealed = state();
  ASSERT_EQ(unsealed.size(), sealed.size());
  EXPECT_NE(unsealed, sealed);
  for (int t = 30; t < 40; t++) tick(playInput(t));
  const bytes before = state();
  EXPECT_EQ(g->machine->LoadState(unsealed), board::kStateDamaged);
  EXPECT_EQ(state(), before);
  board::Board::SealState(unsealed);
  EXPECT_EQ(unsealed, sealed);
  EXPECT_EQ(g->machine->LoadState(unsealed), "");
  EXPECT_EQ(state(), sealed);
}

}  // namespace
