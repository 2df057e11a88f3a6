#include "switch_screen.h"

#include <utility>
#include <vector>

namespace app {

namespace {

dipui::Field field(int bank, uint8_t mask, const char* name, std::vector<dipui::Setting> settings,
                   const char* other = "") {
  return dipui::Field{bank, mask, name, std::move(settings), other};
}

dipui::Spec makeSwitchTable() {
  using dipui::Bank;
  dipui::Spec s;
  s.Title = "DRAVONEK DIP SWITCHES";
  s.Notes = {"SETTINGS FROM THE DRAVONEK OPERATOR'S MANUAL. SAVED WITH YOUR SETTINGS."};
  // Both banks wire switch 1 to bit 0 through switch 8 to bit 7.
  s.Banks = {
      Bank{"10D", "DSW0", 0x98, {1, 2, 3, 4, 5, 6, 7, 8}},
      Bank{"10EF", "DSW1", 0x02, {1, 2, 3, 4, 5, 6, 7, 8}},
  };
  s.Fields = {
      field(0, 0x03, "STARTING SHIELDS", {{0x00, "6"}, {0x01, "7"}, {0x02, "8"}, {0x03, "9"}}),
      field(0, 0x0C, "DIFFICULTY",
            {{0x00, "EASY"}, {0x04, "MODERATE"}, {0x08, "HARD"}, {0x0C, "HARDEST"}}),
      field(0, 0x30, "BONUS SHIELDS", {{0x00, "0"}, {0x10, "1"}, {0x20, "2"}, {0x30, "3"}}),
      field(0, 0x40, "DEMO SOUNDS", {{0x40, "OFF"}, {0x00, "ON"}}),
      // A frozen picture looks like a hung machine, so ON is shown as a warning.
      field(0, 0x80, "FREEZE", {{0x80, "OFF"}, {0x00, "ON - PICTURE STOPS", true}}),
      field(1, 0x03, "COINAGE",
            {{0x03, "2 COINS 1 CREDIT"},
             {0x02, "1 COIN 1 CREDIT"},
             {0x01, "1 COIN 2 CREDITS"},
             {0x00, "FREE PLAY"}}),
      field(1, 0x0C, "COIN B MULTIPLIER", {{0x00, "X1"}, {0x04, "X4"}, {0x08, "X5"}, {0x0C, "X6"}}),
      field(1, 0x10, "COIN A MULTIPLIER", {{0x00, "X1"}, {0x10, "X2"}}),
      // 0xC0 and 0xE0 are not in the manual's table.
      field(1, 0xE0, "BONUS COIN ADDER",
            {{0x00, "NONE"},
             {0x20, "2 GIVES 1"},
             {0x60, "4 GIVES 2"},
             {0xA0, "3 GIVES 1"},
             {0x40, "4 GIVES 1"},
             {0x80, "5 GIVES 1"}},
            "NOT LISTED"),
  };
  return s;
}

}  // namespace

const dipui::Spec switchTable = makeSwitchTable();

dipui::Screen switchScreen(uint8_t& dsw0, uint8_t& dsw1, std::function<void()> reset) {
  // Only banks 0 and 1 exist, so any other index reads and writes DSW1.
  dipui::Screen s(
      switchTable, [&dsw0, &dsw1](int bank) { return bank == 0 ? dsw0 : dsw1; },
      [&dsw0, &dsw1](int bank, uint8_t v) { (bank == 0 ? dsw0 : dsw1) = v; });
  s.OnReset = std::move(reset);
  return s;
}

}  // namespace app
