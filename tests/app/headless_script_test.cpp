/*
 * Checks the input script format by passing short texts to parseInputScript and, when they parse,
 * feeding the resulting events to applyInput on a board::Inputs. Each event carries a tick, an
 * input and a value, and the script must keep its ticks in non-decreasing order. Failures are
 * checked as exact messages, since line numbers count blank and comment lines too.
 */
#include "headless_script.h"

#include <gtest/gtest.h>

namespace {

TEST(InputScript, ParsesEventsInTickOrder) {
  auto s = app::parseInputScript(
      "# a comment\n"
      "\n"
      "  0\tyokex 255   # trailing comment\n"
      "3 coin1 1\n"
      "10 fire1 1\n"
      "10 fire1 0\r\n");
  ASSERT_EQ(s.Error, "");
  ASSERT_EQ(s.Events.size(), 4u);
  EXPECT_EQ(s.Events[0].Tick, 0u);
  EXPECT_EQ(s.Events[0].Value, 255);
  EXPECT_EQ(s.Events[1].Tick, 3u);
  EXPECT_EQ(s.Events[2].Value, 1);  // equal ticks keep their file order
  EXPECT_EQ(s.Events[3].Value, 0);

  board::Inputs in;
  // Events are applied in order, so the last one for an input wins: fire1 goes to 1 and then to 0
  // within tick 10 and ends open.
  for (const auto& e : s.Events) app::applyInput(in, e);
  EXPECT_EQ(in.YokeX, 255);
  EXPECT_TRUE(in.Coin1);
  EXPECT_FALSE(in.Fire1);
}

TEST(InputScript, EveryNameReachesItsInput) {
  board::Inputs in;
  for (int i = 0; i < 12; i++) {
    // Entries 10 and 11 of inputNames are the yoke axes and take a byte; the ten before them are
    // switches that accept 0 or 1. Reordering the table breaks this split.
    std::string line = "0 " + std::string(app::inputNames[i]) + (i >= 10 ? " 7" : " 1");
    auto s = app::parseInputScript(line);
    ASSERT_EQ(s.Events.size(), 1u) << line;
    app::applyInput(in, s.Events[0]);
  }
  EXPECT_TRUE(in.Coin1 && in.Coin2 && in.Service && in.Tilt && in.Test && in.Fire1 && in.Fire2 &&
              in.Fire3 && in.Fire4 && in.DiagStep);
  EXPECT_EQ(in.YokeX, 7);
  EXPECT_EQ(in.YokeY, 7);
}

TEST(InputScript, BadLinesAreNamed) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"0 fire1", "line 1: expected TICK NAME VALUE"},
      {"0 fire1 1 2", "line 1: expected TICK NAME VALUE"},
      {"\n\nx fire1 1", "line 3: bad tick 'x'"},
      {"-1 fire1 1", "line 1: bad tick '-1'"},
      {"0 jump 1", "line 1: unknown input 'jump'"},
      {"0 fire1 2", "line 1: bad value '2' for fire1"},
      {"0 yokey 256", "line 1: bad value '256' for yokey"},
      {"0 yokey -1", "line 1: bad value '-1' for yokey"},
      {"0 FIRE1 1", "line 1: unknown input 'FIRE1'"},
      // Lines go forward in time: one before the line above it is refused.
      {"10 fire1 1\n# note\n9 fire1 0", "line 3: tick 9 is before tick 10 above it"},
      {"0 coin1 1\n5 coin1 0\n5 fire1 1\n4 fire1 0", "line 4: tick 4 is before tick 5 above it"},
  };
  for (const Case& c : cases) {
    auto s = app::parseInputScript(c.text);
    EXPECT_EQ(s.Error, c.error) << c.text;
    EXPECT_TRUE(s.Events.empty());
  }
}

}  // namespace
