// recorder.h: the engine's GL wherever its frames are recorded (the native
// renderer, libcorvelle, the web page): the plug-in's portable code calls
// the GL entry points of the call list (engine/gl_calls.h), and this
// recorder defines them: each call, with its exact arguments, goes into the
// section being recorded, and is checked against what real GL would refuse
// (engine/gl_rules.h). Each thread records into its own section.
#pragma once

#include <string>

#include "engine/gl_rules.h"
#include "engine/gl_stream.h"

namespace recorder {

// Where calls go from now on (null: nowhere, and unchecked).
void recordInto(glStream::Section* section);

// Ends a section: false when a call in it, or its end, would be refused by
// real GL; then error() says which call and why. The first refusal sticks.
bool endSection();

// The first refusal, as "glName: reason", or empty.
const std::string& error();
// Whether a call since reset() was refused.
bool refused();

// Forgets the refusal and the run state (a new recording).
void reset();

// While set, each time the section being recorded holds `calls` calls or
// more and the last of them cannot be inside a run (glEnd, a state call or
// a clear), full(section, context) is called with it and returns
// the section to go on recording into, so a long frame can be handed on in
// pieces while it is recorded. calls 0 (and reset()) turns it off.
using SectionFull = glStream::Section* (*)(glStream::Section* full, void* context);
void splitEvery(size_t calls, SectionFull full, void* context);

namespace detail {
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
// Defined in recorder.cpp; constant-initialized, so no guard on access.
RECORDER_TLS_MODEL extern constinit thread_local ThreadRecording here;
}  // namespace detail

// Appends one call and checks it; the arguments' C types pick their words.
template <typename... A>
void take(glStream::Op op, A... args) {
  detail::ThreadRecording& r = detail::here;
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
