// Devices that come and go and windows that shrink to nothing, in process: gamepads plugged in and
// pulled out during play and inside the menu (scripted pad lists, and SDL's virtual joysticks
// through the real game loop), a picture drawn at 1 x 1 and back, and a window too large to make.
// The game loop runs on SDL's display-less "offscreen" video driver, the GL work on an off-screen
// context; no display is needed.
#include <SDL.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/game_fixture.h"
#include "platform/game.h"
#include "platform/gl_fixture.h"
#include "platform/image.h"
#include "start_sequence.h"

namespace {

namespace fs = std::filesystem;
using platform::Pad;
using platform::PadButton;

Pad standardPad(int id) {
  Pad p;
  p.id = id;
  p.standard = true;
  return p;
}

platform::Input withPads(std::vector<Pad> pads) {
  platform::Input in;
  in.pads = std::move(pads);
  return in;
}

// --- scripted pad lists through the game -------------------------------------------------------

using PadsComeAndGo = apptest::GameTest;

// A pad pulled out while it drives the machine lets go of everything: the fire button opens, the
// yoke springs back from where the pad left it (x 0.85 per tick), and no coin or quit follows.
TEST_F(PadsComeAndGo, PulledOutDuringPlayReleasesItsControls) {
  withBoard();
  Pad p = standardPad(3);
  p.buttons[int(PadButton::A)] = true;
  p.axes[int(platform::PadAxis::LeftX)] = 1.0;
  ASSERT_TRUE(tick(withPads({p})).IsOk());  // plugged in holding A with the stick full right
  EXPECT_TRUE(g->machine->In.Fire1);
  EXPECT_EQ(g->machine->In.YokeX, 255);

  ASSERT_TRUE(tick().IsOk());  // gone
  EXPECT_FALSE(g->machine->In.Fire1);
  EXPECT_EQ(g->machine->In.YokeX, 235);  // 0.85 * 127 + 128 = 235.95
  ASSERT_TRUE(tick().IsOk());
  EXPECT_EQ(g->machine->In.YokeX, 219);  // 0.7225 * 127 + 128 = 219.76
  for (int i = 0; i < 60; i++) ASSERT_TRUE(tick().IsOk());
  EXPECT_EQ(g->machine->In.YokeX, 128);
  EXPECT_FALSE(g->machine->In.Coin1);
  EXPECT_FALSE(g->quit);
  EXPECT_FALSE(g->menu.open);
}

// Select and Start held for 59 ticks, then the pad is pulled: the hold is over, and the same pad
// plugged in again needs 60 full ticks of both before the program quits.
TEST_F(PadsComeAndGo, QuitHoldStartsAgainAfterThePadCameBack) {
  withBoard();
  Pad both = standardPad(1);
  both.buttons[int(PadButton::Back)] = true;
  both.buttons[int(PadButton::Start)] = true;
  for (int i = 0; i < 59; i++) ASSERT_TRUE(tick(withPads({both})).IsOk());
  EXPECT_FALSE(g->quit);
  ASSERT_TRUE(tick().IsOk());  // pulled out
  EXPECT_FALSE(g->quit);
  EXPECT_FALSE(g->machine->In.Coin1) << "a Select held together with Start is no coin";
  for (int i = 0; i < 59; i++) ASSERT_TRUE(tick(withPads({both})).IsOk());
  EXPECT_FALSE(g->quit) << "the first hold must not count on";
  ASSERT_TRUE(tick(withPads({both})).IsOk());
  EXPECT_TRUE(g->quit);
  EXPECT_TRUE(tick(withPads({both})).IsTermination());
}

// In the menu, a pad pulled out while it holds a direction stops moving the selection, and one
// plugged in with nothing held does nothing; its next press acts as usual. The machine stays
// paused all along.
TEST_F(PadsComeAndGo, PulledOutAndPluggedInInsideTheMenu) {
  withBoard();
  g->buildMenu();
  Pad p = standardPad(7);
  p.buttons[int(PadButton::RightShoulder)] = true;
  ASSERT_TRUE(tick(withPads({p})).IsOk());
  ASSERT_TRUE(g->menu.open);
  const uint64_t cycles = g->machine->CPU->Cycles;

  Pad down = standardPad(7);
  down.buttons[int(PadButton::DpadDown)] = true;
  for (int i = 0; i < 30; i++) ASSERT_TRUE(tick(withPads({down})).IsOk());
  EXPECT_EQ(g->menu.sel, 1);                                // one press, however long held
  for (int i = 0; i < 10; i++) ASSERT_TRUE(tick().IsOk());  // pulled out
  EXPECT_TRUE(g->menu.open);
  EXPECT_EQ(g->menu.sel, 1);

  Pad idle = standardPad(8);
  for (int i = 0; i < 5; i++) ASSERT_TRUE(tick(withPads({idle})).IsOk());
  EXPECT_TRUE(g->menu.open);
  EXPECT_EQ(g->menu.sel, 1);
  EXPECT_EQ(g->machine->CPU->Cycles, cycles);

  Pad back = standardPad(8);
  back.buttons[int(PadButton::B)] = true;
  ASSERT_TRUE(tick(withPads({back})).IsOk());
  EXPECT_FALSE(g->menu.open);
  EXPECT_EQ(g->machine->CPU->Cycles, cycles);
  ASSERT_TRUE(tick(withPads({back})).IsOk());
  EXPECT_GE(g->machine->CPU->Cycles, cycles + 25200);  // play resumed with the next tick
}

// Two pads, the first pulled out: the second keeps its buttons and takes over the yoke.
TEST_F(PadsComeAndGo, TheOtherPadCarriesOn) {
  withBoard();
  Pad a = standardPad(1), b = standardPad(2);
  a.buttons[int(PadButton::DpadLeft)] = true;
  b.buttons[int(PadButton::X)] = true;
  ASSERT_TRUE(tick(withPads({a, b})).IsOk());
  EXPECT_EQ(g->machine->In.YokeX, 1);  // the d-pad full left: -127 + 128
  EXPECT_TRUE(g->machine->In.Fire3);
  b.buttons[int(PadButton::DpadRight)] = true;
  ASSERT_TRUE(tick(withPads({b})).IsOk());
  EXPECT_EQ(g->machine->In.YokeX, 255);
  EXPECT_TRUE(g->machine->In.Fire3);
}

// --- the real game loop with SDL's virtual joysticks ----------------------------------------

const char* kCartridge = DV_CARTRIDGE;

// SDL unloads the GL driver stack when a loop ends; its one-time allocations would then show up
// as leaks from unknown modules. Pinning the libraries keeps them for the life of the process.
void pinGLLibraries() {
  for (const char* lib : {"libEGL.so.1", "libEGL_mesa.so.0", "libglapi.so.0",
                          "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"}) {
    dlopen(lib, RTLD_NOW | RTLD_NODELETE);
  }
}

// One virtual pad: plugged in on attach, pulled out on detach.
struct virtualPad {
  SDL_Joystick* joy = nullptr;
  SDL_JoystickID id = -1;

