// replay.cpp: the parallel replay of recorded frames, in worker processes.
#include "linux/replay.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "app/option_table.h"
#include "library/egl/egl_surface.h"

namespace replay {

namespace {

constexpr int kMaxWorkers = kMaxJobs;  // the option table's limit of --jobs
constexpr size_t kRingBytes = size_t{64} << 20;  // recorded frames in flight
constexpr size_t kLargestFrame = kRingBytes / 4;
// The workers' niceness: they take what CPU is left, and the threads every
// frame passes through one at a time (the recorder, the writer, a video's
// encoder and its sound) are never kept waiting behind them.
constexpr int kWorkerNice = 5;

// A recorded frame in the ring: this header, then its ops (padded to 4),
// words, state ops (padded to 4) and state words; the whole padded to 8.
struct RecordHeader {
  int64_t number;  // the frame, or -1: nothing more here, go on at the ring's start
  uint32_t fullOps, fullWords, stateOps, stateWords;
};

size_t pad4(size_t n) { return (n + 3) & ~size_t{3}; }
size_t recordBytes(const RecordHeader& h) {
  const size_t n = sizeof(RecordHeader) + pad4(h.fullOps) + 4 * size_t{h.fullWords} + pad4(h.stateOps) +
                   4 * size_t{h.stateWords};
  return (n + 7) & ~size_t{7};
}

}  // namespace

// The state the recorder, the writer and the workers share, in shared
// memory, under its process-shared lock.
struct Shared {
  pthread_mutex_t lock;
  pthread_cond_t changed;
  bool stop;                           // fail() or abort(): everyone ends
  bool ended;                          // no frame will be pushed any more
  int ready;                           // workers with their context up
  char error[512];                     // the first failure
  bool outputFailed;                   // ... was the hook's or the sink's (writing the output)
  long long pushed;                    // frames in the ring so far
  long long written;                   // frames the sink has taken
  uint64_t writePos;                   // ring bytes appended so far
  uint64_t readPos[kMaxWorkers];       // ring bytes each worker is through
  long long held[kMaxWorkers][2];      // the frame in each worker buffer; -1: free
};

namespace {

// Waits on the shared condition for at most 50 ms.
void waitBriefly(Shared* s) {
  timespec until;
  clock_gettime(CLOCK_REALTIME, &until);
  until.tv_nsec += 50 * 1000 * 1000;
  if (until.tv_nsec >= 1000000000) {
    until.tv_sec += 1;
    until.tv_nsec -= 1000000000;
  }
  pthread_cond_timedwait(&s->changed, &s->lock, &until);
}

}  // namespace

Pipeline::~Pipeline() { abort(); }

long long Pipeline::written() const { return shared_ ? shared_->written : writtenAtEnd_; }

bool Pipeline::outputFailed() const { return shared_ ? shared_->outputFailed : outputFailedAtEnd_; }

void Pipeline::fail(const char* why, bool output) {
  pthread_mutex_lock(&shared_->lock);
  if (shared_->error[0] == '\0') {
    std::snprintf(shared_->error, sizeof(shared_->error), "%s", why);
    shared_->outputFailed = output;
  }
  shared_->stop = true;
  pthread_cond_broadcast(&shared_->changed);
  pthread_mutex_unlock(&shared_->lock);
}

bool Pipeline::start(int jobs, int width, int height, const glStream::Section& setup, FrameHook hook, Sink sink,
                     std::string* error) {
  jobs_ = jobs < 1 ? 1 : jobs > kMaxWorkers ? kMaxWorkers : jobs;
  width_ = width;
  height_ = height;
  frameBytes_ = static_cast<size_t>(width) * height * 3;
  hook_ = std::move(hook);
  slotBytes_ = conversion_.convert ? conversion_.bytes : frameBytes_;
  sink_ = std::move(sink);
  const size_t pixelBytes = slotBytes_ * 2 * static_cast<size_t>(jobs_);
  sharedBytes_ = sizeof(Shared) + 64 + kRingBytes + pixelBytes;
  void* memory = mmap(nullptr, sharedBytes_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (memory == MAP_FAILED) {
    *error = "out of memory for " + std::to_string(jobs_) + " workers at " + std::to_string(width) + "x" +
             std::to_string(height) + ": give a smaller --size or fewer --jobs";
    return false;
  }
  shared_ = new (memory) Shared();
  ring_ = static_cast<unsigned char*>(memory) + ((sizeof(Shared) + 63) & ~size_t{63});
  pixels_ = ring_ + kRingBytes;
  pthread_mutexattr_t mutexAttributes;
  pthread_mutexattr_init(&mutexAttributes);
  pthread_mutexattr_setpshared(&mutexAttributes, PTHREAD_PROCESS_SHARED);
  pthread_mutex_init(&shared_->lock, &mutexAttributes);
  pthread_condattr_t condAttributes;
  pthread_condattr_init(&condAttributes);
  pthread_condattr_setpshared(&condAttributes, PTHREAD_PROCESS_SHARED);
  pthread_condattr_setclock(&condAttributes, CLOCK_REALTIME);
  pthread_cond_init(&shared_->changed, &condAttributes);
  for (auto& h : shared_->held) h[0] = h[1] = -1;

  std::fflush(nullptr);  // nothing buffered is written twice
  for (int i = 0; i < jobs_; ++i) {
    const pid_t pid = fork();
    if (pid < 0) {
      fail("cannot start the drawing workers (no more processes)");
      break;
    }
    if (pid == 0) {
      workerMain(i, setup);
      _exit(0);
    }
    workers_.push_back(pid);
  }
  writer_ = std::thread(&Pipeline::writerMain, this);
  // Every context up (or one failed) before the first frame.
  pthread_mutex_lock(&shared_->lock);
  while (shared_->ready < jobs_ && !shared_->stop) waitBriefly(shared_);
  const bool ok = !shared_->stop;
  if (!ok) *error = shared_->error;
  pthread_mutex_unlock(&shared_->lock);
  if (!ok) abort();
  return ok;
}

bool Pipeline::push(const glStream::Section& frame) {
  const glStream::Section state = glStream::stateOnly(frame);
  RecordHeader header = {shared_->pushed, static_cast<uint32_t>(frame.ops.size()),
                         static_cast<uint32_t>(frame.words.size()), static_cast<uint32_t>(state.ops.size()),
                         static_cast<uint32_t>(state.words.size())};
  const size_t bytes = recordBytes(header);
  if (bytes > kLargestFrame) {
    fail("a recorded frame is too large for the replay ring");
    return false;
  }
  pthread_mutex_lock(&shared_->lock);
  uint64_t at = shared_->writePos;
  size_t skip = 0;
  if (kRingBytes - at % kRingBytes < bytes) skip = kRingBytes - at % kRingBytes;
  for (;;) {
    uint64_t slowest = shared_->writePos;
    for (int i = 0; i < jobs_; ++i) slowest = std::min(slowest, shared_->readPos[i]);
    if (shared_->stop || at + skip + bytes - slowest <= kRingBytes) break;
    waitBriefly(shared_);
  }
  const bool stopped = shared_->stop;
  pthread_mutex_unlock(&shared_->lock);
  if (stopped) return false;
  if (skip >= sizeof(RecordHeader)) {
    RecordHeader wrap = {-1, 0, 0, 0, 0};
    std::memcpy(ring_ + at % kRingBytes, &wrap, sizeof(wrap));
  }
  unsigned char* out = ring_ + (at + skip) % kRingBytes;
  std::memcpy(out, &header, sizeof(header));
  out += sizeof(header);
  std::memcpy(out, frame.ops.data(), frame.ops.size());
  out += pad4(frame.ops.size());
  std::memcpy(out, frame.words.data(), frame.words.size() * 4);
  out += frame.words.size() * 4;
  std::memcpy(out, state.ops.data(), state.ops.size());
  out += pad4(state.ops.size());
  std::memcpy(out, state.words.data(), state.words.size() * 4);
  pthread_mutex_lock(&shared_->lock);
  shared_->writePos = at + skip + bytes;
  shared_->pushed += 1;
  pthread_cond_broadcast(&shared_->changed);
  pthread_mutex_unlock(&shared_->lock);
  return true;
}

bool Pipeline::finish() {
  if (shared_ == nullptr) return error_.empty();
  pthread_mutex_lock(&shared_->lock);
  shared_->ended = true;
  pthread_cond_broadcast(&shared_->changed);
  while (shared_->written < shared_->pushed && !shared_->stop) {
    waitBriefly(shared_);
    pthread_mutex_unlock(&shared_->lock);
    endWorkers();  // notes a worker that died
    pthread_mutex_lock(&shared_->lock);
  }
  pthread_mutex_unlock(&shared_->lock);
  abort();
  return error_.empty();
}

// Reaps workers that have ended; one that ended while frames were due is a failure.
void Pipeline::endWorkers() {
  for (pid_t& pid : workers_) {
    if (pid <= 0) continue;
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) != pid) continue;
    pid = 0;
    const bool clean = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!clean) {
      char why[128];
      if (WIFSIGNALED(status))
        std::snprintf(why, sizeof(why), "a drawing worker ended with signal %d", WTERMSIG(status));
      else
        std::snprintf(why, sizeof(why), "a drawing worker failed");
      fail(why);
    }
  }
}

