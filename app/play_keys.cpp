#include "play_keys.h"

#include "bindings.h"
#include "dips.h"
#include "game.h"
#include "recorder.h"
#include "vecfont.h"

namespace app {

// The keys of play, read in the play tick before the machine runs.
void game::playKeys() {
  const controlReader controls = controlsNow();
  if (controls.pressed(action::Pause)) togglePause();
  if (controls.pressed(action::Reset)) resetMachine();
}

// P: the machine, its sound and the phosphor on the screen hold until P again.
void game::togglePause() {
  if (!machine) return;
  play.paused = !play.paused;
  if (play.paused) {
    if (audio) audio->clear();
    say(kPausedText);
  } else if (toast == kPausedText) {
    toastTime = 0;  // the word leaves with the pause, fading with the phosphor
  }
}

// F4: the machine restarts as the switch screen's RESET restarts it, with the switches it has.
void game::resetMachine() {
  if (!machine) {
    say("NO ROMS");
    return;
  }
  recorderMachineJump(*this);
  if (dips) {
    // The board's reset, and the screen's record of the switches it booted with.
    dips->screen.Reset();
  } else {
    machine->Reset();
  }
  if (audio) audio->clear();
  play.paused = false;
  say("MACHINE RESET");
}

// Runs the machine for this play tick and moves its sound: one tick, or while the fast-forward
// key is held up to kFastForwardTicks within the time budget, silently. Returns the ticks run.
int game::runPlayTicks() {
  const bool fast = controlsNow().held(action::FastForward);
  if (fast && !play.fastForward && audio) audio->clear();
  play.fastForward = fast;
  const int most = fast ? kFastForwardTicks : 1;
  const double start = fast ? monotonicSeconds() : 0;
  int ran = 0;
  samples.clear();
  do {
    if (!recorderBefore(*this)) break;  // a replay that is over holds the machine
    captureTick(*this);
    machine->RunTick();
    samples.clear();
    machine->Sound->TakeSamples(samples);
    recorderAfter(*this);
    ran++;
  } while (ran < most && monotonicSeconds() - start < play.budget);
  if (!fast && audio) audio->push(samples);
  play.lastRun = ran;
  return ran;
}

// The picture while paused, in place of the normal one; false when not paused (or the menu is
// shown). The phosphor is not decayed while paused: the first paused frame adds the word to the
// picture as it was, trails and all, and the following frames compose it again unchanged. When
// a message comes or goes, or the size changes, the held picture is drawn once more from the
// newest list.
bool game::drawPaused(surface& screen, const picRect& place) {
  if (!play.paused || menu.open) {
    play.held = false;
    play.lastPlain = !menu.open && toastTime == 0;
    play.heldW = place.vw, play.heldH = place.vh;
    return false;
  }
  const bool captioned = toastTime > 0 && toast != kPausedText;
  const std::string_view caption = captioned ? std::string_view(toast) : std::string_view();
  if (play.held && caption == play.heldCaption && place.vw == play.heldW &&
      place.vh == play.heldH) {
    gpu->Draw(screen, place.ox, place.oy, place.vw, place.vh, strokes, false, 0);  // no time passes
    return true;
  }
  frame.clear();
  double persistence = 0;
  if (!play.held && play.lastPlain && caption.empty() && place.vw == play.heldW &&
      place.vh == play.heldH) {
    persistence = 1;  // the phosphor kept exactly as it is, the word added to it
  } else {
    frame.assign(strokes.begin(), strokes.end());
  }
  const float size = float(double(place.vh) / 40);
  const float wordLength = float(codePointCount(kPausedText));
  vecText(frame, kPausedText, 0.5f * (float(place.vw) - size * wordLength), 0.12f * float(place.vh),
          size, 1, 0.95f, 0.1f);
  if (captioned) {
    const float captionLength = float(codePointCount(caption));
    vecText(frame, caption, 0.5f * (float(place.vw) - size * captionLength),
            0.12f * float(place.vh) + 2 * size, size, 1, 0.95f, 0.1f);
  }
  drawWithPersistence(screen, place, frame, persistence, 0);
  play.held = true;
  play.heldCaption.assign(caption);
  play.heldW = place.vw, play.heldH = place.vh;
  return true;
}

}  // namespace app
