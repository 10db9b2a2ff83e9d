// render_main.cpp: corvelle-render, the native offline renderer. It runs the
// plug-in's portable code as corvelle-host.exe runs the DLL offline (same
// inputs, analysis, keys, settings record and options), records each
// frame's GL calls, draws the frames in parallel on headless EGL contexts
// and writes them in order: a video file with the sound (MP4, MOV, MKV,
// WebM), raw RGB to a file or a pipe, PNGs, or both.
//
// Exit statuses, as the host's: 2 command line, 3 input, 4 no GL (or a
// frame GL would refuse), 5 output; 130 interrupted.
//
// Index:
//   exit statuses, the interrupt flag, report()
//   options       NativeOptions, their parsing and checks, the CPU count
//   render record renderRecord(): the settings the frames start from
//   main          options, workers and outputs; Init recorded as the set-up
//                 section; the frames recorded in order and drawn in
//                 parallel; the end: interrupted, outputs closed, summary
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/analysis.h"
#include "app/audio.h"
#include "app/offline.h"
#include "app/options.h"
#include "app/progress.h"
#include "app/render_settings.h"
#include "app/report.h"
#include "app/transport.h"
#include "app/version.h"
#include "linux/host_frames.h"
#include "linux/offline_plugin.h"
#include "linux/recorder.h"
#include "linux/render_demo.h"
#include "linux/render_outputs.h"
#include "linux/replay.h"
#include "plugin/vis_module.h"
#include "render/gl_stream.h"

namespace {

constexpr int kMaxJobs = 64;

volatile sig_atomic_t interrupted = 0;  // Ctrl-C or a termination request

void onSignal(int) { interrupted = 1; }

const char kNativeUsage[] =
    "usage: corvelle-render [options] [INPUT.wav]\n"
    "Renders the plug-in natively (headless EGL, no Wine), exactly as corvelle-host.exe renders\n"
    "the DLL offline: same inputs, settings, keys and frames.\n"
    "\n"
    "  INPUT.wav             a WAV file; --pcm RATE[:CH] raw 16-bit PCM on standard input;\n"
    "                        none: the built-in demo tune\n"
    "  -o, --output FILE     a video with the sound: FILE ending in .mp4 or .mov (H.264, AAC),\n"
    "                        .mkv (H.264, FLAC) or .webm (VP9, Opus), any case, written whole\n"
    "                        or not at all; else raw RGB frames (top row first) to FILE, or -\n"
    "                        for standard output\n"
    "  --frames DIR          also (or only) PNG frames frame_000000.png ... into DIR\n"
    "  --size WxH            frame size (default 640x480)\n"
    "  --fps N               frames per second (default 30)\n"
    "  --start S, --seconds S, --keys LIST, --display-mode N   as for corvelle-host.exe\n"
    "  --render-settings F   the settings record to start from (- for the defaults); the\n"
    "                        window is set to the frame size and the start-up pages off\n"
    "  --settings F          the same\n"
    "  --jobs N              worker contexts drawing in parallel (default: the CPUs available)\n"
    "  --yuv420p             raw frames as planar YUV 4:2:0 (BT.601, limited range), as an\n"
    "                        H.264 encoder takes them; the size must be even\n"
"  --x264-preset NAME    a video's x264 preset (default %s; the bench compares them)\n"
"  --dll HOST.exe        the frames of the real DLL: HOST.exe (corvelle-host.exe) run under\n"
    "                        wine, fed the sound through a pipe\n"
"  --demo DIR            the demo: DIR/demo.mp4 and its contact sheet DIR/demo.png (with\n"
    "                        --dll through the DLL)\n"
    "  --gl-trace FILE       write every recorded GL call to FILE (the host's trace format)\n"
    "  --quiet               no progress bar\n"
    "  --export-demo FILE    write the demo tune as a WAV file and end\n"
    "  -h, --help            this text\n"
    "  --version             print the version and end\n";

// The options only the native renderer has, taken out of argv.
struct NativeOptions {
  int jobs = 0;           // 0: the CPUs this process may run on
  bool yuv = false;       // raw frames as planar YUV 4:2:0 instead of RGB
  std::string framesDir;  // PNG frames
  std::string glTrace;    // the call stream
  std::string x264Preset; // a video's x264 preset; empty: the default
  std::string dllHost;    // corvelle-host.exe: its frames instead of native ones
  std::string demoDir;    // the demo's video and contact sheet into this folder
  std::vector<std::string> hostArgs;  // the options the host takes as they are
};

// CPUs this process may run on (taskset and cgroups included).
int availableCpus() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof(set), &set) == 0) return CPU_COUNT(&set);
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int>(n) : 1;
}

