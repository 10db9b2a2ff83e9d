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
// Index:
//   options      LiveOptions, the user's settings folder, parseOptions()
//   screenshots  folders, a name never used before, the F12 save
//   the window   present, client size, opening it where the record says,
//                its move and size messages
//   the clock    track position, transport keys, following the default output
//   main         the sound; Init (the user's record, the window); the loop of
//                events and frame steps; Quit (the destroy path's save)
#include <SDL2/SDL.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "app/analysis.h"
#include "app/audio.h"
#include "app/offline.h"
#include "app/screenshot.h"
#include "app/options.h"
#include "app/report.h"
#include "app/transport.h"
#include "app/version.h"
#include "linux/live_audio.h"
#include "linux/live_capture.h"
#include "linux/live_keys.h"
#include "linux/offline_plugin.h"
#include "app/png_file.h"
#include "plugin/plugin.h"
#include "plugin/vis_module.h"
#include "render/gl.h"
#include "render/passes.h"
#include "settings/settings.h"
#include "window/geometry.h"

namespace {


const char kUsage[] =
    "usage: corvelle-live play [options] [INPUT.wav]\n"
    "       corvelle-live listen [options] [--source NAME] [--list]\n"
    "The plug-in live in a window of its own, natively (SDL2 and OpenGL, no Wine).\n"
    "\n"
    "  play INPUT.wav        plays the WAV file on the default audio device and shows it; with\n"
    "                        --pcm RATE[:CH] raw 16-bit PCM from standard input; with neither,\n"
    "                        the built-in demo tune. No audio device: it runs in silence.\n"
    "  listen                shows what the system is playing: PulseAudio's default output's\n"
    "                        monitor, or --source NAME; --list prints the sources and ends\n"
    "  --settings PATH       the settings file Corvelle.ini, or the folder to keep it in; default\n"
    "                        the user's, in ~/.local/share/corvelle/wineprefix/drive_c/windows\n"
    "  --shots DIR           where F12 saves screenshots (default: the current folder)\n"
    "  --dump-vis FILE       diagnostic, one line per frame: its track position, the transport's\n"
    "                        state, the monotonic clock's seconds when it was shown, and its\n"
    "                        left spectrum row\n"
    "  -h, --help            this text\n"
    "  --version             print the version and end\n"
    "\n"
    "Keys: the plug-in's own (1-8, letters, arrows, keypad + and -, Space); Z restart, X play,\n"
    "C pause, V stop, B next; F12 screenshot; Esc or closing the window ends it.\n";

volatile sig_atomic_t interrupted = 0;  // SIGINT or SIGTERM: end as the window's close does

// Asks the frame loop to end, as closing the window does.
void onSignal(int) { interrupted = 1; }

// The command line.
struct LiveOptions {
  bool listen = false;        // listen mode; else play
  bool listSources = false;   // listen --list
  std::string source;         // listen --source; empty: the default output's monitor
  std::string input;          // play: WAV file
  int pcmRate = 0;            // play --pcm: raw PCM on standard input at this rate
  int pcmChannels = 2;        // and with these channels
  std::string settingsDir;    // folder of Corvelle.ini
  std::string shotsDir = ".";  // F12's folder
  std::string dumpVis;        // diagnostic per-frame vis data
};

// The user's settings folder: the prefix's Windows directory.
std::string userSettingsDir() {
  if (const char* prefix = std::getenv("CORVELLE_USER_PREFIX")) return std::string(prefix) + "/drive_c/windows";
  std::string data;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg != '\0')
    data = xdg;
  else
    data = std::string(std::getenv("HOME") ? std::getenv("HOME") : ".") + "/.local/share";
  return data + "/corvelle/wineprefix/drive_c/windows";
}

// --settings: a file named Corvelle.ini, or else the folder to keep it in.
void settingsFolder(const std::string& path, std::string* folder) {
  const size_t slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name != "Corvelle.ini")
    *folder = path;
  else
    *folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

