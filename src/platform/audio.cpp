#include "platform/audio.h"

#include <SDL.h>

namespace platform {

std::unique_ptr<AudioPlayer> AudioPlayer::Open(int sampleRate, int channels, int deviceFrames,
                                               Pull pull, void* user) {
  if (!pull || sampleRate <= 0 || channels <= 0 || channels > 8 || deviceFrames <= 0) return {};
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return {};
  SDL_AudioSpec want{};
  want.freq = sampleRate;
  want.format = AUDIO_F32SYS;
  want.channels = uint8_t(channels);
  want.samples = uint16_t(deviceFrames > 65535 ? 65535 : deviceFrames);
  want.callback = pull;  // same shape as SDL's callback: (user, stream, len)
  want.userdata = user;
  SDL_AudioSpec have{};
  SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (dev == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return {};
  }
  auto p = std::unique_ptr<AudioPlayer>(new AudioPlayer);
  p->device = dev;
  return p;
}

AudioPlayer::~AudioPlayer() {
  SDL_CloseAudioDevice(device);  // waits for a running callback to return
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void AudioPlayer::Resume() {
  SDL_PauseAudioDevice(device, 0);
}
void AudioPlayer::Pause() {
  SDL_PauseAudioDevice(device, 1);
}

}  // namespace platform
