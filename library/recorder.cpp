// recorder.cpp: the GL entry points of the call list, recording into a
// section and checked by the rules of real GL.
#include "library/recorder.h"

#include <tuple>

#include "render/gl_rules.h"

namespace recorder {

namespace {
// Each thread records on its own (the library draws instances on several at once).
thread_local glStream::Section* target = nullptr;  // the section being recorded, or null
thread_local glRules::Checker rules;               // what real GL would refuse so far
thread_local std::string firstError;               // the first refusal since reset()
}  // namespace

void recordInto(glStream::Section* section) { target = section; }

bool endSection() {
  if (firstError.empty())
    if (const char* why = rules.endFrame()) firstError = why;
  return firstError.empty();
}

const std::string& error() { return firstError; }

void reset() {
  firstError.clear();
  rules.reset();
}

// Appends one call and checks it; the arguments' C types pick their words.
template <typename... A>
void take(glStream::Op op, A... args) {
  if (target == nullptr) return;
  const size_t first = target->words.size();
  target->call(op, args...);
  if (const char* why = rules.check(op, target->words.data() + first))
    if (firstError.empty()) firstError = std::string(glStream::nameOf(op)) + ": " + why;
}

}  // namespace recorder

extern "C" {
#define RECORDER_ENTRY(ret, name, kind, params, args) \
  ret GLAPIENTRY name params { std::apply([](auto... a) { recorder::take(glStream::Op::name, a...); }, std::make_tuple args); }
CORVELLE_GL_CALLS(RECORDER_ENTRY)
#undef RECORDER_ENTRY
}  // extern "C"
