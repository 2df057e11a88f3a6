// Hosting of the operator switch screen. The saved switch banks are restored into the board
// before its first reset; the screen itself is not hosted yet, so no view is built and the
// switch screen never opens.
#include "dips.h"

#include "game.h"

namespace app {

using platform::Key;

void game::initDips() {
  if (!b) return;
  // The settings keep whole integers; the bank is the low byte.
  if (set.DSW0) b->DSW0 = uint8_t(*set.DSW0);
  if (set.DSW1) b->DSW1 = uint8_t(*set.DSW1);
}

bool game::dipsOpen() const {
  return dips && dips->s.Open;
}

void game::openDips() {
  if (dips) {
    dips->s.Open = true;
    dips->s.Focus = -1;
  } else {
    say("NO ROMS");
  }
}

void game::dipInput(const padOutputs& p) {
  const platform::Input& in = host.input;
  if (in.Pressed(Key::Escape) || in.Pressed(Key::Tab) || p.edges.back || p.edges.menu) {
    dips->s.Open = false;
  }
}

void game::drawDips(surface& /*screen*/) {}

}  // namespace app
