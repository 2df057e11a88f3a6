#include "platform/game.h"

#include <SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "platform/display.h"
#include "platform/gl_device.h"
#include "platform/surface_size.h"

namespace platform {

int TickClock::Due(double now) {
  // The first tick is due at once, so Update runs before the first Draw.
  const int64_t target = int64_t(std::floor((now - start) * tps)) + 1;
  int64_t due = target - done;
  if (due > kMaxCatchUp) {
    done = target - 1;
    due = 1;
  }
  if (due < 0) due = 0;
  done += due;
  return int(due);
}

void TickClock::SetTPS(int t, double now) {
  if (t == tps || t <= 0) return;
  tps = t;
  start = now;
  done = 1;  // the tick of this moment has run
}

void RateMeter::Count(double now) {
  count++;
  const double elapsed = now - since;
  if (elapsed >= 1.0) {
    rate = double(count) / elapsed;
    count = 0;
    since = now;
  }
}

namespace {

double Seconds() {
  return double(SDL_GetPerformanceCounter()) / double(SDL_GetPerformanceFrequency());
}

struct PadDevice {
  SDL_GameController* controller = nullptr;
  SDL_Joystick* joystick = nullptr;  // devices without the standard layout
};

double AxisValue(int16_t v) {
  return std::clamp(double(v) / 32767.0, -1.0, 1.0);
}

void ReadPad(const PadDevice& d, Pad& p) {
  p.buttons.fill(false);
  p.axes.fill(0);
  p.standard = d.controller != nullptr;
  if (!d.controller) return;
  SDL_GameController* c = d.controller;
  // The first fifteen buttons follow SDL's order.
  for (int b = 0; b <= int(PadButton::DpadRight); b++) {
    p.buttons[b] = SDL_GameControllerGetButton(c, SDL_GameControllerButton(b)) != 0;
  }
  for (int a = 0; a < kPadAxisCount; a++) {
    p.axes[a] = AxisValue(SDL_GameControllerGetAxis(c, SDL_GameControllerAxis(a)));
  }
  p.buttons[int(PadButton::LeftTrigger)] = p.Axis(PadAxis::LeftTrigger) > kTriggerThreshold;
  p.buttons[int(PadButton::RightTrigger)] = p.Axis(PadAxis::RightTrigger) > kTriggerThreshold;
}

class Runner {
 public:
  Runner(Game& g, Host& h) : game(g), host(h), clock(h.tps) {}
  ~Runner() { Close(); }
  Status Run();

 private:
  Status Open();
  void Close();
  void HandleEvent(const SDL_Event& e);
  void RefreshWindow();
  void ApplyRequests();
  void DrawFrame();

