// The game loop and the audio player through SDL's own display-less drivers ("offscreen" video
// with EGL, "dummy" audio), so they run on machines without a display or sound card.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/audio.h"
#include "platform/game.h"
#include "platform/gl_fixture.h"

namespace {

using platform::Host;
using platform::Image;
using platform::Size;
using platform::Status;

class ScriptedGame : public platform::Game {
 public:
  explicit ScriptedGame(Host& h) : host(h) {}
  Status Start() override {
    starts++;
    // The GL context is current: the game can build its GPU resources here.
    startedWithContext = platform::MaxImageSize() > 0;
    return startResult;
  }
  Status Update() override {
    updates++;
    if (updates == endAt) return result;
    return Status::Ok();
  }
  void Draw(Image& screen) override {
    if (updates == 0) drewBeforeUpdate = true;
    draws++;
    screenW = screen.Width(), screenH = screen.Height();
    platform::DebugPrintAt(screen, "draw", 1, 1);
  }
  Size Layout(int w, int h) override {
    layouts++;
    outW = w, outH = h;
    return layoutResult.width < 0 ? Size{w, h} : layoutResult;
  }

  Host& host;
  int endAt = 10;
  Status result = Status::Termination();
  Size layoutResult{-1, -1};
  int updates = 0, draws = 0, layouts = 0, starts = 0;
  Status startResult = Status::Ok();
  bool startedWithContext = false;
  bool drewBeforeUpdate = false;
  int outW = 0, outH = 0, screenW = 0, screenH = 0;
};

class GameLoopTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // SDL unloads the GL driver stack when the loop ends, and the driver's one-time
    // allocations would then be reported as leaks from unknown modules. Pinning the libraries
    // keeps them loaded for the life of the test process.
    for (const char* lib : {"libEGL.so.1", "libEGL_mesa.so.0", "libglapi.so.0",
                            "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"}) {
      dlopen(lib, RTLD_NOW | RTLD_NODELETE);
    }
  }
  void SetUp() override {
    testgl::DropContext();  // the loop makes its own context
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    host.window.title = "loop test";
    host.window.width = 320;
    host.window.height = 240;
    host.window.resizable = true;
  }
  Host host;
};

TEST_F(GameLoopTest, TicksUntilTerminationAndDrawsTheLayoutSize) {
  ScriptedGame g(host);
  g.endAt = 12;
  Status s = platform::RunGame(g, host);
  EXPECT_TRUE(s.IsTermination()) << s.message;
  EXPECT_EQ(g.updates, 12);
  EXPECT_FALSE(g.drewBeforeUpdate);
  EXPECT_GE(g.draws, 1);
  EXPECT_EQ(g.layouts, 1);  // the size never changed
  EXPECT_EQ(g.outW, 320);
  EXPECT_EQ(g.outH, 240);
  EXPECT_EQ(g.screenW, 320);
  EXPECT_EQ(g.screenH, 240);
  EXPECT_EQ(host.window.width, 320);
  EXPECT_DOUBLE_EQ(host.window.deviceScale, 1.0);
}

// A screen image of another size than the window is drawn and then fitted into the window; a
// layout below one pixel is taken as one.
TEST_F(GameLoopTest, LayoutChoosesTheScreenImageSize) {
  struct Case {
    Size layout, want;
  };
  for (Case k : {Case{{100, 50}, {100, 50}}, Case{{0, -3}, {1, 1}}}) {
    ScriptedGame g(host);
    g.layoutResult = k.layout;
    g.endAt = 3;
    Status s = platform::RunGame(g, host);
    EXPECT_TRUE(s.IsTermination()) << s.message;
    EXPECT_EQ(g.screenW, k.want.width);
    EXPECT_EQ(g.screenH, k.want.height);
  }
}

TEST_F(GameLoopTest, FailureFromUpdateEndsTheLoopWithItsMessage) {
  ScriptedGame g(host);
  g.endAt = 2;
  g.result = Status::Failure("board on fire");
  Status s = platform::RunGame(g, host);
  EXPECT_TRUE(s.IsFailure());
  EXPECT_EQ(s.message, "board on fire");
  EXPECT_EQ(g.updates, 2);
}

TEST_F(GameLoopTest, StartRunsOnceBeforeTheFirstTickAndItsFailureEndsTheLoop) {
  ScriptedGame ok(host);
  ok.endAt = 3;
  EXPECT_TRUE(platform::RunGame(ok, host).IsTermination());
  EXPECT_EQ(ok.starts, 1);
  EXPECT_TRUE(ok.startedWithContext);

  ScriptedGame failing(host);
  failing.startResult = Status::Failure("programs did not compile");
  Status s = platform::RunGame(failing, host);
  EXPECT_TRUE(s.IsFailure());
  EXPECT_EQ(s.message, "programs did not compile");
  EXPECT_EQ(failing.updates, 0);
  EXPECT_EQ(failing.draws, 0);
}

struct PullState {
  std::atomic<int> pulls{0};
  std::atomic<int> lastLen{0};
};

void Pull(void* user, uint8_t* stream, int len) {
  auto* st = static_cast<PullState*>(user);
  std::memset(stream, 0, size_t(len));
  st->lastLen = len;
  st->pulls++;
}

TEST(AudioPlayer, PullsWholeBuffersOnItsThreadUntilClosed) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  PullState st;
  auto p = platform::AudioPlayer::Open(48000, 2, 512, &Pull, &st);
  ASSERT_NE(p, nullptr);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(st.pulls, 0) << "a new player starts paused";
  p->Resume();
  for (int i = 0; i < 200 && st.pulls < 3; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_GE(st.pulls, 3);
  EXPECT_EQ(st.lastLen, 512 * 2 * 4);  // 512 frames of two float32 samples
  p.reset();
  const int after = st.pulls;
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(st.pulls, after) << "no pull after the player is closed";
}

TEST(AudioPlayer, RefusesBadRequests) {
  PullState st;
  EXPECT_EQ(platform::AudioPlayer::Open(48000, 2, 512, nullptr, &st), nullptr);
  EXPECT_EQ(platform::AudioPlayer::Open(0, 2, 512, &Pull, &st), nullptr);
}

}  // namespace
