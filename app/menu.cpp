// The settings menu. Its rows and drawing are not hosted yet: while open it only closes again,
// so the paused picture stays on screen at 15 % brightness until Escape, Tab or the pad's back
// or menu button.
#include "game.h"

namespace app {

using platform::Key;

void game::buildMenu() {}

void game::menuInput(const padOutputs& p) {
  const platform::Input& in = host.input;
  if (in.Pressed(Key::Escape) || in.Pressed(Key::Tab) || p.edges.back || p.edges.menu) {
    menu.open = false;
  }
}

std::vector<Stroke>& game::menuStrokes(std::vector<Stroke>& dst, float /*W*/, float /*H*/) {
  return dst;
}

}  // namespace app
