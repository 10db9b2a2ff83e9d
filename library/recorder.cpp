// recorder.cpp: the GL entry points of the call list, recording into a
// section and checked by the rules of real GL.
#include "library/recorder.h"

#include <tuple>

#include "render/gl_rules.h"

namespace recorder {

namespace {
// Each thread records on its own (the library draws instances on several at
// once); one record per thread, so a call looks its thread's up once. It is
// plain data set up at load time, so a call reaches it straight from the
// thread pointer (initial-exec), with no lazy set-up or lookup function:
// every GL call of every frame passes here.
struct ThreadRecording {
  glStream::Section* target = nullptr;   // the section being recorded, or null
  glRules::Checker rules;                // what real GL would refuse so far
  const char* refusal = nullptr;         // the first refusal since reset(), or null
  glStream::Op refusedCall{};            // and its call,
  bool refusedAtEnd = false;             // or the frame's end
  size_t splitCalls = 0;                 // splitEvery's
  SectionFull full = nullptr;
  void* fullContext = nullptr;
};
#if defined(__linux__)
#define RECORDER_TLS_MODEL [[gnu::tls_model("initial-exec")]]
#else
#define RECORDER_TLS_MODEL
#endif
RECORDER_TLS_MODEL constinit thread_local ThreadRecording here;
}  // namespace

void recordInto(glStream::Section* section) { here.target = section; }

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

// Appends one call and checks it; the arguments' C types pick their words.
template <typename... A>
void take(glStream::Op op, A... args) {
  ThreadRecording& r = here;
  if (r.target == nullptr) return;
  const size_t first = r.target->words.size();
  r.target->call(op, args...);
  if (const char* why = r.rules.check(op, r.target->words.data() + first))
    if (r.refusal == nullptr) {
      r.refusal = why;
      r.refusedCall = op;
    }
  if (r.splitCalls != 0 && r.target->ops.size() >= r.splitCalls && glStream::leavesRun(op))
    r.target = r.full(r.target, r.fullContext);
}

}  // namespace recorder

extern "C" {
#define RECORDER_ENTRY(ret, name, kind, params, args) \
  ret GLAPIENTRY name params { std::apply([](auto... a) { recorder::take(glStream::Op::name, a...); }, std::make_tuple args); }
CORVELLE_GL_CALLS(RECORDER_ENTRY)
#undef RECORDER_ENTRY
}  // extern "C"
