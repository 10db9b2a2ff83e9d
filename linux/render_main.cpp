// render_main.cpp: corvelle-render, the native offline renderer. It runs the
// plug-in's portable code as corvelle-host.exe runs the DLL offline (same
// inputs, analysis, keys, settings record and options), records each
// frame's GL calls, draws the frames in parallel on headless EGL contexts
// and writes them in order: a video file with the sound (MP4, MOV, MKV,
// WebM), raw RGB to a file or a pipe, PNGs, or both. --dll takes the frames
// of the real DLL from corvelle-host.exe instead; --demo renders the demo.
//
// Exit statuses, as the host's: 2 command line, 3 input, 4 no GL (or a
// frame GL would refuse), 5 output; 130 interrupted.
//
// The native options and their checks are in render_options.cpp, the input
// as the run's sound in render_input.cpp, the outputs in render_outputs.cpp.
//
// Index:
//   the interrupt flag
//   Wine paths    a settings file as the host under Wine opens it
//   the run       RecordedRun: keys to the key table, frames recorded and
//                 handed to the parallel replay
//   the plan      the frame size and the workers the memory holds
//   other commands  usage, version, the demo's tune, segments and video
//   outputs       checked and claimed before any work
//   --dll         the host's frames
//   native        Init recorded as the set-up section, the workers, the run
//                 loop; the end: interrupted, outputs closed
//   main
#include <malloc.h>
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

#include "engine/analysis.h"
#include "engine/audio.h"
#include "app/media_sound.h"
#include "app/offline.h"
#include "app/option_table.h"
#include "app/options.h"
#include "app/job_memory.h"
#include "app/progress.h"
#include "app/render_settings.h"
#include "app/report.h"
#include "app/run_loop.h"
#include "app/transport.h"
#include "app/version.h"
#include "app/wav_sound.h"
#include "engine/recorder.h"
#include "linux/host_frames.h"
#include "engine/offline_plugin.h"
#include "linux/render_claim.h"
#include "linux/render_demo.h"
#include "linux/render_input.h"
#include "linux/render_options.h"
#include "linux/render_outputs.h"
#include "linux/replay.h"
#include "engine/vis_module.h"
#include "engine/gl_stream.h"

namespace {

volatile sig_atomic_t interrupted = 0;  // the signal that asks the run to stop (SIGINT, SIGTERM), 0 before one
constexpr int kKeptAllocation = 32 << 20;  // allocations below this come from the heap, not mappings of their own
constexpr int kKeptHeap = 256 << 20;       // free heap kept before any is given back

// Ctrl-C or a termination request: noted for the run to stop on.
void onSignal(int number) { interrupted = number; }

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
    section_.clear();  // its buffers kept: a frame's calls are about the size of the last one's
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

// The frame size, whether -o is a video, and the workers the memory holds.
struct RenderPlan {
  int width = 640, height = 480;
  bool video = false;
  int jobs = 1;
};

// The size's and the memory's refusals (status 2), in one line each.
bool planRender(const HostOptions& options, const NativeOptions& native, RenderPlan* plan) {
  plan->width = options.width > 0 ? options.width : 640;
  plan->height = options.height > 0 ? options.height : 480;
  const int width = plan->width, height = plan->height;
  plan->video = media::isVideoName(options.output);
  if ((native.yuv || plan->video) && (width % 2 != 0 || height % 2 != 0)) {
    report("%s needs an even width and height, e.g. --size %dx%d", native.yuv ? "--yuv420p" : "a video",
           width + width % 2, height + height % 2);
    return false;
  }
  plan->jobs = native.jobs > 0 ? native.jobs : std::min(availableCpus(), kMaxJobs);
  // As many workers as a quarter of the memory holds (jobsWithinMemory);
  // none when one frame does not fit the free memory.
  std::string cut;
  const uint64_t free = availableMemory(), each = workerBytes(width, height);
  const int fit = jobsWithinMemory(plan->jobs, each, totalMemory(), free, &cut);
  if (fit == 0) {
    report("a %dx%d frame needs about %" PRIu64 " MB and this machine has %" PRIu64
           " MB free: give a smaller --size",
           width, height, each >> 20, free >> 20);
    return false;
  }
  if (!cut.empty()) report("%s", cut.c_str());
  plan->jobs = fit;
  return true;
}

// The options that end before any render (usage, version, the demo's tune,
// segments and video): their status; -1 for a render.
int runOtherCommand(const HostOptions& options, const NativeOptions& native) {
  if (!native.usage.empty()) return printLauncherUsage(native.usage);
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
  if (native.demoSegments) {
    printDemoSegments(stdout);
    return 0;
  }
  if (!native.demoDir.empty()) {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    self[n > 0 ? n : 0] = '\0';
    return renderDemo(native.demoDir, self, native.dllHost, native.x264Preset, options.quiet, &interrupted);
  }
  return -1;
}

// Where the frames go, opened before any work, never over the input. The
// claims outlive the outputs (members end in reverse order): what a render
// that died left is swept, a running one's never (see render_claim.h).
struct RenderOutputs {
  RenderClaim outputClaim, framesClaim;
  FrameOutput output;
  FILE* traceFile = nullptr;

