// run_loop.cpp: the offline frame loop and its ready-made sound and transport.
#include "app/run_loop.h"

#include <cstdio>

#include "app/offline.h"
#include "app/report.h"

// The run's frames, counted once from the whole track.
MemorySound::MemorySound(const Audio& audio, const RunDescription& options)
    : audio_(audio), total_(offlineFrameCount(options, audio)) {}

// The analysis of the track at the position.
void MemorySound::visAt(double seconds, PlayState state, VisData* out) { analyseAt(audio_, seconds, state == PlayState::Stopped, out); }

// Frames up to the count.
bool MemorySound::hasFrame(long long frame) { return frame < total_; }

// The count, known from the start.
long long MemorySound::framesExpected() { return total_; }

// Playing from the start point.
FrameTransport::FrameTransport(double startSeconds, double fps) : fps_(fps) {
  transportStart(&transport_, startSeconds);
}

// The position of the frame about to render.
TrackPoint FrameTransport::now() {
  TrackPoint point;
  point.seconds = transportOfflinePosition(transport_, fps_);
  point.state = transport_.state;
  return point;
}

// The key at the frame's position.
bool FrameTransport::key(int virtualKey, TrackPoint* after) {
  const bool acted = transportKey(&transport_, virtualKey, transportOfflinePosition(transport_, fps_));
  *after = now();
  return acted;
}

// One frame on.
void FrameTransport::advance() { transportOfflineAdvance(&transport_); }

// A transport key acted on and reported.
bool forwardTransportKey(RunTransport* transport, long long frame, int virtualKey) {
  TrackPoint after;
  if (!transport->key(virtualKey, &after)) return false;
  report("frame %lld: key %c: %s at %.2f s", frame, virtualKey, playStateName(after.state), after.seconds);
  return true;
}

// Frame by frame until the sound ends, the plug-in or the program ends the run, or someone stops it.
RunResult runOffline(const RunDescription& options, RunSound* sound, RunTransport* transport, RunFrontEnd* front) {
  RunResult result;
  KeyWalk keys;
  long long frame = 0;
  for (; sound->hasFrame(frame); ++frame) {
    if (front->stopRequested()) {
      result.end = RunEnd::Interrupted;
      break;
    }
    const bool due = keys.at(options.keys, frame);
    if (!front->deliverKeys(frame, keys.pressed(), due)) {
      if (!options.quiet) std::fputc('\n', stderr);
      report("the plug-in ended the run before frame %lld of %lld", frame, sound->framesExpected());
      result.end = RunEnd::PluginEnded;
      break;
    }
    const TrackPoint at = transport->now();
    VisData vis;
    sound->visAt(at.seconds, at.state, &vis);
    if (!front->renderFrame(frame, vis)) {
      result.end = RunEnd::Stopped;
      break;
    }
    transport->advance();
    front->frameDone(frame, sound->framesExpected());
  }
  result.frames = frame;
  result.expected = sound->framesExpected();
  return result;
}

// Seconds since the clock was made.
double RunClock::seconds() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - began_).count();
}

// The summary line, with the program's own detail.
void reportRunSummary(long long frames, int width, int height, double seconds, const char* detail) {
  const double rate = seconds > 0 ? frames / seconds : 0.0;
  if (detail != nullptr)
    report("%lld frames of %dx%d in %.2f s (%.1f frames per second, %s)", frames, width, height, seconds, rate,
           detail);
  else
    report("%lld frames of %dx%d in %.2f s (%.1f frames per second)", frames, width, height, seconds, rate);
}
