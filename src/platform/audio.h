// The audio player: one SDL audio device that pulls interleaved 32-bit float frames from a callback
// on the device's own thread.
#pragma once

#include <cstdint>
#include <memory>

namespace platform {

class AudioPlayer {
 public:
  // Must fill all len bytes; runs on the device thread.
  using Pull = void (*)(void* user, uint8_t* stream, int len);

  // Opens the default output at sampleRate with `channels` interleaved float32 channels, pulling
  // about deviceFrames frames at a time. SDL converts whatever the device needs (no changes are
  // allowed to the format asked for). Starts paused. Null when no device can be opened.
  static std::unique_ptr<AudioPlayer> Open(int sampleRate, int channels, int deviceFrames,
                                           Pull pull, void* user);
  // Closes the device; no pull runs after it returns.
  ~AudioPlayer();
  AudioPlayer(const AudioPlayer&) = delete;
  AudioPlayer& operator=(const AudioPlayer&) = delete;

  void Resume();
  void Pause();

 private:
  AudioPlayer() = default;
  uint32_t device = 0;
};

}  // namespace platform
