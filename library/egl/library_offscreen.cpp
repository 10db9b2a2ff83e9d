// library_offscreen.cpp: the instance's drawing thread, its EGL context and
// its read-back.
#include "library/egl/library_offscreen.h"

#include <EGL/egl.h>
#include <pthread.h>

#include <chrono>
#include <new>
#include <system_error>
#include <utility>

#include "library/read_back.h"

namespace libraryPlatform {

namespace {
// Runs one thread per instance that owns an EGL context, with the caller's side turning each call
// into a job on a queue. A frame goes through begin, any number of piece calls, then finish or
// drop. Begin and Piece return at once, while Open, Read, Renew and Quit block until the thread
// has answered. Since jobs run in the order posted, an answer also means that all earlier jobs are
// done, and the caller may then read the thread's own fields. A failed Open leaves gl_ null, which
// turns Begin and Piece into no-ops and makes Read report the failure.
std::mutex displayLock;  // the process's one EGL display is opened once
// How long the thread looks for its next job before it sleeps: a caller
// drawing frame after frame (a render, a pipeline) hands on the next one
// within this, and a wake-up from sleep costs about as long again.
constexpr std::chrono::microseconds kSpin(200);
}  // namespace

// Quit queues behind any jobs still waiting, and the join is needed because destroying a joinable
// std::thread ends the process.
Offscreen::~Offscreen() {
  if (!thread_.joinable()) return;
  post(Job{Task::Quit}, nullptr);
  thread_.join();
}

corvelle_status Offscreen::open(int width, int height, std::string* error) {
  if (!thread_.joinable()) {
    {
      std::lock_guard<std::mutex> hold(displayLock);
      if (!eglSurface::notForked(error)) return CORVELLE_ERROR_NO_GL;  // no thread started in vain
    }
    // When the thread can't be started, thread_ stays unjoinable, so a later open tries again from
    // the beginning.
    try {
      owner_ = getpid();
      thread_ = std::thread(&Offscreen::threadMain, this);
      pthread_setname_np(thread_.native_handle(), "corvelle-draw");  // as top and debuggers show it
    } catch (const std::system_error&) {
      *error = "no thread for the offscreen draws";
      return CORVELLE_ERROR_NO_MEMORY;
    }
  } else if (width == width_ && height == height_ && gl_ != nullptr) {
    return CORVELLE_OK;  // only the thread writes these, and it is idle between draws
  }
  Job job{Task::Open};
  job.width = width;
  job.height = height;
  return post(std::move(job), error);
}

void Offscreen::begin(glStream::Section before) {
  Job job{Task::Begin};
  job.before = std::move(before);
  post(std::move(job), nullptr);
}

// Only the address is queued, so the section must stay alive and unchanged until finish or drop
// has returned.
void Offscreen::piece(const glStream::Section& calls) {
  Job job{Task::Piece};
  job.calls = &calls;
  post(std::move(job), nullptr);
}

corvelle_status Offscreen::finish(uint8_t* rgba, size_t stride, std::string* error) {
  Job job{Task::Read};
  job.rgba = rgba;
  job.stride = stride;
  return post(std::move(job), error);
}

// The status is ignored: if the renewal fails, gl_ stays null and the next open can't take its
// same-size shortcut.
void Offscreen::drop() { post(Job{Task::Renew}, nullptr); }

corvelle_status Offscreen::post(Job job, std::string* error) {
  const bool answers = job.task != Task::Begin && job.task != Task::Piece;
  std::unique_lock<std::mutex> hold(lock_);
  // Cleared before the job is queued, so the wait below can't be satisfied by the previous job's
  // answer. There is one answer slot, hence one waiting caller at a time.
  if (answers) answer_ = false;
  jobs_.push_back(std::move(job));
  posted_.fetch_add(1, std::memory_order_release);
  work_.notify_one();
  if (!answers) return CORVELLE_OK;
  answered_.wait(hold, [this] { return answer_; });
  if (error != nullptr) *error = why_;
  return status_;
}

void Offscreen::threadMain() {
  for (;;) {
    Job job;
    // Spins without the lock; the wait below then checks the queue itself, and sleeps if the spin
    // ran out.
    awaitJob();
    {
      std::unique_lock<std::mutex> hold(lock_);
      work_.wait(hold, [this] { return !jobs_.empty(); });
      job = std::move(jobs_.front());
      jobs_.pop_front();
      ++taken_;
    }
    std::string why;
    const corvelle_status status = run(job, &why);
    if (job.task == Task::Begin || job.task == Task::Piece) continue;
    {
      std::lock_guard<std::mutex> hold(lock_);
      status_ = status;
      why_ = std::move(why);
      answer_ = true;
    }
    answered_.notify_one();
    if (job.task == Task::Quit) return;
  }
}

void Offscreen::awaitJob() {
  // With 5 jobs posted and 4 taken, one is waiting and there is no need to spin.
  if (posted_.load(std::memory_order_acquire) != taken_) return;
  const auto until = std::chrono::steady_clock::now() + kSpin;
  for (int k = 1; posted_.load(std::memory_order_acquire) == taken_; ++k) {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
    // The clock is read on every 64th turn only, to keep the loop cheap.
    if (k % 64 == 0 && std::chrono::steady_clock::now() >= until) return;
  }
}

corvelle_status Offscreen::run(const Job& job, std::string* error) {
  switch (job.task) {
    case Task::Renew:
      if (gl_ == nullptr) return CORVELLE_OK;  // nothing drawn
      [[fallthrough]];
    case Task::Open: {
      const bool opening = job.task == Task::Open;
      // Copied before the fields are zeroed below, so Renew of a 640x480 context opens 640x480
      // again.
      const int width = opening ? job.width : width_, height = opening ? job.height : height_;
      // The replay goes first, as it was built on the context's entry points and flush.
      frame_.reset();
      context_.close();
      gl_ = nullptr;
      width_ = height_ = 0;
      {
        std::lock_guard<std::mutex> hold(displayLock);
        if (!eglSurface::openDisplay(error)) return CORVELLE_ERROR_NO_GL;
      }
      if (!context_.open(width, height, error)) {
        context_.close();
        return CORVELLE_ERROR_NO_GL;
      }
      const libraryGl::Functions* gl = libraryGl::eglGl(error);
      if (gl == nullptr) {
        context_.close();
        return CORVELLE_ERROR_NO_GL;
      }
      gl_ = gl;
      width_ = width;
      height_ = height;
      return CORVELLE_OK;
    }
    case Task::Begin:
      if (gl_ == nullptr) return CORVELLE_OK;
      libraryGl::startState(*gl_);
      libraryGl::takeErrors(*gl_);  // capabilities this context does not know are no fault of the frame
      // Replayed after the errors are dropped, so an error raised by the frame's own start state
      // still counts against it in Read.
      glStream::replay(gl_->table, job.before);
      frame_.emplace(gl_->table, eglSurface::kCallsPerFlush, context_.flush());
      return CORVELLE_OK;
    case Task::Piece:
      if (frame_) frame_->section(*job.calls);
      return CORVELLE_OK;
    case Task::Read: {
      if (gl_ == nullptr) {
        *error = "the offscreen context is gone";
        return CORVELLE_ERROR_NO_GL;
      }
      // Ends the replay before the errors are collected, so they cover the whole frame.
      frame_.reset();
      if (!libraryGl::takeErrors(*gl_)) {
        *error = "OpenGL raised an error while drawing the frame";
        return CORVELLE_ERROR_GL;
      }
      const libraryGl::Functions& gl = *gl_;
      const int width = width_, height = height_;
      const bool read = readBack::readFrame(width, height, job.rgba, job.stride, &readBuffer_, [&](uint8_t* frame) {
        // Rows are packed without padding: at width 3 a row is 12 bytes, which an alignment of 8
        // would stretch to 16.
        gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
        gl.glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, frame);
      });
      if (!read) {
        *error = "no memory to read the frame";
        return CORVELLE_ERROR_NO_MEMORY;
      }
      if (!libraryGl::takeErrors(gl)) {
        *error = "OpenGL raised an error reading the frame";
        return CORVELLE_ERROR_GL;
      }
      return CORVELLE_OK;
    }
    case Task::Quit:
      frame_.reset();
      context_.close();
      gl_ = nullptr;
      // EGL keeps state per thread, so this has to run here, after the context is closed and
      // before the thread ends.
      eglReleaseThread();
      return CORVELLE_OK;
  }
  return CORVELLE_OK;
}

}  // namespace libraryPlatform
