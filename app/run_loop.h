// run_loop.h: the offline run's frame loop, written once for every front end
// (corvelle-host.exe driving the DLL, corvelle-render driving the portable
// plug-in). The loop owns the order of a frame: the scripted keys due at it,
// the end of the sound, the vis data at the transport's position, the
// Render, the transport's advance, and the reports every program prints the
// same way. What differs between programs (how a key reaches the plug-in,
// how a frame is drawn and kept, what ends a run from outside) is behind
// RunFrontEnd. Portable.
//
// The sound reaches the loop through RunSound, so a source that decodes as
// it goes works as well as the whole track in memory (MemorySound).
#pragma once

#include <chrono>
#include <vector>

#include "engine/analysis.h"
#include "engine/audio.h"
#include "app/run_description.h"
#include "app/transport.h"

// The track position and the transport's state at one moment.
struct TrackPoint {
  double seconds = 0.0;                  // track position
  PlayState state = PlayState::Stopped;  // what the transport does
};

// The sound as the run loop reads it. The loop calls it on one thread, in
// frame order: hasFrame(n) before the vis data of frame n.
class RunSound {
 public:
  virtual ~RunSound() = default;

  // The vis data for the track position `seconds` while the transport is in
  // `state` (stopped or paused: no data, both rows zeroed, as analyseAt does).
  virtual void visAt(double seconds, PlayState state, VisData* out) = 0;

  // Whether the run has a frame `frame` (from 0): false once the sound (or
  // the --seconds asked for) has ended. A source that learns its length
  // only as it reads answers per frame; the loop never asks past the first
  // false.
  virtual bool hasFrame(long long frame) = 0;

  // The frames the run is expected to have, for the progress bar and the
  // reports ("before frame N of M"); may be an estimate while the length is
  // unknown, and may change from call to call.
  virtual long long framesExpected() = 0;
};

// The ready-made RunSound over a whole track in memory: the run's frames are
// offlineFrameCount(options, audio), the vis data analyseAt(audio, ...).
// `audio` outlives it.
class MemorySound : public RunSound {
 public:
  MemorySound(const Audio& audio, const RunDescription& options);
  void visAt(double seconds, PlayState state, VisData* out) override;
  bool hasFrame(long long frame) override;
  long long framesExpected() override;

 private:
  const Audio& audio_;
  long long total_;  // the run's frames
};

// The transport as the loop moves it. A program whose transport is shared
// with other threads (the host's main window) gives its own, with its lock.
class RunTransport {
 public:
  virtual ~RunTransport() = default;
  // Where the track is now, and what the transport does.
  virtual TrackPoint now() = 0;
  // Acts on one of the player's transport keys at the position now; false
  // for a key that is not one. *after: where it left the track.
  virtual bool key(int virtualKey, TrackPoint* after) = 0;
  // One frame rendered: the position moves on while playing.
  virtual void advance() = 0;
};

// The ready-made RunTransport of a run on one thread: a Transport started at
// `startSeconds`, whose position is its frames' own at `fps`.
class FrameTransport : public RunTransport {
 public:
  FrameTransport(double startSeconds, double fps);
  TrackPoint now() override;
  bool key(int virtualKey, TrackPoint* after) override;
  void advance() override;

 private:
  Transport transport_;
  double fps_;
};

// What a forwarded key does: a transport key moves `transport` and is
// reported ("frame N: key K: playing at S s"); false for any other key.
// Every program's window that receives the plug-in's forwarded keys calls it.
bool forwardTransportKey(RunTransport* transport, long long frame, int virtualKey);

// What the loop leaves to the program.
class RunFrontEnd {
 public:
  virtual ~RunFrontEnd() = default;

  // True when the run must end now from outside (Ctrl-C); asked before each frame.
  virtual bool stopRequested() { return false; }

  // Hands frame `frame`'s scripted presses to the plug-in, in order (`keys`
  // may be empty; `due` says whether any press was due at or before this
  // frame). Keys the plug-in forwards go to forwardTransportKey. False when
  // the plug-in ended the run (its window closed: Esc).
  virtual bool deliverKeys(long long frame, const std::vector<int>& keys, bool due) = 0;

  // Renders frame `frame` with `vis` (one Render call) and hands the picture
  // on (captured, recorded, written). False ends the run after this frame
  // is counted as not rendered; the program has reported why.
  virtual bool renderFrame(long long frame, const VisData& vis) = 0;

  // Frame `frame` is rendered and the transport has moved on; `expected`:
  // RunSound::framesExpected() now (the progress bar).
  virtual void frameDone(long long frame, long long expected) {}
};

// How a run ended.
enum class RunEnd {
  Finished,     // every frame of the sound rendered
  PluginEnded,  // the plug-in ended the run (reported)
  Stopped,      // renderFrame refused a frame (the program reported it)
  Interrupted,  // stopRequested()
};

// What runOffline did.
struct RunResult {
  RunEnd end = RunEnd::Finished;
  long long frames = 0;    // frames rendered
  long long expected = 0;  // framesExpected() when the loop ended
};

// The offline frame loop: from frame 0 for as long as `sound` has frames:
// the scripted keys of options.keys due at the frame, the vis data at the
// transport's position, the Render, the transport's advance. Reports "the
// plug-in ended the run before frame N of M" itself (after the progress
// bar's line unless options.quiet).
RunResult runOffline(const RunDescription& options, RunSound* sound, RunTransport* transport, RunFrontEnd* front);

// Seconds on a steady clock since it was made: the run's elapsed time.
class RunClock {
 public:
  RunClock() : began_(std::chrono::steady_clock::now()) {}
  double seconds() const;

 private:
  std::chrono::steady_clock::time_point began_;
};

// The run's last line: "N frames of WxH in S s (F frames per second)", with
// `detail` (e.g. "8 jobs") inside the brackets when it is not null.
void reportRunSummary(long long frames, int width, int height, double seconds, const char* detail = nullptr);