  Game& game;
  Host& host;
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
  bool sdlUp = false, vsync = false;
  InputCollector collector;
  std::map<SDL_JoystickID, PadDevice> pads;
  TickClock clock;
  RateMeter tpsMeter, fpsMeter;
  // What the window has now, to tell the game's requests from the current state.
  WindowState applied;
  int layoutOutW = -1, layoutOutH = -1;
  double layoutScale = 0;
  Size screenSize{1, 1};
  int drawableW = 1, drawableH = 1;
  std::unique_ptr<Image> screen;     // the framebuffer itself when the sizes agree
  std::unique_ptr<Image> offscreen;  // otherwise drawn into and then fitted into the framebuffer
  std::unique_ptr<Image> framebuffer;
  GLsync frameFence = nullptr;  // the end of the last frame's commands
  FramePacer pacer{1.0 / 60};
};

Status Runner::Open() {
  SDL_SetHint(SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS, "0");
  SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
#ifdef SDL_HINT_WINDOWS_DPI_SCALING
  SDL_SetHint(SDL_HINT_WINDOWS_DPI_SCALING, "1");  // window units are device-independent
#endif
#ifdef __linux__
  // Told before SDL starts, which would otherwise probe every driver (with messages of their
  // own) and settle on one that shows nothing.
  if (std::string why = NoDisplayReason(SDL_getenv("SDL_VIDEODRIVER"), nullptr,
                                        SDL_getenv("DISPLAY"), SDL_getenv("WAYLAND_DISPLAY"));
      !why.empty()) {
    return Status::Failure(why);
  }
#endif
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS) != 0) {
    return Status::Failure(std::string("cannot open a window: ") + SDL_GetError());
  }
  sdlUp = true;
#ifdef __linux__
  if (std::string why = NoDisplayReason(SDL_getenv("SDL_VIDEODRIVER"), SDL_GetCurrentVideoDriver(),
                                        SDL_getenv("DISPLAY"), SDL_getenv("WAYLAND_DISPLAY"));
      !why.empty()) {
    return Status::Failure(why);
  }
#endif
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_FRAMEBUFFER_SRGB_CAPABLE, 0);
  // Hidden until the game has started, so a failure to start never flashes a window.
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN;
  if (host.window.resizable) flags |= SDL_WINDOW_RESIZABLE;
  if (host.window.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  const WindowState& ws = host.window;
  const bool fallback = ws.fallbackWidth > 0 && ws.fallbackHeight > 0;
  int w = std::max(ws.width, 1), h = std::max(ws.height, 1);
  // A window larger than the whole display can never be seen whole, and its picture alone can
  // take gigabytes and seconds per frame: it opens at the fallback size.
  SDL_Rect bounds{};
  if (fallback && SDL_GetDisplayBounds(0, &bounds) == 0 && bounds.w > 0 && bounds.h > 0 &&
      (w > bounds.w || h > bounds.h)) {
    w = ws.fallbackWidth, h = ws.fallbackHeight;
  }
  auto create = [&] {
    window = SDL_CreateWindow(ws.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w,
                              h, flags);
    if (window) context = SDL_GL_CreateContext(window);
    return window && context;
  };
  if (!create() && fallback && (w != ws.fallbackWidth || h != ws.fallbackHeight)) {
    // Too large for the window system or the GL driver: once more at the fallback size.
    if (window) SDL_DestroyWindow(window);
    window = nullptr;
    w = ws.fallbackWidth, h = ws.fallbackHeight;
    create();
  }
  if (!window) return Status::Failure(std::string("cannot open a window: ") + SDL_GetError());
  if (!context) {
    return Status::Failure(std::string("cannot open a window: OpenGL 3.3 core: ") + SDL_GetError());
  }
  SDL_GL_MakeCurrent(window, context);
  vsync = SDL_GL_SetSwapInterval(1) == 0;
  // Frames no closer than the display's refresh; with vsync a little closer, so that the pacing
  // only steps in for a swap that claims to wait and does not.
  SDL_DisplayMode mode{};
  const int refresh =
      SDL_GetCurrentDisplayMode(0, &mode) == 0 && mode.refresh_rate > 0 ? mode.refresh_rate : 60;
  pacer = FramePacer((vsync ? 0.8 : 1.0) / refresh);
  if (std::string err = detail::InstallDevice(); !err.empty()) return Status::Failure(err);
  host.window.width = w, host.window.height = h;
  applied = host.window;
  collector.SetCaptured(false);
  if (host.window.cursor == CursorMode::Captured) {
    applied.cursor = CursorMode::Visible;  // applied below
  }
  return Status::Ok();
}

void Runner::Close() {
  for (auto& [id, d] : pads) {
    if (d.controller) SDL_GameControllerClose(d.controller);
    if (d.joystick) SDL_JoystickClose(d.joystick);
  }
  pads.clear();
  screen.reset();
  offscreen.reset();
  framebuffer.reset();
  if (frameFence) glDeleteSync(frameFence);
  frameFence = nullptr;
  if (detail::DeviceInstalled()) detail::RemoveDevice();
  if (context) SDL_GL_DeleteContext(context);
  context = nullptr;
  if (window) SDL_DestroyWindow(window);
  window = nullptr;
  if (sdlUp) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS);
  sdlUp = false;
}

MouseButton ButtonOf(uint8_t b, bool& ok) {
  ok = true;
  switch (b) {
    case SDL_BUTTON_LEFT: return MouseButton::Left;
    case SDL_BUTTON_RIGHT: return MouseButton::Right;
    case SDL_BUTTON_MIDDLE: return MouseButton::Middle;
    case SDL_BUTTON_X1: return MouseButton::Back;
    case SDL_BUTTON_X2: return MouseButton::Forward;
  }
  ok = false;
  return MouseButton::Left;
}

