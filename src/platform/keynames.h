// Names of keys and pad buttons from SDL's own tables, for bindings that are saved by physical
// key and shown by what the user's keyboard layout prints on that key.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/input.h"

namespace platform {

// The scancode's stable name ("Left Ctrl", "W"); empty for a scancode without one.
std::string ScancodeName(int scancode);
// The scancode of a name ScancodeName gave; 0 when the name is unknown.
int ScancodeFromName(std::string_view name);
// What the key at this position is called on the user's layout (Z on a German keyboard's Y
// position); the scancode's name when the layout is not known (no video subsystem yet).
std::string KeyLabel(int scancode);

// SDL's standard names of the pad's buttons ("a", "rightshoulder"; triggers by their axes'
// names, "lefttrigger").
std::string PadButtonName(PadButton b);
std::optional<PadButton> PadButtonFromName(std::string_view name);

}  // namespace platform
