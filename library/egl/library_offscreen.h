// library_offscreen.h: an instance's offscreen draws: a thread of its own
// with its own GL context (EGL on Mesa's surfaceless platform, a
// framebuffer of the draw's size) that replays each frame while the
// caller's thread records it, and reads it into the caller's buffer. The
// caller's thread never makes a GL call or changes its current context.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "corvelle/corvelle.h"
#include "library/egl/egl_surface.h"
#include "library/egl/library_gl.h"
#include "library/library_record.h"

namespace libraryPlatform {

class Offscreen : public libraryRecord::FrameStream {
 public:
  Offscreen() = default;
  ~Offscreen() override;  // ends the thread, its context closed on it
  Offscreen(const Offscreen&) = delete;
  Offscreen& operator=(const Offscreen&) = delete;

  // Readies a width x height framebuffer: the thread and its context at
  // the first call, a new framebuffer when the size changed. CORVELLE_OK,
  // or a status with the reason in *error.
  corvelle_status open(int width, int height, std::string* error);
  // The frame's start state and its calls, replayed on the thread in order.
  void begin(glStream::Section before) override;
  void piece(const glStream::Section& calls) override;
  // Waits for the frame to be drawn and reads it into `rgba` (top row
  // first, rows `stride` apart, alpha 255); a status with the reason.
  corvelle_status finish(uint8_t* rgba, size_t stride, std::string* error);
  // Waits for the thread and drops what it drew (a frame GL would refuse),
  // its context made anew so no half frame's state is left.
  void drop();
  // Whether the thread runs in this process: false in a child forked after
  // it started, which has no such thread (nothing may wait for it there).
  bool inThisProcess() const { return !thread_.joinable() || owner_ == getpid(); }
  // Whether the framebuffer has that size (only the thread writes it, and
  // it is idle between draws).
  bool hasSize(int width, int height) const { return gl_ != nullptr && width_ == width && height_ == height; }

  static constexpr uint64_t kNoPicture = ~uint64_t{0};
  uint64_t picture = kNoPicture;  // the step whose frame the framebuffer holds (the caller's thread's)

 private:
  enum class Task { Open, Begin, Piece, Read, Renew, Quit };
  struct Job {
    Task task;
    glStream::Section before;                  // Begin
    const glStream::Section* calls = nullptr;  // Piece
    uint8_t* rgba = nullptr;                   // Read
    size_t stride = 0;
    int width = 0, height = 0;  // Open
  };
  // Hands a job on; for the tasks that answer (Open, Read, Renew, Quit)
  // waits for the answer and gives it.
  corvelle_status post(Job job, std::string* error);
  void threadMain();
  void awaitJob();
  corvelle_status run(const Job& job, std::string* error);

  std::thread thread_;
  pid_t owner_ = 0;  // the process that started it
  std::mutex lock_;
  std::condition_variable work_, answered_;
  std::deque<Job> jobs_;
  std::atomic<uint64_t> posted_{0};  // jobs posted so far
  uint64_t taken_ = 0;               // jobs the thread has taken (its own)
  bool answer_ = false;  // the last answering job's answer is in
  corvelle_status status_ = CORVELLE_OK;
  std::string why_;

  // The thread's own.
  eglSurface::Context context_;
  const libraryGl::Functions* gl_ = nullptr;  // the context's entry points
  std::optional<glStream::FlushingReplay> frame_;  // the frame being replayed, from Begin to Read
  int width_ = 0, height_ = 0;
  std::vector<uint8_t> readBuffer_;  // glReadPixels' rows, kept from frame to frame
};

}  // namespace libraryPlatform
