// live_main.cpp: corvelle-live, the native live window. It drives the
// plug-in's portable code as the player drives the DLL: the user's settings
// file, Init, the window's messages (keys, move, size, paint), one frame step
// per frame paced by the module's delay, and the destroy path's save. The
// sound is a track played on the default audio device (play) or the system's
// output captured from PulseAudio (listen).
//
// Exit statuses: 0 done (Esc, window closed, end of the track, a signal);
// 2 command line; 3 input or sound server; 4 no display or GL.
//
// Its parts: live_options (the command line), live_window (the window and
// the frame's end), live_outputs (screenshots, the stored window place),
// app/live_clock (the track position); here the transport keys, following
// the default output, and main: the sound; Init (the user's record, the
// window); the loop of events and frame steps; Quit (the destroy path's save).
#include <SDL2/SDL.h>
#include <signal.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "app/analysis.h"
#include "app/audio.h"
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
#include "linux/live_window.h"
#include "linux/offline_plugin.h"
#include "plugin/plugin.h"
#include "plugin/vis_module.h"
#include "render/passes.h"
#include "settings/settings.h"

namespace {

volatile sig_atomic_t interrupted = 0;  // SIGINT or SIGTERM: end as the window's close does

// Asks the frame loop to end, as closing the window does.
void onSignal(int) { interrupted = 1; }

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

// Listen: follows the default output when it changes (no --source given) and
// records again once a lost server is back; asked about once a second.
void followSource(const std::string& fixed, std::string* current, std::chrono::steady_clock::time_point* asked) {
  if (secondsSince(*asked) < 1.0) return;
  *asked = std::chrono::steady_clock::now();
  std::string wanted = fixed, error;
  if (wanted.empty() && !liveCapture::defaultMonitor(&wanted, &error)) return;
  if (wanted == *current && !liveCapture::lost()) return;
  liveCapture::stop();
  if (!liveCapture::start(wanted, &error)) return;
  *current = wanted;
  std::fprintf(stderr, "corvelle-live: listening to %s\n", current->c_str());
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

  // The sound first: a missing input or server ends the run before any window.
  Audio audio;
  std::string captureSource;
  if (options.listen) {
    std::vector<std::string> sources;
    if (!liveCapture::listSources(&sources, &error)) {
      report(error);
      return kExitInput;
    }
    if (options.listSources) {
      for (const std::string& name : sources) std::printf("%s\n", name.c_str());
      return 0;
    }
    captureSource = options.source;
    if (captureSource.empty() && !liveCapture::defaultMonitor(&captureSource, &error)) {
      report(error);
      return kExitInput;
    }
    bool known = false;
    for (const std::string& name : sources) known = known || name == captureSource;
    if (!known) {
      report("unknown source '" + captureSource + "': see corvelle-live listen --list");
      return kExitInput;
    }
    audio.rate = liveCapture::kRate;
    audio.channels = liveCapture::kChannels;
  } else if (!options.input.empty() && !isWavFile(options.input.c_str())) {  // decoded whole before the window opens
    if (!decodeMediaFile(options.input, &audio, &error)) {
      report(error);
      return kExitInput;
    }
  } else {
    HostOptions input;  // a WAV file, raw PCM or the demo tune
    input.input = options.input;
    input.pcmRate = options.pcmRate;
    input.pcmChannels = options.pcmChannels;
    std::string trackName;
    if (!loadRunInput(input, stdin, &audio, &trackName, &error)) {
      report(error);
      return kExitInput;
    }
  }
  FILE* dump = nullptr;
  if (!options.dumpVis.empty() && (dump = std::fopen(options.dumpVis.c_str(), "w")) == nullptr) {
    report("cannot write '" + options.dumpVis + "': check the path");
    return kExitUsage;
  }

  // Init: the user's record, then the window as the DLL makes it.
  if (!haveDesktop(&error)) {
    report(error);
    return kExitCannotDraw;
  }
  const std::string folder = options.settingsDir.empty() ? userSettingsDir() : options.settingsDir;
  makeFolders(folder);
  setSettingsFolder(folder.c_str());
  pluginDriver::loadRecord();
  shotsDir = options.shotsDir;
  if (!openWindow(&error)) {
    report(error);
    return kExitCannotDraw;
  }
  offlinePlugin::startLoaded(static_cast<int>(clientSizeBits() & 0xFFFF), static_cast<int>(clientSizeBits() >> 16));

  LiveClock clock;
  if (options.listen) {
    if (!liveCapture::start(captureSource, &error)) {
      report(error);
      offlinePlugin::stop();
      pluginDriver::windowDestroyed();
      return kExitInput;
    }
    std::fprintf(stderr, "corvelle-live: listening to %s\n", captureSource.c_str());
  } else {
    const char* reason = "";
    if (liveAudio::open(audio, &reason))
      clock.devicePosition = liveAudio::heardSeconds;
    else
      report(std::string("no audio device (") + reason + "): playing in silence on its own clock");
  }

  winampVisModule module = offlinePlugin::moduleRecord(audio.rate, audio.channels);

  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  liveClockStart(&clock, 0.0, clockSeconds());
  if (!options.listen) liveAudio::playFrom(0.0);
  const auto began = std::chrono::steady_clock::now();
  auto asked = began;  // listen: when the server was last asked for the default output
  bool running = true, lostNoted = false;
  while (running && !interrupted) {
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
      if (!options.listen) transportPressed(&clock, static_cast<int>(key));
    }
    if (!running) break;

    VisData vis;
    double seconds = 0.0;
    if (options.listen) {
      static int16_t block[liveCapture::kBlockFrames * liveCapture::kChannels];
      liveCapture::newestBlock(block);
      const int newest = liveCapture::kBlockFrames - kVisPositions;
      analyseBlock(&block[newest * liveCapture::kChannels], kVisPositions, liveCapture::kChannels, &vis);
      seconds = secondsSince(began);
      if (liveCapture::lost() && !lostNoted) report("the sound server went away: showing silence until it is back");
      lostNoted = liveCapture::lost();
      followSource(options.source, &captureSource, &asked);
    } else {
      seconds = liveClockPosition(clock, clockSeconds());
      if (clock.transport.state == PlayState::Playing && seconds >= audio.seconds()) break;  // end of the track
      analyseAt(audio, seconds, clock.transport.state, &vis);
    }
    copyToModule(vis, &module);
    offlinePlugin::render(&module, presentFrame);
    if (dump != nullptr) dumpVis(dump, seconds, clock.transport.state, vis);
    SDL_Delay(static_cast<Uint32>(module.delayMs));
  }

  // Quit: the window's destroy saves the record; the sound closes.
  offlinePlugin::stop();
  pluginDriver::windowDestroyed();
  if (options.listen)
    liveCapture::stop();
  else
    liveAudio::close();
  if (dump != nullptr) std::fclose(dump);
  SDL_Quit();
  return 0;
}
