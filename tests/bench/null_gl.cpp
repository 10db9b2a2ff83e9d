// null_gl.cpp: an OpenGL 1.1 whose entry points do nothing, for the native
// benchmarks, made from the call list (engine/gl_calls.h). Each is defined
// out of line, in this translation unit of its own and marked noinline, so
// the plug-in's calls and the floor's calls stay real calls with their
// arguments passed, as they would be to a driver.
#include "engine/gl_calls.h"

#define NULL_GL_ENTRY(ret, name, kind, params, args) \
  __attribute__((noinline, used)) ret GLAPIENTRY name params {}

extern "C" {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
CORVELLE_GL_CALLS(NULL_GL_ENTRY)
#pragma GCC diagnostic pop
}  // extern "C"