void Runner::HandleEvent(const SDL_Event& e) {
  switch (e.type) {
    case SDL_KEYDOWN: collector.KeyDown(e.key.keysym.scancode, e.key.repeat != 0); break;
    case SDL_KEYUP: collector.KeyUp(e.key.keysym.scancode); break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      if (e.button.which == SDL_TOUCH_MOUSEID) break;
      bool ok;
      MouseButton b = ButtonOf(e.button.button, ok);
      if (!ok) break;
      if (e.type == SDL_MOUSEBUTTONDOWN) {
        collector.MouseDown(b);
      } else {
        collector.MouseUp(b);
      }
      break;
    }
    case SDL_MOUSEMOTION:
      if (e.motion.which == SDL_TOUCH_MOUSEID) break;
      collector.MouseMotion(e.motion.xrel, e.motion.yrel);
      collector.MouseMoved(e.motion.x, e.motion.y);
      break;
    case SDL_MOUSEWHEEL: {
      double k = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0 : 1.0;
      collector.Wheel(k * e.wheel.preciseX, k * e.wheel.preciseY);
      break;
    }
    case SDL_FINGERDOWN:
      collector.TouchBegan(int64_t(e.tfinger.fingerId), e.tfinger.x * screenSize.width,
                           e.tfinger.y * screenSize.height);
      break;
    case SDL_JOYDEVICEADDED: {
      PadDevice d;
      const int index = e.jdevice.which;
      if (SDL_IsGameController(index)) {
        d.controller = SDL_GameControllerOpen(index);
      } else {
        d.joystick = SDL_JoystickOpen(index);
      }
      SDL_Joystick* j = d.controller ? SDL_GameControllerGetJoystick(d.controller) : d.joystick;
      if (!j) break;
      SDL_JoystickID id = SDL_JoystickInstanceID(j);
      if (pads.count(id)) {  // already open
        if (d.controller) SDL_GameControllerClose(d.controller);
        if (d.joystick) SDL_JoystickClose(d.joystick);
        break;
      }
      pads[id] = d;
      break;
    }
    case SDL_JOYDEVICEREMOVED: {
      auto it = pads.find(e.jdevice.which);
      if (it == pads.end()) break;
      if (it->second.controller) SDL_GameControllerClose(it->second.controller);
      if (it->second.joystick) SDL_JoystickClose(it->second.joystick);
      pads.erase(it);
      break;
    }
    default: break;
  }
}

// Reads the window's current state into host.window and `applied`.
void Runner::RefreshWindow() {
  const Uint32 flags = SDL_GetWindowFlags(window);
  int ww = 1, wh = 1;
  SDL_GetWindowSize(window, &ww, &wh);
  SDL_GL_GetDrawableSize(window, &drawableW, &drawableH);
  drawableW = std::max(drawableW, 1);
  drawableH = std::max(drawableH, 1);
  const double sdlScale = ww > 0 ? double(drawableW) / double(ww) : 1.0;
  if (int sw = 0, sh = 0;
      detail::CurrentSurfaceSize(sw, sh) && (sw != drawableW || sh != drawableH)) {
    // The window system kept another size than SDL assumes (a full-screen switch that no window
    // manager carried out): the surface's real size is what the picture must fill.
    drawableW = sw, drawableH = sh;
    ww = std::max(int(std::lround(sw / sdlScale)), 1);
    wh = std::max(int(std::lround(sh / sdlScale)), 1);
  }
  WindowState& w = host.window;
  w.width = applied.width = ww;
  w.height = applied.height = wh;
  w.fullscreen = applied.fullscreen = (flags & SDL_WINDOW_FULLSCREEN) != 0;
  w.focused = (flags & SDL_WINDOW_INPUT_FOCUS) != 0;
  w.deviceScale = sdlScale;
  w.cursor = applied.cursor;
  w.title = applied.title;
  w.resizable = applied.resizable;
}

void Runner::ApplyRequests() {
  WindowState& w = host.window;
  if (w.title != applied.title) {
    SDL_SetWindowTitle(window, w.title.c_str());
    applied.title = w.title;
  }
  if (w.resizable != applied.resizable) {
    SDL_SetWindowResizable(window, w.resizable ? SDL_TRUE : SDL_FALSE);
    applied.resizable = w.resizable;
  }
  if (w.fullscreen != applied.fullscreen) {
    SDL_SetWindowFullscreen(window, w.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    applied.fullscreen = w.fullscreen;
  }
  if ((w.width != applied.width || w.height != applied.height) && w.width > 0 && w.height > 0) {
    SDL_SetWindowSize(window, w.width, w.height);
    applied.width = w.width, applied.height = w.height;
  }
  if (w.cursor != applied.cursor) {
    const bool capture = w.cursor == CursorMode::Captured;
    SDL_SetRelativeMouseMode(capture ? SDL_TRUE : SDL_FALSE);
    collector.SetCaptured(capture);
    // Where the desktop tells where its pointer is, the cursor starts there again, so that a
    // click before any motion lands under the pointer (elsewhere the next motion places it).
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!capture && driver && std::strcmp(driver, "x11") == 0) {
      int gx = 0, gy = 0, wx = 0, wy = 0;
      SDL_GetGlobalMouseState(&gx, &gy);
      SDL_GetWindowPosition(window, &wx, &wy);
      collector.PlaceCursor(gx - wx, gy - wy);
    }
    applied.cursor = w.cursor;
  }
}

