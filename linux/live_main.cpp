// live_main.cpp: corvelle-live, the native live window. It drives the
// plug-in's portable code as the player drives the DLL: the user's settings
// file, Init, the window's messages (keys, move, size, paint), one frame step
// per frame paced by the module's delay, and the destroy path's save. The
// sound is a track played on the default audio device (play) or the system's
// output captured from PulseAudio (listen).
//
// Exit statuses: 0 done (Esc, window closed, end of the track); 130 Ctrl-C
// and 143 SIGTERM (the record saved as on a close); 2 command line; 3 input
// or sound server; 4 no display or GL.
//
// Its parts: live_options (the command line), live_window (the window and
// the frame's end), live_outputs (screenshots, the stored window place),
// live_track (play's track, streamed), live_audio (the sound thread),
// live_capture (listen's capture thread), app/live_clock (the track
// position); here the transport keys and main: the sound; Init (the user's
// record, the window); the loop of events and frame steps; Quit (the
// destroy path's save, then the sound's threads, never waited on for long).
#include <SDL2/SDL.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "engine/analysis.h"
#include "engine/audio.h"
#include "app/launcher_usage.h"
#include "app/media_decode.h"
#include "app/live_clock.h"
#include "app/offline.h"
#include "app/options.h"
#include "app/report.h"
#include "app/transport.h"
#include "app/version.h"
#include "linux/live_audio.h"
#include "linux/live_capture.h"
#include "linux/live_keys.h"
#include "linux/live_options.h"
#include "linux/live_outputs.h"
#include "linux/live_track.h"
#include "linux/live_window.h"
#include "engine/offline_plugin.h"
#include "engine/plugin.h"
#include "engine/vis_module.h"
#include "engine/passes.h"
#include "engine/settings.h"

namespace {

constexpr double kCloseSeconds = 0.3;  // how long Quit waits for a sound thread (a stalled server can hold it)

volatile sig_atomic_t interrupted = 0;  // SIGINT or SIGTERM: its number; the frame loop ends as on a close

// Asks the frame loop to end, as closing the window does.
void onSignal(int number) { interrupted = number; }

// --- the sound ---

// Seconds since `since`.
double secondsSince(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The steady clock's reading in seconds: the live clock's.
double clockSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A transport key: the model moves, then the device (or the own clock) follows.
void transportPressed(LiveClock* clock, int key) {
  if (!liveClockKey(clock, key, clockSeconds())) return;
  switch (clock->transport.state) {
    case PlayState::Playing: liveAudio::playFrom(clock->transport.baseSeconds); break;
    case PlayState::Paused: liveAudio::pause(true); break;
    case PlayState::Stopped: liveAudio::stop(); break;
  }
}

// One line of the diagnostic dump: the position, the state, when the frame
// was shown (CLOCK_MONOTONIC seconds, the clock other programs can read) and
// the left spectrum row.
void dumpVis(FILE* file, double seconds, PlayState state, const VisData& vis) {
  timespec shown{};
  clock_gettime(CLOCK_MONOTONIC, &shown);
  std::fprintf(file, "%.4f %s %.6f", seconds, playStateName(state), static_cast<double>(shown.tv_sec) + shown.tv_nsec * 1e-9);
  for (int i = 0; i < kVisPositions; ++i) std::fprintf(file, " %d", vis.spectrum[0][i]);
  std::fputc('\n', file);
  std::fflush(file);
}

// The sound first: a missing input or server ends the run before any
// window. -1 to go on; else the status to end with (reported).
int openSound(const LiveOptions& options, const std::string& listCommand, LiveTrack* track,
              std::string* captureSource) {
  std::string error;
  if (options.listen) {
    std::vector<std::string> sources;
    if (!liveCapture::listSources(&sources, &error)) return report(error), kExitInput;
    if (options.listSources) {
      for (const std::string& name : sources) std::printf("%s\n", name.c_str());
      return 0;
    }
    *captureSource = options.source == liveCapture::kDefaultMonitor ? std::string() : options.source;
    bool known = captureSource->empty();
    for (const std::string& name : sources) known = known || name == *captureSource;
    if (!known) return report("unknown source '" + *captureSource + "': see " + listCommand), kExitInput;
  } else if (!options.input.empty() && !isWavFile(options.input.c_str())) {  // streamed, never decoded whole
    if (!track->stream(options.input, &error)) return report(error), kExitInput;
  } else {
    RunDescription input;  // a WAV file, raw PCM or the demo tune, held whole
    input.input = options.input;
    input.pcmRate = options.pcmRate;
    input.pcmChannels = options.pcmChannels;
    std::string trackName;
    Audio audio;
    if (!loadRunInput(input, stdin, &audio, &trackName, &error)) return report(error), kExitInput;
    track->hold(std::move(audio));
  }
  return -1;
}

// Init: the user's record, then the window as the DLL makes it. -1 to go
// on; else the status to end with (reported).
int startWindow(const LiveOptions& options) {
  std::string error;
  if (interrupted != 0) return 128 + interrupted;  // stopped before any window
  if (!haveDesktop(&error)) return report(error), kExitCannotDraw;
  const std::string folder = options.settingsDir.empty() ? userSettingsDir() : options.settingsDir;
  makeFolders(folder);
  setSettingsFolder(folder.c_str());
  pluginDriver::loadRecord();
  shotsDir = options.shotsDir;
  if (!openWindow(&error)) return report(error), kExitCannotDraw;
  offlinePlugin::startLoaded(static_cast<int>(clientSizeBits() & 0xFFFF), static_cast<int>(clientSizeBits() >> 16));
  windowSized();  // the start stored the drawable's size: the window's own is stored (a scaled output, full screen)
  return -1;
}

// The window's events: moves, sizes, paints and keys (the transport's
// through the clock when playing). False once a close or Esc ends the run.
bool handleEvents(const LiveOptions& options, LiveClock* clock) {
  bool running = true;
  SDL_Event event;
  while (running && SDL_PollEvent(&event)) {
    if (event.type == SDL_QUIT) running = false;
    if (event.type == SDL_WINDOWEVENT) {
      if (event.window.event == SDL_WINDOWEVENT_MOVED) windowMoved(event.window.data1, event.window.data2);
      if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) windowSized();
      if (event.window.event == SDL_WINDOWEVENT_EXPOSED) pluginDriver::windowPainted();
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) running = false;
    }
    if (event.type != SDL_KEYDOWN) continue;
    const uint32_t key = virtualKeyOf(event.key.keysym.sym);
    if (key == 0) continue;
    const offlinePlugin::KeyResult result = offlinePlugin::pressKey(key);
    if (result == offlinePlugin::KeyResult::Quit) running = false;
    if (result != offlinePlugin::KeyResult::Forwarded) continue;
    if (key == kKeyScreenshot) shotRequested = true;
    if (!options.listen) transportPressed(clock, static_cast<int>(key));
  }
  return running;
}

