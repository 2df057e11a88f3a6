// The headless runner's input-script parser fed arbitrary text. A script is either rejected with
// a message naming one of its lines and no events, or accepted with events whose inputs and
// values are in range, in tick order; an accepted script written back out in the documented
// form "TICK NAME VALUE" must parse to the same events.
#include <iterator>
#include <string>
#include <string_view>

#include "fuzz_input.h"
#include "headless_script.h"

namespace {

using fuzz::check;

size_t lineCount(std::string_view text) {
  size_t n = 1;
  for (char c : text) n += c == '\n';
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const app::InputScript script = app::parseInputScript(text);
  if (!script.Error.empty()) {
    check(script.Events.empty(), "a rejected script still has events");
    check(script.Error.rfind("line ", 0) == 0, "the message does not name a line");
    const size_t line = std::stoul(script.Error.substr(5));
    check(line >= 1 && line <= lineCount(text), "the message names a line the script lacks");
    return 0;
  }
  constexpr int kInputs = static_cast<int>(std::size(app::inputNames));
  std::string written;
  for (size_t i = 0; i < script.Events.size(); i++) {
    const app::InputEvent& e = script.Events[i];
    check(e.Input >= 0 && e.Input < kInputs, "an event for an unknown input");
    check(e.Value >= 0 && e.Value <= (e.Input >= 10 ? 255 : 1), "an event value out of range");
    check(i == 0 || script.Events[i - 1].Tick <= e.Tick, "events out of tick order");
    written += std::to_string(e.Tick) + " " + app::inputNames[e.Input] + " " +
               std::to_string(e.Value) + "\n";
  }
  const app::InputScript again = app::parseInputScript(written);
  check(again.Error.empty(), "a written-out script is rejected");
  check(again.Events.size() == script.Events.size(), "a written-out script lost events");
  for (size_t i = 0; i < again.Events.size(); i++) {
    const app::InputEvent& x = script.Events[i];
    const app::InputEvent& y = again.Events[i];
    check(x.Tick == y.Tick && x.Input == y.Input && x.Value == y.Value,
          "a written-out script parses differently");
  }
  return 0;
}
