// Taps shorter than a tick reaching the game through the framework's collector, and the keys of
// play: pause, machine reset, fast-forward, and F2 at any brightness.
#include <gtest/gtest.h>

#include "bindings.h"
#include "dips.h"
#include "game_fixture.h"
#include "platform/input.h"
#include "vecfont.h"

namespace {

using apptest::GameTest;
using apptest::pressed;
using platform::Key;

class PlayKeys : public GameTest {
 protected:
  // One tick whose input is what the collector made of the events since the last tick.
  void tickCollected() {
    collector.Snapshot(host.input);
    g->Update();
  }
  void tap(Key k) {
    collector.KeyDown(int(k), false);
    collector.KeyUp(int(k));
  }
  platform::InputCollector collector;
};

// Down and up again inside one tick: the game still sees the press, and the key as held in it.
TEST_F(PlayKeys, TapsInsideOneTickReachPlayMenuAndSwitchScreen) {
  withBoard();
  // Play: a fire button tapped between two ticks closes for that tick.
  tap(Key::Z);
  tickCollected();
  EXPECT_TRUE(g->machine->In.Fire1);
  tickCollected();
  EXPECT_FALSE(g->machine->In.Fire1);

  // The menu: ten quick taps of Right on BRIGHTNESS, three of them inside the first tick, raise
  // it ten steps from 100 to 200 (one step a tick: no tap is lost).
  g->buildMenu();
  g->menu.open = true;
  g->menu.sel = 2;
  ASSERT_EQ(g->menu.items[2].name, "BRIGHTNESS");
  g->settings.Brightness = 100;
  for (int i = 0; i < 3; i++) tap(Key::ArrowRight);
  tickCollected();
  EXPECT_EQ(g->settings.Brightness, 110);
  for (int i = 0; i < 7; i++) {
    tap(Key::ArrowRight);
    tickCollected();
  }
  for (int i = 0; i < 5; i++) tickCollected();
  EXPECT_EQ(g->settings.Brightness, 200);

  // Left on a level acts at its press even in the tick after a held direction acted.
  g->settings.Brightness = 100;
  collector.KeyDown(int(Key::ArrowLeft), false);
  tickCollected();
  EXPECT_EQ(g->settings.Brightness, 90);
  collector.KeyUp(int(Key::ArrowLeft));
  tap(Key::ArrowLeft);
  tickCollected();
  EXPECT_EQ(g->settings.Brightness, 80);

  // The switch screen: a tap of Right moves its focus.
  g->initDips();
  g->openDips();
  tickCollected();
  const int focus = g->dips->screen.Focus;
  tap(Key::ArrowRight);
  tickCollected();
  EXPECT_NE(g->dips->screen.Focus, focus);
}

TEST_F(PlayKeys, PauseHoldsTheMachineTheSoundAndThePhosphor) {
  withBoard();
  tick();
  const uint64_t before = g->machine->CPU->Cycles;
  ASSERT_GT(g->audio->queued(), 0u);
  // A plain frame of play first, so that the phosphor holds the picture with its trails.
  g->frameHook(std::vector<avg::Point>{{0, 0, 0, 0}, {100 << 16, 100 << 16, 7, 255}});
  apptest::recSurface screen(800, 600);
  g->draw(screen);
  ASSERT_TRUE(rend->calls.back().newFrame);

  rend->P.Persistence = 0.5;
  const vecrender::Params look = rend->P;
  tick(pressed(Key::P));
  EXPECT_TRUE(g->play.paused);
  EXPECT_EQ(g->toast, "PAUSED");
  EXPECT_EQ(g->audio->queued(), 0u);
  for (int i = 0; i < 10; i++) tick();
  EXPECT_EQ(g->machine->CPU->Cycles, before);
  EXPECT_EQ(g->audio->queued(), 0u);

  // The first paused frame adds the word to the phosphor without decaying it (keep 1); the
  // next frames compose the held picture again.
  g->draw(screen);
  const auto& first = rend->calls.back();
  EXPECT_TRUE(first.newFrame);
  EXPECT_EQ(first.p.Persistence, 1);
  std::vector<app::Stroke> word;
  app::vecText(word, "PAUSED", 0, 0, 1, 1, 1, 1);
  EXPECT_EQ(first.strokes.size(), word.size());
  g->draw(screen);
  EXPECT_FALSE(rend->calls.back().newFrame);
  EXPECT_EQ(rend->P.Persistence, look.Persistence);  // the look is given back

  // A message while paused: drawn once more from the last list, without trails, then held.
  tick(pressed(Key::I));
  g->draw(screen);
  EXPECT_TRUE(rend->calls.back().newFrame);
  EXPECT_EQ(rend->calls.back().p.Persistence, 0);
  g->draw(screen);
  EXPECT_FALSE(rend->calls.back().newFrame);

  // P again: the machine runs on, and the word goes.
  tick(pressed(Key::P));
  EXPECT_FALSE(g->play.paused);
  EXPECT_GT(g->machine->CPU->Cycles, before);
  EXPECT_GT(g->audio->queued(), 0u);
}

TEST_F(PlayKeys, F4ResetsTheMachineWithAMessage) {
  tick(pressed(Key::F4));
  EXPECT_EQ(g->toast, "NO ROMS");
  withBoard();
  g->initDips();
  for (int i = 0; i < 3; i++) tick();
  // A switch changed since the machine started waits for a reset, as on the switch screen.
  g->machine->DSW0 = 0x18;
  ASSERT_TRUE(g->dips->screen.Pending());
  tick(pressed(Key::F4));
  EXPECT_EQ(g->toast, "MACHINE RESET");
  EXPECT_FALSE(g->dips->screen.Pending());
  EXPECT_EQ(g->dips->screen.Boot[0], 0x18);
  // A paused machine is reset and runs on.
  tick(pressed(Key::P));
  ASSERT_TRUE(g->play.paused);
  tick(pressed(Key::F4));
  EXPECT_FALSE(g->play.paused);
}

TEST_F(PlayKeys, FastForwardRunsUpToEightTicksSilently) {
  withBoard();
  g->play.budget = 1e9;  // no time limit: the count alone decides
  platform::Input ff;
  ff.Hold(Key::Backquote);
  tick();
  ASSERT_GT(g->audio->queued(), 0u);
  const uint64_t before = g->machine->CPU->Cycles;
  tick(ff);
  EXPECT_EQ(g->play.lastRun, 8);
  const uint64_t ran = g->machine->CPU->Cycles - before;
  EXPECT_GE(ran, 8 * board::kTickCycles);
  EXPECT_LT(ran, 9 * board::kTickCycles);
  EXPECT_EQ(g->audio->queued(), 0u);  // muted, and what was queued dropped
  tick(ff);
  EXPECT_EQ(g->audio->queued(), 0u);

  // Out of time, one tick still runs; letting go brings the sound back.
  g->play.budget = 0;
  tick(ff);
  EXPECT_EQ(g->play.lastRun, 1);
  tick();
  EXPECT_EQ(g->play.lastRun, 1);
  EXPECT_GT(g->audio->queued(), 0u);
}

// The three keys follow the CONTROLS page: bound elsewhere, their first keys do nothing.
TEST_F(PlayKeys, PauseResetAndFastForwardFollowTheirBindings) {
  withBoard();
  g->play.budget = 1e9;
  using app::action;
  using app::control;
  app::bindings& bound = g->settings.Controls.Bindings;
  const std::pair<action, Key> moves[] = {
      {action::Pause, Key::K}, {action::Reset, Key::F7}, {action::FastForward, Key::F8}};
  for (auto [a, k] : moves) {
    app::clearAction(bound, a);
    ASSERT_FALSE(app::bindControl(bound, a, control::key(k)).refused);
  }

  tick(pressed(Key::P));
  EXPECT_FALSE(g->play.paused);
  tick(pressed(Key::K));
  EXPECT_TRUE(g->play.paused);
  tick(pressed(Key::K));
  EXPECT_FALSE(g->play.paused);

  tick(pressed(Key::F4));
  EXPECT_NE(g->toast, "MACHINE RESET");
  tick(pressed(Key::F7));
  EXPECT_EQ(g->toast, "MACHINE RESET");

  platform::Input old;
  old.Hold(Key::Backquote);
  tick(old);
  EXPECT_EQ(g->play.lastRun, 1);
  platform::Input ff;
  ff.Hold(Key::F8);
  tick(ff);
  EXPECT_EQ(g->play.lastRun, 8);
}

TEST_F(PlayKeys, F2TogglesTheLooksAtAnyBrightness) {
  g->settings.Brightness = 150;
  tick(pressed(Key::F2));
  EXPECT_EQ(g->toast, "LOOK: CLEAN LINES");
  EXPECT_EQ(g->settings.Glow, 0);
  tick(pressed(Key::F2));
  EXPECT_EQ(g->toast, "LOOK: ARCADE TUBE");
  tick(pressed(Key::F2));
  EXPECT_EQ(g->toast, "LOOK: VECTOR MONITOR");
  EXPECT_EQ(g->settings.Glow, 100);
  EXPECT_EQ(g->settings.Brightness, 150);
}

}  // namespace
