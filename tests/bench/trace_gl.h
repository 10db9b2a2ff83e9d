// trace_gl.h: the GL of the trace tool: every call the plug-in makes goes
// into the section `target` points at (nowhere while it is null).
#pragma once

#include "bench/gl_trace.h"
#include "render/gl.h"

namespace traceGl {
extern glTrace::Section* target;         // where calls go; null: dropped
extern unsigned long unsupportedCalls;   // calls the trace format cannot hold
}  // namespace traceGl
