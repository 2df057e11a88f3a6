// The front-end object that the framework's game loop drives: one Update per 1/60 s tick (global
// keys, the debug report, the gamepads, then exactly one of switch screen, menu or play), one Draw
// per displayed frame and Layout for one pixel per physical pixel. Everything it needs from the
// framework comes through platform::Host and two small interfaces, so its logic runs in tests on
// scripted input with a recording renderer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "artwork.h"
#include "audio.h"
#include "avg/avg.h"
#include "beamtime.h"
#include "bindings.h"
#include "board/board.h"
#include "controls_page.h"
#include "padlogic.h"
#include "platform/game.h"
#include "play_keys.h"
#include "settings.h"
#include "timeline.h"
#include "vecrender/params.h"
#include "window_options.h"

namespace platform {
class Image;
}
namespace vecrender::gpu {
class GPU;
}

namespace app {

using vecrender::Stroke;

double monotonicSeconds();

// The window's screen image as Draw sees it.
class surface {
 public:
  virtual ~surface() = default;
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  // The framework's debug text printer: white bitmap text, top left corner at (x, y).
  virtual void DebugPrint(std::string_view text, int x, int y) = 0;
  // The framework image behind it; null for a surface that only records.
  virtual platform::Image* image() = 0;
};

// A surface over a framework image.
class imageSurface final : public surface {
 public:
  explicit imageSurface(platform::Image& img) : img(img) {}
  int Width() const override;
  int Height() const override;
  void DebugPrint(std::string_view text, int x, int y) override;
  platform::Image* image() override { return &img; }

 private:
  platform::Image& img;
};

// The beam renderer as Draw uses it.
class renderer {
 public:
  virtual ~renderer() = default;
  // Draws the w x h picture at (x, y) of dst, `elapsed` seconds after the last one: the phosphor
  // decays for that time and, with newFrame, the strokes are added to it as new light.
  virtual void Draw(surface& dst, double x, double y, int w, int h, std::span<const Stroke> strokes,
                    bool newFrame, double elapsed) = 0;
  vecrender::Params P;  // the look, read at every Draw
};

// The GPU beam renderer behind the interface.
std::unique_ptr<renderer> gpuRenderer(std::unique_ptr<vecrender::gpu::GPU> g);

struct game;

// One row of the settings menu.
enum itemKind : int { kValue = 0, kToggle = 1, kAction = 2 };
struct item {
  std::string name;
  itemKind kind = kValue;
  int* val = nullptr;  // value row: the level in the game's settings it changes
  int min = 0, max = 0;
  bool* on = nullptr;              // toggle row: the flag it changes
  std::function<void(game&)> act;  // action row: what it does
  int step = 0;                    // value row: change per left or right (0: ten)
  void (*text)(const game&, char* out, size_t n) = nullptr;  // value row: its own text
};

// The settings menu's state. Its rows, input and drawing live in menu.cpp.
struct menuState {
  bool open = false;        // shown and taking the input
  int sel = 0;              // selected row
  std::vector<item> items;  // the rows, built once by buildMenu
  int rep = 0;              // ticks left or right has been held (auto-repeat)
  int first = 0;            // first row shown when they do not all fit (menu_layout.h)
  bool resetArmed = false;  // RESET TO DEFAULTS asked once; confirming it again resets
  int picX = 0, picY = 0, picW = 0, picH = 0;  // the last drawn picture, for the pointer
};

// "ON" or "OFF".
const char* onOff(bool flag);

struct dipView;   // the switch screen's view (dips.h)
struct recorder;  // recordings, replays and screenshots (recorder.h)

// The picture rectangle inside a width x height screen image: 4:3, centred.
struct picRect {
  int vw = 0, vh = 0, ox = 0, oy = 0;
  bool operator==(const picRect&) const = default;
};
picRect gameRect(int width, int height);
// A display list's segments as strokes in pixels of the picture (storage of strokes reused).
void listStrokes(const std::vector<avg::Segment>& segs, const picRect& picture,
                 std::vector<Stroke>& strokes);
// A run of a list's points as strokes in pixels of the picture, added to strokes (segs is
// scratch storage).
void addPointStrokes(std::span<const avg::Point> points, const picRect& picture,
                     std::vector<avg::Segment>& segs, std::vector<Stroke>& strokes);
// The longest time one displayed frame decays the phosphor for: after a stall the picture has
// faded long before.
inline constexpr double kMaxFrameTime = 0.25;

inline constexpr int kToastTicks = 120;
inline constexpr int kNVSaveAfter = 120;  // dirty ticks of play after which nvram.bin is written
inline constexpr int kCoinTicks = 6;
inline constexpr int kReportEvery = 120;

struct game final : platform::Game {
  explicit game(platform::Host& host);
  ~game() override;
  game(const game&) = delete;
  game& operator=(const game&) = delete;