// Splits the native options off; the rest is the host's command line.
bool takeNativeOptions(int argc, char** argv, NativeOptions* native, std::vector<const char*>* rest,
                       std::string* error) {
  rest->push_back(argv[0]);
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--jobs") {
      char* end = nullptr;
      long n = hasValue ? std::strtol(argv[i + 1], &end, 10) : 0;
      if (!hasValue || end == argv[i + 1] || *end != '\0' || n < 1 || n > kMaxJobs) {
        *error = "bad --jobs: give a number from 1 to " + std::to_string(kMaxJobs) + ", e.g. --jobs 4";
        return false;
      }
      native->jobs = static_cast<int>(n);
      ++i;
    } else if (arg == "--yuv420p") {
      native->yuv = true;
    } else if (arg == "--frames") {
      if (!hasValue) return (*error = "--frames needs a folder, e.g. --frames frames/"), false;
      native->framesDir = argv[++i];
    } else if (arg == "--demo") {
      if (!hasValue) return (*error = "--demo needs a folder, e.g. --demo ."), false;
      native->demoDir = argv[++i];
    } else if (arg == "--dll") {
      if (!hasValue) return (*error = "--dll needs corvelle-host.exe, e.g. --dll build/win/corvelle-host.exe"), false;
      native->dllHost = argv[++i];
    } else if (arg == "--x264-preset") {
      if (!hasValue) return (*error = "--x264-preset needs a preset, e.g. --x264-preset veryfast"), false;
      native->x264Preset = argv[++i];
    } else if (arg == "--gl-trace") {
      if (!hasValue) return (*error = "--gl-trace needs a file"), false;
      native->glTrace = argv[++i];
    } else if (arg == "--settings") {
      if (!hasValue) return (*error = "--settings needs a 56-byte settings file"), false;
      rest->push_back("--render-settings");
      rest->push_back(argv[++i]);
    } else {
      if (hasValue && (arg == "--size" || arg == "--fps" || arg == "--keys" || arg == "--display-mode")) {
        native->hostArgs.push_back(arg);
        native->hostArgs.push_back(argv[i + 1]);
      }
      rest->push_back(argv[i]);
    }
  }
  return true;
}

// The options the Wine host has and the native renderer does not.
bool checkNativeRun(const HostOptions& o, const NativeOptions& n, std::string* error) {
  if (!o.plugin.empty() || o.module != 0 || o.listModules || o.config || o.configAtFrame >= 0) {
    *error = "that option drives a plug-in DLL: the native renderer has none (use corvelle-host.exe)";
    return false;
  }
  if (!o.offline && n.framesDir.empty() && n.glTrace.empty()) {
    *error = "nothing to write: give -o FILE (or -o - for standard output), --frames DIR or --gl-trace FILE";
    return false;
  }
  return true;
}

// The render record: the settings file's bytes (or the defaults) at the frame size.
bool renderRecord(const HostOptions& o, int width, int height, Settings* out, std::string* error) {
  std::vector<unsigned char> user;
  if (!o.renderSettings.empty() && o.renderSettings != "-") {
    FILE* file = std::fopen(o.renderSettings.c_str(), "rb");
    if (file == nullptr) {
      *error = "cannot read the settings file '" + o.renderSettings + "': check the path";
      return false;
    }
    unsigned char buffer[sizeof(Settings)];
    size_t got = std::fread(buffer, 1, sizeof(buffer), file);
    std::fclose(file);
    user.assign(buffer, buffer + got);
  }
  makeRenderSettings(user.data(), user.size(), width, height, out, o.displayMode);
  return true;
}

