// The CONTROLS page driven tick by tick: opening from the menu, listening for a control, moves
// and their messages, clearing, the tuning rows, and the first start's list of the main keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "game_fixture.h"
#include "start_sequence.h"
#include "vecfont.h"

namespace {

using app::action;
using app::control;
using app::tuningRow;
using apptest::pressed;
using platform::Key;
using platform::MouseButton;
using platform::PadButton;

// SetUp selects this index without looking at the name. The first test checks that the row is
// CONTROLS, so a row added above it in the menu shows up there.
constexpr int kControlsRow = 14;  // in the settings menu, after DIP SWITCHES

// The page lists the actions first, each at its own enum value, and the tuning rows straight after
// them. An action therefore needs no conversion beyond int().
int rowOf(tuningRow r) {
  return app::kActionCount + int(r);
}

// The button is given as held down in this one tick. To press the same button twice, a tick
// without it has to come between.
platform::Input padPress(PadButton b) {
  platform::Input in;
  platform::Pad p;
  p.standard = true;
  p.buttons[size_t(b)] = true;
  in.pads.push_back(p);
  return in;
}

// Each test starts on the open CONTROLS page, reached through the menu as a player would reach it,
// with the menu still open underneath.
class ControlsPage : public apptest::GameTest {
 protected:
  // The base SetUp has to come first, as g is used right after it, and the menu has to be built
  // before a row in it can be chosen by Enter.
  void SetUp() override {
    GameTest::SetUp();
    g->buildMenu();
    g->menu.open = true;
    g->menu.sel = kControlsRow;
    tick(pressed(Key::Enter));
  }
  // Selects a row and starts listening on it.
  void listenOn(int row) {
    // Meant for action rows only, since Enter on a tuning row changes its value instead. A failed
    // ASSERT here leaves this helper but not the test that called it.
    g->page.selected = row;
    tick(pressed(Key::Enter));
    ASSERT_TRUE(g->page.listening);
  }
  // Reads the file anew on each call, so tests can check the written form itself and not only what
  // loading makes of it. A file that can't be opened gives an empty string.
  std::string savedText() const {
    std::ifstream file(g->setPath);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }
  // Returns a reference into the live settings. A test that wants to compare before and after has
  // to take a copy.
  const app::bindings& bound() const { return g->settings.Controls.Bindings; }
};

TEST_F(ControlsPage, OpensFromTheMenuAndEscapeOrBGoesBack) {
  EXPECT_EQ(g->menu.items[kControlsRow].name, "CONTROLS");
  EXPECT_TRUE(g->page.open);
  EXPECT_EQ(g->page.selected, 0);
  tick(pressed(Key::Escape));
  EXPECT_FALSE(g->page.open);
  EXPECT_TRUE(g->menu.open);  // back on the menu underneath
  // The menu's selection has not moved, so Enter opens the same page again.
  tick(pressed(Key::Enter));
  EXPECT_TRUE(g->page.open);
  tick(padPress(PadButton::B));
  EXPECT_FALSE(g->page.open);
  EXPECT_TRUE(g->menu.open);
}

TEST_F(ControlsPage, NavigatesLikeTheMenu) {
  const int rows = app::kActionCount + int(tuningRow::count);
  tick(pressed(Key::ArrowUp));
  EXPECT_EQ(g->page.selected, rows - 1);  // wraps
  // The window is 26 rows high: with the last row, rows - 1, at its bottom, the top one is rows -
  // 26.
  EXPECT_EQ(g->page.top, rows - 26);      // and scrolls to show it
  tick(pressed(Key::S));
  EXPECT_EQ(g->page.selected, 0);
  EXPECT_EQ(g->page.top, 0);
  // The empty tick between the two presses releases the button. Without it the second would count
  // as a held direction and the selection would not reach row 2.
  platform::Input down = padPress(PadButton::DpadDown);
  tick(down);
  tick({});
  tick(down);
  EXPECT_EQ(g->page.selected, 2);
  platform::Input wheel;
  wheel.wheelY = -1;  // towards the user: down the list
  tick(wheel);
  EXPECT_EQ(g->page.selected, 3);
}

// A control belongs to one action at a time. The new one goes to the front of the list and the old
// ones move back, so FIRE 2 is saved as Z, then X.
TEST_F(ControlsPage, EnterListensAndTheNextKeyBindsMovingItFromWhereItWas) {
  listenOn(int(action::Fire2));
  tick();  // nothing pressed: still listening
  EXPECT_TRUE(g->page.listening);
  tick(pressed(Key::Z));
  EXPECT_FALSE(g->page.listening);
  EXPECT_EQ(bound()[action::Fire2].keys[0], control::key(Key::Z));
  EXPECT_FALSE(app::boundTo(bound(), control::key(Key::Z)) == action::Fire1);
  EXPECT_EQ(g->toast, "Z MOVED FROM FIRE 1");
  // Saved at once.
  EXPECT_NE(savedText().find("\"bind_fire_2\": {\"keys\": [\"Z\", \"X\""), std::string::npos);
  EXPECT_EQ(app::loadSettingsFrom(g->setPath), g->settings);

  // A pad button and a mouse button the same way.
  listenOn(int(action::Coin2));
  tick(padPress(PadButton::LeftStick));
  EXPECT_EQ(bound()[action::Coin2].pads[0], control::pad(PadButton::LeftStick));
  // The message says SET FOR when the control was free, and MOVED FROM when another action had to
  // give it up.
  EXPECT_EQ(g->toast, "LEFTSTICK SET FOR COIN 2");
  listenOn(int(action::Tilt));
  platform::Input click;
  click.mousePressed[size_t(MouseButton::Forward)] = true;
  tick(click);
  // Mouse buttons share the keys list with the keyboard; only pad buttons go to pads.
  EXPECT_EQ(bound()[action::Tilt].keys[0], control::mouse(MouseButton::Forward));
}

TEST_F(ControlsPage, ListeningTakesTheProgramKeysTooAndEscapeCancels) {
  listenOn(int(action::Look));
  tick(pressed(Key::F11));  // bound, not full screen
  EXPECT_FALSE(g->settings.Fullscreen);
  EXPECT_EQ(bound()[action::Look].keys[0], control::key(Key::F11));
  EXPECT_EQ(g->toast, "F11 MOVED FROM FULL SCREEN");
  EXPECT_TRUE(g->page.open);

  // This must be a copy: a reference would be compared with itself and the checks below could not
  // fail.
  const app::bindings before = bound();
  listenOn(int(action::Fire3));
  tick(pressed(Key::Escape));
  EXPECT_FALSE(g->page.listening);
  EXPECT_TRUE(g->page.open);  // Escape only cancelled
  EXPECT_EQ(bound(), before);

  // Listening gives up after five seconds.
  listenOn(int(action::Fire3));
  // Five seconds are 300 ticks at 60 a second. Listening lasts through all 300 and ends on the
  // next one.
  for (int i = 0; i < 300; i++) tick();
  EXPECT_TRUE(g->page.listening);
  tick();
  EXPECT_FALSE(g->page.listening);
  EXPECT_EQ(bound(), before);
}

// Clearing empties both the key and the pad list of an action. The menu is the exception: it is
// left with Escape, so that it can still be opened from the keyboard.
TEST_F(ControlsPage, DeleteClearsAndTheMenuKeepsItsLastKey) {
  g->page.selected = int(action::Fire1);
  tick(pressed(Key::Delete));
  EXPECT_EQ(bound()[action::Fire1], app::binding{});
  EXPECT_NE(savedText().find("\"bind_fire_1\": {\"keys\": [], \"pad\": []}"), std::string::npos);
  // Nothing fires from the old keys any more.
  g->page.open = g->menu.open = false;
  // The menu and the page were closed just above so that the held key reaches the machine's inputs
  // as it does in play.
  withBoard();
  platform::Input z;
  z.Hold(Key::Z);
  tick(z);
  EXPECT_FALSE(g->machine->In.Fire1);
  g->menu.open = g->page.open = true;

  g->page.selected = int(action::Menu);
  tick(pressed(Key::Delete));
  EXPECT_EQ(g->toast, "MENU KEEPS ESCAPE");
  EXPECT_EQ(bound()[action::Menu].keys[0], control::key(Key::Escape));
  EXPECT_FALSE(bound()[action::Menu].keys[1].bound());

  // With Tab as the menu's only key, Tab cannot move away.
  g->settings.Controls.Bindings[action::Menu].keys[0] = control::key(Key::Tab);
  listenOn(int(action::Look));
  tick(pressed(Key::Tab));
  EXPECT_EQ(g->toast, "TAB IS THE LAST MENU KEY");
  EXPECT_EQ(bound()[action::Menu].keys[0], control::key(Key::Tab));
  // A refused move changes neither side: the menu keeps Tab and LOOK keeps F2 as its first key.
  EXPECT_EQ(bound()[action::Look].keys[0], control::key(Key::F2));
}

TEST_F(ControlsPage, ARebindingWorksInPlay) {
  listenOn(int(action::Fire2));
  tick(pressed(Key::Z));
  listenOn(int(action::Menu));
  tick(pressed(Key::M));
  // Two presses are needed, as each Escape closes one layer: first the page, then the menu under
  // it.
  tick(pressed(Key::Escape));  // page
  tick(pressed(Key::Escape));  // menu
  ASSERT_FALSE(g->menu.open);
  withBoard();
  platform::Input z;
  z.Hold(Key::Z);
  tick(z);
  EXPECT_TRUE(g->machine->In.Fire2);
  // Z must drive FIRE 2 alone; were it left on its old action as well, one key would fire both.
  EXPECT_FALSE(g->machine->In.Fire1);
  tick(pressed(Key::M));
  EXPECT_TRUE(g->menu.open);
  tick(pressed(Key::M));  // the menu key closes the menu too
  EXPECT_FALSE(g->menu.open);
}

TEST_F(ControlsPage, TuningRowsAndResetControls) {
  // A reference, so the checks below see each change as soon as the page makes it.
  auto& tuning = g->settings.Controls.Yoke;
  g->page.selected = rowOf(tuningRow::StickDeadZone);
  tick(pressed(Key::ArrowLeft));
  EXPECT_EQ(tuning.StickDeadZone, 0);  // at its bottom
  tick({});  // a direction held on from the last tick would wait for the repeat
  tick(pressed(Key::ArrowRight));
  tick({});
  tick(pressed(Key::D));
  // ArrowRight and D both step up, and the two steps from 0 end at 10.
  EXPECT_EQ(tuning.StickDeadZone, 10);
  g->page.selected = rowOf(tuningRow::StickResponse);
  tick(pressed(Key::Enter));
  EXPECT_EQ(tuning.Response, app::stickResponse::Curved);
  g->page.selected = rowOf(tuningRow::YokeStick);
  // No empty tick is needed before this one, because the tick before held Enter and not a
  // direction.
  tick(pressed(Key::ArrowLeft));
  EXPECT_EQ(tuning.Stick, app::yokeStick::Either);
  tick({});
  tick(pressed(Key::ArrowRight));
  EXPECT_EQ(tuning.Stick, app::yokeStick::Left);
  g->page.selected = rowOf(tuningRow::InvertX);
  tick(pressed(Key::Space));
  EXPECT_TRUE(tuning.InvertX);
  g->page.selected = rowOf(tuningRow::KeyYokeCentring);
  tick(pressed(Key::ArrowLeft));
  EXPECT_EQ(tuning.KeyCentring, 90);
  EXPECT_EQ(app::loadSettingsFrom(g->setPath).Controls.Yoke, tuning);
  // The wheel scrolls on over the tuning rows and leaves their values alone.
  const app::yokeTuning before = tuning;
  g->page.selected = app::kActionCount - 1;
  platform::Input wheel;
  wheel.wheelY = -1;
  // From the last action row, count notches reach the last tuning row; the two extra ones show
  // that the wheel stops there, where the arrow keys would wrap to the top.
  for (int i = 0; i < int(tuningRow::count) + 2; i++) tick(wheel);
  EXPECT_EQ(g->page.selected, rowOf(tuningRow::ResetControls));  // held at the end
  wheel.wheelY = 1;
  tick(wheel);
  EXPECT_EQ(g->page.selected, rowOf(tuningRow::KeyYokeCentring));
  EXPECT_EQ(tuning, before);

  // The tuning was already changed above, so with this binding both halves of the control settings
  // differ from the defaults before the reset.
  app::bindControl(g->settings.Controls.Bindings, action::Fire4, control::key(Key::Q));
  g->page.selected = rowOf(tuningRow::ResetControls);
  tick(pressed(Key::Enter));
  EXPECT_EQ(g->settings.Controls, app::controlSettings{});
  EXPECT_EQ(g->toast, "CONTROLS RESET");
  EXPECT_EQ(app::loadSettingsFrom(g->setPath).Controls, app::controlSettings{});
}

TEST_F(ControlsPage, KeptByResetToDefaultsAndTheLook) {
  app::bindControl(g->settings.Controls.Bindings, action::Fire4, control::key(Key::Q));
  g->settings.Controls.Yoke.InvertX = true;
  const app::controlSettings mine = g->settings.Controls;
  g->cycleLook();
  EXPECT_EQ(g->settings.Controls, mine);
  // Closes the page, so that the Enter below goes to the menu's row and not to the page.
  tick(pressed(Key::Escape));
  // Found by name, so this test does not depend on where the row stands in the menu.
  const auto reset =
      std::find_if(g->menu.items.begin(), g->menu.items.end(),
                   [](const app::item& it) { return it.name == "RESET TO DEFAULTS"; });
  ASSERT_NE(reset, g->menu.items.end());
  g->menu.sel = int(reset - g->menu.items.begin());
  tick(pressed(Key::Enter));
  EXPECT_EQ(g->settings.Controls, mine);
}

TEST_F(ControlsPage, ThePageShowsTheBindingsAndThePrompt) {
  // Gives the number of strokes drawn, not any text.
  auto texts = [&](float W, float H) {
    std::vector<app::Stroke> strokes;
    g->menuStrokes(strokes, W, H);
    return strokes.size();
  };
  const size_t shown = texts(800, 600);
  EXPECT_GT(shown, 0u);
  g->page.selected = int(action::Fire1);
  // Set directly, with no tick, so the drawing is tested apart from the input handling.
  g->page.listening = true;
  // The prompt replaces FIRE 1's bindings: Z SPACE LEFT CTRL MOUSE LEFT and A RIGHTTRIGGER START.
  std::vector<app::Stroke> got;
  g->menuStrokes(got, 800, 600);
  std::vector<app::Stroke> prompt;
  const float unit = 600.0f / 64;
  // Repeats the page's own layout, so a change there must be made here too. At 600 high, unit is
  // 9.375 and the first row is at 12 + 37.5 + 20.625 = 70.125; each row below adds 17.8125.
  const float y =
      0.02f * 600 + 2 * 600.0f / 32 + 2.2f * unit + float(int(action::Fire1)) * 1.9f * unit;
  app::vecText(prompt, "PRESS A KEY OR BUTTON", 0.25f * 800, y, unit, 1, 0.95f, 0.1f);
  // Looks for the prompt's strokes as one unbroken run in the page's strokes, so they must be
  // drawn together and in the same order.
  auto it = std::search(got.begin(), got.end(), prompt.begin(), prompt.end(),
                        [](const app::Stroke& a, const app::Stroke& b) {
                          // Start points may differ by rounding, as the page may add up its
                          // positions in another order. Red and green must match exactly, which
                          // tells the prompt's colour from other text.
                          return std::abs(a.X0 - b.X0) < 1e-3f && std::abs(a.Y0 - b.Y0) < 1e-3f &&
                                 a.R == b.R && a.G == b.G;
                        });
  EXPECT_NE(it, got.end());
}

// Runs the real start-up instead of using the ready-made game of the page tests. All paths lie in
// a temporary folder: the ROM search finds nothing there, and no settings file exists until a
// start writes one.
class FirstStart : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = apptest::tempDir();
    places.romSearch = {(dir / "nothing").string()};
    places.configDir = (dir / "config" / "dravonek").string();
    places.settingsFile = (dir / "config" / "dravonek" / "settings.json").string();
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  // Each call is a new launch with the same places, so a second call meets the files that the
  // first one left.
  std::unique_ptr<app::game> start() {
    auto g = std::make_unique<app::game>(host);
    g->audio = std::make_unique<app::audioOut>();
    app::startUp(*g, places);
    return g;
  }
  std::filesystem::path dir;
  app::launchPlaces places;
  platform::Host host;
};