  bool attach(bool standard) {
    SDL_VirtualJoystickDesc d{};
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = standard ? SDL_JOYSTICK_TYPE_GAMECONTROLLER : SDL_JOYSTICK_TYPE_ARCADE_STICK;
    d.naxes = SDL_CONTROLLER_AXIS_MAX;
    d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    d.name = standard ? "test pad" : "test stick";
    if (standard) {
      d.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1;
      d.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
    } else {
      d.vendor_id = 0x1234, d.product_id = 0x0001;  // an unknown stick: no standard layout
    }
    const int index = SDL_JoystickAttachVirtualEx(&d);
    if (index < 0) return false;
    joy = SDL_JoystickOpen(index);
    if (!joy) return false;
    id = SDL_JoystickInstanceID(joy);
    return true;
  }
  void button(SDL_GameControllerButton b, bool down) {
    SDL_JoystickSetVirtualButton(joy, b, down ? 1 : 0);
  }
  void detach() {
    for (int i = 0; i < SDL_NumJoysticks(); i++) {
      if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
    }
    SDL_JoystickClose(joy);
    joy = nullptr;
  }
};

// Runs the program's game on the cartridge in the real loop, one scripted step at a time: each
// step acts once, then waits (up to a limit) until its condition holds after a tick.
class hotplugRun final : public platform::Game {
 public:
  struct step {
    std::string what;
    std::function<void()> act;
    std::function<bool()> until;
  };

  hotplugRun(app::game& g, platform::Host& host) : g(g), host(host) {}
  platform::Status Start() override { return g.Start(); }
  platform::Status Update() override {
    if (next >= steps.size()) return platform::Status::Termination();
    step& s = steps[next];
    if (waited == 0 && s.act) s.act();
    platform::Status st = g.Update();
    if (!st.IsOk()) {
      failure = s.what + ": the game loop ended: " + st.message;
      return platform::Status::Termination();
    }
    if (s.until()) {
      next++, waited = 0;
    } else if (++waited > 240) {
      failure = "never: " + s.what;
      return platform::Status::Termination();
    }
    return platform::Status::Ok();
  }
  void Draw(platform::Image& screen) override { g.Draw(screen); }
  platform::Size Layout(int w, int h) override { return g.Layout(w, h); }

