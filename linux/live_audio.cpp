// live_audio.cpp: the track through SDL's queued audio.
#include "linux/live_audio.h"

#include <SDL2/SDL.h>

#include <algorithm>

namespace liveAudio {
namespace {

SDL_AudioDeviceID device = 0;  // open device; 0 before open and after close
const Audio* track = nullptr;  // what open was given, lives as long as the run
int bufferFrames = 0;          // the device's own buffer, frames
double startSeconds = 0.0;     // track position of the first frame queued by playFrom
int64_t queuedFrames = 0;      // frames queued since playFrom

}  // namespace

// The default device at the track's format; SDL's reason on failure.
bool open(const Audio& audio, const char** reason) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    *reason = SDL_GetError();
    return false;
  }
  SDL_AudioSpec want{}, have{};
  want.freq = audio.rate;
  want.format = AUDIO_S16SYS;
  want.channels = static_cast<Uint8>(audio.channels);
  want.samples = 1024;
  device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device == 0) {
    *reason = SDL_GetError();
    return false;
  }
  track = &audio;
  bufferFrames = have.samples;
  return true;
}

// Clears the queue and queues the rest of the track from `seconds`.
void playFrom(double seconds) {
  if (device == 0) return;
  SDL_ClearQueuedAudio(device);
  const size_t first = std::min(track->frames(), static_cast<size_t>(frameAt(std::max(0.0, seconds), track->rate)));
  const size_t count = track->frames() - first;
  startSeconds = static_cast<double>(first) / track->rate;
  queuedFrames = static_cast<int64_t>(count);
  if (count > 0)
    SDL_QueueAudio(device, &track->samples[first * track->channels],
                   static_cast<Uint32>(count * track->channels * sizeof(int16_t)));
  SDL_PauseAudioDevice(device, 0);
}

// Pauses or resumes playing.
void pause(bool paused) {
  if (device != 0) SDL_PauseAudioDevice(device, paused ? 1 : 0);
}

// Silence: nothing left queued.
void stop() {
  if (device == 0) return;
  SDL_ClearQueuedAudio(device);
  queuedFrames = 0;
}

// Position heard now, never before the start of the queue.
double heardSeconds() {
  if (device == 0 || track == nullptr) return 0.0;
  const int64_t frameBytes = static_cast<int64_t>(track->channels) * sizeof(int16_t);
  const int64_t waiting = SDL_GetQueuedAudioSize(device) / frameBytes;
  const int64_t handed = queuedFrames - waiting;
  const int64_t heard = std::max<int64_t>(0, handed - (waiting > 0 ? bufferFrames : 0));
  return startSeconds + static_cast<double>(heard) / track->rate;
}

// Closes the device and the audio subsystem.
void close() {
  if (device != 0) SDL_CloseAudioDevice(device);
  device = 0;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

}  // namespace liveAudio
