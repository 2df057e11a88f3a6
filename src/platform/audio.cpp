#include "platform/audio.h"

#include <SDL.h>
#include <dlfcn.h>

namespace platform {

namespace {

// ALSA's error callback: file, line, function, error number, then a printf format and its values.
using AlsaErrorHandler = void (*)(const char*, int, const char*, int, const char*, ...);

void ignoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

// Without a sound card, SDL's ALSA driver fails to open the "default" output, and ALSA's own
// error handler writes a dozen lines of its configuration's failures to standard error. SDL
// loads ALSA at run time, so the program does not link it either: the same library is loaded
// here first and given a handler that drops the messages. The caller reports the outcome once.
void quietAlsa() {
  static const bool done = [] {
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (alsa == nullptr) return false;  // no ALSA, nothing of it to print; kept loaded otherwise
    using SetHandler = int (*)(AlsaErrorHandler);
    auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"));
    if (set != nullptr) set(&ignoreAlsaError);
    return true;
  }();
  (void)done;
}

}  // namespace

std::unique_ptr<AudioPlayer> AudioPlayer::Open(int sampleRate, int channels, int deviceFrames,
                                               Pull pull, void* user) {
  if (!pull || sampleRate <= 0 || channels <= 0 || channels > 8 || deviceFrames <= 0) return {};
  quietAlsa();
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
