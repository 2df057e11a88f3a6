#include "cli.h"

#include <algorithm>
#include <cstdio>

#include "version.h"

namespace app::cli {

namespace {

const option* find(std::span<const option> table, std::string_view name) {
  for (const option& o : table) {
    if (o.name == name) return &o;
  }
  return nullptr;
}

std::string quoted(std::string_view s) {
  return "'" + std::string(s) + "'";
}

// "--ticks N" as the help shows it.
std::string shown(const option& o) {
  std::string s(o.name);
  if (!o.value.empty()) s += " " + std::string(o.value);
  return s;
}

}  // namespace

parsed parse(std::span<const option> table, int argc, const char* const* argv) {
  parsed r;
  auto fail = [&](std::string why) {
    r.what = outcome::error;
    r.error = std::move(why);
    r.positional.clear();
    return r;
  };
  bool optionsOver = false;
  for (int i = 1; i < argc; i++) {
    const std::string arg = argv[i] ? argv[i] : "";
    if (optionsOver || arg.size() < 2 || arg[0] != '-') {
      r.positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsOver = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      r.what = outcome::help;
      return r;
    }
    if (arg == "--version") {
      r.what = outcome::version;
      return r;
    }
    const size_t eq = arg.find('=');
    const std::string name = arg.substr(0, eq);
    const option* o = find(table, name);
    if (!o) return fail("unknown option " + quoted(name));
    std::string value;
    if (eq != std::string::npos) {
      if (o->value.empty()) return fail(name + " takes no value");
      value = arg.substr(eq + 1);
    } else if (!o->value.empty()) {
      if (i + 1 >= argc || !argv[i + 1]) return fail(name + " needs " + std::string(o->value));
      value = argv[++i];
    }
    if (std::string why = o->take ? o->take(value) : std::string(); !why.empty()) {
      return fail(name + ": " + why);
    }
  }
  return r;
}

std::string helpText(const program& p, std::span<const option> table) {
  const option builtIn[] = {
      {"-h, --help", "", "print this help and exit", nullptr},
      {"--version", "", "print the version and exit", nullptr},
  };
  size_t width = 0;
  for (const option& o : table) width = std::max(width, shown(o).size());
  for (const option& o : builtIn) width = std::max(width, shown(o).size());
  std::string text = "usage: " + std::string(p.name) + " " + std::string(p.synopsis) + "\n";
  if (!p.summary.empty()) text += std::string(p.summary) + "\n";
  text += "\noptions:\n";
  auto row = [&](const option& o) {
    std::string s = shown(o);
    text += "  " + s + std::string(width - s.size() + 2, ' ') + std::string(o.help) + "\n";
  };
  for (const option& o : table) row(o);
  for (const option& o : builtIn) row(o);
  text += "  --" + std::string(width, ' ') + "end of options: what follows is a path\n";
  if (!p.footer.empty()) text += "\n" + std::string(p.footer);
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

std::optional<int> finish(const program& p, std::span<const option> table, const parsed& r) {
  switch (r.what) {
    case outcome::run: return std::nullopt;
    case outcome::help: std::fputs(helpText(p, table).c_str(), stdout); return 0;
    case outcome::version: std::fputs(versionText(p.name).c_str(), stdout); return 0;
    case outcome::error: break;
  }
  std::fprintf(stderr, "%s\n", errorLine(p.name, r.error).c_str());
  return kExitUsage;
}

}  // namespace app::cli
