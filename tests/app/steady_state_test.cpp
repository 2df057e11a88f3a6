// The program's whole tick in steady state, on the test cartridge with the real renderer on an
// off-screen context: Update (input, the machine, its sound into the audio output, the rewind
// capture, run-ahead's look, stepping back while rewind is held) and Draw (the conversion to
// strokes, the renderer's vertex lists) allocate nothing once warmed up.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "alloc_counter.h"
#include "assets/roms.h"
#include "game.h"
#include "game_fixture.h"
#include "platform/image.h"
#include "recorder.h"
#include "vecrender/gpu/gpu.h"

namespace {

// Runs the whole tick for 420 ticks, counting the allocations of the last 300, with run-ahead
// runAhead and the rewind key held in ticks rewindFrom to rewindTo - 1 of every hundred.
struct steadyRun {
  int runAhead = 0;
  int rewindFrom = -1, rewindTo = -1;
};

void steadyTicks(const steadyRun& run) {
  auto ctx = platform::OffscreenContext::Create();
  ASSERT_TRUE(ctx.context) << ctx.error;

  platform::Host host;
  host.window.focused = true;
  app::game g(host);
  std::unique_ptr<assets::ROMs> roms;
  ASSERT_TRUE(apptest::cartridgeWithRenderer(g, DRAVONEK_CARTRIDGE, roms));
  g.settings.RunAhead = run.runAhead;
  g.applySettings();
  g.audio = std::make_unique<app::audioOut>();
  // Whether a frame allocates does not hang on its size: a small picture keeps the software
  // rasteriser's share of the test short.
  auto screenImage = platform::Image::New(400, 300);
  app::imageSurface screen(*screenImage);

  // The yoke swings and a fire button is pressed now and then, as in play.
  auto tick = [&](int t) {
    platform::Input in;
    if (t % 90 < 30) in.Hold(platform::Key::ArrowLeft);
    if (t % 120 == 7) in.Press(platform::Key::ControlLeft);
    if (t % 100 >= run.rewindFrom && t % 100 < run.rewindTo) in.Hold(platform::Key::Backspace);
    host.input = in;
    ASSERT_TRUE(g.Update().IsOk());
    g.draw(screen);
  };
  for (int t = 0; t < 120; t++) tick(t);
  const int64_t lists = g.listSeq;
  {
    testsupport::AllocationCounter counter;
    for (int t = 120; t < 420; t++) tick(t);
    EXPECT_EQ(counter.Count(), 0);
  }
  EXPECT_GT(g.listSeq - lists, 250);  // the picture really changed every tick
  EXPECT_FALSE(g.strokes.empty());
  // Rewind is on by default: the ticks played were captured.
  EXPECT_GT(g.tl.rewind.states(), 200u);

  if (run.runAhead > 0) return;  // the rest once, without run-ahead

  // Recording (F9): once its first blocks are out, a tick, its checkpoints' state hashes and the
  // blocks handed to the file's thread allocate nothing either.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("dv_steady_" + std::to_string(::getpid()));
  app::recorderOf(g).recordingsFolder = dir.string();
  platform::Input f9;
  f9.Press(platform::Key::F9);
  host.input = f9;
  ASSERT_TRUE(g.Update().IsOk());
  ASSERT_TRUE(g.rec->out.IsOpen());
  for (int t = 420; t < 545; t++) tick(t);
  {
    testsupport::AllocationCounter counter;
    for (int t = 545; t < 665; t++) tick(t);
    EXPECT_EQ(counter.Count(), 0);
  }
  // The F9 tick and 245 more: the blocks at 180 and 240 ticks went out while counting.
  EXPECT_EQ(g.rec->out.Ticks(), 246u);
  app::stopRecording(g);
  std::filesystem::remove_all(dir);
  // The same at 144 frames a second with BEAM TIMING and the tube's effects on: each frame draws
  // a slice of the newest list and decays by its own time.
  g.settings = app::arcadeSettings(g.settings);
  g.settings.BeamTiming = true;
  g.applySettings();
  double now = 0;
  g.frameClock = [&now] { return now; };
  int t = 420;
  auto frames = [&](int n) {
    for (int f = 0; f < n; f++) {
      now += 1.0 / 144;
      // A tick is due whenever 1/60 s has passed: 60 of them to 144 frames.
      while (t < 420 + int(now * 60)) {
        platform::Input in;
        if (t % 90 < 30) in.Hold(platform::Key::ArrowLeft);
        host.input = in;
        ASSERT_TRUE(g.Update().IsOk());
        t++;
      }
      g.draw(screen);
    }
  };
  frames(120);
  ASSERT_TRUE(g.rate.fast());
  testsupport::AllocationCounter fast;
  frames(200);
  EXPECT_EQ(fast.Count(), 0);
}

TEST(SteadyState, TicksAndFramesAllocateNothing) {
  steadyTicks({});
}

TEST(SteadyState, RunAheadAndRewindAllocateNothing) {
  for (int n = 1; n <= 3; n++) {
    SCOPED_TRACE(n);
    steadyTicks({n, 60, 75});
  }
}

}  // namespace
