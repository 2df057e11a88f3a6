// The game loop and the game-facing state: the game reads its tick's input and the window's state
// from a Host and writes its window requests back into it, so Update/Draw/Layout logic can run on
// scripted Host states with no window at all.
#pragma once

#include <cstdint>
#include <string>

#include "platform/image.h"
#include "platform/input.h"

namespace platform {

// What Update returns and RunGame hands back.
struct Status {
  enum class Code : uint8_t { Ok, Termination, Failure };
  Code code = Code::Ok;
  std::string message;

  static Status Ok() { return {}; }
  // Ends the game loop without a failure.
  static Status Termination() { return {Code::Termination, "game loop terminated"}; }
  static Status Failure(std::string m) { return {Code::Failure, std::move(m)}; }
  bool IsOk() const { return code == Code::Ok; }
  bool IsTermination() const { return code == Code::Termination; }
  bool IsFailure() const { return code == Code::Failure; }
};

enum class CursorMode : uint8_t {
  Visible,   // the ordinary cursor
  Captured,  // hidden and held in the window; the reported position keeps following the motion
};

// The window. Before RunGame the game sets how the window opens; during the loop RunGame refreshes
// the read-only fields before every callback and carries out changes that the game made to the
// requested fields after it.
struct WindowState {
  // Requested (and reflecting the current state):
  std::string title = "game";
  int width = 640, height = 480;  // window units (device-independent)
  bool resizable = false;
  bool fullscreen = false;
  CursorMode cursor = CursorMode::Visible;
  // The size the window opens at instead when width x height cannot be made or does not fit on
  // the display it opens on (0: none, the request stands or fails).
  int fallbackWidth = 0, fallbackHeight = 0;
  // Read-only:
  bool focused = false;
  double deviceScale = 1;  // physical pixels per window unit on the window's monitor
};

struct Host {
  Input input;                            // this tick's input (valid in Update)
  WindowState window;                     //
  int tps = 60;                           // ticks per second the loop runs Update at
  double currentTPS = 0, currentFPS = 0;  // measured over about the last second
  int maxCatchUp = 0;  // most ticks run back to back before one frame; the game may reset it
};

struct Size {
  int width = 0, height = 0;
};

class Game {
 public:
  virtual ~Game() = default;
  // Called once the window and its GL context exist, before the window is shown and before the
  // first tick. A non-Ok result ends the loop at once and is returned by RunGame.
  virtual Status Start() { return Status::Ok(); }
  // One tick. A non-Ok result ends the loop and is returned by RunGame.
  virtual Status Update() = 0;
  // One displayed frame; screen has the size that Layout returned.
  virtual void Draw(Image& screen) = 0;
  // Given the window's size in window units, returns the screen image's size in pixels. Called
  // before the first frame and whenever the window's size or scale changes. Results below 1 are
  // taken as 1, above the GPU's limit as the limit.
  virtual Size Layout(int outsideWidth, int outsideHeight) = 0;
};

// Opens the window as host.window asks (or at its fallback size, see WindowState), then calls
// Update host.tps times a second and Draw once per displayed frame (vsync) until the window is
// closed (returns Ok) or Update returns anything other than Ok (returns that). Returns a Failure
// if the window or GL 3.3 context cannot be made.
Status RunGame(Game& game, Host& host);

// Fixed-rate tick scheduling: how many Updates a frame at time `now` (seconds) must run. After a
// stall of more than kMaxCatchUp ticks the backlog is dropped and one tick runs.
class TickClock {
 public:
  static constexpr int kMaxCatchUp = 5;
  explicit TickClock(int tps) : tps(tps) {}
  void Reset(double now) { start = now, done = 0; }
  int Due(double now);
  void SetTPS(int t, double now);

 private:
  int tps;
  double start = 0;
  int64_t done = 0;
};

// Events per second over windows of about one second.
class RateMeter {
 public:
  void Reset(double now) { since = now, count = 0, rate = 0; }
  void Count(double now);
  double Rate() const { return rate; }

 private:
  double since = 0;
  int64_t count = 0;
  double rate = 0;
};

}  // namespace platform