void Pipeline::abort() {
  if (shared_ == nullptr) return;
  pthread_mutex_lock(&shared_->lock);
  shared_->stop = true;
  pthread_cond_broadcast(&shared_->changed);
  pthread_mutex_unlock(&shared_->lock);
  if (writer_.joinable()) writer_.join();
  for (pid_t& pid : workers_) {
    if (pid <= 0) continue;
    int status = 0;
    // A worker ends once its current frame is done; one that does not, is ended.
    for (int tries = 0; tries < 400 && waitpid(pid, &status, WNOHANG) == 0; ++tries) usleep(5000);
    if (waitpid(pid, &status, WNOHANG) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    pid = 0;
  }
  if (error_.empty()) error_ = shared_->error;
  writtenAtEnd_ = shared_->written;
  outputFailedAtEnd_ = shared_->outputFailed;
  pthread_mutex_destroy(&shared_->lock);
  pthread_cond_destroy(&shared_->changed);
  munmap(shared_, sharedBytes_);
  shared_ = nullptr;
}

// A worker process: its own EGL display and context, the set-up's state,
// then every frame in the ring: its own drawn and read back, the others'
// state only.
void Pipeline::workerMain(int index, const glStream::Section& setup) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive the renderer
  signal(SIGINT, SIG_IGN);           // the renderer decides what Ctrl-C ends
  signal(SIGTERM, SIG_DFL);
  setpriority(PRIO_PROCESS, 0, kWorkerNice);  // before llvmpipe starts any thread: they inherit it
  Shared* s = shared_;
  std::string why;
  eglSurface::Context context;
  if (!eglSurface::openDisplay(&why) || !context.open(width_, height_, &why)) {
    fail(why.c_str());
    return;
  }
  const glStream::Table& gl = context.gl();
  // A converted frame is read here first; an RGB one straight into its buffer.
  std::vector<unsigned char> drawn(conversion_.convert ? frameBytes_ : 0);
  glStream::replay(gl, glStream::stateOnly(setup));
  pthread_mutex_lock(&s->lock);
  s->ready += 1;
  pthread_cond_broadcast(&s->changed);
  pthread_mutex_unlock(&s->lock);
  uint64_t pos = 0;
  for (;;) {
    pthread_mutex_lock(&s->lock);
    while (!s->stop && s->writePos <= pos && !s->ended) waitBriefly(s);
    const bool done = s->stop || s->writePos <= pos;
    pthread_mutex_unlock(&s->lock);
    if (done) break;
    const size_t offset = pos % kRingBytes;
    if (kRingBytes - offset < sizeof(RecordHeader)) {
      pos += kRingBytes - offset;
      continue;
    }
    RecordHeader header;
    std::memcpy(&header, ring_ + offset, sizeof(header));
    if (header.number < 0) {
      pos += kRingBytes - offset;
      continue;
    }
    const unsigned char* ops = ring_ + offset + sizeof(header);
    const uint32_t* words = reinterpret_cast<const uint32_t*>(ops + pad4(header.fullOps));
    const unsigned char* stateOps = reinterpret_cast<const unsigned char*>(words + header.fullWords);
    const uint32_t* stateWords = reinterpret_cast<const uint32_t*>(stateOps + pad4(header.stateOps));
    if (header.number % jobs_ != index) {
      glStream::replayOps(gl, stateOps, stateOps + header.stateOps, stateWords);
    } else {
      glStream::FlushingReplay(gl, eglSurface::kCallsPerFlush, context.flush()).ops(ops, ops + header.fullOps, words);
      int slot = -1;
      pthread_mutex_lock(&s->lock);
      while (!s->stop && s->held[index][0] >= 0 && s->held[index][1] >= 0) waitBriefly(s);
      if (!s->stop) slot = s->held[index][0] < 0 ? 0 : 1;
      pthread_mutex_unlock(&s->lock);
      if (slot < 0) break;
      unsigned char* out = pixels_ + (static_cast<size_t>(index) * 2 + static_cast<size_t>(slot)) * slotBytes_;
      unsigned char* rgb = drawn.empty() ? out : drawn.data();
      context.readRgb(rgb);
      if (hook_ && !hook_(header.number, rgb, &why)) {
        fail(why.c_str(), true);
        break;
      }
      if (!drawn.empty()) conversion_.convert(rgb, out);
      pthread_mutex_lock(&s->lock);
      s->held[index][slot] = header.number;
      pthread_mutex_unlock(&s->lock);
    }
    pos += recordBytes(header);
    pthread_mutex_lock(&s->lock);
    s->readPos[index] = pos;
    pthread_cond_broadcast(&s->changed);
    pthread_mutex_unlock(&s->lock);
  }
  context.close();
}

// Hands the finished frames to the sink in order, and frees their buffers.
void Pipeline::writerMain() {
  Shared* s = shared_;
  for (long long next = 0;; ++next) {
    const int owner = static_cast<int>(next % jobs_);
    int slot = -1;
    pthread_mutex_lock(&s->lock);
    for (;;) {
      if (s->stop || (s->ended && next >= s->pushed)) break;
      if (s->held[owner][0] == next) slot = 0;
      if (s->held[owner][1] == next) slot = 1;
      if (slot >= 0) break;
      waitBriefly(s);
    }
    pthread_mutex_unlock(&s->lock);
    if (slot < 0) return;
    std::string why;
    const unsigned char* data = pixels_ + (static_cast<size_t>(owner) * 2 + static_cast<size_t>(slot)) * slotBytes_;
    if (!sink_(next, data, &why)) {
      fail(why.c_str(), true);
      return;
    }
    pthread_mutex_lock(&s->lock);
    s->held[owner][slot] = -1;
    s->written = next + 1;
    pthread_cond_broadcast(&s->changed);
    pthread_mutex_unlock(&s->lock);
  }
}

}  // namespace replay
