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
// The native options and their checks are in render_options.cpp.
//
// Index:
//   the interrupt flag
//   Wine paths    a settings file as the host under Wine opens it
//   the run       RecordedRun: keys to the key table, frames recorded and
//                 handed to the parallel replay
//   main          options, workers and outputs; Init recorded as the set-up
//                 section; the run loop; the end: interrupted, outputs
//                 closed, summary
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

}  // namespace

// The command line checked, the input and outputs opened, the frames rendered and written; the exit status.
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
  if (!native.usage.empty()) return printLauncherUsage(native.usage);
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
  if (native.demoSegments) {
    printDemoSegments(stdout);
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
  const bool video = media::isVideoName(options.output);
  if ((native.yuv || video) && (width % 2 != 0 || height % 2 != 0)) {
    report("%s needs an even width and height, e.g. --size %dx%d", native.yuv ? "--yuv420p" : "a video",
           width + width % 2, height + height % 2);
    return kExitUsage;
  }
  int jobs = native.jobs > 0 ? native.jobs : std::min(availableCpus(), kMaxJobs);
  // As many workers as a quarter of the memory holds (jobsWithinMemory);
  // none when one frame does not fit the free memory.
  {
    std::string cut;
    const uint64_t free = availableMemory(), each = workerBytes(width, height);
    const int fit = jobsWithinMemory(jobs, each, totalMemory(), free, &cut);
    if (fit == 0) {
      report("a %dx%d frame needs about %" PRIu64 " MB and this machine has %" PRIu64
             " MB free: give a smaller --size",
             width, height, each >> 20, free >> 20);
      return kExitUsage;
    }
    if (!cut.empty()) report("%s", cut.c_str());
    jobs = fit;
  }

  // A media file is decoded as the run goes (MediaSound); a WAV file is
  // read as the run needs it (WavSound), at its own rate and channels as the
  // DLL's host reads it; raw PCM and the demo tune are held in memory.
  Audio audio;
  MediaSound media;
  WavSound wav;
  const bool isWav = !options.input.empty() && isWavFile(options.input.c_str());
  const bool streamed = !options.input.empty() && !isWav;
  std::string trackName;
  if (streamed ? !loadMediaRun(options, &media, &trackName, &error)
               : isWav ? !loadWavRun(options, &wav, &trackName, &error)
                       : !loadRunInput(options, stdin, &audio, &trackName, &error)) {
    report("%s", error.c_str());
    return kExitInput;
  }
  const int rate = streamed ? media.rate() : isWav ? wav.rate() : audio.rate;
  const int channels = streamed ? media.channels() : isWav ? wav.channels() : audio.channels;
  const double inputSeconds = isWav ? wav.seconds() : audio.seconds();
  // A video holds the input's sound: it ends where the input does (as a
  // decoded input's run always does).
  if (video && !streamed && options.seconds > inputSeconds - options.start) options.seconds = -1;
  wav.countFrames(options);
  // The run's sound from --start on for the video's track or the DLL's host,
  // from its start at each call: a reader of its own over a file (the same
  // samples the analysis gets), else the sound in memory.
  const long long firstSample = frameAt(options.start, rate);
  auto runSound = [&]() -> media::AudioSource {
    if (!streamed) {
      const long long count = frameAt(offlineFrameCount(options, inputSeconds) / options.fps, rate);
      return isWav ? wavFramesFrom(options.input, firstSample, count) : soundOf(audio, firstSample, count);
    }
    int decodedRate = 0, decodedChannels = 0;
    return decodedRunSound(options, DecodeShape::Analysis, &decodedRate, &decodedChannels);
  };
  // The video's track, opened with the video: a decoded input's (and a WAV's
  // of more channels than the analysis keeps, up to the most a track keeps)
  // at its own rate and channels (`format` takes them), the rest is runSound's.
  auto trackSound = [&](media::VideoFormat* format) -> media::AudioSource {
    const int wavChannels = isWav ? wav.fileChannels() : 0;
    if (wavChannels > kMaxKeptChannels) report(stereoTrackMessage(wavChannels));
    if (!streamed && !(wavChannels > channels && wavChannels <= kMaxKeptChannels)) return runSound();
    media::AudioSource own = decodedRunSound(options, DecodeShape::Input, &format->sampleRate, &format->channels);
    return own || streamed ? own : runSound();
  };
  Settings record;
  if (!readRenderRecord(options, width, height, &record, &error)) {
    report("%s", error.c_str());
    return kExitInput;
  }

  // Outputs, before any work; never over the input.
  if (isSameFile(options.output, options.input)) {
    report("output '%s' is the input: give another name with -o", options.output.c_str());
    return kExitUsage;
  }
  if (video) {
    const size_t slash = options.output.find_last_of('/');
    error = folderRefusal(slash == std::string::npos ? "" : options.output.substr(0, slash ? slash : 1), "output folder");
  }
  if (error.empty() && !native.framesDir.empty()) error = folderRefusal(native.framesDir, "folder");
  if (!error.empty()) {
    report("%s", error.c_str());
    return kExitOutput;
  }
  // The claims outlive the outputs: what a render that died left is swept,
  // a running one's never (see render_claim.h).
  RenderClaim outputClaim, framesClaim;
  if (video) claimOutput(options.output, &outputClaim);
  FrameOutput output;
  if (!options.output.empty() && !output.open(options.output, native.yuv, width, height, &error)) {
    report("%s", error.c_str());
    return native.yuv && video ? kExitUsage : kExitOutput;
  }
  // The folder ends holding this render's frames alone: an earlier one's go.
  int staleFrames = 0;
  if (!native.framesDir.empty() && !claimFramesFolder(native.framesDir, &framesClaim, &staleFrames, &error)) {
    report("%s", error.c_str());
    return kExitOutput;
  }
  if (staleFrames > 0)
    report("removed the %d frames of an earlier render from '%s'", staleFrames, native.framesDir.c_str());
  FILE* traceFile = nullptr;
  if (!native.glTrace.empty()) {
    traceFile = std::fopen(native.glTrace.c_str(), "wb");
    if (traceFile == nullptr) {
      report("cannot write '%s': check the path and its permissions", native.glTrace.c_str());
      return kExitOutput;
    }
  }

  // Every check passed: what the run makes, said once before the work.
  if (video && !options.quiet)
    report("rendering '%s' to '%s' at %dx%d, %g fps (%s)", options.input.empty() ? trackName.c_str() : options.input.c_str(),
           options.output.c_str(), width, height, options.fps, native.dllHost.empty() ? "native" : "the DLL under Wine");
  // The run's video: its sound from --start on.
  media::VideoFormat format;
  format.width = width;
  format.height = height;
  format.fps = options.fps;
  format.sampleRate = rate;
  format.channels = channels;
  format.x264Preset = native.x264Preset;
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
    const long long estimate = streamed ? media.framesExpected() : offlineFrameCount(options, inputSeconds);
    return renderWithHost(native.dllHost, hostArgs, runSound, trackSound, estimate, format, &output, native.framesDir,
                          options.quiet, &interrupted);
  }

  // llvmpipe: the CPUs shared out between the workers; one CPU each draws on
  // the worker's own thread.
  if (jobs > 1) {
    const int share = availableCpus() / jobs;
    setenv("LP_NUM_THREADS", std::to_string(share > 1 ? share : 0).c_str(), 0);
  }
  // Memory freed stays with the process: a frame's buffers (the recorder's,
  // llvmpipe's, the encoder's) are about the size of the last frame's, and
  // handing them back to the system and faulting them in again each frame
  // cost a tenth of the run's CPU time.
  mallopt(M_MMAP_THRESHOLD, kKeptAllocation);
  mallopt(M_TRIM_THRESHOLD, kKeptHeap);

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
  RunSound& sound = streamed ? static_cast<RunSound&>(media) : isWav ? static_cast<RunSound&>(wav) : held;
  const RunClock clock;
  winampVisModule module = offlinePlugin::moduleRecord(rate, channels);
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
  if (!pipeline.start(jobs, width, height, setup, hook, sink, &error)) {
    report("%s; or render through the DLL under Wine with --dll", error.c_str());
    return kExitCannotDraw;
  }
  // The video's encoder runs beside the workers: started once they are forked.
  if (output.isVideo()) {
    media::AudioSource track = trackSound(&format);
    if (!output.openVideo(format, std::move(track), &error)) {
      pipeline.abort();
      report("%s", error.c_str());
      return kExitOutput;
    }
  }

  const RunResult result = runOffline(options, &sound, &transport, &run);
  const long long recorded = result.frames;
  int status = run.status;
  const std::string& broke = streamed ? media.failure() : wav.failure();
  if (!broke.empty() && status == 0 && !interrupted) {  // the input broke off
    if (!options.quiet) std::fputc('\n', stderr);
    report("%s", broke.c_str());
    status = kExitInput;
  }
  if (interrupted) {  // also when it came during the last frames
    pipeline.abort();
    if (!options.quiet) std::fputc('\n', stderr);
    report("interrupted at frame %lld of %lld%s", pipeline.written(), result.expected,
           output.isVideo() ? ": nothing written" : "");
    status = interruptedStatus(interrupted);
  } else if (!pipeline.finish()) {
    if (!options.quiet) std::fputc('\n', stderr);
    report("%s", pipeline.error().c_str());
    if (status == 0)
      status = outputFailed || pipeline.outputFailed() ? kExitOutput : kExitCannotDraw;
  } else if (status != 0) {
    pipeline.abort();
  } else if (output.isVideo() && result.end == RunEnd::PluginEnded) {
    report("the render stopped early: %lld of %lld frames (a scripted Esc ends it); nothing written", recorded,
           result.expected);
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
  if (!options.quiet && status == 0)
    reportRunSummary(recorded, width, height, clock.seconds(), (std::to_string(jobs) + " jobs").c_str());
  return status;
}
