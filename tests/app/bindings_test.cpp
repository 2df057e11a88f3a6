// The bindings: the defaults against the fixed mapping of every key, button and axis, names,
// moves between actions, and the bindings in settings.json.
#include "bindings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

#include "game_fixture.h"
#include "platform/keynames.h"
#include "settings.h"
#include "vecfont.h"

namespace {

using app::action;
using app::control;
using platform::Key;
using platform::MouseButton;
using platform::PadAxis;
using platform::PadButton;

// The machine's inputs after one tick of play, from the centre, with this input.
struct inputsWant {
  // A row in the tables below names just the fields its input changes. The rest keep these resting
  // values, so {} means the input does nothing. 128 is the centre of the yoke byte: trunc(0 * 127
  // + 128).
  int yokeX = 128, yokeY = 128;
  bool fire1 = false, fire2 = false, fire3 = false, fire4 = false;
  bool coin1 = false, test = false, service = false;
};

// Gives each table row the same starting point, so that a row's result depends on its own input
// and not on the rows before it.
class DefaultBindings : public apptest::GameTest {
 protected:
  // The base set-up has to run first, and the board is needed because play() and the tests read
  // g->machine.
  void SetUp() override {
    GameTest::SetUp();
    withBoard();
  }
  // One tick of play from a fresh yoke and pad tracker.
  const board::Inputs& play(const platform::Input& in) {
    // The yoke position carries over from tick to tick. Without this reset the W row would start
    // at 0.05, where ArrowUp left it, and reach trunc(128 + 0.10 * 127) = 140 instead of 134.
    g->yokePositionX = g->yokePositionY = 0;
    // A coin from one row must not still be counting when the next row is checked for Coin1 =
    // false.
    g->coinHold = 0;
    g->mouseOn = false;
    g->pad = {};
    tick(in);
    // A reference to the machine's live inputs, not a copy: the next tick changes what it shows,
    // so compare it before calling play() again.
    return g->machine->In;
  }
};

platform::Input holding(Key k) {
  platform::Input in;
  in.Press(k);
  return in;
}
platform::Input mouseHolding(MouseButton b) {
  platform::Input in;
  // Both flags are set, as on the first tick of a press: the button is down and has just gone
  // down.
  in.mouseHeld[size_t(b)] = in.mousePressed[size_t(b)] = true;
  return in;
}
// Builds an input with a single standard pad, which `set` then changes. A callback that does
// nothing leaves the pad connected and at rest, which is how the coin test lets go of a button.
platform::Input padWith(std::function<void(platform::Pad&)> set) {
  platform::Input in;
  platform::Pad p;
  p.standard = true;
  set(p);
  in.pads.push_back(p);
  return in;
}
platform::Input padButton(PadButton b) {
  return padWith([b](platform::Pad& p) { p.buttons[size_t(b)] = true; });
}
// The value goes in raw, before any dead zone or threshold: 0.51 on a trigger counts as pressed
// where 0.5 does not, and 0.14 on a stick still reads as centred.
platform::Input padAxis(PadAxis a, double v) {
  return padWith([a, v](platform::Pad& p) { p.axes[size_t(a)] = v; });
}

// The d-pad differs from the yoke keys in going straight to full deflection, hence 255 for right
// (128 + 127) and 1 for down (128 - 127) after a single tick.
TEST_F(DefaultBindings, EveryKeyButtonAndAxisGivesTheFixedMapping) {
  // One tick from the centre: a held yoke key moves 0.05, trunc(128 -+ 0.05 * 127) = 121 or 134
  // (up is 255 on the Y byte); a stick sets the position, trunc(0.5 * 127 + 128) = 191.
  struct Case {
    const char* name;
    platform::Input in;
    inputsWant want;
  } cases[] = {
      {"ArrowUp", holding(Key::ArrowUp), {.yokeY = 134}},
      {"W", holding(Key::W), {.yokeY = 134}},
      {"ArrowDown", holding(Key::ArrowDown), {.yokeY = 121}},
      {"S", holding(Key::S), {.yokeY = 121}},
      {"ArrowLeft", holding(Key::ArrowLeft), {.yokeX = 121}},
      {"A", holding(Key::A), {.yokeX = 121}},
      {"ArrowRight", holding(Key::ArrowRight), {.yokeX = 134}},
      {"D", holding(Key::D), {.yokeX = 134}},
      {"Z", holding(Key::Z), {.fire1 = true}},
      {"Space", holding(Key::Space), {.fire1 = true}},
      {"ControlLeft", holding(Key::ControlLeft), {.fire1 = true}},
      {"left mouse button", mouseHolding(MouseButton::Left), {.fire1 = true}},
      {"X", holding(Key::X), {.fire2 = true}},
      {"AltLeft", holding(Key::AltLeft), {.fire2 = true}},
      {"right mouse button", mouseHolding(MouseButton::Right), {.fire2 = true}},
      {"C", holding(Key::C), {.fire3 = true}},
      {"V", holding(Key::V), {.fire4 = true}},
      {"middle mouse button", mouseHolding(MouseButton::Middle), {.fire4 = true}},
      {"Digit5", holding(Key::Digit5), {.coin1 = true}},
      {"Digit6", holding(Key::Digit6), {.coin1 = true}},
      {"F1", holding(Key::F1), {.test = true}},
      {"Digit9", holding(Key::Digit9), {.service = true}},
      {"pad A", padButton(PadButton::A), {.fire1 = true}},
      {"pad right trigger", padAxis(PadAxis::RightTrigger, 0.51), {.fire1 = true}},
      {"pad Start", padButton(PadButton::Start), {.fire1 = true}},
      {"pad B", padButton(PadButton::B), {.fire2 = true}},
      {"pad left trigger", padAxis(PadAxis::LeftTrigger, 0.51), {.fire2 = true}},
      {"pad X", padButton(PadButton::X), {.fire3 = true}},
      {"pad Y", padButton(PadButton::Y), {.fire4 = true}},
      {"pad left stick", padAxis(PadAxis::LeftX, 0.5), {.yokeX = 191}},
      {"pad left stick up", padAxis(PadAxis::LeftY, -0.5), {.yokeY = 191}},
      {"pad d-pad right", padButton(PadButton::DpadRight), {.yokeX = 255}},
      {"pad d-pad down", padButton(PadButton::DpadDown), {.yokeY = 1}},
      // What never was bound stays so.
      {"ControlRight", holding(Key::ControlRight), {}},
      {"AltRight", holding(Key::AltRight), {}},
      {"Digit7", holding(Key::Digit7), {}},
      {"back mouse button", mouseHolding(MouseButton::Back), {}},
      {"pad trigger at half travel", padAxis(PadAxis::RightTrigger, 0.5), {}},
      {"pad left shoulder", padButton(PadButton::LeftShoulder), {}},
      {"pad right stick", padAxis(PadAxis::RightX, 0.9), {}},
      {"pad stick at rest", padAxis(PadAxis::LeftX, 0.14), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every field is compared in every row, so a control that also set off a second action would
    // fail here.
    const board::Inputs& in = play(c.in);
    EXPECT_EQ(in.YokeX, c.want.yokeX);
    EXPECT_EQ(in.YokeY, c.want.yokeY);
    EXPECT_EQ(in.Fire1, c.want.fire1);
    EXPECT_EQ(in.Fire2, c.want.fire2);
    EXPECT_EQ(in.Fire3, c.want.fire3);
    EXPECT_EQ(in.Fire4, c.want.fire4);
    EXPECT_EQ(in.Coin1, c.want.coin1);
    EXPECT_EQ(in.Test, c.want.test);
    EXPECT_EQ(in.Service, c.want.service);
    // These three have no field in inputsWant because no input in the table may set them.
    EXPECT_FALSE(in.Coin2);
    EXPECT_FALSE(in.Tilt);
    EXPECT_FALSE(in.DiagStep);
  }
}

TEST_F(DefaultBindings, PadBackTapIsACoinAndSelectStartIsNoFire) {
  platform::Input back = padButton(PadButton::Back);
  platform::Input both = padWith([](platform::Pad& p) {
    p.buttons[size_t(PadButton::Back)] = p.buttons[size_t(PadButton::Start)] = true;
  });
  // A fresh tracker holds no earlier button state, so the tick below is seen as a new press of
  // Select.
  g->pad = {};
  tick(back);
  EXPECT_FALSE(g->machine->In.Coin1);  // a tap counts on its release
  // The same pad with nothing held: this is the release that turns the tap into a coin.
  tick(padWith([](platform::Pad&) {}));
  EXPECT_TRUE(g->machine->In.Coin1);
  // Drops what is left of the first coin. Otherwise the last check could see that coin and not the
  // effect of releasing Select.
  g->coinHold = 0;
  tick(both);
  EXPECT_FALSE(g->machine->In.Fire1);  // Start with Select held is the quit combination, not fire
  tick(padWith([](platform::Pad&) {}));
  EXPECT_FALSE(g->machine->In.Coin1);  // and releasing Select then is no coin
}

// Each row states all five outcomes, so a key that does its own job and also disturbs another
// setting fails. The P row expects none of the five to change.
TEST_F(DefaultBindings, ProgramKeysAndTheMenuOpeners) {
  struct Case {
    const char* name;
    platform::Input in;
    bool menu, fullscreen, fps, invertY;
    std::string look;
  } cases[] = {
      {"Escape", holding(Key::Escape), true, false, false, false, "VECTOR MONITOR"},
      {"Tab", holding(Key::Tab), true, false, false, false, "VECTOR MONITOR"},
      {"pad right shoulder", padButton(PadButton::RightShoulder), true, false, false, false,
       "VECTOR MONITOR"},
      {"F11", holding(Key::F11), false, true, false, false, "VECTOR MONITOR"},
      {"F3", holding(Key::F3), false, false, true, false, "VECTOR MONITOR"},
      {"I", holding(Key::I), false, false, false, true, "VECTOR MONITOR"},
      {"F2", holding(Key::F2), false, false, false, false, "CLEAN LINES"},
      {"P", holding(Key::P), false, false, false, false, "VECTOR MONITOR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A row that opens the menu would leave it open for the next one, which has to start in play.
    g->menu.open = false;
    g->showFPS = false;
    // Toggles stay in the settings between rows: without this the F3 row would still find
    // Fullscreen on from F11.
    g->settings = app::defaultSettings();
    g->pad = {};
    tick(c.in);
    EXPECT_EQ(g->menu.open, c.menu);
    EXPECT_EQ(g->settings.Fullscreen, c.fullscreen);
    EXPECT_EQ(g->showFPS, c.fps);
    EXPECT_EQ(g->settings.InvertY, c.invertY);
    EXPECT_EQ(g->settings.look(), c.look);
  }
}

// Covers three conversions: control to saved name, control to the label on the page, and saved
// name back to control.
TEST(ControlNames, SavedBySDLNamesShownInCapitals) {
  struct Case {
    control c;
    const char* saved;
    const char* shown;  // without a window the layout is unknown: the position's own name
  } cases[] = {
      {control::key(Key::ControlLeft), "Left Ctrl", "LEFT CTRL"},
      {control::key(Key::Digit5), "5", "5"},
      {control::key(Key::ArrowUp), "Up", "UP"},
      {control::key(Key::Backquote), "`", "`"},
      // No name in SDL's table: kept by number.
      {control::key(Key::IntlBackslash), "Scancode 100", "SCANCODE 100"},
      {control::mouse(MouseButton::Middle), "Mouse Middle", "MOUSE MIDDLE"},
      {control::pad(PadButton::RightShoulder), "rightshoulder", "RIGHTSHOULDER"},
      {control::pad(PadButton::LeftTrigger), "lefttrigger", "LEFTTRIGGER"},
      {control::pad(PadButton::DpadUp), "dpup", "DPUP"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(app::controlName(c.c), c.saved);
    EXPECT_EQ(app::controlLabel(c.c), c.shown);
    // onPad() picks the list of names to search, since keyboard and pad names are looked up
    // separately.
    EXPECT_EQ(app::controlFromName(c.saved, c.c.onPad()), c.c) << c.saved;
  }
  // Every named scancode comes back from its name: itself, or the first of the few positions
  // that share a name (the second Return key), which then reads the same.
  int named = 0, same = 0;
  // Starts at 1 because scancode 0 is SDL's "unknown" and stands for no key.
  for (int sc = 1; sc < platform::kKeyCount; sc++) {
    const std::string name = platform::ScancodeName(sc);
    // Positions without a name are saved by number, as "Scancode 100" above, and are not part of
    // this count.
    if (name.empty()) continue;
    named++;
    const std::optional<control> decoded = app::controlFromName(name, false);
    ASSERT_TRUE(decoded) << name;
    // Compares names and not controls, because a shared name can come back as another position.
    // SDL calls both 40 and 158 "Return", so 158 comes back as 40: same name, lower code.
    EXPECT_EQ(app::controlName(*decoded), name);
    if (*decoded == control::key(sc)) same++;
    EXPECT_LE(decoded->code, sc) << name;
  }
  // Keeps the loop from passing on an empty or nearly empty name table, where it would have
  // checked next to nothing.
  EXPECT_GT(named, 200);
  // At most four names may come back as a different position than the one they were taken from.
  EXPECT_GT(same, named - 5);
  // Every key this program has a name for is its own.
  for (Key k : {Key::Enter, Key::Escape, Key::Backspace, Key::Tab, Key::Backquote, Key::Delete,
                Key::NumpadEnter, Key::AltRight, Key::MetaLeft, Key::IntlBackslash}) {
    // Stricter than the loop above: the control itself must come back, not just one with the same
    // name. IntlBackslash has no name and tests the numbered form.
    EXPECT_EQ(app::controlFromName(app::controlName(control::key(k)), false), control::key(k));
  }
  // Every key's label can be drawn on the page.
  for (int sc = 1; sc < platform::kKeyCount; sc++) {
    // Unnamed positions are included, so the numbered labels have to be drawable too.
    EXPECT_TRUE(app::drawable(app::controlLabel(control::key(sc)))) << sc;
  }
  // And every pad button.
  for (int b = 0; b < platform::kPadButtonCount; b++) {
    const control c = control::pad(PadButton(b));
    EXPECT_EQ(app::controlFromName(app::controlName(c), true), c) << b;
  }
  // Names only in their own list, and nothing for names that do not exist.
  EXPECT_FALSE(app::controlFromName("a", true) == app::controlFromName("a", false));
  EXPECT_FALSE(app::controlFromName("Left Ctrl", true));
  EXPECT_FALSE(app::controlFromName("Mouse Left", true));
  EXPECT_FALSE(app::controlFromName("Nope", false));
  EXPECT_FALSE(app::controlFromName("", false));
  // The numbered form needs a number with nothing after it, and that number must be a real
  // scancode: 600 is well formed but still gives no control.
  EXPECT_FALSE(app::controlFromName("Scancode ", false));
  EXPECT_FALSE(app::controlFromName("Scancode 9x", false));
  EXPECT_FALSE(app::controlFromName("Scancode 600", false));
}

TEST(BindingMoves, AConflictMovesTheBindingAndTheMenuKeepsAKey) {
  // One set of bindings runs through the whole test, so each step starts from what the last one
  // left, except where rows are put back to their defaults.
  app::bindings binds = app::defaultBindings();
  const control keyZ = control::key(Key::Z);

  // Z to FIRE 2: it leaves FIRE 1 and comes first on FIRE 2.
  app::bindResult result = app::bindControl(binds, action::Fire2, keyZ);
  EXPECT_FALSE(result.refused);
  ASSERT_TRUE(result.movedFrom);
  EXPECT_EQ(*result.movedFrom, action::Fire1);
  EXPECT_EQ(binds[action::Fire2].keys[0], keyZ);
  EXPECT_EQ(binds[action::Fire2].keys[1], control::key(Key::X));
  // The list closes up when a control leaves: Z, Space, Left Ctrl, Mouse Left becomes Space, Left
  // Ctrl, Mouse Left and an empty fourth slot.
  EXPECT_EQ(binds[action::Fire1].keys[0], control::key(Key::Space));
  EXPECT_EQ(binds[action::Fire1].keys[2], control::mouse(MouseButton::Left));
  EXPECT_FALSE(binds[action::Fire1].keys[3].bound());
  EXPECT_EQ(app::boundTo(binds, keyZ), action::Fire2);

  // Again on the same action: no move, it stays first.
  result = app::bindControl(binds, action::Fire2, control::key(Key::AltLeft));
  EXPECT_FALSE(result.movedFrom);
  // Left Alt was third in Z, X, Left Alt, Mouse Right. It moves to the front and the ones before
  // it shift down: Left Alt, Z, X, Mouse Right.
  EXPECT_EQ(binds[action::Fire2].keys[0], control::key(Key::AltLeft));
  EXPECT_EQ(binds[action::Fire2].keys[1], keyZ);

  // A fifth control on a full list pushes the oldest out, bound nowhere then.
  binds[action::Fire1] = app::defaultBindings()[action::Fire1];
  // Both rows are restored together. With FIRE 1 alone put back, Z would be on two actions at
  // once.
  binds[action::Fire2] = app::defaultBindings()[action::Fire2];
  // Z, Space, Left Ctrl, Mouse Left becomes B, Z, Space, Left Ctrl. The entry in the last slot
  // counts as the oldest and drops out.
  app::bindControl(binds, action::Fire1, control::key(Key::B));
  EXPECT_EQ(binds[action::Fire1].keys[0], control::key(Key::B));
  EXPECT_FALSE(app::boundTo(binds, control::mouse(MouseButton::Left)));

  // Pad buttons move between pad lists.
  result = app::bindControl(binds, action::Coin2, control::pad(PadButton::A));
  EXPECT_EQ(result.movedFrom, action::Fire1);
  EXPECT_EQ(binds[action::Coin2].pads[0], control::pad(PadButton::A));
  EXPECT_EQ(binds[action::Fire1].pads[0], control::pad(PadButton::RightTrigger));
  // Keys and pad buttons are separate lists, so a pad button takes no key slot.
  EXPECT_FALSE(binds[action::Coin2].keys[0].bound());

  // MENU gives up Escape while Tab remains, but never its last key.
  result = app::bindControl(binds, action::Look, control::key(Key::Escape));
  EXPECT_EQ(result.movedFrom, action::Menu);
  result = app::bindControl(binds, action::Look, control::key(Key::Tab));
  EXPECT_TRUE(result.refused);
  // Tab moved up to the first slot when Escape left. The refusal has changed neither list.
  EXPECT_EQ(binds[action::Menu].keys[0], control::key(Key::Tab));
  EXPECT_EQ(app::boundTo(binds, control::key(Key::Tab)), action::Menu);
  // Its pad button may go.
  result = app::bindControl(binds, action::Look, control::pad(PadButton::RightShoulder));
  // Only keyboard keys are protected, so MENU may end up with no pad button at all.
  EXPECT_FALSE(result.refused);
  EXPECT_FALSE(binds[action::Menu].pads[0].bound());

  // Mouse buttons filling MENU's list push out older mouse buttons, never its last key.
  binds[action::Menu] = app::defaultBindings()[action::Menu];
  for (MouseButton m : {MouseButton::Left, MouseButton::Right, MouseButton::Middle,
                        MouseButton::Back, MouseButton::Forward}) {
    // From Escape, Tab: Left and Right fill the four slots. Middle pushes out Tab, since Escape
    // remains. Back would push out Escape, now the last key, so Left goes instead. Forward then
    // pushes out Right, leaving Forward, Back, Middle, Escape.
    app::bindControl(binds, action::Menu, control::mouse(m));
  }
  EXPECT_EQ(binds[action::Menu].keys,
            (std::array{control::mouse(MouseButton::Forward), control::mouse(MouseButton::Back),
                        control::mouse(MouseButton::Middle), control::key(Key::Escape)}));
  // A key still pushes out the oldest entry, the menu keeping a key either way.
  app::bindControl(binds, action::Menu, control::key(Key::M));
  EXPECT_EQ(binds[action::Menu].keys,
            (std::array{control::key(Key::M), control::mouse(MouseButton::Forward),
                        control::mouse(MouseButton::Back), control::mouse(MouseButton::Middle)}));

  // Clearing: a row empties, MENU keeps its first key.
  EXPECT_FALSE(app::clearAction(binds, action::Fire1));
  EXPECT_EQ(binds[action::Fire1], app::binding{});
  binds[action::Menu] = app::defaultBindings()[action::Menu];
  // The result is the key that was kept, or nothing when the row could be emptied, as for FIRE 1
  // above.
  const auto kept = app::clearAction(binds, action::Menu);
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, control::key(Key::Escape));
  app::binding onlyEscape;
  onlyEscape.keys[0] = control::key(Key::Escape);
  // Comparing the whole binding shows that Tab and the pad button are gone as well.
  EXPECT_EQ(binds[action::Menu], onlyEscape);
}

class BindingsFile : public ::testing::Test {
 protected:
  void SetUp() override { path = (apptest::tempDir() / "settings.json").string(); }
  void TearDown() override {
    // Deletes the folder that holds the file, with everything in it, so tempDir() has to return a
    // folder that belongs to this test alone.
    std::filesystem::remove_all(std::filesystem::path(path).parent_path());
  }
  // The stream is a temporary that closes at the end of the statement, so the text is fully on
  // disk before a test loads it. An earlier document is overwritten, not added to.
  void write(const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
  std::string path;
};

TEST_F(BindingsFile, ARebindingAndTheTuningRoundTrip) {
  app::Settings settings = app::defaultSettings();
  // This changes two rows, since Z also leaves FIRE 1. Both have to survive the round trip.
  app::bindControl(settings.Controls.Bindings, action::Fire2, control::key(Key::Z));
  app::bindControl(settings.Controls.Bindings, action::Coin2,
                   control::pad(PadButton::LeftShoulder));
  app::bindControl(settings.Controls.Bindings, action::Tilt, control::mouse(MouseButton::Forward));
  // A backslash must be escaped in JSON, so this binding tests the quoting on the way out and back
  // in.
  app::bindControl(settings.Controls.Bindings, action::Test, control::key(Key::Backslash));
  // A cleared row must load as empty. If it were left out of the file, it would come back with its
  // defaults.
  app::clearAction(settings.Controls.Bindings, action::Look);
  // The values fill the members in declaration order. They have to lie within the loader's limits:
  // a dead zone above 50, for one, would come back as 50 and break the comparison below.
  settings.Controls.Yoke = {35, app::stickResponse::Curved, 150, true, 60,
                            0,  app::yokeStick::Either};
  settings.Brightness = 120;
  ASSERT_TRUE(settings.saveTo(path));
  const app::Settings back = app::loadSettingsFrom(path);
  EXPECT_EQ(back, settings);
  // Checked directly as well, so the test does not rest on the settings' == alone.
  EXPECT_EQ(back.Controls.Bindings[action::Fire2].keys[0], control::key(Key::Z));
  EXPECT_FALSE(back.Controls.Bindings[action::Look].keys[0].bound());
  // And the text says so in SDL's names.
  std::ifstream f(path);
  // The extra parentheses around the first iterator are needed: without them C++ reads this line
  // as the declaration of a function.
  const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // Pins the exact layout of the line, spaces included, and the order of the keys: Z, bound last,
  // comes first.
  EXPECT_NE(text.find("\"bind_fire_2\": {\"keys\": [\"Z\", \"X\", \"Left Alt\", \"Mouse Right\"], "
                      "\"pad\": [\"b\", \"lefttrigger\"]}"),
            std::string::npos);
  // After C++ unescaping the searched text holds two backslashes, which is JSON's way of writing
  // one.
  EXPECT_NE(text.find("\"bind_test\": {\"keys\": [\"\\\\\", \"F1\"], \"pad\": []}"),
            std::string::npos);
  EXPECT_NE(text.find("\"stick_response\": \"curved\""), std::string::npos);
}

TEST_F(BindingsFile, BadEntriesFallBackAloneAndTheRestIsKept) {
  const app::bindings defaults = app::defaultBindings();
  app::binding zOnly;
  zOnly.keys[0] = control::key(Key::Z);
  // What FIRE 1 falls back to when the file gives Z to FIRE 2: its default pad buttons, and its
  // keys without Z, moved up one slot.
  app::binding fire1WithoutZ = defaults[action::Fire1];
  fire1WithoutZ.keys = {control::key(Key::Space),
                        control::key(Key::ControlLeft),
                        control::mouse(MouseButton::Left),
                        {}};
  // A bad entry costs its whole row and no more. With five keys the first four are not kept, and
  // one wrong name throws out both lists of that action.
  struct Case {
    const char* name;
    std::string entry;  // one line of the document besides "bind_fire_2": Z only
    action check;
    app::binding want;
  } cases[] = {
      {"unknown key name", R"("bind_fire_3": {"keys": ["Nope"], "pad": []})", action::Fire3,
       defaults[action::Fire3]},
      {"unknown pad name", R"("bind_fire_3": {"keys": [], "pad": ["z"]})", action::Fire3,
       defaults[action::Fire3]},
      {"a key name in the pad list", R"("bind_fire_3": {"keys": [], "pad": ["C"]})", action::Fire3,
       defaults[action::Fire3]},
      {"not an object", R"("bind_fire_3": "C")", action::Fire3, defaults[action::Fire3]},
      {"no pad list", R"("bind_fire_3": {"keys": ["C"]})", action::Fire3, defaults[action::Fire3]},
      {"a number in the list", R"("bind_fire_3": {"keys": [6], "pad": []})", action::Fire3,
       defaults[action::Fire3]},
      {"five keys", R"("bind_fire_3": {"keys": ["A", "B", "C", "E", "F"], "pad": []})",
       action::Fire3, defaults[action::Fire3]},
      {"menu without a key", R"("bind_menu": {"keys": ["Mouse Left"], "pad": ["a"]})", action::Menu,
       defaults[action::Menu]},
      // A fallback gives up what the file bound elsewhere.
      {"missing fire 1", R"("bind_fire_3": {"keys": [], "pad": []})", action::Fire1, fire1WithoutZ},
      {"fire 2 itself", R"("bind_fire_3": {"keys": [], "pad": []})", action::Fire2, zOnly},
      {"empty lists are a cleared row", R"("bind_fire_3": {"keys": [], "pad": []})", action::Fire3,
       app::binding{}},
  };
  for (const Case& c : cases) {
    // The good entries around the tested one show that the rest of the document is still used: had
    // it all been rejected, Glow and FIRE 2 would not have the values written here.
    write(R"({"glow": 40, "bind_fire_2": {"keys": ["Z"], "pad": []}, )" + c.entry + "}");
    const app::Settings settings = app::loadSettingsFrom(path);
    EXPECT_EQ(settings.Controls.Bindings[c.check], c.want) << c.name;
    // Holds in the rows where FIRE 1 is missing too: its default Z must not be taken back from
    // FIRE 2.
    EXPECT_EQ(settings.Controls.Bindings[action::Fire2], zOnly) << c.name;
    EXPECT_EQ(settings.Glow, 40) << c.name;
    // COIN 1 is not in the file, and nothing there claims its controls, so it gets its full
    // default.
    EXPECT_EQ(settings.Controls.Bindings[action::Coin1], defaults[action::Coin1]) << c.name;
  }
}

TEST_F(BindingsFile, OlderDocumentsAndBadTuningGiveTheDefaults) {
  // Valid settings but no control entries at all, so every binding and tuning value has to come
  // from the defaults.
  write(R"({"brightness": 150, "volume": 20, "speech": 30, "effects": 40, "invert_y": true})");
  app::Settings settings = app::loadSettingsFrom(path);
  EXPECT_EQ(settings.Controls, app::controlSettings{});
  EXPECT_EQ(settings.Controls.Bindings, app::defaultBindings());

  // Each value but the last has the wrong type or an unknown word: a number in quotes, a fraction,
  // 1 for a bool, null. Those keep their defaults, while the valid 140 is still read.
  write(R"({"stick_dead_zone": "30", "stick_response": "wobbly", "stick_sensitivity": 1.5,
            "invert_x": 1, "key_yoke_speed": null, "yoke_stick": 2, "key_yoke_centring": 140})");
  settings = app::loadSettingsFrom(path);
  app::yokeTuning want;
  want.KeyCentring = 140;
  EXPECT_EQ(settings.Controls.Yoke, want);

  // Numbers of the right type but out of range go to the nearest limit and not to the default: 80
  // to 50, 10 to 50, -4 to 0. The speed does not fit in 32 bits, so it must be limited before it
  // is narrowed, or it would wrap.
  write(R"({"stick_dead_zone": 80, "stick_sensitivity": 10, "key_yoke_speed": 99999999999,
            "key_yoke_centring": -4, "yoke_stick": "right", "stick_response": "curved"})");
  settings = app::loadSettingsFrom(path);
  EXPECT_EQ(settings.Controls.Yoke.StickDeadZone, 50);
  EXPECT_EQ(settings.Controls.Yoke.StickSensitivity, 50);
  EXPECT_EQ(settings.Controls.Yoke.KeySpeed, 300);
  EXPECT_EQ(settings.Controls.Yoke.KeyCentring, 0);
  EXPECT_EQ(settings.Controls.Yoke.Stick, app::yokeStick::Right);
  EXPECT_EQ(settings.Controls.Yoke.Response, app::stickResponse::Curved);
}

}  // namespace