  app::game& g;
  platform::Host& host;
  std::vector<step> steps;
  size_t next = 0;
  int waited = 0;
  std::string failure;
};

TEST(VirtualPads, PluggedInAndPulledOutDuringPlayAndInTheMenu) {
  pinGLLibraries();
  testgl::DropContext();
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  // An off-screen window never has the input focus, and SDL drops pad input to unfocused
  // programs unless told otherwise.
  setenv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1", 1);
  ASSERT_TRUE(fs::exists(kCartridge)) << "test cartridge missing: " << kCartridge;
  const fs::path dir = apptest::tempDir();

  platform::Host host;
  host.window.title = "Dravonek";
  host.window.width = 320, host.window.height = 240;
  host.window.focused = true;
  host.tps = 240;  // the game counts ticks, not time: four times faster than life
  app::game g(host);
  app::launchPlaces places;
  places.romSearch = {kCartridge};
  places.configDir = (dir / "dravonek").string();
  places.settingsFile = (dir / "dravonek" / "settings.json").string();
  auto roms = app::startUp(g, places);
  ASSERT_NE(g.machine, nullptr) << g.err;
  g.makeRenderer = app::gpuFactory(g);

  hotplugRun run(g, host);
  virtualPad p1, p2, stick, p3;
  const auto& pads = host.input.pads;
  auto onePad = [&](bool standard) { return pads.size() == 1 && pads[0].standard == standard; };
  uint64_t cycles = 0;
  int paused = 0;
  run.steps = {
      {"the cartridge draws", nullptr, [&] { return g.listSeq > 3; }},
      {"a pad is plugged in", [&] { ASSERT_TRUE(p1.attach(true)) << SDL_GetError(); },
       [&] { return onePad(true); }},
      {"its A fires", [&] { p1.button(SDL_CONTROLLER_BUTTON_A, true); },
       [&] { return g.machine->In.Fire1; }},
      {"pulled out while firing, the fire button opens", [&] { p1.detach(); },
       [&] { return pads.empty() && !g.machine->In.Fire1; }},
      {"a stick without the standard layout is ignored",
       [&] {
         ASSERT_TRUE(stick.attach(false)) << SDL_GetError();
         SDL_JoystickSetVirtualButton(stick.joy, 0, 1);
       },
       [&] { return onePad(false) && !g.machine->In.Fire1 && !g.menu.open; }},
      {"the stick is pulled out", [&] { stick.detach(); }, [&] { return pads.empty(); }},
      {"another pad's right shoulder opens the menu",
       [&] {
         ASSERT_TRUE(p2.attach(true)) << SDL_GetError();
         p2.button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, true);
       },
       [&] { return g.menu.open; }},
      {"down on the d-pad moves the selection",
       [&] {
         cycles = g.machine->CPU->Cycles;
         p2.button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, false);
         p2.button(SDL_CONTROLLER_BUTTON_DPAD_DOWN, true);
       },
       [&] { return g.menu.sel == 1; }},
      {"pulled out in the menu while holding down", [&] { p2.detach(); },
       [&] { return pads.empty(); }},
      {"a pad plugged in within the menu", [&] { ASSERT_TRUE(p3.attach(true)) << SDL_GetError(); },
       [&] { return onePad(true) && ++paused > 10; }},
      {"its B closes the menu",
       [&] {
         EXPECT_TRUE(g.menu.open);
         EXPECT_EQ(g.menu.sel, 1);
         EXPECT_EQ(g.machine->CPU->Cycles, cycles) << "the machine ran inside the menu";
         p3.button(SDL_CONTROLLER_BUTTON_B, true);
       },
       [&] { return !g.menu.open; }},
      {"play resumes", nullptr, [&] { return g.machine->CPU->Cycles > cycles; }},
      {"the last pad is pulled out", [&] { p3.detach(); }, [&] { return pads.empty(); }},
  };
  platform::Status st = platform::RunGame(run, host);
  EXPECT_TRUE(st.IsTermination() || st.IsOk()) << st.message;
  EXPECT_EQ(run.failure, "");
  EXPECT_EQ(run.next, run.steps.size());
  EXPECT_FALSE(g.quit);
  g.audio.reset();
  fs::remove_all(dir);
}

// --- a picture of one pixel and back ---------------------------------------------------------

class OnePixel : public testgl::GLTest {};

// Lit pixels of an image and the width of the box around them.
struct litArea {
  int count = 0, width = 0;
};
litArea lit(const platform::Image& img) {
  std::vector<uint16_t> px;
  img.ReadPixels(px);
  litArea a;
  int x0 = img.Width(), x1 = -1;
  for (int y = 0; y < img.Height(); y++) {
    for (int x = 0; x < img.Width(); x++) {
      const uint16_t* p = &px[(size_t(y) * img.Width() + x) * 4];
      if (std::max({p[0], p[1], p[2]}) > 0x3000) {
        a.count++;
        x0 = std::min(x0, x), x1 = std::max(x1, x);
      }
    }
  }
  a.width = x1 >= x0 ? x1 - x0 + 1 : 0;
  return a;
}

