// recorder_gl.cpp: the GL entry points of the call list, defined to record
// into the recorder's section (engine/recorder.h), and recordInto, which
// every recording calls: so whatever records links these definitions with
// it (the library's back ends, corvelle-render), and a program that draws
// on real GL takes the engine without them.
#include <tuple>

#include "engine/recorder.h"

void recorder::recordInto(glStream::Section* section) { detail::here.target = section; }

extern "C" {
#define RECORDER_ENTRY(ret, name, kind, params, args) \
  ret GLAPIENTRY name params { std::apply([](auto... a) { recorder::take(glStream::Op::name, a...); }, std::make_tuple args); }
CORVELLE_GL_CALLS(RECORDER_ENTRY)
#undef RECORDER_ENTRY
}  // extern "C"
