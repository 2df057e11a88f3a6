#include "game.h"
#include <cctype>
#include <chrono>
#include <cinttypes>
#include <cmath>

#include "dips.h"
#include "host_files.h"
#include "platform/image.h"
#include "recorder.h"
#include "vecfont.h"
#include "vecrender/gpu/gpu.h"

namespace app {

using platform::Key;

int imageSurface::Width() const {
  return img.Width();
}
int imageSurface::Height() const {
  return img.Height();
}
void imageSurface::DebugPrint(std::string_view text, int x, int y) {
  platform::DebugPrintAt(img, text, x, y);
}

namespace {

class gpuAdapter final : public renderer {
 public:
  explicit gpuAdapter(std::unique_ptr<vecrender::gpu::GPU> g) : g(std::move(g)) { P = this->g->P; }
  void Draw(surface& dst, double x, double y, int w, int h, std::span<const Stroke> strokes,
            bool newFrame, double elapsed) override {
    platform::Image* img = dst.image();
    if (!img) return;
    g->P = P;
    g->DrawFrame(*img, x, y, w, h, newFrame ? strokes : std::span<const Stroke>(), elapsed);
  }

 private:
  std::unique_ptr<vecrender::gpu::GPU> g;
};

}  // namespace

std::unique_ptr<renderer> gpuRenderer(std::unique_ptr<vecrender::gpu::GPU> g) {
  return std::make_unique<gpuAdapter>(std::move(g));
}

picRect gameRect(int width, int height) {
  picRect picture;
  if (height >= 3 * width / 4) {
    picture.vw = width;
    picture.vh = 3 * width / 4;
  } else {
    picture.vh = height;
    picture.vw = 4 * height / 3;
  }
  picture.ox = (width - picture.vw) / 2;
  picture.oy = (height - picture.vh) / 2;
  return picture;
}

void listStrokes(const std::vector<avg::Segment>& segs, const picRect& picture,
                 std::vector<Stroke>& strokes) {
  strokes.clear();
  const float scaleX = static_cast<float>(picture.vw) / 250.0f,
              scaleY = static_cast<float>(picture.vh) / 280.0f;
  for (const avg::Segment& segment : segs) {
    strokes.push_back(Stroke{segment.X0 * scaleX, segment.Y0 * scaleY, segment.X1 * scaleX,
                             segment.Y1 * scaleY, segment.R, segment.G, segment.B});
  }
}

void addPointStrokes(std::span<const avg::Point> points, const picRect& picture,
                     std::vector<avg::Segment>& segs, std::vector<Stroke>& strokes) {
  if (points.empty()) return;
  avg::Segments(points, segs);
  const float scaleX = static_cast<float>(picture.vw) / 250.0f,
              scaleY = static_cast<float>(picture.vh) / 280.0f;
  for (const avg::Segment& segment : segs) {
    strokes.push_back(Stroke{segment.X0 * scaleX, segment.Y0 * scaleY, segment.X1 * scaleX,
                             segment.Y1 * scaleY, segment.R, segment.G, segment.B});
  }
}

game::game(platform::Host& host) : host(host) {
  // Room for the longest list the generator delivers, so no frame ever grows these.
  list.reserve(avg::kMaxPoints);
  segs.reserve(avg::kMaxPoints);
  strokes.reserve(avg::kMaxPoints);
  // A stroke cut by the menu's panel leaves two pieces.
  frame.reserve(3 * avg::kMaxPoints);
  slice.reserve(2 * avg::kMaxPoints);
}

game::~game() = default;

void game::frameHook(std::span<const avg::Point> pts) {
  list.assign(pts.begin(), pts.end());
  listSeq++;
}

void game::say(std::string text) {
  toast = std::move(text);
  toastTime = kToastTicks;
}

void game::saveNV() {
  if (!machine || nvPath.empty()) return;
  beforeNVRAMWrite(*this);
  writeFileAtomic(nvPath, machine->NVRAM, 0644);
  // Cleared whatever the write did: a failing disk must not make every tick retry.
  machine->NVDirty = false;
}

void game::useArtwork() {
  if (settings.Artwork <= 0) {
    artTried = false;
    art.reset();
    artImg.reset();
    return;
  }
  if (artTried) return;
  artTried = true;
  artworkResult loaded = loadArtwork(artDir);
  if (!loaded.art) {
    std::string why = loaded.error;
    for (char& c : why) c = char(std::toupper(static_cast<unsigned char>(c)));
    say("ARTWORK: " + why);
    return;
  }
  art = std::move(loaded.art);
  // The window takes the artwork's aspect at its present width.
  if (!settings.Fullscreen && host.window.width > 0) {
    host.window.height =
        std::max(1, int(std::lround(double(host.window.width) * art->height / art->width)));
  }
}

picRect game::pictureRect(int width, int height) const {
  if (settings.Artwork <= 0 || !art) return gameRect(width, height);
  const artworkLayout layout = layoutArtwork(*art, width, height);
  return picRect{layout.pw, layout.ph, layout.px, layout.py};
}

void game::drawArtwork(surface& screen) {
  platform::Image* image = screen.image();
  if (settings.Artwork <= 0 || !art || !image) return;
  if (!artImg) {
    artImg = platform::Image::New(art->width, art->height);
    artImg->WritePixels(art->rgba);
  }
  const artworkLayout layout = layoutArtwork(*art, screen.Width(), screen.Height());
  platform::DrawImageOptions options;
  options.geom.Scale(layout.scale, layout.scale);
  options.geom.Translate(layout.ax, layout.ay);
  options.filter = platform::Filter::Linear;
  const float brightness = float(settings.Artwork) / 100;
  options.colorScale[0] = options.colorScale[1] = options.colorScale[2] = brightness;
  image->DrawImage(*artImg, options);
}

void game::drawWithPersistence(surface& screen, const picRect& r, std::span<const Stroke> strokes,
                               double persistence, double elapsed) {
  const vecrender::Params kept = gpu->P;
  gpu->P.Persistence = persistence;
  gpu->Draw(screen, r.ox, r.oy, r.vw, r.vh, strokes, true, elapsed);
  gpu->P = kept;
}

void game::debugReport() {
  if (!debugOut || !machine || ticks % kReportEvery != 0) return;
  // The underruns since playback began and the longest run of ticks before one frame since the
  // last report (more than 2 means frames are falling behind) follow the fixed fields.
  std::fprintf(debugOut,
               "tick %" PRId64 "  game time %.1fs  TPS %.1f  FPS %.1f  lists %d  underruns %" PRIu64
               "  catch-up %d\n",
               ticks, double(machine->CPU->Cycles) / double(board::kClock), host.currentTPS,
               host.currentFPS, machine->AVG->Lists, audio ? audio->underruns() : uint64_t{0},
               host.maxCatchUp);
  std::fflush(debugOut);
  host.maxCatchUp = 0;
}

void game::applySettings() {
  settings.clamp();
  if (gpu) gpu->P = settings.Params();
  if (audio) audio->setVolume(float(double(settings.Volume) / 100));
  if (machine) {
    machine->Sound->SpeechGain = float(double(settings.Speech) / 100);
    machine->Sound->SFXGain = float(double(settings.Effects) / 100);
  }
  if (host.window.fullscreen != settings.Fullscreen) host.window.fullscreen = settings.Fullscreen;
  applyTimelineSettings(*this);
  saveSettings();
}

void game::cycleLook() {
  // VECTOR MONITOR, CLEAN LINES, ARCADE TUBE and round again; from any other look to the first.
  // Only the look's own levels change: brightness, sound, controls, switches and the rest are
  // the player's.
  const std::string look = settings.look();
  settings = look == "VECTOR MONITOR" ? cleanSettings(settings)
             : look == "CLEAN LINES"  ? arcadeSettings(settings)
                                      : monitorSettings(settings);
}

platform::Status game::Update() {
  if (quit) return platform::Status::Termination();
  if (!gpu && makeRenderer) {
    if (std::string error = makeRenderer(); !error.empty()) return platform::Status::Failure(error);
  }
  useArtwork();
  const platform::Input& in = host.input;
  ticks++;
  if (toastTime > 0) toastTime--;

  debugReport();
  padOut = pad.poll(in.pads, settings.Controls.Yoke);
  if (padOut.quit) quit = true;
  if (controlsListen(padOut)) return platform::Status::Ok();
  recorderKeys(*this);
  const controlReader controls = controlsNow();

  const bool alt = in.Held(Key::AltLeft) || in.Held(Key::AltRight);
  if (controls.pressed(action::FullScreen) || (in.Pressed(Key::Enter) && alt)) {
    // Alt+Enter is the full-screen key alone: the menu and the switch screen must not also take
    // it as Enter, which would confirm QUIT or RESET in the same tick.
    if (alt) host.input.pressed.reset(static_cast<int>(Key::Enter));
    settings.Fullscreen = !settings.Fullscreen;
    applySettings();
  }
  if (controls.pressed(action::FrameRate)) showFPS = !showFPS;

  if (dipsOpen()) {
    setCapture(false);
    dipInput(padOut);
    return platform::Status::Ok();
  }
  if (page.open) {
    setCapture(false);
    controlsInput(padOut);
    return platform::Status::Ok();
  }
  if (menu.open) {
    setCapture(false);
    menuInput(padOut);
    return platform::Status::Ok();
  }
  if (controls.pressed(action::Menu)) {
    menu.open = true;
    menu.sel = 0;
    if (audio) audio->clear();
    return platform::Status::Ok();
  }
  if (controls.pressed(action::Look)) {
    cycleLook();
    applySettings();
    say("LOOK: " + settings.look());
  }
  if (controls.pressed(action::InvertY)) {
    settings.InvertY = !settings.InvertY;
    applySettings();
    say(std::string("INVERT Y: ") + (settings.InvertY ? "ON" : "OFF"));
  }
  playKeys();
  if (!machine || play.paused) return platform::Status::Ok();
  stateKeys(*this);

  // Rewinding runs the stored ticks with their own inputs; the player's go to the machine only
  // when it plays on.
  if (rewindTick(*this)) return platform::Status::Ok();
  mapInput(machine->In);
  runPlayTicks();
  runAheadTick(*this);

  if (machine->NVDirty) {
    nvTimer++;
    if (nvTimer > kNVSaveAfter) {
      saveNV();
      nvTimer = 0;
    }
  }
  return platform::Status::Ok();
}

void game::Draw(platform::Image& screen) {
  imageSurface s(screen);
  draw(s);
  if (debugOut && !startup.reported && startup.begin > 0) {
    startup.reported = true;
    const double first = monotonicSeconds();
    auto ms = [&](double a, double b) { return a > 0 && b > 0 ? (b - a) * 1000 : 0.0; };
    std::fprintf(
        debugOut,
        "startup %.0f ms to the first frame: settings, ROM set, machine and audio %.0f ms, "
        "window and renderer %.0f ms, first frame %.0f ms\n",
        ms(startup.begin, first), ms(startup.begin, startup.loaded),
        ms(startup.loaded, startup.renderer), ms(startup.renderer, first));
    std::fflush(debugOut);
  }
}

double monotonicSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void game::draw(surface& screen) {
  if (!gpu) return;
  const double now = frameClock();
  const double elapsed =
      lastFrame < 0 ? vecrender::gpu::kListPeriod : clamp(now - lastFrame, 0, kMaxFrameTime);
  lastFrame = now;
  rate.add(elapsed);
  const picRect picture = pictureRect(screen.Width(), screen.Height());
  if (!err.empty()) {
    screen.DebugPrint(err, 20, 20);
    if (menu.open) {
      // Without a machine the menu is the only picture.
      frame.clear();
      menuBackdrop(frame, {}, picture);
      menuStrokes(frame, float(picture.vw), float(picture.vh));
      drawWithPersistence(screen, picture, frame, 0, elapsed);
    }
    return;
  }
  if (dipsOpen()) {
    drawDips(screen);
    return;
  }

  bool converted = false, resized = false;
  auto convert = [&] {
    listStrokes(segs, picture, strokes);
    convW = picture.vw, convH = picture.vh;
    converted = true;
  };
  const bool newList = listSeq != drawnSeq;
  if (newList) {
    drawnSeq = listSeq;
    avg::Segments(list, segs);
    convert();
  } else if (drawnSeq > 0 && (picture.vw != convW || picture.vh != convH)) {
    // The window changed size without a new list: the last list again at the new scale.
    convert();
    resized = true;
  }

  // This frame's new light: the newest list when it arrives, or with BEAM TIMING on a display
  // faster than the lists, the part of it the beam drew in this frame's time (and what was left
  // of the one before it).
  std::span<const Stroke> light = strokes;
  if (settings.BeamTiming && rate.fast() && !play.paused) {
    slice.clear();
    if (newList) addPointStrokes(replay.start(list), picture, segs, slice);
    if (resized) {
      replay.rest();
      slice.assign(strokes.begin(), strokes.end());
    }
    addPointStrokes(replay.advance(elapsed), picture, segs, slice);
    light = slice;
    converted = !slice.empty();
  } else {
    replay.finish();
  }

  double frameTime = elapsed;
  screenshotDraw(*this, screen, picture, light, converted, frameTime);
  if (drawPaused(screen, picture)) {
    // the held picture (play_keys.cpp)
  } else if (menu.open || toastTime > 0) {
    frame.clear();
    if (menu.open) {
      menuBackdrop(frame, strokes, picture);
      menuStrokes(frame, float(picture.vw), float(picture.vh));
    } else {
      frame.assign(strokes.begin(), strokes.end());
      const float size = float(double(picture.vh) / 40);
      const float characters = float(codePointCount(toast));
      vecText(frame, toast, 0.5f * (float(picture.vw) - size * characters),
              0.12f * float(picture.vh), size, 1, 0.95f, 0.1f);
    }
    // The paused or captioned picture is redrawn from scratch each frame, without trails.
    drawWithPersistence(screen, picture, frame, 0, frameTime);
  } else {
    gpu->Draw(screen, picture.ox, picture.oy, picture.vw, picture.vh, light, converted, frameTime);
  }
  drawArtwork(screen);

  if (showFPS) {
    char line[96];
    std::snprintf(line, sizeof line, "FPS %.0f  TPS %.0f  strokes %zu", host.currentFPS,
                  host.currentTPS, strokes.size());
    screen.DebugPrint(line, picture.ox + 10, picture.oy + picture.vh - 20);
  }
}

platform::Size game::Layout(int outsideWidth, int outsideHeight) {
  const double scale = host.window.deviceScale;
  return platform::Size{int(double(outsideWidth) * scale), int(double(outsideHeight) * scale)};
}

}  // namespace app
