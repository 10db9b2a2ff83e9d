// render_main.cpp: corvelle-render, the native offline renderer. It runs the
// plug-in's portable code as corvelle-host.exe runs the DLL offline (same
// inputs, analysis, keys, settings record and options), records each
// frame's GL calls, draws the frames in parallel on headless EGL contexts
// and writes them in order: raw RGB to a file or a pipe, PNGs, or both.
//
// Exit statuses, as the host's: 2 command line, 3 input, 4 no GL (or a
// frame GL would refuse), 5 output; 130 interrupted.
//
// Index:
//   exit statuses, the interrupt flag, report()
//   options       NativeOptions, their parsing and checks, the CPU count
//   outputs       the memory a worker may take, RGB to YUV 4:2:0 for the pipe
//   the run       RecordedRun: keys to the key table, frames recorded and
//                 handed to the parallel replay
//   main          options, workers and outputs; Init recorded as the set-up
//                 section; the run loop; the end: interrupted, outputs
//                 closed, summary
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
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
#include "app/media_sound.h"
#include "app/offline.h"
#include "app/option_table.h"
#include "app/options.h"
#include "app/progress.h"
#include "app/render_settings.h"
#include "app/report.h"
#include "app/run_loop.h"
#include "app/transport.h"
#include "app/version.h"
#include "linux/offline_plugin.h"
#include "app/png_file.h"
#include "linux/recorder.h"
#include "linux/replay.h"
#include "plugin/vis_module.h"
#include "render/gl_stream.h"

namespace {

volatile sig_atomic_t interrupted = 0;  // Ctrl-C or a termination request

void onSignal(int) { interrupted = 1; }

// The usage text, laid out from the option table.
const char* nativeUsage() {
  static const char* const kRows[] = {
      "=usage: corvelle-render [options] [INPUT]",
      "=Renders the plug-in natively (headless EGL, no Wine), exactly as corvelle-host.exe renders",
      "=the DLL offline: same inputs, settings, keys and frames.",
      "=",
      "=  INPUT                 a sound or video file with sound (FLAC, MP3, Ogg, Opus, MP4, ...),",
      "=                        decoded as the frames need it; a WAV file, read whole as",
      "=                        corvelle-host.exe reads it; --pcm RATE[:CH] raw 16-bit PCM on",
      "=                        standard input; none: the built-in demo tune",
      "--output", "--frames",
      "=  --size WxH            frame size (default 640x480)",
      "--fps",
      "=  --start S, --seconds S, --keys LIST, --display-mode N   as for corvelle-host.exe",
      "=  --render-settings F   the settings record to start from (- for the defaults); the",
      "=                        window is set to the frame size and the start-up pages off",
      "--settings", "--jobs", "--yuv420p",
      "=  --gl-trace FILE       write every recorded GL call to FILE (the host's trace format)",
      "--quiet", "--export-demo", "--help", "--version",
      nullptr};
  static const std::string text = optionUsage(kRows);
  return text.c_str();
}

// The options only the native renderer has, taken out of argv.
struct NativeOptions {
  int jobs = 0;           // 0: the CPUs this process may run on
  bool yuv = false;       // raw frames as planar YUV 4:2:0 instead of RGB
  std::string framesDir;  // PNG frames
  std::string glTrace;    // the call stream
};

// CPUs this process may run on (taskset and cgroups included).
int availableCpus() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof(set), &set) == 0) return CPU_COUNT(&set);
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int>(n) : 1;
}

