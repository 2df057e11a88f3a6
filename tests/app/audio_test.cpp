#include "audio.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using app::audioOut;

// A queued sample carrying its position k in the pushed sequence; exact in float and below 1.
float mark(size_t k) {
  return static_cast<float>(k + 1) / 262144.0f;
}

std::vector<float> marks(size_t from, size_t n) {
  std::vector<float> v(n);
  for (size_t i = 0; i < n; i++) v[i] = mark(from + i);
  return v;
}

struct Pulled {
  size_t bytes = 0;
  std::vector<float> samples;  // one per frame written
};

// One Read of the given byte length; checks that both channels of each frame are equal.
Pulled pull(audioOut& out, size_t bytes) {
  std::vector<uint8_t> p(bytes, 0xAA);
  Pulled r;
  r.bytes = out.Read(p);
  for (size_t i = 0; i + 8 <= r.bytes; i += 8) {
    float left = 0, right = 0;
    std::memcpy(&left, p.data() + i, 4);
    std::memcpy(&right, p.data() + i + 4, 4);
    EXPECT_EQ(std::memcmp(&left, &right, 4), 0) << "frame " << i / 8;
    r.samples.push_back(left);
  }
  for (size_t i = r.bytes; i < bytes; i++) EXPECT_EQ(p[i], 0xAA) << "byte " << i << " written";
  return r;
}

bool allZero(const std::vector<float>& v) {
  for (float s : v)
    if (s != 0.0f) return false;
  return true;
}

void expectMarks(const std::vector<float>& got, size_t from) {
  for (size_t i = 0; i < got.size(); i++) {
    ASSERT_EQ(got[i], mark(from + i)) << "sample " << i;
  }
}

TEST(AudioRead, SilentUntilThePrimingLeadIsQueued) {
  audioOut out;
  out.push(marks(0, 1599));
  Pulled p = pull(out, 4096);
  EXPECT_EQ(p.bytes, 1920u);  // 240 frames of silence, although 1599 samples wait
  EXPECT_TRUE(allZero(p.samples));
  EXPECT_EQ(out.queued(), 1599u);

  out.push(marks(1599, 1));
  p = pull(out, 4096);
  EXPECT_EQ(p.bytes, 4096u);
  expectMarks(p.samples, 0);
  EXPECT_EQ(out.queued(), 1600u - 512u);
  EXPECT_EQ(out.underruns(), 0u);
}

TEST(AudioRead, AnswersWholeFramesOnly) {
  struct Case {
    size_t bytes;
    size_t silent;  // bytes of silence while collecting
    size_t sound;   // bytes of sound with 2000 samples queued and primed
  };
  const Case cases[] = {
      {0, 0, 0},
      {1, 0, 0},
      {7, 0, 0},
      {8, 8, 8},
      {15, 8, 8},
      {100, 96, 96},
      {1920, 1920, 1920},
      {1927, 1920, 1920},
      {1928, 1920, 1928},
      {10000, 1920, 10000},
      {40000, 1920, 16000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bytes << " bytes");
    audioOut collecting;
    EXPECT_EQ(pull(collecting, c.bytes).bytes, c.silent);

    audioOut playing;
    playing.push(marks(0, 2000));
    Pulled p = pull(playing, c.bytes);
    EXPECT_EQ(p.bytes, c.sound);
    expectMarks(p.samples, 0);
  }
}

TEST(AudioRead, PullShorterThanAFrameChangesNothing) {
  audioOut out;
  out.push(marks(0, 1600));
  EXPECT_EQ(pull(out, 7).bytes, 0u);
  EXPECT_EQ(out.queued(), 1600u);
  // Still the whole queue from its first sample.
  Pulled p = pull(out, 1600 * 8);
  EXPECT_EQ(p.bytes, 1600u * 8);
  expectMarks(p.samples, 0);
}

TEST(AudioRead, UnderrunFallsSilentUntilTheLeadRefills) {
  audioOut out;
  out.push(marks(0, 1600));
  ASSERT_EQ(pull(out, 1300 * 8).bytes, 1300u * 8);

  // 300 left while playing: a large pull takes just those.
  Pulled p = pull(out, 10000);
  EXPECT_EQ(p.bytes, 2400u);
  expectMarks(p.samples, 1300);
  EXPECT_EQ(out.queued(), 0u);
  EXPECT_EQ(out.underruns(), 0u);

  p = pull(out, 10000);
  EXPECT_EQ(p.bytes, 1920u);
  EXPECT_TRUE(allZero(p.samples));
  EXPECT_EQ(out.underruns(), 1u);

  // No longer primed: new samples wait for a full lead again; silent pulls are not new underruns.
  out.push(marks(1600, 1599));
  p = pull(out, 800);
  EXPECT_EQ(p.bytes, 800u);
  EXPECT_TRUE(allZero(p.samples));
  EXPECT_EQ(out.underruns(), 1u);
  out.push(marks(3199, 1));
  p = pull(out, 800);
  EXPECT_EQ(p.bytes, 800u);
  expectMarks(p.samples, 1600);
}

