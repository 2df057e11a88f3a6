/*
 * Looks up setting names and warnings by masked byte, finds the bit behind a switch, and collects
 * factory bytes.
 */
#include "dipui/switches.h"

namespace dipui {

namespace {

const Setting* match(const Field& f, uint8_t b) {
  const uint8_t v = b & f.Mask;
  for (const Setting& s : f.Settings) {
    if (s.Value == v) return &s;
  }
  return nullptr;
}

}  // namespace

std::string_view Field::Describe(uint8_t b) const {
  if (const Setting* s = match(*this, b)) return s->Name;
  if (!Other.empty()) return Other;
  return "?";
}

bool Field::warn(uint8_t b) const {
  const Setting* s = match(*this, b);
  return s != nullptr && s->Warn;
}

// Pass 1..8: unwired bits hold 0, so 0 would return the first of those instead of -1.
int Bank::bitFor(int sw) const {
  for (int bit = 0; bit < static_cast<int>(Switch.size()); bit++) {
    if (Switch[bit] == sw) return bit;
  }
  return -1;
}

std::vector<uint8_t> Spec::Defaults() const {
  std::vector<uint8_t> d;
  d.reserve(Banks.size());
  for (const Bank& b : Banks) d.push_back(b.Default);
  return d;
}

}  // namespace dipui
