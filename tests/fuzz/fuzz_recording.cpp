// The recording reader fed arbitrary bytes. A file is either refused with a message and no
// recording, or accepted with changes in tick order inside the ticks it covers, masks of known
// inputs, checkpoints that end its blocks; an accepted recording encoded again must read back
// the same, and a recording's bytes with any one byte changed in a chunk must be refused.
#include <string>

#include "fuzz_input.h"
#include "recording.h"

namespace {

using fuzz::check;
namespace rec = app::recording;

bool same(const rec::recording& a, const rec::recording& b) {
  if (a.Ticks != b.Ticks || a.Finished != b.Finished || a.FinalHash != b.FinalHash) return false;
  if (a.Head.ProgramVersion != b.Head.ProgramVersion || a.Head.ROMSet != b.Head.ROMSet ||
      a.Head.DSW0 != b.Head.DSW0 || a.Head.DSW1 != b.Head.DSW1 || a.Head.NVRAM != b.Head.NVRAM ||
      a.Head.StartState != b.Head.StartState) {
    return false;
  }
  if (a.Changes.size() != b.Changes.size() || a.Checkpoints.size() != b.Checkpoints.size()) {
    return false;
  }
  for (size_t i = 0; i < a.Changes.size(); i++) {
    if (a.Changes[i].Tick != b.Changes[i].Tick || a.Changes[i].Mask != b.Changes[i].Mask ||
        a.Changes[i].Values != b.Changes[i].Values) {
      return false;
    }
  }
  for (size_t i = 0; i < a.Checkpoints.size(); i++) {
    if (a.Checkpoints[i].Tick != b.Checkpoints[i].Tick ||
        a.Checkpoints[i].Hash != b.Checkpoints[i].Hash) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const rec::readResult read = rec::Read({data, size});
  if (!read.Recording) {
    check(!read.Error.empty(), "a refused file without a message");
    return 0;
  }
  check(read.Error.empty(), "an accepted file with a message");
  const rec::recording& r = *read.Recording;
  uint64_t previous = 0;
  for (size_t i = 0; i < r.Changes.size(); i++) {
    const rec::change& ch = r.Changes[i];
    check(i == 0 || ch.Tick > previous, "changes out of tick order");
    check(ch.Tick < r.Ticks, "a change past the ticks recorded");
    check(ch.Mask != 0 && ch.Mask < (1u << rec::kInputBits), "a change of unknown inputs");
    previous = ch.Tick;
  }
  for (size_t i = 0; i < r.Checkpoints.size(); i++) {
    check(i == 0 || r.Checkpoints[i].Tick > r.Checkpoints[i - 1].Tick,
          "checkpoints out of tick order");
  }
  check(r.Checkpoints.empty() ? r.Ticks == 0 : r.Checkpoints.back().Tick == r.Ticks,
        "the ticks recorded do not end at the last block");

  const std::vector<uint8_t> again = rec::encode(r);
  const rec::readResult reread = rec::Read(again);
  check(reread.Recording.has_value(), "an encoded recording is refused");
  check(same(r, *reread.Recording), "an encoded recording reads back differently");

  // Any one byte changed after the first bytes is damage the chunks' CRCs catch.
  if (size > 0 && again.size() > 8) {
    std::vector<uint8_t> hurt = again;
    const size_t at = 8 + data[0] % (hurt.size() - 8);
    hurt[at] ^= uint8_t(1u << (data[size - 1] % 8));
    check(!rec::Read(hurt).Recording, "a recording with a changed byte is accepted");
  }
  return 0;
}