  std::unique_ptr<board::Board> machine;  // absent when the ROM set is incomplete
  std::unique_ptr<renderer> gpu;
  Settings settings;
  menuState menu;
  controlsPage page;              // the CONTROLS page, over the menu
  std::unique_ptr<dipView> dips;  // absent without a board
  std::string toast;              // message on screen
  int toastTime = 0;              // ticks it is still shown
  std::vector<avg::Point> list;   // copy of the newest delivered display list
  int64_t listSeq = 0;            // display lists delivered so far
  int64_t drawnSeq = 0;           // listSeq when strokes were last made
  std::vector<avg::Segment> segs;
  std::vector<Stroke> strokes;  // the newest list's strokes
  std::vector<Stroke> frame;    // strokes of a frame with an overlay
  // Time: the clock read once per displayed frame (seconds) and its reading at the last one
  // (negative before the first); the display's rate; the newest list in the beam's time and
  // this frame's share of it.
  std::function<double()> frameClock = monotonicSeconds;
  double lastFrame = -1;
  frameRate rate;
  beamReplay replay;
  std::vector<Stroke> slice;
  // The artwork around the picture: the folder it is read from, the one read and its image
  // (made at the first frame that shows it), and whether the present ARTWORK level has tried.
  std::string artDir;
  std::optional<artwork> art;
  std::unique_ptr<platform::Image> artImg;
  bool artTried = false;
  padTracker pad;
  int coinHold = 0;                             // ticks the coin switch stays closed
  int coin2Hold = 0;                            // the same for the second coin switch
  double yokePositionX = 0, yokePositionY = 0;  // yoke position, each -1..1
  int lastMX = 0, lastMY = 0;                   // cursor position at the last tick
  bool mouseOn = false;                         // the mouse moved the yoke last
  bool captured = false;                        // the cursor is captured by the window
  std::unique_ptr<audioOut> audio;
  std::vector<float> samples;  // one tick's sound
  bool showFPS = false;
  int64_t ticks = 0;
  std::string nvPath;  // nvram.bin; empty when the configuration folder is unknown
  int64_t nvTimer = 0;
  std::string err;  // shown instead of the picture; empty when the ROM set loaded
  bool quit = false;
  std::unique_ptr<recorder> rec;  // made at the first recording, replay or screenshot
  playState play;                 // pause and fast-forward (play_keys.h)
  timeline tl;                    // state slots, rewind and run-ahead (timeline.h)

  // Host side.
  platform::Host& host;
  std::string setPath;            // where settings.json is saved; empty: not saved
  runOverrides overrides;         // what the command line forces for this run, never saved
  std::FILE* debugOut = nullptr;  // the periodic report's stream (DRAVONEK_DEBUG); null: none
  padOutputs padOut;              // this tick's gamepad outputs
  // Start-up milestones in seconds of the monotonic clock (0: not reached), reported once with
  // the first frame when the debug report is on.
  struct {
    double begin = 0, loaded = 0, renderer = 0;
    bool reported = false;
  } startup;
  int convW = 0, convH = 0;  // picture size the strokes were made for
  // Builds the renderer once the framework's GL context exists (the first Update); returns the
  // error text when its programs do not compile.
  std::function<std::string()> makeRenderer;

  // Builds the renderer once the GL context exists, before the window is shown.
  platform::Status Start() override;
  platform::Status Update() override;
  void Draw(platform::Image& screen) override;
  platform::Size Layout(int outsideWidth, int outsideHeight) override;

  void draw(surface& screen);
  // Reads the artwork once ARTWORK is above 0 (a toast says why when it cannot) and lets the
  // window take its aspect; forgets it at 0.
  void useArtwork();
  // The picture's rectangle in a W x H screen: in the artwork's rectangle when it is shown.
  picRect pictureRect(int width, int height) const;
  void drawArtwork(surface& screen);
  // Draws strokes as the frame's whole new light with the phosphor's persistence set for this
  // frame only (0: no trails; 1: the phosphor kept exactly as it is), then the look's own again.
  void drawWithPersistence(surface& screen, const picRect& r, std::span<const Stroke> strokes,
                           double persistence, double elapsed);
  // The vector generator's Frame callback: copies the list (the generator reuses its buffer).
  void frameHook(std::span<const avg::Point> pts);
  void say(std::string text);
  bool dipsOpen() const;
  void saveNV();
  void debugReport();

  // Input (input.cpp).
  void setCapture(bool on);
  void mapInput(board::Inputs& in);

  // Pause, machine reset and fast-forward (play_keys.cpp).
  void playKeys();
  void togglePause();
  void resetMachine();
  int runPlayTicks();
  bool drawPaused(surface& screen, const picRect& r);

  // Settings (game.cpp).
  void applySettings();
  // Writes settings.json, with the file's own values where the command line forced one.
  void saveSettings();
  void cycleLook();

  // Settings menu (menu.cpp).
  void buildMenu();
  void menuInput(const padOutputs& padNow);
  void menuPointer(bool& confirm);
  void resetToDefaults();
  std::vector<Stroke>& menuStrokes(std::vector<Stroke>& dst, float width, float height);
  // The dimmed picture cut away behind the menu's panel, and the panel's edge (menu_layout.h).
  void menuBackdrop(std::vector<Stroke>& dst, std::span<const Stroke> picture, const picRect& rect);

  // Controls (controls_page.cpp): this tick's controls through the bindings, and the page.
  controlReader controlsNow() const;
  void openControls();
  // While the page listens it takes the whole tick's input; true then.
  bool controlsListen(const padOutputs& p);
  void controlsInput(const padOutputs& p);
  std::vector<Stroke>& controlsStrokes(std::vector<Stroke>& dst, float W, float H);
  // The first start's message: the main keys as bound now.
  std::string controlsHint() const;

  // Switch screen (dips.cpp).
  void initDips();
  void openDips();
  void dipInput(const padOutputs& p);
  void drawDips(surface& screen);
};

double clamp(double value, double low, double high);

}  // namespace app
