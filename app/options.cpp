// options.cpp: the host's command-line parser.
#include "app/options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// The usage text.
const char* hostUsage() {
  return "usage: corvelle-host.exe [options] [INPUT.wav]\n"
         "Runs a vis plug-in as the player does, on a WAV file, on raw PCM from\n"
         "standard input, or on the built-in demo tune when no input is given.\n"
         "\n"
         "input:\n"
         "  INPUT.wav             a WAV file (PCM or float, any rate)\n"
         "  --pcm RATE[:CH]       raw 16-bit little-endian PCM on standard input (CH 1 or 2, default 2)\n"
         "  (none)                the built-in demo tune, 20 seconds\n"
         "  --name NAME           the track's name on the host window (default: the WAV file's\n"
         "                        name; raw PCM has none, so \"standard input\")\n"
         "plug-in:\n"
         "  --plugin DLL          the vis plug-in (default: vis_corvelle.dll beside the host)\n"
         "  --module N            which of its modules (default 0)\n"
         "  --list-modules        list the plug-in's modules and end\n"
         "  --config              open the plug-in's configuration dialog and end\n"
         "live (the default): the output window on screen, the sound on the audio device\n"
         "  --no-sound            do not open the audio device (real-time pacing still)\n"
         "offline (when an output is given): every frame as fast as the machine allows\n"
         "  -o, --output FILE     raw RGB frames (top row first) to FILE, or - for standard output\n"
         "  --png-dir DIR         PNG frames frame_000000.png ... into DIR\n"
         "  --size WxH            frame size (default: the output window's size)\n"
         "  --fps N               frames per second (default 30)\n"
         "  --render-settings F   before loading the plug-in, write its settings file from the\n"
         "                        record in F (- for the defaults) with the window at the frame\n"
         "                        size, on screen, windowed, start-up dialogs off\n"
         "  --display-mode N      with --render-settings: landscape as points (0), time lines (1),\n"
         "                        wireframe (2) or solid polygons (3)\n"
         "  --config-at FRAME     open the configuration dialog at FRAME (closed 15 frames later)\n"
         "both:\n"
         "  --start S             start S seconds into the input (default 0)\n"
         "  --seconds S           render S seconds (default: to the end of the input)\n"
         "  --keys LIST           scripted keys, FRAME:KEY,... e.g. 120:6,240:7,360:P\n"
         "                        (KEY: digit, letter, + or - (keypad), Esc, Space, arrows, 0xNN)\n"
         "  --quiet               no progress bar\n"
         "  --shots DIR           where F12 on the output window saves screenshots (default: here)\n"
         "  --gl-trace FILE       record every GL call the plug-in makes, with its arguments, into\n"
         "                        FILE: the set-up, then one section per frame (a pipe will do)\n"
         "  --render-thread KIND  plug-in (default): Init, Render and Quit on the host's plug-in\n"
         "                        thread, as the player; decoder: Init on the main thread, which\n"
         "                        pumps messages, Render and Quit from a worker thread replaced\n"
         "                        every --render-thread-frames N frames (default 60), no delay\n"
         "  --export-demo FILE    write the demo tune as a WAV file and end\n"
         "  -h, --help            this text\n"
         "  --version             print the version and end\n"
         "player keys on the host window: Z restart, X play, C pause, V stop, B next, K configure\n";
}

namespace {

// A whole-string decimal number.
bool parseNumber(const char* text, double* out) {
  char* end = nullptr;
  *out = std::strtod(text, &end);
  return end != text && *end == '\0';
}

// A whole-string integer.
bool parseInt(const char* text, long long* out) {
  char* end = nullptr;
  *out = std::strtoll(text, &end, 10);
  return end != text && *end == '\0';
}

}  // namespace