TEST_F(FirstStart, ShowsTheMainKeysOnceFromTheBindings) {
  auto g = start();
  EXPECT_EQ(g->toast, "ARROWS MOVE  Z FIRE  5 COIN  ESCAPE MENU");
  // 360 ticks, six seconds at 60 a second.
  EXPECT_EQ(g->toastTime, 360);
  // The file now exists: the next start says nothing.
  g = start();
  // The second game is built before the first is destroyed, so the file it found was written
  // during the first start and not on closing.
  EXPECT_EQ(g->toastTime, 0);
  // Built from the bindings as they are.
  app::bindings& binds = g->settings.Controls.Bindings;
  app::bindControl(binds, action::YokeUp, control::key(Key::I));
  app::bindControl(binds, action::YokeLeft, control::key(Key::J));
  app::bindControl(binds, action::YokeDown, control::key(Key::K));
  app::bindControl(binds, action::YokeRight, control::key(Key::L));
  app::bindControl(binds, action::Fire1, control::mouse(MouseButton::Left));
  // An action with nothing bound is left out of the hint, label and all, so COIN is missing below.
  app::clearAction(binds, action::Coin1);
  app::bindControl(binds, action::Menu, control::key(Key::Tab));
  // The hint names the first control of each action, which is the one bound last. The four yoke
  // keys are joined by slashes once they are no longer the arrows.
  EXPECT_EQ(g->controlsHint(), "I/J/K/L MOVE  MOUSE LEFT FIRE  TAB MENU");
}

}  // namespace
