// Both programs' command lines, run as a user runs them: help, version, unknown options, "--",
// a missing path and the headless runner's refusals. The window program runs with SDL's dummy
// video driver, where it cannot make its window: whatever it has to say comes before that.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string kWindow = DRAVONEK_WINDOW;
const std::string kHeadless = DRAVONEK_HEADLESS;
const std::string kCartridge = DRAVONEK_CARTRIDGE;

struct Outcome {
  int status = -1;
  std::string out, err;
};

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("dravonek-cli-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir / "home");
  }
  void TearDown() override { fs::remove_all(dir); }

  // Runs program with args in a scratch home and an empty working folder, no display.
  Outcome run(const std::string& program, const std::string& args) {
    const std::string cmd =
        "cd '" + dir.string() + "' && env -u DISPLAY -u WAYLAND_DISPLAY HOME='" +
        (dir / "home").string() + "' XDG_CONFIG_HOME='" + (dir / "home" / "config").string() +
        "' XDG_DATA_HOME= SDL_VIDEODRIVER=dummy DRAVONEK_NOAUDIO=1 timeout 60 '" + program + "' " +
        args + " >out.txt 2>err.txt";
    Outcome r;
    const int status = std::system(cmd.c_str());
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = slurp(dir / "out.txt");
    r.err = slurp(dir / "err.txt");
    return r;
  }
  std::string path(const std::string& name) const { return (dir / name).string(); }
  fs::path dir;
};

// The lines both programs' help must hold: every option of their own, then the common ones.
TEST_F(CommandLine, HelpListsEveryOptionAndVersionNamesTheProgram) {
  struct Case {
    std::string program, name;
    std::vector<std::string> options;
  } cases[] = {
      {kWindow,
       "dravonek",
       {"--fullscreen", "--window ", "--window-size WxH", "--look NAME", "--no-audio",
        "--test-cartridge"}},
      {kHeadless,
       "dravonek-headless",
       {"--verify", "--test-cartridge", "--ticks N", "--input FILE", "--nvram FILE", "--dsw0 N",
        "--dsw1 N", "--wav FILE", "--lists FILE", "--dump-ram FILE", "--dump-nvram FILE",
        "--dump-sound-ram FILE", "--stats", "--load-state FILE", "--save-state FILE", "--png FILE",
        "--size WxH", "--frames K"}},
  };
  for (const Case& c : cases) {
    for (const char* ask : {"--help", "-h", "--test-cartridge --help"}) {
      Outcome r = run(c.program, ask);
      EXPECT_EQ(r.status, 0) << c.name << " " << ask;
      EXPECT_EQ(r.err, "") << c.name << " " << ask;
      EXPECT_EQ(r.out.rfind("usage: " + c.name + " [options] [ROMPATH]\n", 0), 0u) << r.out;
      for (const std::string& o : c.options) {
        EXPECT_NE(r.out.find("\n  " + o), std::string::npos) << c.name << " lacks " << o;
      }
      for (const char* common : {"\n  -h, --help ", "\n  --version ", "\n  -- "}) {
        EXPECT_NE(r.out.find(common), std::string::npos) << c.name << " lacks " << common;
      }
    }
    Outcome v = run(c.program, "--version");
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.err, "");
    // The project's version, and the revision only as "(git HEX)" or "(git HEX-dirty)".
    const std::string head = c.name + " " + DRAVONEK_PROJECT_VERSION;
    ASSERT_EQ(v.out.rfind(head, 0), 0u) << v.out;
    const std::string rest = v.out.substr(head.size());
    EXPECT_TRUE(rest == "\n" || (rest.rfind(" (git ", 0) == 0 && rest.size() > 9 &&
                                 rest.substr(rest.size() - 2) == ")\n"))
        << v.out;
  }
  // The window program's help says where its files live.
  Outcome r = run(kWindow, "--help");
  for (const char* where : {"settings.json", "nvram.bin", "~/.config/dravonek",
                            "~/.local/share/dravonek/roms", "never saved"}) {
    EXPECT_NE(r.out.find(where), std::string::npos) << where;
  }
}

