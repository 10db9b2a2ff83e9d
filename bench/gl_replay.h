// gl_replay.h: makes the GL calls of a recorded section, in order, with the
// recorded arguments: no logic beyond reading the next operation and its
// words. The native floor benchmark runs it against the do-nothing GL, the
// Windows ceiling program against the real opengl32.
#pragma once

#include "bench/gl_trace.h"
#include "render/gl.h"

namespace glTrace {

// Makes the calls of the operations from `op` to `end`, reading their
// words from `w` on; leaves `w` after the last word read.
inline void replayOps(const uint8_t* op, const uint8_t* const end, const uint32_t*& w) {
  auto f = [&w](int i) { return asFloat(w[i]); };
  for (; op != end; ++op) {
    switch (*op) {
      case Begin: glBegin(w[0]); w += 1; break;
      case End: glEnd(); break;
      case Vertex3f: glVertex3f(f(0), f(1), f(2)); w += 3; break;
      case Color3f: glColor3f(f(0), f(1), f(2)); w += 3; break;
      case Color4f: glColor4f(f(0), f(1), f(2), f(3)); w += 4; break;
      case MatrixMode: glMatrixMode(w[0]); w += 1; break;
      case LoadIdentity: glLoadIdentity(); break;
      case Rotatef: glRotatef(f(0), f(1), f(2), f(3)); w += 4; break;
      case Translatef: glTranslatef(f(0), f(1), f(2)); w += 3; break;
      case Clear: glClear(w[0]); w += 1; break;
      case ClearColor: glClearColor(f(0), f(1), f(2), f(3)); w += 4; break;
      case PolygonMode: glPolygonMode(w[0], w[1]); w += 2; break;
      case Enable: glEnable(w[0]); w += 1; break;
      case Disable: glDisable(w[0]); w += 1; break;
      case Fogf: glFogf(w[0], f(1)); w += 2; break;
      case FogColor: {
        const GLfloat c[4] = {f(0), f(1), f(2), f(3)};
        glFogfv(GL_FOG_COLOR, c);
        w += 4;
        break;
      }
      case Frustum: glFrustum(f(0), f(1), f(2), f(3), f(4), f(5)); w += 6; break;
      case LineWidth: glLineWidth(f(0)); w += 1; break;
      case PointSize: glPointSize(f(0)); w += 1; break;
      case BlendFunc: glBlendFunc(w[0], w[1]); w += 2; break;
      case Viewport:
        glViewport(static_cast<GLint>(w[0]), static_cast<GLint>(w[1]), static_cast<GLsizei>(w[2]),
                   static_cast<GLsizei>(w[3]));
        w += 4;
        break;
      case PassMark: w += 1; break;
      default: return;  // readTrace() admits no other code
    }
  }
}

// Replays one section's GL calls.
inline void replay(const Section& s) {
  const uint32_t* w = s.words.data();
  replayOps(s.ops.data(), s.ops.data() + s.ops.size(), w);
}

}  // namespace glTrace