// An absolute path as Wine sees it on drive Z:.
std::string winePath(const std::string& path) {
  char* full = realpath(path.c_str(), nullptr);
  std::string windows = "Z:" + std::string(full ? full : path.c_str());
  std::free(full);
  std::replace(windows.begin(), windows.end(), '/', '\\');
  return windows;
}

// The recorder's end of a frame: SwapBuffers has nothing to do here.
void presentRecorded() {}

}  // namespace

int main(int argc, char** argv) {
  setReportProgram("corvelle-render");
  std::signal(SIGPIPE, SIG_IGN);  // a reader that goes away shows as a failed write
  std::string error;
  NativeOptions native;
  std::vector<const char*> args;
  if (!takeNativeOptions(argc, argv, &native, &args, &error)) {
    report("%s", error.c_str());
    return kExitUsage;
  }
  HostOptions options;
  // PNG frames or a call stream alone make an offline run too.
  options.offline = !native.framesDir.empty() || !native.glTrace.empty();
  if (!parseHostOptions(static_cast<int>(args.size()), args.data(), &options, &error)) {
    if (error.find("corvelle-host.exe --help") != std::string::npos)
      error.replace(error.find("corvelle-host.exe --help"), 24, "corvelle-render --help");
    report("%s", error.c_str());
    return kExitUsage;
  }
  if (options.help) {
    std::printf(kNativeUsage, media::kDefaultX264Preset);
    return 0;
  }
  if (options.version) {
    printVersion("corvelle-render");
    return 0;
  }
  if (!options.exportDemo.empty()) {
    Audio demo;
    makeDemoSignal(&demo);
    if (!writeWavFile(options.exportDemo.c_str(), demo)) {
      report("cannot write '%s': check the path and its permissions", options.exportDemo.c_str());
      return kExitOutput;
    }
    return 0;
  }
  if (!native.demoDir.empty()) {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    self[n > 0 ? n : 0] = '\0';
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    return renderDemo(native.demoDir, self, native.dllHost, native.x264Preset, options.quiet, &interrupted);
  }
  if (!checkNativeRun(options, native, &error)) {
    report("%s", error.c_str());
    return kExitUsage;
  }
  const int width = options.width > 0 ? options.width : 640;
  const int height = options.height > 0 ? options.height : 480;
  if ((native.yuv || media::isVideoName(options.output)) && (width % 2 != 0 || height % 2 != 0)) {
    report("%s needs an even width and height, e.g. --size %dx%d", native.yuv ? "--yuv420p" : "a video",
           width + width % 2, height + height % 2);
    return kExitUsage;
  }
  int jobs = native.jobs > 0 ? native.jobs : std::min(availableCpus(), kMaxJobs);
  // As many workers as the memory holds; none when one frame does not fit.
  if (const uint64_t free = availableMemory()) {
    const uint64_t usable = free / 10 * 8, each = workerBytes(width, height);
    if (each > usable) {
      report("a %dx%d frame needs about %" PRIu64 " MB and this machine has %" PRIu64
             " MB free: give a smaller --size",
             width, height, each >> 20, free >> 20);
      return kExitUsage;
    }
    if (each * static_cast<uint64_t>(jobs) > usable) {
      const int fit = static_cast<int>(usable / each);
      report("%d workers at %dx%d would not fit in the free memory: drawing with %d", jobs, width, height, fit);
      jobs = fit;
    }
  }

  Audio audio;
  std::string trackName;
  if (!loadRunInput(options, stdin, &audio, &trackName, &error)) {
    report("%s", error.c_str());
    return kExitInput;
  }
  // A video holds the input's sound: it ends where the input does.
  if (media::isVideoName(options.output) && options.seconds > audio.seconds() - options.start)
    options.seconds = -1;
  Settings record;
  if (!renderRecord(options, width, height, &record, &error)) {
    report("%s", error.c_str());
    return kExitInput;
  }

  // Outputs, before any work.
  FrameOutput output;
  if (options.offline && !options.output.empty() &&
      !output.open(options.output, native.yuv, width, height, &error)) {
    report("%s", error.c_str());
    return native.yuv && media::isVideoName(options.output) ? kExitUsage : kExitOutput;
  }
  if (!native.framesDir.empty()) {
    const std::string probe = native.framesDir + "/.corvelle-probe";
    FILE* f = std::fopen(probe.c_str(), "wb");
    if (f == nullptr) {
      report("cannot write into the folder '%s': make it first, or check its permissions", native.framesDir.c_str());
      return kExitOutput;
    }
    std::fclose(f);
    std::remove(probe.c_str());
  }
  FILE* traceFile = nullptr;
  if (!native.glTrace.empty()) {
    traceFile = std::fopen(native.glTrace.c_str(), "wb");
    if (traceFile == nullptr) {
      report("cannot write '%s': check the path and its permissions", native.glTrace.c_str());
      return kExitOutput;
    }
  }

  // The run's video: its sound from --start on.
  media::VideoFormat format;
  format.width = width;
  format.height = height;
  format.fps = options.fps;
  format.sampleRate = audio.rate;
  format.channels = audio.channels;
  format.x264Preset = native.x264Preset;
  const long long total = offlineFrameCount(options, audio);
  const long long firstSample = frameAt(options.start, audio.rate);
  if (!native.dllHost.empty()) {
    if (traceFile != nullptr) {
      report("--gl-trace records the native renderer's calls: the host has its own --gl-trace");
      return kExitUsage;
    }
    std::vector<std::string> hostArgs = native.hostArgs;
    if (!options.renderSettings.empty()) {
      hostArgs.push_back("--render-settings");
      hostArgs.push_back(options.renderSettings == "-" ? "-" : winePath(options.renderSettings));
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    return renderWithHost(native.dllHost, hostArgs, audio, firstSample, total, format, &output, native.framesDir,
                          options.quiet, &interrupted);
  }

  // llvmpipe: the CPUs shared out between the workers; one CPU each draws on
  // the worker's own thread.
  if (jobs > 1) {
    const int share = availableCpus() / jobs;
    setenv("LP_NUM_THREADS", std::to_string(share > 1 ? share : 0).c_str(), 0);
  }

  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);

  // Init, recorded into the set-up section.
  glStream::Section setup;
  recorder::reset();
  recorder::recordInto(&setup);
  offlinePlugin::start(record, width, height);
  recorder::recordInto(nullptr);
  if (!recorder::endSection()) {
    report("the plug-in's start-up makes a GL call that GL would refuse (%s)", recorder::error().c_str());
    return kExitCannotDraw;
  }
  std::unique_ptr<glStream::Writer> trace;
  if (traceFile) {
    trace = std::make_unique<glStream::Writer>(traceFile, width, height);
    trace->section(glStream::SetupSection, setup);
  }

  const auto began = std::chrono::steady_clock::now();
  auto secondsSince = [&began] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  };
  bool outputFailed = false;  // the sink's write failed: status 5
  replay::Sink sink = [&](long long frame, const unsigned char* rgb, std::string* why) {
    if (options.offline && !options.output.empty() && !output.write(frame, rgb, why)) {
      outputFailed = true;
      return false;
    }
    showProgress(frame + 1, total, secondsSince(), frame + 1 == total, options.quiet);
    return true;
  };
  replay::FrameHook hook;
  if (!native.framesDir.empty())
    hook = [&](long long frame, const unsigned char* rgb, std::string* why) {
      return writePng(native.framesDir, frame, width, height, rgb, why);
    };
  replay::Pipeline pipeline;
  if (!pipeline.start(jobs, width, height, setup, hook, sink, &error)) {
    report("%s; or render through the DLL under Wine with --dll", error.c_str());
    return kExitCannotDraw;
  }
  // The video's encoder runs beside the workers: started once they are forked.
  if (output.isVideo()) {
    if (!output.openVideo(format, soundOf(audio, firstSample, frameAt(total / options.fps, audio.rate)), &error)) {
      pipeline.abort();
      report("%s", error.c_str());
      return kExitOutput;
    }
  }

  winampVisModule module = offlinePlugin::moduleRecord(audio.rate, audio.channels);

  Transport transport;
  transportStart(&transport, options.start);
  size_t nextKey = 0;
  std::vector<int> pressed;
  int status = 0;
  long long frame = 0;
  bool configNoted = false;
  for (; frame < total && !interrupted; ++frame) {
    glStream::Section section;
    recorder::recordInto(&section);
    bool quit = false;
    scriptedKeysAt(options.keys, frame, &nextKey, &pressed);
    for (int key : pressed) {
      const offlinePlugin::KeyResult result = offlinePlugin::pressKey(static_cast<uint32_t>(key));
      if (result == offlinePlugin::KeyResult::Quit) {
        quit = true;
        break;
      }
      if (result != offlinePlugin::KeyResult::Forwarded) continue;
      if (key == 'K') {
        if (!configNoted) report("frame %lld: key K: the native renderer has no configuration dialog", frame);
        configNoted = true;
        continue;
      }
      const double now = transportOfflinePosition(transport, options.fps);
      if (transportKey(&transport, key, now))
        report("frame %lld: key %c: %s at %.2f s", frame, key, playStateName(transport.state),
               transportOfflinePosition(transport, options.fps));
    }
    if (quit) {
      recorder::recordInto(nullptr);
      if (!options.quiet) std::fputc('\n', stderr);
      report("the plug-in ended the run before frame %lld of %lld", frame, total);
      break;
    }
    VisData vis;
    analyseAt(audio, transportOfflinePosition(transport, options.fps), transport.state, &vis);
    copyToModule(vis, &module);
    offlinePlugin::render(&module, presentRecorded);
    recorder::recordInto(nullptr);
    if (!recorder::endSection()) {
      report("frame %lld makes a GL call that GL would refuse (%s)", frame, recorder::error().c_str());
      status = kExitCannotDraw;
      break;
    }
    if (trace) trace->section(glStream::FrameSection, section);
    if (!pipeline.push(section)) break;
    transportOfflineAdvance(&transport);
  }
  const long long recorded = frame;
  if (interrupted) {
    pipeline.abort();
    if (!options.quiet) std::fputc('\n', stderr);
    report("interrupted at frame %lld of %lld%s", pipeline.written(), total,
           output.isVideo() ? ": nothing written" : "");
    status = kExitInterrupted;
  } else if (!pipeline.finish()) {
    if (!options.quiet) std::fputc('\n', stderr);
    report("%s", pipeline.error().c_str());
    if (status == 0)
      status = outputFailed || pipeline.error().find("cannot write") != std::string::npos ? kExitOutput : kExitCannotDraw;
  } else if (status != 0) {
    pipeline.abort();
  } else if (output.isVideo() && recorded < total) {
    report("the render stopped early: %lld of %lld frames (a scripted Esc ends it); nothing written", recorded, total);
    status = kExitOutput;
  }
  offlinePlugin::stop();
  status = output.close(status == 0, status);
  if (traceFile != nullptr) {
    const bool ok = trace->ok();
    if ((std::fclose(traceFile) != 0 || !ok) && status == 0) {
      report("cannot write the GL trace '%s'", native.glTrace.c_str());
      status = kExitOutput;
    }
  }
  const double elapsed = secondsSince();
  if (!options.quiet && status == 0)
    report("%lld frames of %dx%d in %.2f s (%.1f frames per second, %d jobs)", recorded, width, height, elapsed,
           elapsed > 0 ? recorded / elapsed : 0.0, jobs);
  return status;
}