// Reads the command line; false with a one-line reason.
bool parseOptions(int argc, char** argv, LiveOptions* o, bool* help, bool* version, std::string* error) {
  *help = false;
  *version = argc == 2 && std::string(argv[1]) == "--version";
  if (*version) return true;
  if (argc < 2) return (*error = "give a command: play or listen (see corvelle-live --help)"), false;
  const std::string command = argv[1];
  if (command == "-h" || command == "--help") return (*help = true);
  if (command != "play" && command != "listen")
    return (*error = "unknown command '" + command + "': play or listen (see corvelle-live --help)"), false;
  o->listen = command == "listen";
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "-h" || arg == "--help") {
      *help = true;
    } else if (arg == "--settings" || arg == "--shots" || arg == "--dump-vis" || arg == "--source" || arg == "--pcm") {
      if (!hasValue) return (*error = arg + " needs a value (see corvelle-live --help)"), false;
      const std::string value = argv[++i];
      if (arg == "--settings") settingsFolder(value, &o->settingsDir);
      if (arg == "--shots") o->shotsDir = value;
      if (arg == "--dump-vis") o->dumpVis = value;
      if (arg == "--source") o->source = value;
      if (arg == "--pcm") {
        char* end = nullptr;
        const long rate = std::strtol(value.c_str(), &end, 10);
        long channels = 2;
        if (*end == ':') channels = std::strtol(end + 1, &end, 10);
        if (rate < 8000 || rate > 192000 || (channels != 1 && channels != 2) || *end != '\0')
          return (*error = "bad --pcm '" + value + "': give RATE or RATE:CHANNELS, e.g. --pcm 44100:2"), false;
        o->pcmRate = static_cast<int>(rate);
        o->pcmChannels = static_cast<int>(channels);
      }
    } else if (arg == "--list" && o->listen) {
      o->listSources = true;
    } else if (!arg.empty() && arg[0] == '-') {
      return (*error = "unknown option '" + arg + "' (see corvelle-live --help)"), false;
    } else if (!o->listen && o->input.empty()) {
      o->input = arg;
    } else {
      return (*error = "unexpected argument '" + arg + "' (see corvelle-live --help)"), false;
    }
  }
  if (o->listen && o->pcmRate > 0) return (*error = "--pcm is for play: listen records the system's sound"), false;
  if (!o->input.empty() && o->pcmRate > 0) return (*error = "give a WAV file or --pcm, not both"), false;
  return true;
}

// Makes the folder and its parents (the user's prefix may not exist yet).
void makeFolders(const std::string& path) {
  for (size_t at = 1; at != std::string::npos; at = path.find('/', at + 1)) mkdir(path.substr(0, at).c_str(), 0755);
  mkdir(path.c_str(), 0755);
}

// --- the window ---

SDL_Window* window = nullptr;  // the output window, for the whole run
bool shotRequested = false;     // F12 seen: the next frame is saved before its swap
std::string shotsDir;          // where screenshots go

// A name in `dir` for this second's screenshot that no file has: -1, -2 ... added.
std::string reserveShotName(const std::string& dir) {
  const std::time_t now = std::time(nullptr);
  for (int n = 0;; ++n) {
    const std::string path = screenshotPath(dir, now, n);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd >= 0) {
      close(fd);
      return path;
    }
    if (errno != EEXIST) return std::string();
  }
}

// The back buffer as it stands, top row first, into a new PNG; prints its path.
void saveScreenshot() {
  int width = 0, height = 0;
  SDL_GL_GetDrawableSize(window, &width, &height);
  std::vector<unsigned char> rgb(static_cast<size_t>(width) * height * 3);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
  const std::string path = reserveShotName(shotsDir);
  const int stride = width * 3;
  if (path.empty() ||
      !writePngFile(path.c_str(), width, height, rgb.data() + static_cast<size_t>(height - 1) * stride, -stride)) {
    report("cannot save a screenshot in '" + shotsDir + "': check the folder and its permissions");
    return;
  }
  std::printf("%s\n", path.c_str());
  std::fflush(stdout);
}

// The frame step's end: the screenshot when asked for, then the swap.
void presentFrame() {
  if (shotRequested) saveScreenshot();
  shotRequested = false;
  SDL_GL_SwapWindow(window);
}