  // 0, or the status of the refusal (reported).
  int open(const HostOptions& options, const NativeOptions& native, const RenderPlan& plan) {
    std::string error;
    if (isSameFile(options.output, options.input)) {
      report("output '%s' is the input: give another name with -o", options.output.c_str());
      return kExitUsage;
    }
    if (plan.video) {
      const size_t slash = options.output.find_last_of('/');
      error = folderRefusal(slash == std::string::npos ? "" : options.output.substr(0, slash ? slash : 1),
                            "output folder");
    }
    if (error.empty() && !native.framesDir.empty()) error = folderRefusal(native.framesDir, "folder");
    if (!error.empty()) return report("%s", error.c_str()), kExitOutput;
    if (plan.video) claimOutput(options.output, &outputClaim);
    if (!options.output.empty() && !output.open(options.output, native.yuv, plan.width, plan.height, &error)) {
      report("%s", error.c_str());
      return native.yuv && plan.video ? kExitUsage : kExitOutput;
    }
    // The folder ends holding this render's frames alone: an earlier one's go.
    int staleFrames = 0;
    if (!native.framesDir.empty() && !claimFramesFolder(native.framesDir, &framesClaim, &staleFrames, &error))
      return report("%s", error.c_str()), kExitOutput;
    if (staleFrames > 0)
      report("removed the %d frames of an earlier render from '%s'", staleFrames, native.framesDir.c_str());
    if (!native.glTrace.empty()) {
      traceFile = std::fopen(native.glTrace.c_str(), "wb");
      if (traceFile == nullptr) {
        report("cannot write '%s': check the path and its permissions", native.glTrace.c_str());
        return kExitOutput;
      }
    }
    return 0;
  }
};

// The frames of the real DLL from corvelle-host.exe under Wine.
int renderThroughHost(const HostOptions& options, const NativeOptions& native, const RenderInput& input,
                      long long estimate, const media::VideoFormat& format, RenderOutputs* outputs) {
  if (outputs->traceFile != nullptr) {
    report("--gl-trace records the native renderer's calls: the host has its own --gl-trace");
    return kExitUsage;
  }
  std::vector<std::string> hostArgs = native.hostArgs;
  if (!options.renderSettings.empty()) {
    hostArgs.push_back("--render-settings");
    hostArgs.push_back(options.renderSettings == "-" ? "-" : winePath(options.renderSettings));
  }
  return renderWithHost(
      native.dllHost, hostArgs, [&input] { return input.runSound(); },
      [&input](media::VideoFormat* f) { return input.trackSound(f); }, estimate, format, &outputs->output,
      native.framesDir, options.quiet, &interrupted);
}

// Init, recorded into the set-up section; false (reported) when GL would refuse a call.
bool recordStart(const Settings& record, int width, int height, glStream::Section* setup) {
  recorder::reset();
  recorder::recordInto(setup);
  offlinePlugin::start(record, width, height);
  recorder::recordInto(nullptr);
  if (recorder::endSection()) return true;
  report("the plug-in's start-up makes a GL call that GL would refuse (%s)", recorder::error().c_str());
  return false;
}

// The process's set-up for the native run: llvmpipe's CPUs shared out
// between the workers (one CPU each draws on the worker's own thread), and
// memory freed kept: a frame's buffers (the recorder's, llvmpipe's, the
// encoder's) are about the size of the last frame's, and handing them back
// to the system and faulting them in again each frame cost a tenth of the
// run's CPU time.
void prepareNativeProcess(int jobs) {
  if (jobs > 1) {
    const int share = availableCpus() / jobs;
    setenv("LP_NUM_THREADS", std::to_string(share > 1 ? share : 0).c_str(), 0);
  }
  mallopt(M_MMAP_THRESHOLD, kKeptAllocation);
  mallopt(M_TRIM_THRESHOLD, kKeptHeap);
}

// The end of a native run: interrupted, failed or ended early, said once;
// the outputs closed; the status.
int endNativeRun(const HostOptions& options, const NativeOptions& native, const RenderInput& input,
                 const RunResult& result, RecordedRun* run, replay::Pipeline* pipeline, bool outputFailed,
                 RenderOutputs* outputs, glStream::Writer* trace) {
  FrameOutput& output = outputs->output;
  int status = run->status;
  const std::string& broke = input.failure();
  if (!broke.empty() && status == 0 && !interrupted) {  // the input broke off
    if (!options.quiet) std::fputc('\n', stderr);
    report("%s", broke.c_str());
    status = kExitInput;
  }
  bool told = false;  // the stop said (a signal may come at any point of this too)
  if (interrupted) {  // also when it came during the last frames
    pipeline->abort();
    status = reportInterrupted(pipeline->written(), result.expected, output.isVideo(), options.quiet, interrupted);
    told = true;
  } else if (!pipeline->finish() && interrupted) {  // while the last frames were drawn
    status = reportInterrupted(pipeline->written(), result.expected, output.isVideo(), options.quiet, interrupted);
    told = true;
  } else if (!pipeline->error().empty()) {
    if (!options.quiet) std::fputc('\n', stderr);
    report("%s", pipeline->error().c_str());
    if (status == 0) status = outputFailed || pipeline->outputFailed() ? kExitOutput : kExitCannotDraw;
  } else if (status != 0) {
    pipeline->abort();
  } else if (output.isVideo() && result.end == RunEnd::PluginEnded) {
    report("the render stopped early: %lld of %lld frames (a scripted Esc ends it); nothing written", result.frames,
           result.expected);
    status = kExitOutput;
  }
  offlinePlugin::stop();
  status = output.close(status == 0, status, &interrupted);
  if (interrupted && !told)  // since the frames' end (the video's end, its rename): nothing written either
    status = reportInterrupted(result.frames, result.expected, output.isVideo(), options.quiet, interrupted);
  if (outputs->traceFile != nullptr) {
    const bool ok = trace->ok();
    if ((std::fclose(outputs->traceFile) != 0 || !ok) && status == 0) {
      report("cannot write the GL trace '%s'", native.glTrace.c_str());
      status = kExitOutput;
    }
  }
  return status;
}

// The native run: Init recorded, the workers and the video's encoder
// started, the frames recorded and drawn in parallel, then the end.
int renderNatively(const HostOptions& options, const NativeOptions& native, const RenderPlan& plan,
                   const Settings& record, RenderInput* input, media::VideoFormat format, RenderOutputs* outputs) {
  const int width = plan.width, height = plan.height;
  prepareNativeProcess(plan.jobs);
  glStream::Section setup;
  if (!recordStart(record, width, height, &setup)) return kExitCannotDraw;
  std::unique_ptr<glStream::Writer> trace;
  if (outputs->traceFile) {
    trace = std::make_unique<glStream::Writer>(outputs->traceFile, width, height);
    trace->section(glStream::SetupSection, setup);
  }
  RunSound& sound = input->sound();
  FrameOutput& output = outputs->output;
  const RunClock clock;
  winampVisModule module = offlinePlugin::moduleRecord(input->rate(), input->channels());
  FrameTransport transport(options.start, options.fps);
  replay::Pipeline pipeline;
  RecordedRun run(&module, &transport, &pipeline, trace.get(), sound.framesExpected());
  bool outputFailed = false;  // the sink's write failed: status 5
  replay::Sink sink = [&](long long frame, const unsigned char* data, std::string* why) {
    if (!options.output.empty() && !output.writeConverted(frame, data, why)) {
      outputFailed = true;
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
  pipeline.convertFrames(output.workerConversion());
  pipeline.stopOn(&interrupted);
  std::string error;
  if (!pipeline.start(plan.jobs, width, height, setup, hook, sink, &error)) {
    if (interrupted) return reportInterrupted(0, run.expected, output.isVideo(), options.quiet, interrupted);
    report("%s; or render through the DLL under Wine with --dll", error.c_str());
    return kExitCannotDraw;
  }
  // The video's encoder runs beside the workers: started once they are forked.
  if (output.isVideo() && !output.openVideo(format, input->trackSound(&format), &error)) {
    pipeline.abort();
    report("%s", error.c_str());
    return kExitOutput;
  }
  const RunResult result = runOffline(options, &sound, &transport, &run);
  const int status = endNativeRun(options, native, *input, result, &run, &pipeline, outputFailed, outputs, trace.get());
  if (!options.quiet && status == 0)
    reportRunSummary(result.frames, width, height, clock.seconds(), (std::to_string(plan.jobs) + " jobs").c_str());
  return status;
}

}  // namespace

// The command line checked, the input and outputs opened, the frames rendered and written; the exit status.
int main(int argc, char** argv) {
  setReportProgram("corvelle-render");
  std::signal(SIGPIPE, SIG_IGN);  // a reader that goes away shows as a failed write
  // Ctrl-C and SIGTERM from the start: whatever the render has made by then goes with it.
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  std::string error;
  NativeOptions native;
  HostOptions options;
  if (!parseRenderOptions(argc, argv, &options, &native, &error)) {
    report("%s", error.c_str());
    return kExitUsage;
  }
  const int other = runOtherCommand(options, native);
  if (other >= 0) return other;
  if (!checkNativeRun(options, native, &error)) {
    report("%s", error.c_str());
    return kExitUsage;
  }
  RenderPlan plan;
  if (!planRender(options, native, &plan)) return kExitUsage;
  RenderInput input;
  if (!input.open(&options, plan.video, &error)) {
    report("%s", error.c_str());
    return kExitInput;
  }
  Settings record;
  if (!readRenderRecord(options, plan.width, plan.height, &record, &error)) {
    report("%s", error.c_str());
    return kExitInput;
  }
  RenderOutputs outputs;
  if (const int refused = outputs.open(options, native, plan)) return refused;
  // Every check passed: what the run makes, said once before the work.
  if (plan.video && !options.quiet)
    report("rendering '%s' to '%s' at %dx%d, %g fps (%s)",
           options.input.empty() ? input.trackName().c_str() : options.input.c_str(), options.output.c_str(),
           plan.width, plan.height, options.fps, native.dllHost.empty() ? "native" : "the DLL under Wine");
  // The run's video: its sound from --start on.
  media::VideoFormat format;
  format.width = plan.width;
  format.height = plan.height;
  format.fps = options.fps;
  format.sampleRate = input.rate();
  format.channels = input.channels();
  format.x264Preset = native.x264Preset;
  if (!native.dllHost.empty())
    return renderThroughHost(options, native, input, input.framesEstimated(), format, &outputs);
  return renderNatively(options, native, plan, record, &input, format, &outputs);
}
