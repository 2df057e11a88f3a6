/*
 * Reads a command line in one left-to-right pass over a program's option table, and builds the
 * help, version and error texts that go with it. An option's callback runs as soon as parse
 * reaches it, so the ones before an error or --help have already taken their values when finish
 * reports the outcome. finish prints and gives an exit status for everything but a normal run,
 * where it returns nullopt and the program goes on.
 */
#include "cli.h"

#include <algorithm>
#include <cstdio>

#include "version.h"

namespace app::cli {

namespace {

const option* find(std::span<const option> table, std::string_view name) {
  for (const option& opt : table) {
    if (opt.name == name) return &opt;
  }
  return nullptr;
}

std::string quoted(std::string_view text) {
  return "'" + std::string(text) + "'";
}

// "--ticks N" as the help shows it.
std::string shown(const option& opt) {
  std::string text(opt.name);
  if (!opt.value.empty()) text += " " + std::string(opt.value);
  return text;
}

}  // namespace

parsed parse(std::span<const option> table, int argc, const char* const* argv) {
  parsed result;
  // Drops the positionals gathered so far, so an error result carries its message alone.
  auto fail = [&](std::string why) {
    result.what = outcome::error;
    result.error = std::move(why);
    result.positional.clear();
    return result;
  };
  bool optionsOver = false;
  for (int i = 1; i < argc; i++) {
    const std::string arg = argv[i] ? argv[i] : "";
    // An empty argument and a lone "-" are shorter than two characters and so count as positional.
    if (optionsOver || arg.size() < 2 || arg[0] != '-') {
      result.positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsOver = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      result.what = outcome::help;
      return result;
    }
    if (arg == "--version") {
      result.what = outcome::version;
      return result;
    }
    // Only the first '=' splits: "--ticks=600" gives "--ticks" and "600". Without one, find
    // returns npos and substr keeps the whole argument as the name.
    const size_t equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    const option* opt = find(table, name);
    if (!opt) return fail("unknown option " + quoted(name));
    std::string value;
    if (equals != std::string::npos) {
      if (opt->value.empty()) return fail(name + " takes no value");
      value = arg.substr(equals + 1);
    } else if (!opt->value.empty()) {
      // The next argument is taken whatever it looks like, so a value may start with '-'.
      if (i + 1 >= argc || !argv[i + 1]) return fail(name + " needs " + std::string(opt->value));
      value = argv[++i];
    }
    // A row with no callback accepts its value as it is.
    if (std::string why = opt->take ? opt->take(value) : std::string(); !why.empty()) {
      return fail(name + ": " + why);
    }
  }
  return result;
}

std::string helpText(const program& prog, std::span<const option> table) {
  const option builtIn[] = {
      {"-h, --help", "", "print this help and exit", nullptr},
      {"--version", "", "print the version and exit", nullptr},
  };
  size_t width = 0;
  for (const option& opt : table) width = std::max(width, shown(opt).size());
  for (const option& opt : builtIn) width = std::max(width, shown(opt).size());
  std::string text = "usage: " + std::string(prog.name) + " " + std::string(prog.synopsis) + "\n";
  if (!prog.summary.empty()) text += std::string(prog.summary) + "\n";
  text += "\noptions:\n";
  auto row = [&](const option& opt) {
    std::string label = shown(opt);
    // width is the longest label's length, so the subtraction cannot go below zero.
    text +=
        "  " + label + std::string(width - label.size() + 2, ' ') + std::string(opt.help) + "\n";
  };
  for (const option& opt : table) row(opt);
  for (const option& opt : builtIn) row(opt);
  // "--" is two characters long, so its padding of width - 2 + 2 comes to width spaces.
  text += "  --" + std::string(width, ' ') + "end of options: what follows is a path\n";
  if (!prog.footer.empty()) text += "\n" + std::string(prog.footer);
  if (!text.empty() && text.back() != '\n') text += "\n";
  return text;
}

std::string versionText(std::string_view programName) {
  std::string text = std::string(programName) + " " + kVersion;
  if (kRevision[0] != '\0') text += std::string(" (git ") + kRevision + ")";
  return text + "\n";
}

std::string errorLine(std::string_view programName, std::string_view what) {
  const std::string name(programName);
  return name + ": " + std::string(what) + " (try '" + name + " --help')";
}

std::optional<int> finish(const program& prog, std::span<const option> table,
                          const parsed& result) {
  switch (result.what) {
    case outcome::run: return std::nullopt;
    case outcome::help: std::fputs(helpText(prog, table).c_str(), stdout); return 0;
    case outcome::version: std::fputs(versionText(prog.name).c_str(), stdout); return 0;
    case outcome::error: break;
  }
  std::fprintf(stderr, "%s\n", errorLine(prog.name, result.error).c_str());
  return kExitUsage;
}

}  // namespace app::cli