// The size message's bits from the drawable size.
uint32_t clientSizeBits() {
  int width = 0, height = 0;
  SDL_GL_GetDrawableSize(window, &width, &height);
  return static_cast<uint32_t>(width & 0xFFFF) | (static_cast<uint32_t>(height & 0xFFFF) << 16);
}

// Whether a desktop is there to open a window on; false with a reason.
bool haveDesktop(std::string* error) {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0')) return true;
  *error = "no desktop: neither DISPLAY nor WAYLAND_DISPLAY is set (run it in a desktop session)";
  return false;
}

// Opens the window where the settings put it, with a GL context current; false with a reason.
bool openWindow(std::string* error) {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    *error = std::string("cannot open a window (") + SDL_GetError() + "): run it in a desktop session";
    return false;
  }
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
  SDL_Rect screen{0, 0, 640, 480};
  SDL_GetDisplayBounds(0, &screen);
  // Full screen, as the plug-in makes it: a borderless window over the whole
  // display (never a mode switch here), then marked full screen for the
  // window manager. Where there is none, the window covers the display all the same.
  const bool fullScreen = readSetting(settings->fullScreen640) != 0 || readSetting(settings->fullScreenDesktop) != 0;
  const WindowPlace place = fullScreen ? WindowPlace{screen.x, screen.y, screen.w, screen.h}
                                       : visibleWindowPlace(storedWindowPlace(), screen.x, screen.y, screen.w, screen.h);
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_SHOWN;
  if (fullScreen) flags |= SDL_WINDOW_BORDERLESS;
  if (readSetting(settings->alwaysOnTop) != 0) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
  window = SDL_CreateWindow(kModuleDescription, place.x, place.y, place.width, place.height, flags);
  if (window == nullptr || SDL_GL_CreateContext(window) == nullptr) {
    *error = std::string("cannot open an OpenGL window (") + SDL_GetError() + ")";
    return false;
  }
  if (fullScreen) SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
  SDL_GL_SetSwapInterval(0);
  return true;
}

// The move message: the outer top-left corner, unless minimized.
void windowMoved(int x, int y) {
  if ((SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED) != 0) return;
  int top = 0, left = 0;
  SDL_GetWindowBordersSize(window, &top, &left, nullptr, nullptr);
  pluginDriver::windowMoved(x - left, y - top);
}

// The size message, unless minimized.
void windowSized() {
  if ((SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED) != 0) return;
  pluginDriver::windowSized(clientSizeBits());
}

// --- the sound ---

// Where the track is: the transport, the device or the run's own clock.
struct Clock {
  Transport transport;
  bool sound = false;                                 // the device plays the track
  std::chrono::steady_clock::time_point stretchBegan;  // own clock: when playing last began
};

// Seconds since `since`.
double secondsSince(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The track position heard now.
double trackPosition(const Clock& clock) {
  if (clock.transport.state != PlayState::Playing) return clock.transport.baseSeconds;
  if (clock.sound) return liveAudio::heardSeconds();
  return clock.transport.baseSeconds + secondsSince(clock.stretchBegan);
}

// A transport key: the model moves, then the device (or the own clock) follows.
void transportPressed(Clock* clock, int key) {
  if (!transportKey(&clock->transport, key, trackPosition(*clock))) return;
  clock->stretchBegan = std::chrono::steady_clock::now();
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
  if (help) {
    std::fputs(kUsage, stdout);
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
  } else {
    HostOptions input;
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
  setWindowsDirectory(folder.c_str());
  pluginDriver::loadRecord();
  shotsDir = options.shotsDir;
  if (!openWindow(&error)) {
    report(error);
    return kExitCannotDraw;
  }
  offlinePlugin::startLoaded(static_cast<int>(clientSizeBits() & 0xFFFF), static_cast<int>(clientSizeBits() >> 16));

  Clock clock;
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
    clock.sound = liveAudio::open(audio, &reason);
    if (!clock.sound) report(std::string("no audio device (") + reason + "): playing in silence on its own clock");
  }

  winampVisModule module = offlinePlugin::moduleRecord(audio.rate, audio.channels);

  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  transportStart(&clock.transport, 0.0);
  clock.stretchBegan = std::chrono::steady_clock::now();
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
      seconds = trackPosition(clock);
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