// The frames, one step per delay, until a close, Esc, a signal or the track's end.
void runFrames(const LiveOptions& options, LiveTrack* track, LiveClock* clock, winampVisModule* module, FILE* dump) {
  const auto began = std::chrono::steady_clock::now();
  std::string silence;  // listen: why it shows silence now, said once per change
  while (!interrupted) {
    if (!handleEvents(options, clock) || interrupted) break;
    VisData vis;
    double seconds = 0.0;
    if (options.listen) {
      static int16_t block[liveCapture::kBlockFrames * liveCapture::kChannels];
      liveCapture::newestBlock(block);
      const int newest = liveCapture::kBlockFrames - kVisPositions;
      analyseBlock(&block[newest * liveCapture::kChannels], kVisPositions, liveCapture::kChannels, &vis);
      seconds = secondsSince(began);
      const std::string why = liveCapture::silenceReason();
      if (why != silence && !why.empty()) report(why);
      silence = why;
    } else {
      seconds = liveClockPosition(*clock, clockSeconds());
      if (clock->transport.state == PlayState::Playing && track->endedBy(seconds)) break;  // end of the track
      track->visAt(seconds, clock->transport.state, &vis);
    }
    copyToModule(vis, module);
    offlinePlugin::render(module, presentFrame);
    if (dump != nullptr) dumpVis(dump, seconds, clock->transport.state, vis);
    SDL_Delay(static_cast<Uint32>(module->delayMs));
  }
}

}  // namespace

// play or listen: the sound, the settings, the window, then one frame step per delay until the end.
int main(int argc, char** argv) {
  setReportProgram("corvelle-live");
  LiveOptions options;
  bool help = false, version = false;
  std::string error;
  if (!parseOptions(argc, argv, &options, &help, &version, &error)) {
    report(error);
    return kExitUsage;
  }
  if (help) {  // play --help and listen --help: the launcher's help of that command
    std::fputs(options.command.empty() ? kLiveUsage : launcherUsage(options.command).c_str(), stdout);
    return 0;
  }
  if (version) {
    printVersion("corvelle-live");
    return 0;
  }

  // From here on Ctrl-C and SIGTERM end the run as a close does, even when
  // they come during the start-up (a shell's background job starts with
  // SIGINT ignored, so a signal before this point would be lost).
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);

  LiveTrack track;
  std::string captureSource;
  const std::string listCommand = calledAs() + " listen --list";
  if (const int ended = openSound(options, listCommand, &track, &captureSource); ended >= 0) return ended;
  FILE* dump = nullptr;
  if (!options.dumpVis.empty() && (dump = std::fopen(options.dumpVis.c_str(), "w")) == nullptr) {
    report("cannot write '" + options.dumpVis + "': check the path");
    return kExitUsage;
  }
  if (const int ended = startWindow(options); ended >= 0) return ended;

  LiveClock clock;
  if (options.listen) {
    if (!liveCapture::start(captureSource, listCommand, &error)) {
      report(error);
      offlinePlugin::stop();
      pluginDriver::windowDestroyed();
      return kExitInput;
    }
  } else {
    std::string reason;
    if (liveAudio::open(&track, &reason))
      clock.devicePosition = liveAudio::heardSeconds;
    else
      report("no audio device (" + reason + "): playing in silence on its own clock");
  }
  winampVisModule module = options.listen ? offlinePlugin::moduleRecord(liveCapture::kRate, liveCapture::kChannels)
                                          : offlinePlugin::moduleRecord(track.rate(), track.channels());
  liveClockStart(&clock, 0.0, clockSeconds());
  if (!options.listen) liveAudio::playFrom(0.0);
  runFrames(options, &track, &clock, &module, dump);

  // Quit: the window's destroy saves the record; the sound's thread ends,
  // or, held by a stalled server, is left behind as the process ends.
  const int status = interrupted != 0 ? 128 + interrupted : 0;
  offlinePlugin::stop();
  pluginDriver::windowDestroyed();
  if (dump != nullptr) std::fclose(dump);
  const bool soundEnded = options.listen ? liveCapture::stop(kCloseSeconds) : liveAudio::close(kCloseSeconds);
  if (!soundEnded) {
    std::fflush(nullptr);
    _exit(status);
  }
  SDL_Quit();
  return status;
}
