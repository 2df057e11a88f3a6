// The bridge between the sound board's 48000 Hz mono samples, produced about 800 per tick on the
// update thread, and the host's audio player, which pulls stereo 32-bit float frames on its own
// thread. A mutex-guarded queue with a priming lead, an overflow trim and a master volume.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace platform {
class AudioPlayer;
}

namespace app {

class audioOut {
 public:
  static constexpr int kSampleRate = 48000;
  static constexpr size_t kPrimeSamples = 1600;  // 33 ms queued before playback starts
  static constexpr size_t kTrimAbove = 12000;    // 250 ms: more than this is cut back ...
  static constexpr size_t kTrimKeep = 4000;      // ... to the newest 83 ms
  static constexpr size_t kSilenceFrames = 240;  // 5 ms of silence per pull while collecting
  static constexpr size_t kFrameBytes = 8;       // left and right float32

  // Silent, unprimed, volume 1, no player.
  audioOut();
  // Closes the player first, so its thread never pulls from a dying queue.
  ~audioOut();
  audioOut(const audioOut&) = delete;
  audioOut& operator=(const audioOut&) = delete;

  // Queues mono samples, cutting the queue back to the newest 4000 once it holds more than 12000.
  void push(std::span<const float> samples);
  // The player's pull: fills bytes with whole frames and returns the number of bytes written; 0
  // when bytes is shorter than one frame.
  size_t Read(std::span<uint8_t> bytes);
  // Master volume factor; the output is clamped to -1..1 after it.
  void setVolume(float factor);
  // Drops everything queued and goes back to collecting the priming lead.
  void clear();

  // For the debug report: pulls that found the queue dry while playing, since creation.
  uint64_t underruns();
  // Samples waiting in the queue.
  size_t queued();
  bool hasPlayer() const { return player != nullptr; }

  // The device callback: calls Read until all length bytes are written, since the device plays
  // whatever its buffer holds; a tail shorter than a frame is zeroed.
  static void pullAll(void* user, uint8_t* stream, int length);

 private:
  friend std::unique_ptr<audioOut> newAudio();

  float sampleAt(size_t i) const { return ring[(head + i) % ring.size()]; }
  void append(std::span<const float> samples);
  void dropOldest(size_t samples);

  std::mutex queueMutex;    // guards ring, head, count, volume, primed and underrunCount
  std::vector<float> ring;  // ring of queued samples, oldest at head; sized once, never grows
  size_t head = 0;
  size_t count = 0;
  float volume = 1.0f;
  bool primed = false;  // playing from the queue; false while collecting the priming lead
  uint64_t underrunCount = 0;
  std::unique_ptr<platform::AudioPlayer> player;  // set once by newAudio; null when silent
};

// The audio output, playing through the host's device unless DRAVONEK_NOAUDIO is non-empty or
// no device opens; without a player it still queues, so the program runs silently.
std::unique_ptr<audioOut> newAudio();

}  // namespace app
