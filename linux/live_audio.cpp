// live_audio.cpp: the track through SDL's queued audio, fed and reopened
// on a sound thread.
#include "linux/live_audio.h"

#include <SDL2/SDL.h>
#include <alsa/error.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "app/report.h"

namespace liveAudio {
namespace {

using Clock = std::chrono::steady_clock;

constexpr double kQueueSeconds = 0.25;  // sound kept queued ahead of the output
constexpr double kRetrySeconds = 0.5;   // between attempts to reopen a lost output
constexpr double kFirstWaitSeconds = 2.0;  // how long open waits for the first output

// The state the window's thread and the sound thread share. The lock is
// never held across a call that can wait on the sound server (SDL's open,
// close and driver start): only across SDL's queue, which waits for nothing.
std::mutex lock;
std::condition_variable wake;         // the sound thread's: a request, or the end
LiveTrack* track = nullptr;           // what open was given
SDL_AudioDeviceID device = 0;         // the open output; 0 while there is none
int bufferFrames = 0;                 // the output's own buffer, frames
int64_t startFrame = 0;               // the track frame of the first frame queued since playFrom
int64_t queuedFrames = 0;             // frames queued since playFrom
int64_t generation = 0;               // counts playFrom and stop: a fill read before one is dropped
bool paused = false, stopped = true;  // the transport as the output follows it
bool quitting = false;                // close asked the thread to end
bool ended = false;                   // the thread has ended
std::condition_variable endedSignal;  // close's wait
double lostSeconds = 0.0;             // while there is no output: the position then ...
Clock::time_point lostAt;             // ... and when
std::thread worker;                   // the sound thread

// The reason the last open failed, for the one line.
std::string firstReason;
bool firstDone = false, firstOpened = false;  // the first attempt's outcome, for open's wait

// Silences ALSA's own error lines (SDL tries ALSA last; its reason is ours to give).
void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

// Seconds since `since`.
double secondsSince(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// The position heard now; the lock held.
double heardLocked() {
  const double rate = track->rate();
  if (device == 0) return lostSeconds + (paused || stopped ? 0.0 : secondsSince(lostAt));
  const int64_t frameBytes = static_cast<int64_t>(track->channels()) * sizeof(int16_t);
  const int64_t waiting = SDL_GetQueuedAudioSize(device) / frameBytes;
  const int64_t handed = queuedFrames - waiting;
  const int64_t heard = std::max<int64_t>(0, handed - (waiting > 0 ? bufferFrames : 0));
  return static_cast<double>(startFrame + heard) / rate;
}

// Opens an output at the track's format: SDL_AUDIODRIVER's driver when it
// is set, else the first of PulseAudio, PipeWire and ALSA that gives one.
// No lock held: the drivers talk to the server.
SDL_AudioDeviceID openOutput(int* buffer, std::string* reason) {
  SDL_AudioSpec want{}, have{};
  want.freq = track->rate();
  want.format = AUDIO_S16SYS;
  want.channels = static_cast<Uint8>(track->channels());
  want.samples = 1024;
  const char* chosen = SDL_getenv("SDL_AUDIODRIVER");
  const bool fixed = chosen != nullptr && *chosen != '\0';
  const std::vector<const char*> drivers = fixed ? std::vector<const char*>{chosen}
                                                 : std::vector<const char*>{"pulseaudio", "pipewire", "alsa"};
  std::string reasons;
  for (const char* driver : drivers) {
    SDL_SetHint(SDL_HINT_AUDIODRIVER, driver);
    // A failed start undoes itself; only a started one is quit (quitting
    // more would end the event subsystem the window's thread polls).
    const bool started = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    const SDL_AudioDeviceID id = started ? SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0) : 0;
    if (id != 0) {
      *buffer = have.samples;
      return id;
    }
    reasons += std::string(reasons.empty() ? "" : "; ") + driver + ": " + SDL_GetError();
    if (started) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  *reason = fixed ? reasons.substr(reasons.find(": ") + 2) : reasons;
  return 0;
}

// Queues the track from where the feed stands up to kQueueSeconds ahead.
// The track is read without the lock; a playFrom or stop meanwhile drops the read.
void fill(std::unique_lock<std::mutex>& held) {
  std::vector<int16_t> chunk;
  for (;;) {
    if (device == 0 || stopped) return;
    const int64_t frameBytes = static_cast<int64_t>(track->channels()) * sizeof(int16_t);
    const int64_t ahead = SDL_GetQueuedAudioSize(device) / frameBytes;
    const int64_t want = static_cast<int64_t>(kQueueSeconds * track->rate()) - ahead;
    if (want < 1024) return;
    const int64_t first = startFrame + queuedFrames, asked = generation;
    chunk.resize(static_cast<size_t>(want) * track->channels());
    held.unlock();
    const size_t got = track->readForSound(first, chunk.data(), static_cast<size_t>(want));
    held.lock();
    if (asked != generation || device == 0) continue;
    if (got == 0) return;  // the end of the track
    SDL_QueueAudio(device, chunk.data(), static_cast<Uint32>(got * frameBytes));
    queuedFrames += static_cast<int64_t>(got);
  }
}

// The sound thread: the first output, then feeding it; a lost one is
// closed and reopened at the position heard by then.
void run() {
  std::unique_lock<std::mutex> held(lock);
  auto lastTry = Clock::now();
  bool first = true;
  while (!quitting) {
    if (device == 0 && (first || secondsSince(lastTry) >= kRetrySeconds)) {
      held.unlock();
      int buffer = 0;
      std::string reason;
      const SDL_AudioDeviceID id = openOutput(&buffer, &reason);
      held.lock();
      lastTry = Clock::now();
      if (first) {
        firstDone = true, firstOpened = id != 0, firstReason = reason;
        endedSignal.notify_all();
        first = false;
        if (id == 0) return;  // no output at all: the caller keeps its own clock
      }
      if (id != 0) {
        const double at = heardLocked();
        device = id, bufferFrames = buffer;
        startFrame = frameAt(at, track->rate()), queuedFrames = 0, ++generation;
        SDL_PauseAudioDevice(device, paused || stopped ? 1 : 0);
        if (at > 0.0) {
          const int whole = static_cast<int>(at);
          report("the sound output is back: playing on from " + std::to_string(whole / 60) + ":" +
                 (whole % 60 < 10 ? "0" : "") + std::to_string(whole % 60));
        }
      }
    }
    if (device != 0 && SDL_GetAudioDeviceStatus(device) == SDL_AUDIO_STOPPED) {
      // SDL gave the output up (the server went away or restarted).
      lostSeconds = heardLocked(), lostAt = Clock::now();
      const SDL_AudioDeviceID gone = device;
      device = 0;
      report("the sound output was lost: the picture goes on, and the sound comes back when the output does");
      held.unlock();
      SDL_CloseAudioDevice(gone);
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      held.lock();
      lastTry = Clock::now();
      continue;
    }
    fill(held);
    wake.wait_for(held, std::chrono::milliseconds(10));
  }
  const SDL_AudioDeviceID last = device;
  device = 0;
  held.unlock();
  if (last != 0) {
    SDL_CloseAudioDevice(last);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  held.lock();
  ended = true;
  endedSignal.notify_all();
}

}  // namespace

// Starts the sound thread and waits for its first output (a stalled server
// may keep it: then the run starts on the position in real time).
bool open(LiveTrack* played, std::string* reason) {
  snd_lib_error_set_handler(quietAlsa);
  SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Corvelle");  // the sound server's names of the stream
  SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, "corvelle-live play");
  std::unique_lock<std::mutex> held(lock);
  track = played;
  lostSeconds = 0.0, lostAt = Clock::now();
  worker = std::thread(run);
  endedSignal.wait_for(held, std::chrono::duration<double>(kFirstWaitSeconds), [] { return firstDone; });
  if (firstDone && !firstOpened) {
    *reason = firstReason;
    held.unlock();
    worker.join();
    return false;
  }
  if (!firstDone) report("the sound server does not answer yet: the picture starts, the sound follows when it does");
  return true;
}

// Clears the queue; the sound thread queues the track from `seconds` on.
void playFrom(double seconds) {
  std::lock_guard<std::mutex> held(lock);
  const int64_t frame = std::max<int64_t>(0, frameAt(std::max(0.0, seconds), track->rate()));
  startFrame = frame, queuedFrames = 0, ++generation;
  paused = stopped = false;
  lostSeconds = static_cast<double>(frame) / track->rate(), lostAt = Clock::now();
  if (device != 0) {
    SDL_ClearQueuedAudio(device);
    SDL_PauseAudioDevice(device, 0);
  }
  wake.notify_all();
}

// Pauses or resumes the output (SDL's pause waits for nothing).
void pause(bool pausing) {
  std::lock_guard<std::mutex> held(lock);
  if (pausing == paused) return;
  if (pausing) lostSeconds = heardLocked();
  lostAt = Clock::now();
  paused = pausing;
  if (device != 0) SDL_PauseAudioDevice(device, pausing ? 1 : 0);
  wake.notify_all();
}

// Silence: nothing queued, nothing fed until the next playFrom.
void stop() {
  std::lock_guard<std::mutex> held(lock);
  stopped = true, queuedFrames = 0, ++generation;
  if (device != 0) SDL_ClearQueuedAudio(device);
}

// The position heard now (the lock is held only across SDL's queue).
double heardSeconds() {
  std::lock_guard<std::mutex> held(lock);
  return track != nullptr ? heardLocked() : 0.0;
}

// Asks the thread to end and waits for it, at most `seconds`.
bool close(double seconds) {
  std::unique_lock<std::mutex> held(lock);
  if (!worker.joinable()) return true;
  quitting = true;
  wake.notify_all();
  if (!endedSignal.wait_for(held, std::chrono::duration<double>(seconds), [] { return ended; })) {
    worker.detach();
    return false;
  }
  held.unlock();
  worker.join();
  return true;
}

}  // namespace liveAudio
