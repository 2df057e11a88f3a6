#include "recorder.h"

#include <ctime>
#include <filesystem>
#include <fstream>

#include "host_files.h"
#include "platform/image.h"
#include "png_write.h"

namespace app {

namespace fs = std::filesystem;
using platform::Key;

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// A free name "<folder>/<stamp><extension>", with "-2", "-3", ... when taken.
std::string freeName(const std::string& folder, const std::string& stamp, const char* extension) {
  std::error_code ec;
  fs::path p = fs::path(folder) / (stamp + extension);
  for (int n = 2; fs::exists(p, ec) && n < 1000; n++) {
    p = fs::path(folder) / (stamp + "-" + std::to_string(n) + extension);
  }
  return p.string();
}

// Makes the folder when missing; false when it cannot be made or written into.
bool usableFolder(const std::string& folder) {
  if (folder.empty()) return false;
  std::error_code ec;
  fs::create_directories(folder, ec);
  return fs::is_directory(folder, ec) && ::access(folder.c_str(), W_OK) == 0;
}

}  // namespace

recorder::~recorder() {
  if (shotWriter.joinable()) shotWriter.join();
}

recorder& recorderOf(game& g) {
  if (!g.rec) g.rec = std::make_unique<recorder>();
  return *g.rec;
}

std::string timeStamp(std::time_t t) {
  std::tm local{};
  localtime_r(&t, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d-%H-%M-%S", &local);
  return text;
}

std::string recordingsFolderFor(const std::string& configFolder) {
  if (configFolder.empty()) return {};
  return (fs::path(configFolder) / "recordings").string();
}

std::string picturesFolderFor(const std::string& xdgPictures, const std::string& home,
                              const std::string& userDirsFile) {
  std::string pictures = xdgPictures;
  if (pictures.empty() && !userDirsFile.empty()) {
    // The desktop's folder list: lines XDG_PICTURES_DIR="$HOME/Pictures".
    std::ifstream f(userDirsFile);
    std::string line;
    const std::string key = "XDG_PICTURES_DIR=\"";
    while (std::getline(f, line)) {
      if (line.rfind(key, 0) != 0 || line.size() < key.size() + 1 || line.back() != '"') continue;
      std::string v = line.substr(key.size(), line.size() - key.size() - 1);
      if (v.rfind("$HOME", 0) == 0) {
        if (home.empty()) continue;
        v = home + v.substr(5);
      }
      if (!v.empty() && v[0] == '/') pictures = v;
    }
  }
  if (pictures.empty()) {
    if (home.empty()) return {};
    pictures = (fs::path(home) / "Pictures").string();
  }
  return (fs::path(pictures) / "Dravonek").string();
}

bool replaying(const game& g) {
  return g.rec && g.rec->player != nullptr;
}

void recorderKeys(game& g) {
  platform::Input& in = g.host.input;
  if (replaying(g) && !g.menu.open && !g.page.open && !g.dipsOpen()) {
    // The player watches: only the controls of the menu and of the window's own actions (full
    // screen, frame rate) and F12 still act; the machine's inputs come from the recording.
    auto held = in.held, pressed = in.pressed;
    auto mouseHeld = in.mouseHeld, mousePressed = in.mousePressed;
    in.held.reset();
    in.pressed.reset();
    in.mouseHeld.fill(false);
    in.mousePressed.fill(false);
    for (action a : {action::Menu, action::FullScreen, action::FrameRate}) {
      for (const control& c : g.settings.Controls.Bindings[a].keys) {
        if (c.on == control::device::key && c.code < held.size()) {
          in.held[c.code] = held[c.code];
          in.pressed[c.code] = pressed[c.code];
        } else if (c.on == control::device::mouse && c.code < mouseHeld.size()) {
          in.mouseHeld[c.code] = mouseHeld[c.code];
          in.mousePressed[c.code] = mousePressed[c.code];
        }
      }
    }
    for (Key k : {Key::F12, Key::AltLeft, Key::AltRight, Key::Enter}) {
      in.held[size_t(k)] = held[size_t(k)];
      in.pressed[size_t(k)] = pressed[size_t(k)];
    }
  }
  if (g.rec && g.rec->shotFailed.exchange(false)) g.say("SCREENSHOT FAILED: " + g.rec->shotName);
  if (in.Pressed(Key::F9) && !replaying(g)) toggleRecording(g);
  if (in.Pressed(Key::F12)) recorderOf(g).shotWanted = true;
}

void toggleRecording(game& g) {
  if (!g.machine || replaying(g)) return;
  recorder& r = recorderOf(g);
  if (r.out.IsOpen()) {
    const std::string name = fs::path(r.out.Path()).filename().string();
    const std::string e = r.out.Finish(*g.machine);
    g.say(e.empty() ? "RECORDING SAVED: " + name : "RECORDING FAILED: " + name);
    return;
  }
  if (r.recordingsFolder.empty()) r.recordingsFolder = recordingsFolderFor(appConfigFolder());
  if (!usableFolder(r.recordingsFolder)) {
    g.say("CANNOT RECORD: NO WRITABLE FOLDER");
    return;
  }
  const std::string path =
      freeName(r.recordingsFolder, timeStamp(std::time(nullptr)), recording::kExtension);
  // A machine that has run a tick (or been brought to one from a state) starts from its state.
  if (!r.out.Open(path, *g.machine, g.machine->Ticks == 0).empty()) {
    g.say("CANNOT RECORD: " + fs::path(path).filename().string());
    return;
  }
  r.recordFrom = g.machine->Ticks;
  g.say("RECORDING " + fs::path(path).filename().string());
}

void stopRecording(game& g) {
  if (g.rec && g.machine && g.rec->out.IsOpen()) g.rec->out.Finish(*g.machine);
}

std::string startReplay(game& g, const std::string& path) {
  if (!g.machine) return "no machine to replay on";
  auto read = recording::ReadFile(path);
  if (!read.Recording) return path + ": " + read.Error;
  recorder& r = recorderOf(g);
  r.replay = std::move(read.Recording);
  auto p = std::make_unique<recording::player>(*r.replay);
  if (std::string e = p->Prepare(*g.machine); !e.empty()) {
    r.replay.reset();
    return path + ": " + e;
  }
  r.player = std::move(p);
  r.replayOver = false;
  r.replayFrom = g.machine->Ticks;
  // The replay's memories are not the player's: nvram.bin stays as it was.
  g.nvPath.clear();
  g.say("REPLAY " + fs::path(path).filename().string());
  return {};
}

namespace {

void stopReplay(game& g) {
  recorder& r = *g.rec;
  r.player.reset();
  r.replay.reset();
  r.replayOver = false;
  g.say("REPLAY STOPPED");
}

}  // namespace

void recorderMachineJump(game& g) {
  if (!g.rec || !g.machine) return;
  recorder& r = *g.rec;
  if (r.out.IsOpen()) toggleRecording(g);
  if (r.player) stopReplay(g);
}

bool recorderBefore(game& g) {
  if (!g.rec) return true;
  recorder& r = *g.rec;
  // A jump nobody announced: what was recorded stays, unfinished (its end would be the state
  // after the jump, which its inputs do not lead to); a replay cannot go on from it.
  if (r.out.IsOpen() && g.machine->Ticks != r.recordFrom + r.out.Ticks()) {
    const std::string name = fs::path(r.out.Path()).filename().string();
    r.out.Abandon();
    g.say("RECORDING STOPPED: " + name);
  }
  if (r.player && !r.replayOver && g.machine->Ticks != r.replayFrom + r.player->Tick())
    stopReplay(g);
  if (r.player) {
    if (r.replayOver || r.player->Done()) {
      if (!r.replayOver) {
        r.replayOver = true;
        if (auto at = r.player->DivergedAt()) {
          r.verdict = "REPLAY DIVERGED AT TICK " + std::to_string(*at);
        } else if (r.player->Verified()) {
          r.verdict = "REPLAY VERIFIED";
        } else {
          r.verdict = "REPLAY ENDED: UNFINISHED RECORDING";
        }
      }
      g.say(r.verdict);
      return false;
    }
    r.player->Before(*g.machine);
  }
  r.out.Before(*g.machine);
  return true;
}

void recorderAfter(game& g) {
  if (!g.rec) return;
  recorder& r = *g.rec;
  if (r.player) r.player->After(*g.machine);
  r.out.After(*g.machine);
}

void screenshotDraw(game& g, surface& screen, const picRect& r, std::span<const Stroke> light,
                    bool& newFrame, double& elapsed) {
  if (!g.rec) return;
  recorder& rec = *g.rec;
  // Whether this frame goes out with the menu, a message or the pause word over it, once the shot's
  // own message is set: the renderer's phosphor then holds that picture, not the machine's.
  struct noteOverlay {
    game& g;
    ~noteOverlay() { g.rec->overlaid = g.menu.open || g.toastTime > 0 || g.play.paused; }
  } note{g};
  if (!rec.shotWanted) return;
  rec.shotWanted = false;
  platform::Image* img = screen.image();
  if (!img || !g.gpu) {
    g.say("SCREENSHOT FAILED");
    return;
  }
  if (rec.picturesFolder.empty()) {
    rec.picturesFolder = picturesFolderFor(env("XDG_PICTURES_DIR"), env("HOME"),
                                           (fs::path(configFolder()) / "user-dirs.dirs").string());
  }
  if (!usableFolder(rec.picturesFolder)) {
    g.say("CANNOT SAVE SCREENSHOT: NO WRITABLE FOLDER");
    return;
  }
  // The picture alone, as the beam renderer draws it this frame; menu and toast come after.
  img->Fill(0, 0, 0, 1);
  if (rec.overlaid || g.menu.open || g.toastTime > 0 || g.play.paused) {
    // The last frame had the menu or a message in it, which its trails would carry into the
    // shot: the machine's newest picture instead, drawn afresh without trails.
    g.drawWithPersistence(screen, r, g.strokes, 0, elapsed);
  } else {
    g.gpu->Draw(screen, r.ox, r.oy, r.vw, r.vh, light, newFrame, elapsed);
  }
  // This frame's light and time are spent: the frame drawn after the shot adds and decays nothing.
  newFrame = false;
  elapsed = 0;
  if (rec.shotWriter.joinable()) rec.shotWriter.join();
  img->ReadPixels(rec.shotPixels);
  const std::string path = freeName(rec.picturesFolder, timeStamp(std::time(nullptr)), ".png");
  const int w = img->Width(), h = img->Height();
  // The PNG is compressed off the game loop; the pixels stay untouched until the next shot.
  rec.shotName = fs::path(path).filename().string();
  rec.shotWriter = std::thread([&rec, path, w, h] {
    if (!writePNG(path, w, h, rec.shotPixels)) rec.shotFailed = true;
  });
  g.say("SCREENSHOT " + rec.shotName);
}

}  // namespace app
