/*
 * Turns script text into a time-ordered list of input events and applies single events to the
 * board's inputs. The parser cuts the text into lines, drops comments, splits fields and checks
 * them; the first bad line empties the event list and sets Error, so a caller gets a whole script
 * or none. An event's Input index links the two halves: it is a position in inputNames and a case
 * number in applyInput, so both must keep the same order.
 */
#include "headless_script.h"

#include <algorithm>
#include <charconv>
#include <string>

namespace app {

namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

// Splits a line into fields separated by blanks.
std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && isBlank(line[i])) i++;
    size_t start = i;
    while (i < line.size() && !isBlank(line[i])) i++;
    // After trailing blanks start is already at the end of the line, and no empty field is added.
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

// The whole field must be consumed: "12x" and "+5" fail, and so does a number too big for T.
template <class T>
bool number(std::string_view s, T& out) {
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

}  // namespace

InputScript parseInputScript(std::string_view text) {
  InputScript script;
  size_t lineNo = 0;
  size_t pos = 0;
  // With <=, the text after the last newline gets its own pass even when it is empty; pos then
  // ends past size.
  while (pos <= text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view line = text.substr(pos, nl - pos);
    pos = nl + 1;
    lineNo++;
    if (size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    auto f = fields(line);
    if (f.empty()) continue;
    auto bad = [&](const std::string& why) {
      script.Events.clear();
      script.Error = "line " + std::to_string(lineNo) + ": " + why;
      return script;
    };
    if (f.size() != 3) return bad("expected TICK NAME VALUE");
    InputEvent e;
    if (!number(f[0], e.Tick)) return bad("bad tick '" + std::string(f[0]) + "'");
    auto name = std::find(std::begin(inputNames), std::end(inputNames), f[1]);
    if (name == std::end(inputNames)) return bad("unknown input '" + std::string(f[1]) + "'");
    e.Input = static_cast<int>(name - std::begin(inputNames));
    // Indexes 10 and 11 are yokex and yokey. "100 yokex 200" passes, while "100 fire1 2" is
    // refused.
    const bool yoke = e.Input >= 10;
    if (!number(f[2], e.Value) || e.Value < 0 || e.Value > (yoke ? 255 : 1)) {
      return bad("bad value '" + std::string(f[2]) + "' for " + std::string(f[1]));
    }
    // A script is read as a timeline: a line before the one above it in time is a mistake.
    if (!script.Events.empty() && e.Tick < script.Events.back().Tick) {
      return bad("tick " + std::to_string(e.Tick) + " is before tick " +
                 std::to_string(script.Events.back().Tick) + " above it");
    }
    script.Events.push_back(e);
  }
  return script;
}

void applyInput(board::Inputs& in, const InputEvent& e) {
  const bool on = e.Value != 0;
  switch (e.Input) {
    case 0: in.Coin1 = on; break;
    case 1: in.Coin2 = on; break;
    case 2: in.Service = on; break;
    case 3: in.Tilt = on; break;
    case 4: in.Test = on; break;
    case 5: in.Fire1 = on; break;
    case 6: in.Fire2 = on; break;
    case 7: in.Fire3 = on; break;
    case 8: in.Fire4 = on; break;
    case 9: in.DiagStep = on; break;
    case 10: in.YokeX = static_cast<uint8_t>(e.Value); break;
    // The parser yields no index above 11, so this is yokey.
    default: in.YokeY = static_cast<uint8_t>(e.Value); break;
  }
}

}  // namespace app
