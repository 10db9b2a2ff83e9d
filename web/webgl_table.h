// webgl_table.h: the call list's 21 GL 1.1 entry points (engine/gl_calls.h)
// on the current WebGL 2 context, as a glStream::Table the library's replay
// draws through. WebGL 2 has no fixed-function pipeline, so this back end
// keeps GL 1.1's state itself (the matrix stacks as Mesa computes them,
// fog, blending, depth, polygon mode, point size, line width, smoothing)
// and batches each glBegin…glEnd run into one vertex buffer, drawn by the
// shader program's variant for the batch's kind of primitive: triangles as
// they are, points and lines as quads whose edges (and smoothing, for
// anti-aliased ones) the shader works out as llvmpipe and Mesa do, since
// WebGL draws lines one pixel wide and never smooth.
#pragma once

#include "engine/gl_stream.h"

namespace webGl {

// The table; its entries draw on the WebGL 2 context current when they
// are called (one back end per page: the state below is the module's).
const glStream::Table& table();

// Puts the back end's GL 1.1 state to its initial values (a fresh
// context's) and the context's own state to what the back end expects;
// false with a one-line reason when the shader program cannot be made.
bool startFrame(const char** error);

// Draws what is batched; call it once the frame's calls are replayed.
void endFrame();

// Forgets the program and buffer made in the current context (a new
// context was made current: they belong to the old one).
void forgetContext();

}  // namespace webGl