void Runner::DrawFrame() {
  RefreshWindow();
  const double scale = host.window.deviceScale;
  if (host.window.width != layoutOutW || host.window.height != layoutOutH || scale != layoutScale) {
    layoutOutW = host.window.width, layoutOutH = host.window.height, layoutScale = scale;
    Size s = game.Layout(layoutOutW, layoutOutH);
    const int maxSize = MaxImageSize();
    screenSize.width = std::clamp(s.width, 1, maxSize);
    screenSize.height = std::clamp(s.height, 1, maxSize);
  }
  collector.SetCursorScale(double(screenSize.width) / std::max(host.window.width, 1),
                           double(screenSize.height) / std::max(host.window.height, 1));
  if (!framebuffer || framebuffer->Width() != drawableW || framebuffer->Height() != drawableH) {
    framebuffer = Image::Screen(drawableW, drawableH);
  }
  framebuffer->Fill(0, 0, 0, 1);
  if (screenSize.width == drawableW && screenSize.height == drawableH) {
    offscreen.reset();
    game.Draw(*framebuffer);
  } else {
    if (!offscreen || offscreen->Width() != screenSize.width ||
        offscreen->Height() != screenSize.height) {
      offscreen = Image::New(screenSize.width, screenSize.height);
    }
    offscreen->Fill(0, 0, 0, 1);
    game.Draw(*offscreen);
    const double k =
        std::min(double(drawableW) / screenSize.width, double(drawableH) / screenSize.height);
    DrawImageOptions op;
    op.geom.Scale(k, k);
    op.geom.Translate((drawableW - screenSize.width * k) / 2,
                      (drawableH - screenSize.height * k) / 2);
    op.filter = Filter::Linear;
    framebuffer->DrawImage(*offscreen, op);
  }
  SDL_GL_SwapWindow(window);
  // At most one frame's commands wait in the driver: a swap that shows nothing (a display-less
  // driver) otherwise queues frames without end.
  if (frameFence) {
    glClientWaitSync(frameFence, GL_SYNC_FLUSH_COMMANDS_BIT, GLuint64(1000000000));
    glDeleteSync(frameFence);
  }
  frameFence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
}

Status Runner::Run() {
  if (Status s = Open(); !s.IsOk()) return s;
  if (Status s = game.Start(); !s.IsOk()) return s;
  SDL_ShowWindow(window);
  RefreshWindow();
  ApplyRequests();
  const double t0 = Seconds();
  clock.Reset(t0);
  tpsMeter.Reset(t0);
  fpsMeter.Reset(t0);
  for (;;) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      if (e.type == SDL_QUIT) return Status::Ok();
      HandleEvent(e);
    }
    double now = Seconds();
    clock.SetTPS(host.tps, now);
    const int due = clock.Due(now);
    host.maxCatchUp = std::max(host.maxCatchUp, due);
    for (int i = 0; i < due; i++) {
      RefreshWindow();
      auto& list = collector.Pads();
      list.resize(pads.size());
      size_t k = 0;
      for (const auto& [id, d] : pads) {  // std::map: ascending instance id
        list[k].id = id;
        ReadPad(d, list[k]);
        k++;
      }
      collector.Snapshot(host.input);
      host.currentTPS = tpsMeter.Rate();
      host.currentFPS = fpsMeter.Rate();
      Status s = game.Update();
      tpsMeter.Count(Seconds());
      ApplyRequests();
      if (!s.IsOk()) return s;
    }
    const Uint32 flags = SDL_GetWindowFlags(window);
    if (flags & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) {
      SDL_Delay(5);  // nothing is shown, and a swap might not wait for vsync
      continue;
    }
    if (const double wait = pacer.Wait(Seconds()); wait > 0.001) SDL_Delay(Uint32(wait * 1000));
    DrawFrame();
    ApplyRequests();
    fpsMeter.Count(Seconds());
  }
}

}  // namespace

Status RunGame(Game& game, Host& host) {
  Runner r(game, host);
  return r.Run();
}

}  // namespace platform
