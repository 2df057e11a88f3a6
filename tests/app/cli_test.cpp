/*
 * Checks the option parser and its text builders against a made-up program's option table, with no
 * process started. Each parse case runs a word list through a fresh Fixture, whose setters write
 * into its own fields. The test then compares both the returned result and what the setters
 * stored, since a parse yields its answer in those two places. The help, version and error texts
 * are compared with literal strings, so a change of wording or spacing in them must be repeated
 * here.
 */
#include "cli.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "version.h"

namespace {

using app::cli::outcome;

// A small program's table: a flag, a value option that refuses "bad", a second value option.
struct Fixture {
  bool verbose = false;
  std::string count, file;
  // The setters capture this, so a table must not be used after its Fixture is gone, and a copied
  // Fixture would still have the old one written to.
  std::vector<app::cli::option> table() {
    return {
        {"--verbose", "", "say more",
         [this](const std::string&) {
           verbose = true;
           return std::string();
         }},
        {"--count", "N", "how many",
         [this](const std::string& v) {
           // A non-empty return is a refusal, which the parser puts after the option's name:
           // "--count: bad count 'bad'". The early return leaves count as it was, so that case
           // expects it empty.
           if (v == "bad") return "bad count '" + v + "'";
           count = v;
           return std::string();
         }},
        {"--file", "FILE", "where",
         [this](const std::string& v) {
           file = v;
           return std::string();
         }},
    };
  }
};

// Takes the words by value because it puts "prog" in front, in the place of argv[0]. That word
// must not come back as a positional: the case with no words expects an empty list.
app::cli::parsed parseWords(Fixture& f, std::vector<const char*> words) {
  words.insert(words.begin(), "prog");
  auto table = f.table();
  return app::cli::parse(table, int(words.size()), words.data());
}

// Order decides the outcome: parsing stops at the first help, version or error, so "--help
// --bogus" is help while "--bogus --help" is an error. What was read before the stop is kept, as
// "a" is before "--version".
TEST(CommandLine, ReadsOptionsValuesAndPositionals) {
  struct Case {
    std::vector<const char*> words;
    outcome what;
    std::vector<std::string> positional;
    bool verbose;
    std::string count, file, error;
  } cases[] = {
      {{}, outcome::run, {}, false, "", "", ""},
      {{"set.zip", "--verbose"}, outcome::run, {"set.zip"}, true, "", "", ""},
      {{"--count", "7", "a", "--file=x.txt", "b"},
       outcome::run,
       {"a", "b"},
       false,
       "7",
       "x.txt",
       ""},
      // The value is the next word even when it looks like an option.
      {{"--file", "--verbose"}, outcome::run, {}, false, "", "--verbose", ""},
      {{"--count="}, outcome::run, {}, false, "", "", ""},
      // "--" ends the options; "-" alone is a path.
      {{"--", "--verbose", "-x"}, outcome::run, {"--verbose", "-x"}, false, "", "", ""},
      {{"-", "--verbose"}, outcome::run, {"-"}, true, "", "", ""},
      {{"--help", "--bogus"}, outcome::help, {}, false, "", "", ""},
      {{"-h"}, outcome::help, {}, false, "", "", ""},
      {{"a", "--version", "--bogus"}, outcome::version, {"a"}, false, "", "", ""},
      {{"--", "--help"}, outcome::run, {"--help"}, false, "", "", ""},
      {{"--bogus", "--help"}, outcome::error, {}, false, "", "", "unknown option '--bogus'"},
      {{"-v"}, outcome::error, {}, false, "", "", "unknown option '-v'"},
      {{"--bogus=3"}, outcome::error, {}, false, "", "", "unknown option '--bogus'"},
      {{"--count"}, outcome::error, {}, false, "", "", "--count needs N"},
      {{"--count", "bad"}, outcome::error, {}, false, "", "", "--count: bad count 'bad'"},
      {{"--verbose=yes"}, outcome::error, {}, false, "", "", "--verbose takes no value"},
      {{"--verbos"}, outcome::error, {}, false, "", "", "unknown option '--verbos'"},
  };
  for (const Case& c : cases) {
    Fixture f;
    std::string shown;
    // The words joined by spaces label each failure, since the loop gives no other sign of which
    // row it was on.
    for (const char* w : c.words) shown += std::string(w) + " ";
    app::cli::parsed r = parseWords(f, c.words);
    EXPECT_EQ(r.what, c.what) << shown;
    EXPECT_EQ(r.positional, c.positional) << shown;
    EXPECT_EQ(f.verbose, c.verbose) << shown;
    EXPECT_EQ(f.count, c.count) << shown;
    EXPECT_EQ(f.file, c.file) << shown;
    EXPECT_EQ(r.error, c.error) << shown;
  }
}

// Each help starts two columns past the widest "--name VALUE" ("--file FILE", 11 wide).
TEST(CommandLine, HelpHasEveryOptionOnOneAlignedLine) {
  // The table is only read for its names and texts here, so no setter runs. With the indent of 2,
  // texts start after 15 characters: "--verbose" is 9 wide and gets 4 spaces, "--file FILE" is 11
  // wide and gets 2.
  Fixture f;
  auto table = f.table();
  const app::cli::program p{"prog", "[options] [PATH]", "Does things.", "Files live in ~/.prog.\n"};
  EXPECT_EQ(app::cli::helpText(p, table),
            "usage: prog [options] [PATH]\n"
            "Does things.\n"
            "\n"
            "options:\n"
            "  --verbose    say more\n"
            "  --count N    how many\n"
            "  --file FILE  where\n"
            "  -h, --help   print this help and exit\n"
            "  --version    print the version and exit\n"
            "  --           end of options: what follows is a path\n"
            "\n"
            "Files live in ~/.prog.\n");
}

TEST(CommandLine, VersionAndErrorLines) {
  const std::string v = app::cli::versionText("prog");
  // With a start of 0, rfind tries that position alone, which makes this a test for a prefix.
  EXPECT_EQ(v.rfind(std::string("prog ") + DRAVONEK_PROJECT_VERSION, 0), 0u) << v;
  EXPECT_EQ(std::string(app::kVersion), DRAVONEK_PROJECT_VERSION);
  // A build may carry no revision, and then the whole " (git ...)" part has to be absent, not just
  // empty. Either way the text ends in a newline, which errorLine below leaves off.
  if (app::kRevision[0] != '\0') {
    EXPECT_EQ(v,
              std::string("prog ") + DRAVONEK_PROJECT_VERSION + " (git " + app::kRevision + ")\n");
  } else {
    EXPECT_EQ(v, std::string("prog ") + DRAVONEK_PROJECT_VERSION + "\n");
  }
  EXPECT_EQ(app::cli::errorLine("prog", "unknown option '--x'"),
            "prog: unknown option '--x' (try 'prog --help')");
}

}  // namespace
