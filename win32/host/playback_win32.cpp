// playback_win32.cpp: corvelle-host.exe's transport and clock. Live, the
// track plays on the audio device (waveOut, one buffer from the start point
// on) and its position is the device's; without a device a performance
// counter keeps real time. Offline the position is the frame's own.
#include "win32/host/host_win32.h"

#include "app/live_clock.h"

#include <mmsystem.h>

#include <cstring>

namespace {

// The transport and the live clock. The main (UI) thread writes them on
// the player's keys, the plug-in thread when the track starts and
// (offline) after each frame; every access holds `lock`. What initPlayback
// and openAudioDevice set, the main thread sets before the plug-in thread
// starts, and nobody changes until closePlayback.
struct Playback {
  CRITICAL_SECTION lock;
  const Audio* audio = nullptr;  // the track
  bool offline = false;          // positions come from the frames, not a clock
  double fps = 30.0;             // offline frame rate
  LARGE_INTEGER clockFrequency;  // performance counter ticks per second
  bool waveOpen = false;         // live: the audio device plays the track
  HWAVEOUT waveOut = nullptr;
  LiveClock clock;               // the transport; live, the device's or the counter's position
  WAVEHDR waveHeader;            // the one buffer: the rest of the track from the start point
};
Playback playback;

// The performance counter in seconds: the live clock's reading.
double counterSeconds() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) / playback.clockFrequency.QuadPart;
}

// Live with a device: the track position the device has played to, the lock held.
double devicePositionLocked() {
  MMTIME time;
  time.wType = TIME_SAMPLES;
  waveOutGetPosition(playback.waveOut, &time, sizeof(time));
  return playback.clock.transport.baseSeconds + static_cast<double>(time.u.sample) / playback.audio->rate;
}

// The track position now, the lock held.
double positionLocked() {
  if (playback.offline) return transportOfflinePosition(playback.clock.transport, playback.fps);
  return liveClockPosition(playback.clock, counterSeconds());
}

// The position, the state and the device, the lock held.
PlaybackNow nowLocked() {
  PlaybackNow now;
  now.seconds = positionLocked();
  now.state = playback.clock.transport.state;
  now.deviceDone = playback.waveOpen && (playback.waveHeader.dwFlags & WHDR_DONE);
  return now;
}

// Live: makes the device (or the clock) follow the transport, the lock held.
void followTransportLocked() {
  if (playback.offline) return;
  if (playback.waveOpen) {
    WAVEHDR& header = playback.waveHeader;
    const Audio& audio = *playback.audio;
    waveOutReset(playback.waveOut);
    if (header.dwFlags & WHDR_PREPARED) waveOutUnprepareHeader(playback.waveOut, &header, sizeof(header));
    const long long first = frameAt(playback.clock.transport.baseSeconds, audio.rate);
    if (playback.clock.transport.state == PlayState::Playing && static_cast<size_t>(first) < audio.frames()) {
      std::memset(&header, 0, sizeof(header));
      header.lpData = reinterpret_cast<LPSTR>(const_cast<int16_t*>(&audio.samples[first * audio.channels]));
      header.dwBufferLength = static_cast<DWORD>((audio.frames() - first) * audio.channels * 2);
      waveOutPrepareHeader(playback.waveOut, &header, sizeof(header));
      waveOutWrite(playback.waveOut, &header, sizeof(header));
    }
  }
}

}  // namespace

// The lock, the clock's frequency and the track.
void initPlayback(const Audio* audio, bool offline, double fps) {
  InitializeCriticalSection(&playback.lock);
  QueryPerformanceFrequency(&playback.clockFrequency);
  playback.audio = audio;
  playback.offline = offline;
  playback.fps = fps;
}

// The wave mapper at the track's format.
bool openAudioDevice() {
  if (waveOutGetNumDevs() == 0) return false;
  const Audio& audio = *playback.audio;
  WAVEFORMATEX format;
  std::memset(&format, 0, sizeof(format));
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = static_cast<WORD>(audio.channels);
  format.nSamplesPerSec = static_cast<DWORD>(audio.rate);
  format.wBitsPerSample = 16;
  format.nBlockAlign = static_cast<WORD>(audio.channels * 2);
  format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
  playback.waveOpen = waveOutOpen(&playback.waveOut, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL) == MMSYSERR_NOERROR;
  playback.clock.devicePosition = playback.waveOpen ? devicePositionLocked : nullptr;
  return playback.waveOpen;
}

// Plays from `seconds`, on the device when there is one.
void startPlayback(double seconds) {
  EnterCriticalSection(&playback.lock);
  liveClockStart(&playback.clock, seconds, counterSeconds());
  followTransportLocked();
  LeaveCriticalSection(&playback.lock);
}

// One look at the transport, under the lock.
PlaybackNow playbackNow() {
  EnterCriticalSection(&playback.lock);
  const PlaybackNow now = nowLocked();
  LeaveCriticalSection(&playback.lock);
  return now;
}

// The key at the position now; the device follows what it did.
bool playbackKey(int virtualKey, PlaybackNow* after) {
  EnterCriticalSection(&playback.lock);
  const bool acted = playback.offline ? transportKey(&playback.clock.transport, virtualKey, positionLocked())
                                      : liveClockKey(&playback.clock, virtualKey, counterSeconds());
  if (acted) followTransportLocked();
  *after = nowLocked();
  LeaveCriticalSection(&playback.lock);
  return acted;
}

// Offline: counts the frame.
void advanceOfflinePlayback() {
  EnterCriticalSection(&playback.lock);
  transportOfflineAdvance(&playback.clock.transport);
  LeaveCriticalSection(&playback.lock);
}

// Silences and closes the device.
void closePlayback() {
  if (!playback.waveOpen) return;
  EnterCriticalSection(&playback.lock);
  waveOutReset(playback.waveOut);
  if (playback.waveHeader.dwFlags & WHDR_PREPARED)
    waveOutUnprepareHeader(playback.waveOut, &playback.waveHeader, sizeof(playback.waveHeader));
  waveOutClose(playback.waveOut);
  playback.waveOpen = false;
  playback.clock.devicePosition = nullptr;
  LeaveCriticalSection(&playback.lock);
}
