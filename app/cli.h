// The command lines of both programs. Each program lists its options as a table, one row per
// option (its name, its value's name, one line of help and what it does with the value); the
// parser, the help text and the error lines all come from that table, so an option is added by
// adding its row.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace app::cli {

inline constexpr int kExitUsage = 2;

// One option. A row with a value name takes the next argument as its value ("--ticks 600"), or
// the text after '=' ("--ticks=600"); a row without one is a flag and takes "".
struct option {
  std::string_view name;   // "--ticks"
  std::string_view value;  // the value's name in the help ("N", "FILE"); empty for a flag
  std::string_view help;   // one line
  // Takes the value; returns "" when it is accepted, else why not (without the option's name:
  // "bad count 'x'").
  std::function<std::string(const std::string& value)> take;
};

// What the help text says around the table.
struct program {
  std::string_view name;      // "dravonek-headless"
  std::string_view synopsis;  // "[options] [ROMPATH]"
  std::string_view summary;   // one line on what the program does
  std::string_view footer;    // after the options: files, environment, exit status
};

enum class outcome { run, help, version, error };

struct parsed {
  outcome what = outcome::run;
  std::vector<std::string> positional;  // the arguments that are not options, in order
  std::string error;                    // when what is error: one line naming the argument
};

// Reads argv[1..argc-1] against the table. "--help" and "-h" ask for the help, "--version" for
// the version; the first of those, or the first error, ends the reading. "--" ends the options:
// every argument after it is positional. "-" alone is positional.
parsed parse(std::span<const option> table, int argc, const char* const* argv);

// The usage line, the summary, every option on one line (the table's, then --help and
// --version), then the footer.
std::string helpText(const program& prog, std::span<const option> table);

// "NAME VERSION" with " (git REVISION)" when built from a git checkout, and a line break.
std::string versionText(std::string_view programName);

// An error as the programs print it: "NAME: WHAT (try 'NAME --help')".
std::string errorLine(std::string_view programName, std::string_view what);

// For any outcome but run: prints the help or the version on standard output (exit status 0)
// or the error line on standard error (exit status 2), and returns the status.
std::optional<int> finish(const program& prog, std::span<const option> table, const parsed& result);

}  // namespace app::cli
