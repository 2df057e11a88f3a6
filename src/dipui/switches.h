#pragma once

// Machine-independent description of a set of 8-position DIP-switch banks: which bits of each
// bank's byte form a setting, what the setting's values mean and which physical switch drives
// each bit.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dipui {

// One value of a field, already in the field's bit positions (a value of byte AND Mask).
struct Setting {
  uint8_t Value = 0;
  std::string Name;
  bool Warn = false;  // shown in the warning colour (a value that changes how the game behaves)
};

// A setting made of masked bits of one bank.
struct Field {
  int Bank = 0;  // index into Spec::Banks
  uint8_t Mask = 0;
  std::string Name;
  std::vector<Setting> Settings;  // in the order a click steps through them
  std::string Other;              // shown for a value no setting lists; empty = "?"

  // Name of the first setting matching (b AND Mask); Other, or "?", when none does. The view
  // points into this field (or at a static "?") and lives as long as the field.
  std::string_view Describe(uint8_t b) const;
  // Warn flag of the first setting matching (b AND Mask); false when none does.
  bool warn(uint8_t b) const;
};

// One 8-position bank.
struct Bank {
  std::string Name;             // board location, e.g. "10D"
  std::string Port;             // input port that reads it, e.g. "DSW0"
  uint8_t Default = 0;          // factory byte
  std::array<int, 8> Switch{};  // Switch[bit] = physical switch 1..8 wired to that bit; 0 = none

  // Lowest bit index wired to switch number sw, or -1 when no bit carries it.
  int bitFor(int sw) const;
};

// A whole switch set, in display order.
struct Spec {
  std::string Title;
  std::vector<Bank> Banks;
  std::vector<Field> Fields;
  std::vector<std::string> Notes;

  // Each bank's factory byte, in bank order.
  std::vector<uint8_t> Defaults() const;
};

}  // namespace dipui