// Parses the command line.
bool parseHostOptions(int argc, const char* const* argv, HostOptions* o, std::string* error) {
  auto fail = [&](const std::string& message) {
    *error = message;
    return false;
  };
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](const char** out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    const char* v = nullptr;
    double number = 0;
    long long whole = 0;
    if (arg == "-h" || arg == "--help") {
      o->help = true;
    } else if (arg == "--version") {
      o->version = true;
    } else if (arg == "--plugin") {
      if (!value(&v)) return fail("--plugin needs a DLL path");
      o->plugin = v;
    } else if (arg == "--module") {
      if (!value(&v) || !parseInt(v, &whole) || whole < 0) return fail("--module needs a number from 0, e.g. --module 0");
      o->module = static_cast<int>(whole);
    } else if (arg == "--pcm") {
      if (!value(&v)) return fail("--pcm needs the sample rate, e.g. --pcm 44100 or --pcm 44100:2");
      std::string spec = v;
      size_t colon = spec.find(':');
      long long rate = 0, channels = 2;
      if (!parseInt(spec.substr(0, colon).c_str(), &rate) || rate < 1 || rate > 1000000 ||
          (colon != std::string::npos && (!parseInt(spec.substr(colon + 1).c_str(), &channels) || channels < 1 || channels > 2)))
        return fail("bad --pcm '" + spec + "': give RATE or RATE:CHANNELS, e.g. --pcm 44100:2");
      o->pcmRate = static_cast<int>(rate);
      o->pcmChannels = static_cast<int>(channels);
    } else if (arg == "--name") {
      if (!value(&v) || !*v) return fail("--name needs the track's name, e.g. --name song.flac");
      o->trackName = v;
    } else if (arg == "-o" || arg == "--output") {
      if (!value(&v)) return fail("--output needs a file, or - for standard output");
      o->output = v;
      o->offline = true;
    } else if (arg == "--png-dir") {
      if (!value(&v)) return fail("--png-dir needs a folder");
      o->pngDir = v;
      o->offline = true;
    } else if (arg == "--size") {
      int w = 0, h = 0;
      char tail = 0;
      if (!value(&v) || std::sscanf(v, "%dx%d%c", &w, &h, &tail) != 2 || w < 16 || h < 16 || w > 8192 || h > 8192)
        return fail("bad --size: give WIDTHxHEIGHT from 16x16 to 8192x8192, e.g. --size 640x480");
      o->width = w;
      o->height = h;
    } else if (arg == "--fps") {
      if (!value(&v) || !parseNumber(v, &number) || !(number >= 1 && number <= 240))
        return fail("bad --fps: give a number from 1 to 240, e.g. --fps 30");
      o->fps = number;
    } else if (arg == "--start") {
      if (!value(&v) || !parseNumber(v, &number) || !(number >= 0 && number < 1e7))
        return fail("bad --start: give the seconds from 0, e.g. --start 12.5");
      o->start = number;
    } else if (arg == "--seconds") {
      if (!value(&v) || !parseNumber(v, &number) || !(number > 0 && number < 1e7))
        return fail("bad --seconds: give a duration above 0, e.g. --seconds 10");
      o->seconds = number;
    } else if (arg == "--keys") {
      if (!value(&v)) return fail("--keys needs a list, e.g. --keys 120:6,240:P");
      if (!parseKeyScript(v, &o->keys, error)) return false;
    } else if (arg == "--render-settings") {
      if (!value(&v)) return fail("--render-settings needs a settings file, or - for the defaults");
      o->renderSettings = v;
    } else if (arg == "--display-mode") {
      if (!value(&v) || !parseInt(v, &whole) || whole < 0 || whole > 3)
        return fail("bad --display-mode: give 0 (points), 1 (time lines), 2 (wireframe) or 3 (solid)");
      o->displayMode = static_cast<int>(whole);
    } else if (arg == "--config") {
      o->config = true;
    } else if (arg == "--config-at") {
      if (!value(&v) || !parseInt(v, &whole) || whole < 0) return fail("bad --config-at: give a frame number, e.g. --config-at 30");
      o->configAtFrame = whole;
    } else if (arg == "--export-demo") {
      if (!value(&v)) return fail("--export-demo needs a WAV file to write");
      o->exportDemo = v;
    } else if (arg == "--no-sound") {
      o->sound = false;
    } else if (arg == "--shots") {
      if (!value(&v) || !*v) return fail("--shots needs a folder, e.g. --shots shots");
      o->shotsDir = v;
    } else if (arg == "--gl-trace") {
      if (!value(&v) || !*v) return fail("--gl-trace needs a file to write the GL calls into");
      o->glTrace = v;
    } else if (arg == "--render-thread") {
      if (!value(&v) || (std::strcmp(v, "plugin") != 0 && std::strcmp(v, "decoder") != 0))
        return fail("bad --render-thread: give plugin or decoder");
      o->decoderThread = std::strcmp(v, "decoder") == 0;
    } else if (arg == "--render-thread-frames") {
      if (!value(&v) || !parseInt(v, &whole) || whole < 1 || whole > 1000000)
        return fail("bad --render-thread-frames: give a number of frames from 1, e.g. --render-thread-frames 60");
      o->renderThreadFrames = static_cast<int>(whole);
    } else if (arg == "--quiet") {
      o->quiet = true;
    } else if (arg == "--list-modules") {
      o->listModules = true;
    } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
      return fail("unknown option '" + arg + "': see corvelle-host.exe --help");
    } else {
      if (!o->input.empty()) return fail("more than one input ('" + o->input + "', '" + arg + "'): give one WAV file");
      o->input = arg;
    }
  }
  if (!o->input.empty() && o->pcmRate > 0) return fail("give either a WAV file or --pcm, not both");
  if (!o->output.empty() && !o->pngDir.empty()) return fail("give either --output or --png-dir, not both");
  if (o->configAtFrame >= 0 && !o->offline) return fail("--config-at is for offline runs: add --output or --png-dir");
  if (!o->renderSettings.empty() && !o->offline) return fail("--render-settings is for offline runs: add --output or --png-dir");
  if (o->displayMode >= 0 && o->renderSettings.empty()) return fail("--display-mode needs --render-settings");
  if (o->output == "-" && !o->offline) return fail("--output - needs an offline run");
  if (o->renderThreadFrames != 60 && !o->decoderThread)
    return fail("--render-thread-frames needs --render-thread decoder");
  if (!o->glTrace.empty() && (o->config || o->listModules || !o->exportDemo.empty()))
    return fail("--gl-trace is for live and offline runs, not --config, --list-modules or --export-demo");
  return true;
}
