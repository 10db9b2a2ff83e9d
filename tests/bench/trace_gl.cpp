// trace_gl.cpp: an OpenGL 1.1 that writes every call of the list
// (engine/gl_calls.h) into a call-stream section, for the trace tool.
#include "tests/bench/trace_gl.h"

#include <tuple>

namespace traceGl {
glStream::Section* target = nullptr;
}  // namespace traceGl

namespace {

template <typename... A>
void put(glStream::Op op, A... args) {
  if (traceGl::target != nullptr) traceGl::target->call(op, args...);
}

}  // namespace

extern "C" {
#define TRACE_GL_ENTRY(ret, name, kind, params, args) \
  ret GLAPIENTRY name params { std::apply([](auto... a) { put(glStream::Op::name, a...); }, std::make_tuple args); }
CORVELLE_GL_CALLS(TRACE_GL_ENTRY)
#undef TRACE_GL_ENTRY
}  // extern "C"