TEST_F(CommandLine, BadArgumentsGiveOneLineAndExit2) {
  struct Case {
    bool window;
    std::string args, line;
  } cases[] = {
      {true, "--bogus", "dravonek: unknown option '--bogus' (try 'dravonek --help')\n"},
      {true, "--fullscreen --frobnicate=3",
       "dravonek: unknown option '--frobnicate' (try 'dravonek --help')\n"},
      {true, "--window-size 0x600",
       "dravonek: --window-size: bad size '0x600' (WIDTHxHEIGHT) (try "
       "'dravonek --help')\n"},
      {true, "--window-size", "dravonek: --window-size needs WxH (try 'dravonek --help')\n"},
      {true, "--look sepia",
       "dravonek: --look: unknown look 'sepia' (vector-monitor, clean-lines, arcade-tube) (try "
       "'dravonek --help')\n"},
      {true, "a b", "dravonek: more than one ROM path: 'b' (try 'dravonek --help')\n"},
      {true, "--test-cartridge set.zip",
       "dravonek: a ROM path and --test-cartridge: give one of them (try 'dravonek --help')\n"},
      {false, "--bogus",
       "dravonek-headless: unknown option '--bogus' (try 'dravonek-headless "
       "--help')\n"},
      {false, "--size 640x480",
       "dravonek-headless: --size needs --png or --video (try 'dravonek-headless --help')\n"},
      {false, "--frames 3",
       "dravonek-headless: --frames needs --png (try 'dravonek-headless --help')\n"},
      {false, "--ticks -1",
       "dravonek-headless: --ticks: bad count '-1' (try 'dravonek-headless --help')\n"},
      {false, "--verify=yes",
       "dravonek-headless: --verify takes no value (try 'dravonek-headless --help')\n"},
  };
  for (const Case& c : cases) {
    Outcome r = run(c.window ? kWindow : kHeadless, c.args);
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_EQ(r.err, c.line) << c.args;
    EXPECT_EQ(r.out, "") << c.args;
  }
}

TEST_F(CommandLine, HeadlessInputTicksOutOfOrderAreRefused) {
  std::ofstream(path("in.txt")) << "10 coin1 1\n5 coin1 0\n";
  Outcome r = run(kHeadless, "'" + kCartridge + "' --ticks 20 --input in.txt");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "dravonek-headless: in.txt: line 2: tick 5 is before tick 10 above it\n");
}

// After "--" an argument that looks like an option is the ROM path; one that does not exist
// is named on standard error by both programs (the window program before it tries a window).
TEST_F(CommandLine, DoubleDashEndsOptionsAndAMissingPathIsNamed) {
  for (const std::string& program : {kWindow, kHeadless}) {
    Outcome r = run(program, "-- --no-such-set");
    EXPECT_EQ(r.status, 1) << program;
    EXPECT_NE(r.err.find("Dravonek ROMs not found or incomplete.\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("\nno such file or folder: --no-such-set\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("\n  --no-such-set  (not there)\n"), std::string::npos) << r.err;
    // The user's ROM folder is searched last and named as the place for the files.
    const std::string roms = (dir / "home" / ".local" / "share" / "dravonek" / "roms").string();
    EXPECT_NE(r.err.find("\n  " + roms + "  (not there)\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("put the files (or dravonek.zip) in\n  " + roms + "\n"), std::string::npos)
        << r.err;
    // Run from the build tree, where the checkout's scripts/run.sh runs the cartridge.
    EXPECT_NE(r.err.find("\nscripts/run.sh with no argument, or dravonek --test-cartridge"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.out, "") << program;
  }
}

TEST_F(CommandLine, VerifyNamesAMissingPathAndUnreadableArchives) {
  std::ofstream(path("broken.zip")) << "not a zip";
  Outcome r = run(kHeadless, "--verify broken.zip");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("136021-214.1f    missing\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nunreadable zip archive: broken.zip\n"), std::string::npos) << r.out;
  Outcome gone = run(kHeadless, "--verify gone.zip");
  EXPECT_EQ(gone.status, 1);
  EXPECT_NE(gone.out.find("\nno such file or folder: gone.zip\n"), std::string::npos) << gone.out;
  EXPECT_EQ(gone.out.find("unreadable"), std::string::npos) << gone.out;
}

TEST_F(CommandLine, UserRomFolderIsSearchedAndTestCartridgeIsFound) {
  // A set dropped into the user's ROM folder is found with no path given.
  const fs::path roms = dir / "home" / ".local" / "share" / "dravonek" / "roms";
  fs::create_directories(roms);
  fs::copy_file(kCartridge, roms / "dravonek.zip");
  Outcome r = run(kHeadless, "--verify");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("136021-113.7l    ok      " + roms.string() + "/dravonek.zip\n"),
            std::string::npos)
      << r.out;
  fs::remove_all(roms);
  Outcome t = run(kHeadless, "--test-cartridge --verify");
  EXPECT_EQ(t.status, 0) << t.out;
  EXPECT_NE(t.out.find("136021-214.1f    ok      " + fs::canonical(kCartridge).string() + "\n"),
            std::string::npos)
      << t.out;
}

}  // namespace
