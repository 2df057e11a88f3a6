/*
 * Translates scancodes and pad buttons to and from the names SDL gives them, with 0, an empty
 * string or nullopt standing for no match.
 */
#include "platform/keynames.h"

#include <SDL.h>

namespace platform {

std::string ScancodeName(int scancode) {
  if (scancode <= 0 || scancode >= SDL_NUM_SCANCODES) return {};
  return SDL_GetScancodeName(SDL_Scancode(scancode));
}

int ScancodeFromName(std::string_view name) {
  if (name.empty()) return 0;
  // SDL needs a terminated C string, which a string_view does not promise.
  const std::string s(name);
  const SDL_Scancode c = SDL_GetScancodeFromName(s.c_str());
  return c == SDL_SCANCODE_UNKNOWN ? 0 : int(c);
}

std::string KeyLabel(int scancode) {
  if (scancode <= 0 || scancode >= SDL_NUM_SCANCODES) return {};
  const SDL_Keycode k = SDL_GetKeyFromScancode(SDL_Scancode(scancode));
  if (k != SDLK_UNKNOWN) {
    const char* n = SDL_GetKeyName(k);
    if (n && *n) return n;
  }
  return ScancodeName(scancode);
}

std::string PadButtonName(PadButton b) {
  const char* n = nullptr;
  // SDL reports triggers as axes, so these two values must not reach the button cast below.
  if (b == PadButton::LeftTrigger) {
    n = SDL_GameControllerGetStringForAxis(SDL_CONTROLLER_AXIS_TRIGGERLEFT);
  } else if (b == PadButton::RightTrigger) {
    n = SDL_GameControllerGetStringForAxis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
  } else {
    // The first fifteen buttons follow SDL's order.
    n = SDL_GameControllerGetStringForButton(SDL_GameControllerButton(b));
  }
  return n ? n : "";
}

std::optional<PadButton> PadButtonFromName(std::string_view name) {
  // Searches through PadButtonName itself, so both directions share one set of names.
  for (int b = 0; b < kPadButtonCount; b++) {
    if (PadButtonName(PadButton(b)) == name) return PadButton(b);
  }
  return std::nullopt;
}

}  // namespace platform
