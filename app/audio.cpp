#include "audio.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/audio.h"

namespace app {
namespace {

// The device's buffer is what one callback must fill. A 40 ms buffer (1920 frames) would take
// more than the whole 1600-sample priming lead in one pull and underrun every time; 480 frames
// leave most of the lead queued and keep the device's own latency well under 40 ms. They are
// exactly 10 ms: drivers that pace their pulls with whole-millisecond sleeps (SDL's dummy and
// disk drivers wait frames * 1000 / rate ms) then pull at the true rate, where 512 frames would
// be pulled every 10 ms instead of 10.67 and drain the queue 6.7 % faster than it fills.
constexpr int kDeviceFrames = 480;

}  // namespace

audioOut::audioOut() : ring(kTrimAbove, 0.0f) {}

audioOut::~audioOut() {
  player.reset();
}

void audioOut::append(std::span<const float> samples) {
  size_t tail = (head + count) % ring.size();
  size_t first = std::min(samples.size(), ring.size() - tail);
  std::copy_n(samples.data(), first, ring.data() + tail);
  std::copy(samples.begin() + first, samples.end(), ring.begin());
  count += samples.size();
}

void audioOut::dropOldest(size_t samples) {
  head = (head + samples) % ring.size();
  count -= samples;
}

void audioOut::push(std::span<const float> samples) {
  if (samples.empty()) return;
  std::lock_guard<std::mutex> lock(queueMutex);
  if (count + samples.size() <= kTrimAbove) {
    append(samples);
    return;
  }
  // Production ran ahead (a stall, a slow device): keep only the newest 4000 of queue + samples.
  if (samples.size() >= kTrimKeep) {
    head = 0;
    count = 0;
    append(samples.last(kTrimKeep));
    return;
  }
  dropOldest(count - (kTrimKeep - samples.size()));
  append(samples);
}

size_t audioOut::Read(std::span<uint8_t> bytes) {
  if (bytes.size() < kFrameBytes) return 0;
  std::lock_guard<std::mutex> lock(queueMutex);
  if (!primed && count >= kPrimeSamples) primed = true;
  if (primed && count > 0) {
    const size_t frames = std::min(count, bytes.size() / kFrameBytes);
    for (size_t i = 0; i < frames; i++) {
      float level = sampleAt(i) * volume;
      if (level > 1.0f) level = 1.0f;
      if (level < -1.0f) level = -1.0f;
      std::memcpy(bytes.data() + kFrameBytes * i, &level, sizeof level);
      std::memcpy(bytes.data() + kFrameBytes * i + 4, &level, sizeof level);
    }
    dropOldest(frames);
    return kFrameBytes * frames;
  }
  // Still collecting, or the queue ran dry: silence until the lead has built up again.
  if (primed) underrunCount++;
  primed = false;
  const size_t frames = std::min(kSilenceFrames, bytes.size() / kFrameBytes);
  std::memset(bytes.data(), 0, kFrameBytes * frames);
  return kFrameBytes * frames;
}

void audioOut::setVolume(float factor) {
  std::lock_guard<std::mutex> lock(queueMutex);
  volume = factor;
}

void audioOut::clear() {
  std::lock_guard<std::mutex> lock(queueMutex);
  head = 0;
  count = 0;
  primed = false;
}

uint64_t audioOut::underruns() {
  std::lock_guard<std::mutex> lock(queueMutex);
  return underrunCount;
}

size_t audioOut::queued() {
  std::lock_guard<std::mutex> lock(queueMutex);
  return count;
}

void audioOut::pullAll(void* user, uint8_t* stream, int length) {
  auto* audio = static_cast<audioOut*>(user);
  size_t done = 0;
  const size_t total = length > 0 ? static_cast<size_t>(length) : 0;
  while (total - done >= kFrameBytes) {
    done += audio->Read(std::span<uint8_t>(stream + done, total - done));
  }
  if (done < total) std::memset(stream + done, 0, total - done);
}

std::unique_ptr<audioOut> newAudio() {
  auto out = std::make_unique<audioOut>();
  const char* noAudio = std::getenv("DRAVONEK_NOAUDIO");
  if (noAudio != nullptr && noAudio[0] != '\0') return out;
  std::unique_ptr<platform::AudioPlayer> player = platform::AudioPlayer::Open(
      audioOut::kSampleRate, 2, kDeviceFrames, &audioOut::pullAll, out.get());
  if (player == nullptr) {
    std::fprintf(stderr, "no audio device: running without sound\n");
    return out;
  }
  player->Resume();
  out->player = std::move(player);
  return out;
}

}  // namespace app