// Splits the native options off; the rest is the host's command line. The
// rules and messages are the option table's.
bool takeNativeOptions(int argc, char** argv, NativeOptions* native, std::vector<const char*>* rest,
                       std::string* error) {
  rest->push_back(argv[0]);
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--jobs") {
      const OptionRule& rule = optionRule("--jobs");
      long long n = 0;
      if (!hasValue) return (*error = rule.error), false;
      if (!optionInteger(rule, argv[i + 1], &n)) return (*error = badValueMessage(rule, argv[i + 1])), false;
      native->jobs = static_cast<int>(n);
      ++i;
    } else if (arg == "--yuv420p") {
      native->yuv = true;
    } else if (arg == "--frames" || arg == "--gl-trace" || arg == "--settings") {
      if (!hasValue) return (*error = optionRule(argv[i]).error), false;
      const char* value = argv[++i];
      if (arg == "--frames") native->framesDir = value;
      if (arg == "--gl-trace") native->glTrace = value;
      if (arg == "--settings") {
        rest->push_back("--render-settings");
        rest->push_back(value);
      }
    } else {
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

// Writes one PNG whole: a temporary name in the folder, then the real one.
bool writePng(const std::string& dir, long long frame, int width, int height, const unsigned char* rgb,
              std::string* error) {
  char name[64];
  std::snprintf(name, sizeof(name), "/frame_%06lld.png", frame);
  const std::string path = dir + name;
  const std::string temporary = path + ".tmp";
  if (!writePngFile(temporary.c_str(), width, height, rgb, width * 3) ||
      std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    *error = "cannot write '" + path + "': check the folder's space and permissions";
    return false;
  }
  return true;
}

// Memory the system can still give, in bytes (MemAvailable), or 0 when unknown.
uint64_t availableMemory() {
  FILE* f = std::fopen("/proc/meminfo", "r");
  if (f == nullptr) return 0;
  char line[256];
  uint64_t kib = 0;
  while (std::fgets(line, sizeof(line), f))
    if (std::sscanf(line, "MemAvailable: %" SCNu64 " kB", &kib) == 1) break;
  std::fclose(f);
  return kib * 1024;
}

// Bytes one worker needs for a width x height frame: its framebuffer (colour
// and depth), the read-back copy, its two finished frames, and what llvmpipe
// keeps per pixel while it draws, with room to spare.
uint64_t workerBytes(int width, int height) { return static_cast<uint64_t>(width) * height * 24 + (64u << 20); }

// One RGB frame (top row first) as planar YUV 4:2:0, BT.601 limited range,
// chroma from each 2x2 block's mean; width and height even.
void rgbToYuv420(const unsigned char* rgb, int width, int height, unsigned char* out) {
  unsigned char* yPlane = out;
  unsigned char* uPlane = out + static_cast<size_t>(width) * height;
  unsigned char* vPlane = uPlane + static_cast<size_t>(width / 2) * (height / 2);
  for (int y = 0; y < height; ++y) {
    const unsigned char* p = rgb + static_cast<size_t>(y) * width * 3;
    unsigned char* row = yPlane + static_cast<size_t>(y) * width;
    for (int x = 0; x < width; ++x, p += 3) row[x] = static_cast<unsigned char>(((66 * p[0] + 129 * p[1] + 25 * p[2] + 128) >> 8) + 16);
  }
  for (int y = 0; y < height / 2; ++y) {
    const unsigned char* a = rgb + static_cast<size_t>(2 * y) * width * 3;
    const unsigned char* b = a + static_cast<size_t>(width) * 3;
    for (int x = 0; x < width / 2; ++x, a += 6, b += 6) {
      const int r = (a[0] + a[3] + b[0] + b[3] + 2) >> 2, g = (a[1] + a[4] + b[1] + b[4] + 2) >> 2,
                bl = (a[2] + a[5] + b[2] + b[5] + 2) >> 2;
      uPlane[static_cast<size_t>(y) * (width / 2) + x] = static_cast<unsigned char>(((-38 * r - 74 * g + 112 * bl + 128) >> 8) + 128);
      vPlane[static_cast<size_t>(y) * (width / 2) + x] = static_cast<unsigned char>(((112 * r - 94 * g - 18 * bl + 128) >> 8) + 128);
    }
  }
}

// The recorder's end of a frame: SwapBuffers has nothing to do here.
void presentRecorded() {}

// corvelle-render's side of the run loop: scripted keys go straight to the
// key table, and each frame's calls (its keys' and its Render's) are
// recorded into one section, traced, and handed to the parallel replay.
class RecordedRun : public RunFrontEnd {
 public:
  RecordedRun(winampVisModule* module, RunTransport* transport, replay::Pipeline* pipeline, glStream::Writer* trace,
              long long expected)
      : expected(expected), module_(module), transport_(transport), pipeline_(pipeline), trace_(trace) {}

  bool stopRequested() override { return interrupted != 0; }

  // The keys while the frame's section records; Esc's Quit ends the run.
  bool deliverKeys(long long frame, const std::vector<int>& keys, bool) override {
    section_ = glStream::Section();
    recorder::recordInto(&section_);
    for (int key : keys) {
      const offlinePlugin::KeyResult result = offlinePlugin::pressKey(static_cast<uint32_t>(key));
      if (result == offlinePlugin::KeyResult::Quit) {
        recorder::recordInto(nullptr);
        return false;
      }
      if (result != offlinePlugin::KeyResult::Forwarded) continue;
      if (key == 'K') {
        if (!configNoted_) report("frame %lld: key K: the native renderer has no configuration dialog", frame);
        configNoted_ = true;
        continue;
      }
      forwardTransportKey(transport_, frame, key);
    }
    return true;
  }

  // Render into the section, checked, then traced and queued for drawing.
  bool renderFrame(long long frame, const VisData& vis) override {
    copyToModule(vis, module_);
    offlinePlugin::render(module_, presentRecorded);
    recorder::recordInto(nullptr);
    if (!recorder::endSection()) {
      report("frame %lld makes a GL call that GL would refuse (%s)", frame, recorder::error().c_str());
      status = kExitCannotDraw;
      return false;
    }
    if (trace_) trace_->section(glStream::FrameSection, section_);
    return pipeline_->push(section_);
  }

  void frameDone(long long, long long framesExpected) override { expected = framesExpected; }

  int status = 0;                    // kExitCannotDraw once a frame would be refused
  std::atomic<long long> expected;   // the frames expected, for the writer thread's progress bar

 private:
  winampVisModule* module_;
  RunTransport* transport_;
  replay::Pipeline* pipeline_;
  glStream::Writer* trace_;
  glStream::Section section_;  // the frame being recorded
  bool configNoted_ = false;   // the missing dialog is said once
};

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
    std::fputs(nativeUsage(), stdout);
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
  if (!checkNativeRun(options, native, &error)) {
    report("%s", error.c_str());
    return kExitUsage;
  }
  const int width = options.width > 0 ? options.width : 640;
  const int height = options.height > 0 ? options.height : 480;
  if (native.yuv && (width % 2 != 0 || height % 2 != 0)) {
    report("--yuv420p needs an even width and height, e.g. --size %dx%d", width + width % 2, height + height % 2);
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

  // A media file is decoded as the run goes (MediaSound); a WAV file, raw
  // PCM and the demo tune are held in memory, as the DLL's host holds them.
  Audio audio;
  MediaSound media;
  const bool streamed = !options.input.empty() && !isWavFile(options.input.c_str());
  std::string trackName;
  if (streamed ? !loadMediaRun(options, &media, &trackName, &error)
               : !loadRunInput(options, stdin, &audio, &trackName, &error)) {
    report("%s", error.c_str());
    return kExitInput;
  }
  Settings record;
  if (!readRenderRecord(options, width, height, &record, &error)) {
    report("%s", error.c_str());
    return kExitInput;
  }

  // Outputs, before any work.
  FILE* raw = nullptr;
  if (!options.output.empty()) {
    raw = options.output == "-" ? stdout : std::fopen(options.output.c_str(), "wb");
    if (raw == nullptr) {
      report("cannot write '%s': check the path and its permissions", options.output.c_str());
      return kExitOutput;
    }
    static char buffer[1 << 20];
    setvbuf(raw, buffer, _IOFBF, sizeof(buffer));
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

  MemorySound held(audio, options);
  RunSound& sound = streamed ? static_cast<RunSound&>(media) : held;
  const RunClock clock;
  const size_t frameBytes = static_cast<size_t>(width) * height * (native.yuv ? 3 : 6) / 2;
  std::vector<unsigned char> yuv(native.yuv ? frameBytes : 0);
  winampVisModule module = streamed ? offlinePlugin::moduleRecord(media.rate(), media.channels())
                                    : offlinePlugin::moduleRecord(audio.rate, audio.channels);
  FrameTransport transport(options.start, options.fps);
  replay::Pipeline pipeline;
  RecordedRun run(&module, &transport, &pipeline, trace.get(), sound.framesExpected());
  replay::Sink sink = [&](long long frame, const unsigned char* rgb, std::string* why) {
    const unsigned char* out = rgb;
    if (native.yuv) {
      rgbToYuv420(rgb, width, height, yuv.data());
      out = yuv.data();
    }
    if (raw != nullptr && std::fwrite(out, 1, frameBytes, raw) != frameBytes) {
      *why = "cannot write frame " + std::to_string(frame) + " to the output (the reader has gone?)";
      return false;
    }
    const long long total = run.expected;
    showProgress(frame + 1, total, clock.seconds(), frame + 1 == total, options.quiet);
    return true;
  };
  replay::FrameHook hook;
  if (!native.framesDir.empty())
    hook = [&](long long frame, const unsigned char* rgb, std::string* why) {
      return writePng(native.framesDir, frame, width, height, rgb, why);
    };
  if (!pipeline.start(jobs, width, height, setup, hook, sink, &error)) {
    report("%s; or render through the DLL under Wine with --dll", error.c_str());
    return kExitCannotDraw;
  }

  const RunResult result = runOffline(options, &sound, &transport, &run);
  const long long recorded = result.frames;
  int status = run.status;
  if (streamed && !media.failure().empty() && status == 0 && !interrupted) {  // the input broke off
    if (!options.quiet) std::fputc('\n', stderr);
    report("%s", media.failure().c_str());
    status = kExitInput;
  }
  if (interrupted) {  // also when it came during the last frames
    pipeline.abort();
    if (!options.quiet) std::fputc('\n', stderr);
    report("interrupted at frame %lld of %lld", pipeline.written(), result.expected);
    status = kExitInterrupted;
  } else if (!pipeline.finish()) {
    if (!options.quiet) std::fputc('\n', stderr);
    report("%s", pipeline.error().c_str());
    if (status == 0) status = pipeline.error().find("cannot write") != std::string::npos ? kExitOutput : kExitCannotDraw;
  } else if (status != 0) {
    pipeline.abort();
  }
  offlinePlugin::stop();
  if (raw != nullptr && raw != stdout && std::fclose(raw) != 0 && status == 0) status = kExitOutput;
  if (raw == stdout && std::fflush(stdout) != 0 && status == 0) {
    report("cannot write the last frames to the output");
    status = kExitOutput;
  }
  if (traceFile != nullptr) {
    const bool ok = trace->ok();
    if ((std::fclose(traceFile) != 0 || !ok) && status == 0) {
      report("cannot write the GL trace '%s'", native.glTrace.c_str());
      status = kExitOutput;
    }
  }
  if (!options.quiet && status == 0)
    reportRunSummary(recorded, width, height, clock.seconds(), (std::to_string(jobs) + " jobs").c_str());
  return status;
}
