// replay.h: frames drawn in parallel. The scene logic records each frame's
// GL calls in frame order on one thread; N worker processes, each with a GL
// context of its own, replay them. Every worker applies the state calls of
// every frame (glStream::stateOnly) and draws only its own frames (frame k
// goes to worker k mod N), so the GL state at the start of each frame is
// what one context drawing every frame would have. Finished frames leave in
// order through a sink on a writer thread.
//
// Workers are processes, not threads: Mesa's llvmpipe makes every context of
// one process take turns at one rasterizer, and a process of its own per
// worker gives each its own. Recorded frames go through a ring in shared
// memory that every worker reads; the recorder waits when the slowest worker
// is a ring behind, so memory stays bounded. Each worker has two frame
// buffers in shared memory for its finished frames, converted there for the
// sink when it asks (e.g. to the video encoder's YUV).
#pragma once

#include <pthread.h>
#include <signal.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/gl_stream.h"

namespace replay {

// Where a finished frame goes, in frame order, on the writer thread: RGB rows
// top row first, or what the Conversion made of them. False stops the run
// (the sink says why in *error).
using Sink = std::function<bool(long long frame, const unsigned char* data, std::string* error)>;
// Work a worker does with its own finished frame, in its process, before the
// sink sees it (e.g. a PNG per frame). False stops the run.
using FrameHook = std::function<bool(long long frame, const unsigned char* rgb, std::string* error)>;

// What a worker makes of its finished RGB frame for the sink, in its own
// process, so the sink's thread has nothing left to convert: `bytes` a
// frame into `out`. Without `convert` the sink takes the RGB frame.
struct Conversion {
  size_t bytes = 0;
  std::function<void(const unsigned char* rgb, unsigned char* out)> convert;
};

struct Shared;

class Pipeline {
 public:
  Pipeline() = default;
  ~Pipeline();
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  // Starts `jobs` worker processes with width x height frames; each first
  // applies the set-up's state. Call before this process starts any thread
  // or GL. False with a one-line reason (no GL, no memory, no processes).
  bool start(int jobs, int width, int height, const glStream::Section& setup, FrameHook hook, Sink sink,
             std::string* error);
  // The waits of this process (start, push, finish) end the run once *flag
  // is non-zero (a signal's handler sets it), as abort() would.
  void stopOn(const volatile sig_atomic_t* flag) { stopFlag_ = flag; }
  // The workers convert each frame for the sink (before start).
  void convertFrames(Conversion conversion) { conversion_ = std::move(conversion); }
  // Hands on the next recorded frame (numbers count from 0 without gaps);
  // waits while the slowest worker is a ring behind. False once the run has
  // failed or stopped.
  bool push(const glStream::Section& frame);
  // Waits for every frame pushed to reach the sink, and ends the workers.
  // False when the run failed (error() says why) or the stop flag ended it.
  bool finish();
  // Stops at once: workers and writer end, frames not yet written are dropped.
  void abort();
  const std::string& error() const { return error_; }
  // Whether the failure was in writing the output (the frame hook or the sink).
  bool outputFailed() const;
  long long written() const;

 private:
  void workerMain(int index, const glStream::Section& setup);
  void writerMain();
  void fail(const char* why, bool output = false);
  void waitInParent();
  void endWorkers();

  int jobs_ = 0, width_ = 0, height_ = 0;
  size_t frameBytes_ = 0;  // an RGB frame
  size_t slotBytes_ = 0;   // a frame as the sink takes it
  FrameHook hook_;
  Conversion conversion_;
  Sink sink_;
  Shared* shared_ = nullptr;
  size_t sharedBytes_ = 0;
  unsigned char* ring_ = nullptr;    // recorded frames
  unsigned char* pixels_ = nullptr;  // 2 frame buffers per worker
  std::vector<pid_t> workers_;
  pid_t parent_ = 0;  // the renderer, for its workers
  const volatile sig_atomic_t* stopFlag_ = nullptr;
  bool interrupted_ = false;  // the stop flag ended a wait
  std::thread writer_;
  std::string error_;
  long long writtenAtEnd_ = 0;  // written() once the shared memory is gone
  bool outputFailedAtEnd_ = false;  // outputFailed() then
};

}  // namespace replay
