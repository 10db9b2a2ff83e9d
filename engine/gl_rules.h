// gl_rules.h: which of the listed GL calls real GL would refuse, as a small
// state machine over the call stream. The recording GL of the unit tests and
// the native command recorder both check every call with it, so a frame
// that would replay wrongly on a real GL is caught where it is made.
//
// Refused: a state call or a clear between glBegin and glEnd, glBegin inside
// a run, glEnd outside one, an enum a call does not take (GL_INVALID_ENUM),
// a value it does not take (GL_INVALID_VALUE: negative viewport sizes, line
// widths and point sizes not above 0, a degenerate or non-positive frustum,
// a negative fog density), and glFogfv with any name but GL_FOG_COLOR (the
// only array the call list records). endFrame() refuses a frame that leaves
// a run open. Portable and header-only.
#pragma once

#include <cstdint>
#include <string>

#include "engine/gl_stream.h"

namespace glRules {

class Checker {
 public:
  // Why real GL would refuse this call (words as in the call stream), or
  // null when it takes it. The run state follows the calls it takes.
  const char* check(glStream::Op op, const uint32_t* w) {
    using glStream::Kind;
    using glStream::Op;
    const Kind kind = glStream::kindOf(op);
    if (insideBegin_ && (kind == Kind::State || kind == Kind::Clear)) return "a state call between glBegin and glEnd";
    switch (op) {
      case Op::glBegin:
        if (insideBegin_) return "glBegin inside glBegin";
        if (w[0] > GL_POLYGON) return "glBegin with an unknown primitive";
        insideBegin_ = true;
        return nullptr;
      case Op::glEnd:
        if (!insideBegin_) return "glEnd without glBegin";
        insideBegin_ = false;
        return nullptr;
      case Op::glClear:
        if ((w[0] & ~static_cast<uint32_t>(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT |
                                           GL_ACCUM_BUFFER_BIT)) != 0)
          return "glClear with unknown buffer bits";
        return nullptr;
      case Op::glMatrixMode:
        if (w[0] != GL_MODELVIEW && w[0] != GL_PROJECTION && w[0] != GL_TEXTURE) return "glMatrixMode with an unknown mode";
        return nullptr;
      case Op::glFrustum: {
        double v[6];
        for (int k = 0; k < 6; ++k) v[k] = glStream::ArgReader<double>(w + 2 * k).get();
        if (v[4] <= 0 || v[5] <= 0 || v[0] == v[1] || v[2] == v[3] || v[4] == v[5]) return "glFrustum with bad bounds";
        return nullptr;
      }
      case Op::glViewport:
        if (static_cast<int32_t>(w[2]) < 0 || static_cast<int32_t>(w[3]) < 0) return "glViewport with a negative size";
        return nullptr;
      case Op::glEnable:
      case Op::glDisable:
        if (!knownCapability(w[0])) return "glEnable or glDisable with an unknown capability";
        return nullptr;
      case Op::glPolygonMode:
        if (w[0] != GL_FRONT && w[0] != GL_BACK && w[0] != GL_FRONT_AND_BACK) return "glPolygonMode with an unknown face";
        if (w[1] != GL_POINT && w[1] != GL_LINE && w[1] != GL_FILL) return "glPolygonMode with an unknown mode";
        return nullptr;
      case Op::glFogf: {
        const float value = glStream::asFloat(w[1]);
        if (w[0] == GL_FOG_DENSITY) return value < 0 ? "glFogf with a negative density" : nullptr;
        if (w[0] == GL_FOG_START || w[0] == GL_FOG_END || w[0] == GL_FOG_INDEX) return nullptr;
        if (w[0] == GL_FOG_MODE)
          return value == GL_LINEAR || value == GL_EXP || value == GL_EXP2 ? nullptr : "glFogf with an unknown mode";
        return "glFogf with an unknown name";
      }
      case Op::glFogfv:
        if (w[0] != GL_FOG_COLOR) return "glFogfv with a name other than GL_FOG_COLOR";
        return nullptr;
      case Op::glLineWidth:
        if (!(glStream::asFloat(w[0]) > 0)) return "glLineWidth not above 0";
        return nullptr;
      case Op::glPointSize:
        if (!(glStream::asFloat(w[0]) > 0)) return "glPointSize not above 0";
        return nullptr;
      case Op::glBlendFunc:
        if (!blendFactor(w[0]) || !blendFactor(w[1]) || w[1] == GL_SRC_ALPHA_SATURATE) return "glBlendFunc with an unknown factor";
        return nullptr;
      default: return nullptr;
    }
  }

  // Why a frame may not end here (a run left open), or null.
  const char* endFrame() const { return insideBegin_ ? "the frame ends between glBegin and glEnd" : nullptr; }
  bool insideBegin() const { return insideBegin_; }
  void reset() { insideBegin_ = false; }

 private:
  static bool knownCapability(uint32_t c) {
    switch (c) {
      case GL_ALPHA_TEST: case GL_AUTO_NORMAL: case GL_BLEND: case GL_COLOR_LOGIC_OP: case GL_COLOR_MATERIAL:
      case GL_CULL_FACE: case GL_DEPTH_TEST: case GL_DITHER: case GL_FOG: case GL_LIGHTING: case GL_LINE_SMOOTH:
      case GL_LINE_STIPPLE: case GL_NORMALIZE: case GL_POINT_SMOOTH: case GL_POLYGON_OFFSET_FILL:
      case GL_POLYGON_OFFSET_LINE: case GL_POLYGON_OFFSET_POINT: case GL_POLYGON_SMOOTH: case GL_POLYGON_STIPPLE:
      case GL_SCISSOR_TEST: case GL_STENCIL_TEST: case GL_TEXTURE_1D: case GL_TEXTURE_2D:
        return true;
      default:
        return (c >= GL_LIGHT0 && c <= GL_LIGHT7) || (c >= GL_CLIP_PLANE0 && c <= GL_CLIP_PLANE5);
    }
  }
  static bool blendFactor(uint32_t f) {
    switch (f) {
      case GL_ZERO: case GL_ONE: case GL_SRC_COLOR: case GL_ONE_MINUS_SRC_COLOR: case GL_DST_COLOR:
      case GL_ONE_MINUS_DST_COLOR: case GL_SRC_ALPHA: case GL_ONE_MINUS_SRC_ALPHA: case GL_DST_ALPHA:
      case GL_ONE_MINUS_DST_ALPHA: case GL_SRC_ALPHA_SATURATE:
        return true;
      default: return false;
    }
  }
  bool insideBegin_ = false;
};

}  // namespace glRules
