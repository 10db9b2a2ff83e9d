// replay.cpp: the parallel replay of recorded frames, in worker processes.
#include "linux/replay.h"

#include <linux/futex.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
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
// memory, under its process-shared lock. The lock is robust and waiting is
// on a futex of a change count, not a condition variable: a worker that dies
// (SIGKILL, a crash) holding the lock or waiting leaves nothing that keeps
// the others waiting, where a process-shared condition variable keeps a dead
// waiter's count for good.
struct Shared {
  pthread_mutex_t lock;
  std::atomic<uint32_t> changes;       // counts the changes; the futex waiters sleep on
  int waiters;                         // processes and threads asleep on it now (a dead one stays counted)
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

long futex(std::atomic<uint32_t>* word, int op, uint32_t value, const timespec* timeout) {
  return syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), op, value, timeout, nullptr, 0);
}

// Takes the shared lock; one a dead process held is taken over, and stops the run.
void lockShared(Shared* s) {
  if (pthread_mutex_lock(&s->lock) != EOWNERDEAD) return;
  pthread_mutex_consistent(&s->lock);
  if (s->error[0] == '\0') std::snprintf(s->error, sizeof(s->error), "a drawing worker ended in the middle of a frame");
  s->stop = true;
}

void unlockShared(Shared* s) { pthread_mutex_unlock(&s->lock); }

// Wakes everyone waiting for a change (the lock held).
void broadcast(Shared* s) {
  s->changes.fetch_add(1);
  if (s->waiters > 0) futex(&s->changes, FUTEX_WAKE, INT_MAX, nullptr);
}

// Waits for a change for at most 50 ms (the lock held, let go meanwhile).
void waitBriefly(Shared* s) {
  const uint32_t seen = s->changes.load();
  s->waiters += 1;
  unlockShared(s);
  const timespec step = {0, 50 * 1000 * 1000};
  futex(&s->changes, FUTEX_WAIT, seen, &step);
  lockShared(s);
  s->waiters -= 1;
}

}  // namespace

Pipeline::~Pipeline() { abort(); }

long long Pipeline::written() const { return shared_ ? shared_->written : writtenAtEnd_; }

bool Pipeline::outputFailed() const { return shared_ ? shared_->outputFailed : outputFailedAtEnd_; }

void Pipeline::fail(const char* why, bool output) {
  lockShared(shared_);
  if (shared_->error[0] == '\0') {
    std::snprintf(shared_->error, sizeof(shared_->error), "%s", why);
    shared_->outputFailed = output;
  }
  shared_->stop = true;
  broadcast(shared_);
  unlockShared(shared_);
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
  pthread_mutexattr_setrobust(&mutexAttributes, PTHREAD_MUTEX_ROBUST);
  pthread_mutex_init(&shared_->lock, &mutexAttributes);
  pthread_mutexattr_destroy(&mutexAttributes);
  for (auto& h : shared_->held) h[0] = h[1] = -1;

  std::fflush(nullptr);  // nothing buffered is written twice
  parent_ = getpid();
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
  lockShared(shared_);
  while (shared_->ready < jobs_ && !shared_->stop) waitInParent();
  const bool ok = !shared_->stop;
  if (!ok) *error = shared_->error;
  unlockShared(shared_);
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
  lockShared(shared_);
  uint64_t at = shared_->writePos;
  size_t skip = 0;
  if (kRingBytes - at % kRingBytes < bytes) skip = kRingBytes - at % kRingBytes;
  for (;;) {
    uint64_t slowest = shared_->writePos;
    for (int i = 0; i < jobs_; ++i) slowest = std::min(slowest, shared_->readPos[i]);
    if (shared_->stop || at + skip + bytes - slowest <= kRingBytes) break;
    waitInParent();
  }
  const bool stopped = shared_->stop;
  unlockShared(shared_);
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
  lockShared(shared_);
  shared_->writePos = at + skip + bytes;
  shared_->pushed += 1;
  broadcast(shared_);
  unlockShared(shared_);
  return true;
}

bool Pipeline::finish() {
  if (shared_ == nullptr) return error_.empty();
  lockShared(shared_);
  shared_->ended = true;
  broadcast(shared_);
  while (shared_->written < shared_->pushed && !shared_->stop) waitInParent();
  unlockShared(shared_);
  abort();
  return error_.empty() && !interrupted_;
}

