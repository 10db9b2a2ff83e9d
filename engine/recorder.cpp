// recorder.cpp: the recorder's per-thread state and its calls. recordInto
// and the GL entry points that record are in library/recorder_gl.cpp.
#include "engine/recorder.h"

namespace recorder {

namespace detail {
RECORDER_TLS_MODEL constinit thread_local ThreadRecording here;
}  // namespace detail
using detail::here;
using detail::ThreadRecording;

bool endSection() {
  ThreadRecording& r = here;
  if (r.refusal == nullptr)
    if (const char* why = r.rules.endFrame()) {
      r.refusal = why;
      r.refusedAtEnd = true;
    }
  return r.refusal == nullptr;
}

const std::string& error() {
  thread_local std::string message;
  const ThreadRecording& r = here;
  if (r.refusal == nullptr)
    message.clear();
  else if (r.refusedAtEnd)
    message = r.refusal;
  else
    message = std::string(glStream::nameOf(r.refusedCall)) + ": " + r.refusal;
  return message;
}

bool refused() { return here.refusal != nullptr; }

void reset() {
  ThreadRecording& r = here;
  r.refusal = nullptr;
  r.refusedAtEnd = false;
  r.rules.reset();
  r.splitCalls = 0;
}

void splitEvery(size_t calls, SectionFull full, void* context) {
  ThreadRecording& r = here;
  r.splitCalls = full != nullptr ? calls : 0;
  r.full = full;
  r.fullContext = context;
}

}  // namespace recorder
