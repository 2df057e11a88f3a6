// The beam's timing: lists given out in slices of the generator's own time, and the game's
// frames at simulated refresh rates with a clock of the test's own.
#include "beamtime.h"

#include <gtest/gtest.h>

#include <vector>

#include "game_fixture.h"

namespace {

using app::beamReplay;

// n points, the beam reaching point i at cycle `step * i` (point 0 a move at cycle 0).
std::vector<avg::Point> timedList(int n, uint32_t step, int32_t x0 = 0) {
  std::vector<avg::Point> pts;
  for (int i = 0; i < n; i++) {
    pts.push_back({x0 + (i << 16), 10 << 16, 7, uint8_t(i == 0 ? 0 : 200), step * uint32_t(i)});
  }
  return pts;
}

constexpr double kCycle = 1.0 / double(board::kClock);

TEST(BeamReplay, GivesTheListOutInTheBeamsTime) {
  // 101 points over 25000 cycles: a point every 250 cycles.
  const auto list = timedList(101, 250);
  beamReplay r;
  EXPECT_TRUE(r.start(list).empty()) << "nothing before the first list";
  std::vector<avg::Point> given;
  double t = 0;
  for (int frame = 0; !r.done(); frame++) {
    ASSERT_LT(frame, 10);
    t += 1.0 / 144;
    const auto part = r.advance(1.0 / 144);
    ASSERT_FALSE(part.empty()) << "a 144 Hz frame holds 10500 cycles, some 42 points";
    // Each part starts at the point its first line comes from: the last one given before.
    if (!given.empty()) {
      EXPECT_EQ(part.front(), given.back());
    }
    for (size_t i = given.empty() ? 0 : 1; i < part.size(); i++) {
      EXPECT_LE(double(part[i].Cycle) * kCycle, t + 1e-12);
      given.push_back(part[i]);
    }
    // And the part ends at the last point the beam had reached by then.
    if (!r.done()) {
      EXPECT_GT(double(list[given.size()].Cycle) * kCycle, t);
    }
  }
  EXPECT_EQ(given, list);
  EXPECT_TRUE(r.advance(1.0 / 144).empty());
  EXPECT_TRUE(r.rest().empty());
}

TEST(BeamReplay, ANewListBringsTheRestOfTheOldOne) {
  const auto first = timedList(50, 500), second = timedList(30, 100, 1000);
  beamReplay r;
  r.start(first);
  const auto part = r.advance(2000 * kCycle);  // points 0-4
  ASSERT_EQ(part.size(), 5u);
  const auto rest = r.start(second);
  ASSERT_EQ(rest.size(), 46u) << "from point 4, where the next line starts";
  EXPECT_EQ(rest.front(), first[4]);
  EXPECT_EQ(rest.back(), first[49]);
  // The new list starts from its own beginning.
  const auto now = r.advance(250 * kCycle);
  ASSERT_EQ(now.size(), 3u);
  EXPECT_EQ(now.front(), second[0]);
  // finish() gives nothing more, so the next list brings nothing back.
  r.finish();
  EXPECT_TRUE(r.advance(1).empty());
  EXPECT_TRUE(r.start(first).empty());
}

TEST(BeamReplay, APointOutOfOrderWaitsForItsTime) {
  // A list continued after a start without a halt counts its time from 0 again: those points
  // come as soon as their own time has passed. One far ahead holds back the ones after it.
  auto list = timedList(10, 100);
  for (int i = 5; i < 10; i++) list[i].Cycle = uint32_t(50 * (i - 5));
  list[7].Cycle = 5000;
  beamReplay r;
  r.start(list);
  EXPECT_EQ(r.advance(450 * kCycle).size(), 7u) << "points 0-6";
  EXPECT_TRUE(r.advance(4000 * kCycle).empty());
  const auto rest = r.advance(1000 * kCycle);
  ASSERT_EQ(rest.size(), 4u) << "from point 6, where the line to point 7 starts";
  EXPECT_EQ(rest.back(), list[9]);
  EXPECT_TRUE(r.done());
}

TEST(FrameRate, TellsADisplayFasterThanTheLists) {
  struct Case {
    double hz;
    bool fast;
  } cases[] = {{50, false}, {59.5, false}, {60, false}, {61, false}, {75, true}, {144, true}};
  for (const Case& c : cases) {
    app::frameRate rate;
    for (int i = 0; i < 200; i++) rate.add(1 / c.hz);
    EXPECT_EQ(rate.fast(), c.fast) << c.hz;
  }
  // A stall is not the display's rate.
  app::frameRate rate;
  for (int i = 0; i < 200; i++) rate.add(1.0 / 144);
  for (int i = 0; i < 5; i++) rate.add(0.5);
  EXPECT_TRUE(rate.fast());
}

class BeamTimingGame : public apptest::GameTest {
 protected:
  double now = 100;
  void SetUp() override {
    GameTest::SetUp();
    g->frameClock = [this] { return now; };
  }
  // Frames at `hz` until the given number; lists arrive through frameHook between them.
  void frames(int n, double hz, apptest::recSurface& screen) {
    for (int i = 0; i < n; i++) {
      now += 1 / hz;
      g->draw(screen);
    }
  }
};

TEST_F(BeamTimingGame, RendererGetsTheTimeBetweenFrames) {
  apptest::recSurface screen(1000, 750);
  g->draw(screen);
  now += 0.004;
  g->draw(screen);
  now += 3;  // a stall
  g->draw(screen);
  ASSERT_EQ(rend->calls.size(), 3u);
  EXPECT_DOUBLE_EQ(rend->calls[0].elapsed, 1.0 / 60) << "the first frame counts as one list";
  EXPECT_NEAR(rend->calls[1].elapsed, 0.004, 1e-9);
  EXPECT_DOUBLE_EQ(rend->calls[2].elapsed, app::kMaxFrameTime);
}

// Lists of 2000 points over 24000 cycles arrive at 60 a second. At 144 Hz with BEAM TIMING each
// frame gets the part of the newest list that the beam drew in its time, and together the parts
// are the whole list in its order; at 60 Hz, and without BEAM TIMING, every list arrives whole.
TEST_F(BeamTimingGame, FastDisplayDrawsTheListInSlices) {
  g->settings.BeamTiming = true;
  apptest::recSurface screen(1000, 750);
  const auto list = timedList(2001, 12);
  std::vector<app::Stroke> whole;
  {
    std::vector<avg::Segment> segs;
    app::addPointStrokes(list, app::gameRect(1000, 750), segs, whole);
  }
  ASSERT_EQ(whole.size(), 2000u);

  for (double hz : {60.0, 144.0}) {
    for (bool timing : {false, true}) {
      SCOPED_TRACE(std::to_string(hz) + (timing ? " Hz, beam timing" : " Hz"));
      g->settings.BeamTiming = timing;
      frames(100, hz, screen);  // the display's rate settles
      rend->calls.clear();
      // Three lists, each shown for 1/60 s.
      std::vector<app::Stroke> got;
      for (int l = 0; l < 3; l++) {
        g->frameHook(list);
        const int n = hz == 60 ? 1 : (l == 1 ? 3 : 2);  // 144 frames in 60 lists: 2, 3, 2 ...
        frames(n, hz, screen);
      }
      frames(1, hz, screen);  // the rest of the last list
      const bool sliced = timing && hz > 60;
      int withLight = 0;
      for (const auto& c : rend->calls) {
        if (!c.newFrame) continue;
        withLight++;
        got.insert(got.end(), c.strokes.begin(), c.strokes.end());
        EXPECT_LE(c.strokes.size(), sliced ? 1500u : 2000u);
      }
      EXPECT_EQ(withLight, sliced ? int(rend->calls.size()) : 3);
      ASSERT_EQ(got.size(), 3 * whole.size());
      for (size_t i = 0; i < got.size(); i++) {
        ASSERT_EQ(got[i].X0, whole[i % whole.size()].X0) << i;
        ASSERT_EQ(got[i].X1, whole[i % whole.size()].X1) << i;
      }
      // Every frame decays by its own time.
      for (const auto& c : rend->calls) EXPECT_NEAR(c.elapsed, 1 / hz, 1e-9);
    }
  }
}

}  // namespace
