// trace_gl.h: the GL of the trace tool: every call the plug-in makes goes
// into the section `target` points at (nowhere while it is null).
#pragma once

#include "engine/gl_stream.h"

namespace traceGl {
extern glStream::Section* target;  // where calls go; null: dropped
}  // namespace traceGl