TEST(AudioPush, TrimKeepsTheNewest4000OnceOver12000) {
  struct Case {
    const char* name;
    std::vector<size_t> pushes;  // sizes, consecutive parts of one counting sequence
    size_t readBefore;           // samples played after the first push
    size_t queued;
    size_t first;  // position of the oldest sample left
  };
  const Case cases[] = {
      {"11500 then 1000", {11500, 1000}, 0, 4000, 8500},
      {"exactly 12000 stays", {12000}, 0, 12000, 0},
      {"one over", {12000, 1}, 0, 4000, 8001},
      {"one push over 4000", {13000}, 0, 4000, 9000},
      {"big push onto a full queue", {3000, 9000, 5000}, 0, 4000, 13000},
      {"empty push", {12000, 0}, 0, 12000, 0},
      // The first 5000 are played, so the queue wraps around its storage before the trim.
      {"after playing", {8000, 9000, 500}, 5000, 4000, 13500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    audioOut out;
    size_t next = 0;
    for (size_t i = 0; i < c.pushes.size(); i++) {
      out.push(marks(next, c.pushes[i]));
      next += c.pushes[i];
      if (i == 0 && c.readBefore > 0) {
        ASSERT_EQ(pull(out, c.readBefore * 8).bytes, c.readBefore * 8);
      }
    }
    ASSERT_EQ(out.queued(), c.queued);
    Pulled p = pull(out, c.queued * 8 + 8);
    ASSERT_EQ(p.samples.size(), c.queued);
    expectMarks(p.samples, c.first);
    EXPECT_EQ(c.first + c.queued, next);  // the newest sample is always kept
  }
}

TEST(AudioRead, VolumeScalesThenClamps) {
  struct Case {
    float vol, in, out;
  };
  const Case cases[] = {
      {2.0f, 0.6f, 1.0f},   {2.0f, -0.7f, -1.0f}, {2.0f, 0.25f, 0.5f},
      {2.0f, -0.5f, -1.0f}, {0.5f, 0.6f, 0.3f},   {1.0f, 1.5f, 1.0f},
      {1.0f, -3.0f, -1.0f}, {0.0f, 0.9f, 0.0f},   {1.0f, -0.25f, -0.25f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "vol " << c.vol << " sample " << c.in);
    audioOut out;
    out.setVolume(c.vol);
    std::vector<float> s(1600, c.in);
    out.push(s);
    Pulled p = pull(out, 16);
    ASSERT_EQ(p.bytes, 16u);  // volume 0 still plays: zeros taken from the queue
    EXPECT_EQ(p.samples[0], c.out);
    EXPECT_EQ(p.samples[1], c.out);
    EXPECT_EQ(out.queued(), 1598u);
  }
}

TEST(AudioRead, VolumeChangeAppliesToTheNextPull) {
  audioOut out;
  out.push(std::vector<float>(1600, 0.25f));
  EXPECT_EQ(pull(out, 8).samples.at(0), 0.25f);
  out.setVolume(1.5f);
  EXPECT_EQ(pull(out, 8).samples.at(0), 0.375f);
}

TEST(AudioClear, DropsTheQueueAndWaitsForANewLead) {
  audioOut out;
  out.push(marks(0, 2000));
  expectMarks(pull(out, 800).samples, 0);
  out.clear();
  EXPECT_EQ(out.queued(), 0u);

  Pulled p = pull(out, 800);
  EXPECT_EQ(p.bytes, 800u);
  EXPECT_TRUE(allZero(p.samples));
  EXPECT_EQ(out.underruns(), 0u);  // chosen silence, not a dry queue

  out.push(marks(5000, 1599));
  EXPECT_TRUE(allZero(pull(out, 800).samples));
  out.push(marks(6599, 1));
  p = pull(out, 800);
  EXPECT_EQ(p.bytes, 800u);
  expectMarks(p.samples, 5000);  // nothing from before the clear
}

TEST(AudioPullAll, FillsTheWholeDeviceBuffer) {
  audioOut out;
  out.push(marks(0, 1600));
  const size_t len = 2000 * 8 + 5;
  std::vector<uint8_t> stream(len, 0xAA);
  audioOut::pullAll(&out, stream.data(), static_cast<int>(len));
  for (size_t i = 0; i < 2000; i++) {
    float left = 0, right = 0;
    std::memcpy(&left, stream.data() + 8 * i, 4);
    std::memcpy(&right, stream.data() + 8 * i + 4, 4);
    const float want = i < 1600 ? mark(i) : 0.0f;  // sound, then silence once dry
    ASSERT_EQ(left, want) << "frame " << i;
    ASSERT_EQ(right, want) << "frame " << i;
  }
  for (size_t i = 2000 * 8; i < len; i++) EXPECT_EQ(stream[i], 0) << "byte " << i;
  EXPECT_EQ(out.underruns(), 1u);

  // Collecting: the whole buffer is silence, in 240-frame pieces.
  std::fill(stream.begin(), stream.end(), 0xAA);
  audioOut::pullAll(&out, stream.data(), static_cast<int>(len));
  for (size_t i = 0; i < len; i++) ASSERT_EQ(stream[i], 0) << "byte " << i;
  EXPECT_EQ(out.underruns(), 1u);
}

TEST(AudioConcurrency, PushAndPullOnTwoThreadsLoseAndRepeatNothing) {
  audioOut out;
  constexpr size_t kTotal = 200000;
  std::atomic<bool> produced{false};

  // The producer never lets the queue pass 12000, so the trim cannot drop anything; the queue
  // only shrinks between its check and its push.
  std::thread producer([&] {
    size_t next = 0;
    const size_t chunks[] = {800, 801, 1, 799, 2400, 37};
    for (size_t c = 0; next < kTotal; c++) {
      const size_t n = std::min(chunks[c % std::size(chunks)], kTotal - next);
      while (out.queued() + n > audioOut::kTrimAbove) std::this_thread::yield();
      out.push(marks(next, n));
      next += n;
      if (c % 7 == 0) out.setVolume(1.0f);  // touches the shared volume, same value
    }
    produced = true;
  });

  std::vector<float> got;
  got.reserve(kTotal);
  std::vector<uint8_t> stream(4096 * 8 + 3);
  const size_t lens[] = {512 * 8, 256 * 8 + 3, 8, 4096 * 8 + 3, 1000 * 8, 5};
  for (size_t c = 0;; c++) {
    const bool done = produced;
    const size_t len = lens[c % std::size(lens)];
    audioOut::pullAll(&out, stream.data(), static_cast<int>(len));
    bool silent = true;
    for (size_t i = 0; i + 8 <= len; i += 8) {
      float left = 0, right = 0;
      std::memcpy(&left, stream.data() + i, 4);
      std::memcpy(&right, stream.data() + i + 4, 4);
      ASSERT_EQ(left, right);
      if (left != 0.0f) {
        got.push_back(left);
        silent = false;
      }
    }
    // After the last push, play on until a pull of at least one frame is silent: the queue is
    // dry, or too short to prime again.
    if (done && silent && len >= 8) break;
  }
  producer.join();

  for (size_t i = 0; i < got.size(); i++) ASSERT_EQ(got[i], mark(i)) << "sample " << i;
  // Whatever did not play is still queued: a tail shorter than the priming lead.
  EXPECT_EQ(got.size() + out.queued(), kTotal);
  EXPECT_LT(out.queued(), audioOut::kPrimeSamples);
}

TEST(NewAudio, DisabledByEnvironmentStillQueues) {
  setenv("DRAVONEK_NOAUDIO", "1", 1);
  std::unique_ptr<audioOut> out = app::newAudio();
  unsetenv("DRAVONEK_NOAUDIO");
  ASSERT_NE(out, nullptr);
  EXPECT_FALSE(out->hasPlayer());
  out->push(marks(0, 1600));
  Pulled p = pull(*out, 80);
  EXPECT_EQ(p.bytes, 80u);
  expectMarks(p.samples, 0);
}

TEST(NewAudio, EmptyNoAudioOpensTheDeviceWhichPullsTheQueue) {
  // SDL's dummy driver plays into nothing but runs the callback thread at the device's pace.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  setenv("DRAVONEK_NOAUDIO", "", 1);
  std::unique_ptr<audioOut> out = app::newAudio();
  unsetenv("DRAVONEK_NOAUDIO");
  unsetenv("SDL_AUDIODRIVER");
  ASSERT_NE(out, nullptr);
  if (!out->hasPlayer()) GTEST_SKIP() << "no audio device, not even SDL's dummy one";
  out->push(marks(0, 4800));  // 100 ms
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (out->queued() > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(out->queued(), 0u);
  // Destroying it closes the device before the queue goes; a pull after that would be a
  // use-after-free under the sanitizer build.
  out.reset();
}

// With no device to play on, the sound library keeps its own errors to itself and the program
// says so once. ALSA without its configuration file fails to open "default" on any machine and
// writes its errors to standard error through its own handler unless that is replaced.
TEST(NewAudio, NoDeviceSaysSoInOneLineOfItsOwn) {
  const std::string missing = ::testing::TempDir() + "/no/such/folder/file";
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, std::string>> env;
  };
  const Case cases[] = {
      {"ALSA without a configuration",
       {{"SDL_AUDIODRIVER", "alsa"}, {"ALSA_CONFIG_PATH", missing}}},
      {"a driver SDL does not have", {{"SDL_AUDIODRIVER", "no-such-driver"}}},
      {"a device that fails to open",
       {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", missing}}},
  };
  unsetenv("DRAVONEK_NOAUDIO");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& [name, value] : c.env) setenv(name, value.c_str(), 1);
    ::testing::internal::CaptureStderr();
    std::unique_ptr<audioOut> out = app::newAudio();
    const std::string printed = ::testing::internal::GetCapturedStderr();
    for (const auto& [name, value] : c.env) unsetenv(name);
    ASSERT_NE(out, nullptr);
    EXPECT_FALSE(out->hasPlayer());
    EXPECT_EQ(printed, "no audio device: running without sound\n");
  }
}

}  // namespace