// The recorder's wait (the lock held): a change, the stop flag raised, or a worker that died.
void Pipeline::waitInParent() {
  waitBriefly(shared_);
  if (stopFlag_ != nullptr && *stopFlag_ != 0) {
    interrupted_ = true;
    shared_->stop = true;
    broadcast(shared_);
  }
  unlockShared(shared_);
  endWorkers();
  lockShared(shared_);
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
  lockShared(shared_);
  shared_->stop = true;
  broadcast(shared_);
  unlockShared(shared_);
  if (writer_.joinable()) writer_.join();
  // A worker ends once its current frame is done; those still drawing after
  // half a second are ended.
  for (int tries = 0;; ++tries) {
    bool left = false;
    for (pid_t& pid : workers_) {
      int status = 0;
      if (pid > 0 && waitpid(pid, &status, WNOHANG) == 0) left = true;
      else pid = 0;
    }
    if (!left) break;
    if (tries == 100) {
      for (pid_t pid : workers_)
        if (pid > 0) kill(pid, SIGKILL);
    }
    usleep(5000);
  }
  workers_.clear();
  if (error_.empty()) error_ = shared_->error;
  writtenAtEnd_ = shared_->written;
  outputFailedAtEnd_ = shared_->outputFailed;
  // The lock is not destroyed: the memory goes with it, and nothing waits on it now.
  munmap(shared_, sharedBytes_);
  shared_ = nullptr;
}

// A worker process: its own EGL display and context, the set-up's state,
// then every frame in the ring: its own drawn and read back, the others'
// state only.
void Pipeline::workerMain(int index, const glStream::Section& setup) {
  // The renderer decides what Ctrl-C and SIGTERM end (a signal to the
  // process group reaches the workers too); it ends them, and they never
  // outlive it.
  signal(SIGINT, SIG_IGN);
  signal(SIGTERM, SIG_IGN);
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent_) _exit(1);  // the renderer ended before the line above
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
  lockShared(s);
  s->ready += 1;
  broadcast(s);
  unlockShared(s);
  uint64_t pos = 0;
  for (;;) {
    lockShared(s);
    while (!s->stop && s->writePos <= pos && !s->ended) waitBriefly(s);
    const bool done = s->stop || s->writePos <= pos;
    unlockShared(s);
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
      lockShared(s);
      while (!s->stop && s->held[index][0] >= 0 && s->held[index][1] >= 0) waitBriefly(s);
      if (!s->stop) slot = s->held[index][0] < 0 ? 0 : 1;
      unlockShared(s);
      if (slot < 0) break;
      unsigned char* out = pixels_ + (static_cast<size_t>(index) * 2 + static_cast<size_t>(slot)) * slotBytes_;
      unsigned char* rgb = drawn.empty() ? out : drawn.data();
      context.readRgb(rgb);
      if (hook_ && !hook_(header.number, rgb, &why)) {
        fail(why.c_str(), true);
        break;
      }
      if (!drawn.empty()) conversion_.convert(rgb, out);
      lockShared(s);
      s->held[index][slot] = header.number;
      unlockShared(s);
    }
    pos += recordBytes(header);
    lockShared(s);
    s->readPos[index] = pos;
    broadcast(s);
    unlockShared(s);
  }
  context.close();
}

// Hands the finished frames to the sink in order, and frees their buffers.
void Pipeline::writerMain() {
  Shared* s = shared_;
  for (long long next = 0;; ++next) {
    const int owner = static_cast<int>(next % jobs_);
    int slot = -1;
    lockShared(s);
    for (;;) {
      if (s->stop || (s->ended && next >= s->pushed)) break;
      if (s->held[owner][0] == next) slot = 0;
      if (s->held[owner][1] == next) slot = 1;
      if (slot >= 0) break;
      waitBriefly(s);
    }
    unlockShared(s);
    if (slot < 0) return;
    std::string why;
    const unsigned char* data = pixels_ + (static_cast<size_t>(owner) * 2 + static_cast<size_t>(slot)) * slotBytes_;
    if (!sink_(next, data, &why)) {
      fail(why.c_str(), true);
      return;
    }
    lockShared(s);
    s->held[owner][slot] = -1;
    s->written = next + 1;
    broadcast(s);
    unlockShared(s);
  }
}

}  // namespace replay