// The cartridge's picture with the GPU renderer: a window shrunk to 1 x 1 draws nothing (the
// picture there is 1 x 0) and survives lists arriving meanwhile, in play, with a message and in
// the menu; back at 640 x 480 the picture fills its 640 x 480 rectangle again.
TEST_F(OnePixel, ShrunkToOnePixelAndBack) {
  const fs::path dir = apptest::tempDir();
  platform::Host host;
  host.window.focused = true;
  app::game g(host);
  g.audio = std::make_unique<app::audioOut>();
  app::launchPlaces places;
  places.romSearch = {kCartridge};
  places.configDir = (dir / "dravonek").string();
  places.settingsFile = (dir / "dravonek" / "settings.json").string();
  auto roms = app::startUp(g, places);
  ASSERT_NE(g.machine, nullptr) << g.err;
  g.makeRenderer = app::gpuFactory(g);
  ASSERT_TRUE(g.Start().IsOk());

  auto frame = [&](int w, int h) {
    const platform::Size s = g.Layout(w, h);
    EXPECT_EQ(s.width, w);
    EXPECT_EQ(s.height, h);
    auto img = platform::Image::New(s.width, s.height);
    img->Fill(0, 0, 0, 1);
    g.Draw(*img);
    return img;
  };
  auto ticks = [&](int n) {
    for (int i = 0; i < n; i++) ASSERT_TRUE(g.Update().IsOk());
  };

  ticks(30);
  const litArea before = lit(*frame(640, 480));
  ASSERT_GT(before.count, 500);
  ASSERT_GT(before.width, 320) << "the picture spans the window";

  const int64_t seq = g.listSeq;
  for (int i = 0; i < 10; i++) {
    ticks(1);
    EXPECT_EQ(lit(*frame(1, 1)).count, 0);
  }
  ASSERT_GT(g.listSeq, seq) << "lists kept coming at one pixel";
  g.say("HELLO");
  EXPECT_EQ(lit(*frame(1, 1)).count, 0);
  g.menu.open = true;
  EXPECT_EQ(lit(*frame(1, 1)).count, 0);
  g.menu.open = false;
  g.toastTime = 0;

  // Back without a new list: the last list is drawn again at the full size.
  const litArea back = lit(*frame(640, 480));
  EXPECT_GT(back.count, before.count / 2);
  EXPECT_GT(back.width, before.width * 9 / 10);
  ticks(2);
  const litArea later = lit(*frame(640, 480));
  EXPECT_GT(later.count, before.count / 2);
  EXPECT_GT(later.width, before.width * 9 / 10);
  g.audio.reset();
  fs::remove_all(dir);
}

// --- a window too large to make ----------------------------------------------------------------

class sizeProbe final : public platform::Game {
 public:
  explicit sizeProbe(platform::Host& h) : host(h) {}
  platform::Status Update() override {
    w = host.window.width, h = host.window.height;
    return ++ticks >= 3 ? platform::Status::Termination() : platform::Status::Ok();
  }
  void Draw(platform::Image&) override {}
  platform::Size Layout(int ww, int hh) override { return {ww, hh}; }
  platform::Host& host;
  int ticks = 0, w = 0, h = 0;
};

// The off-screen display is 1024 x 768: a larger request, or one no driver could make, opens at
// the fallback size; a request that fits stands.
TEST(WindowFallback, TooLargeOpensAtTheFallbackSize) {
  pinGLLibraries();
  testgl::DropContext();
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  struct Case {
    int w, h, wantW, wantH;
  };
  for (Case c : {Case{100000, 100000, 1280, 960}, Case{1100, 300, 1280, 960},
                 Case{640, 480, 640, 480}, Case{1000, 700, 1000, 700}}) {
    platform::Host host;
    host.window.width = c.w, host.window.height = c.h;
    host.window.fallbackWidth = 1280, host.window.fallbackHeight = 960;
    sizeProbe g(host);
    platform::Status st = platform::RunGame(g, host);
    EXPECT_TRUE(st.IsTermination()) << c.w << "x" << c.h << ": " << st.message;
    EXPECT_EQ(g.w, c.wantW) << c.w << "x" << c.h;
    EXPECT_EQ(g.h, c.wantH) << c.w << "x" << c.h;
  }
  // Without a fallback the same request is refused, as it always was.
  platform::Host host;
  host.window.width = 100000, host.window.height = 100000;
  sizeProbe g(host);
  EXPECT_TRUE(platform::RunGame(g, host).IsFailure());
  EXPECT_EQ(g.ticks, 0);
}

}  // namespace
