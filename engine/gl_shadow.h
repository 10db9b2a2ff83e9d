// gl_shadow.h: the GL state a stream of recorded sections leaves behind,
// kept condensed: the last value of each piece of state the call list can
// set (each capability, each fog parameter, the clear colour, viewport,
// blend function, polygon mode per face, point size, line width, current
// colour, matrix mode) and, per matrix mode, the calls since its last
// glLoadIdentity. Replaying condensed() on a context in GL's initial state
// gives the state that replaying every section whole would have given, so
// a frame can be drawn in a context whose state is not the engine's (the
// host's own context, or a fresh one). Portable and header-only, beside
// gl_stream.h.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/gl_stream.h"

namespace glStream {

class StateShadow {
 public:
  // Takes in the state a section leaves behind (its stateOnly calls).
  void take(const Section& s) {
    const Section state = stateOnly(s);
    const uint32_t* w = state.words.data();
    for (uint8_t raw : state.ops) {
      const Op op = static_cast<Op>(raw);
      takeCall(op, w);
      w += wordsOf(op);
    }
  }

  // The calls that set the state taken in, from GL's initial state: each
  // piece once, then per matrix mode glLoadIdentity and its calls since,
  // ending in the current matrix mode.
  Section condensed() const {
    Section out;
    for (const Held& h : caps_) append(out, h);
    for (const Held& h : fog_) append(out, h);
    for (const Held& h : single_)
      if (h.op != Op::PassMark) append(out, h);  // set at least once
    if (front_ != 0 && front_ == back_) {
      out.call(Op::glPolygonMode, static_cast<unsigned int>(GL_FRONT_AND_BACK), front_);
    } else {
      if (front_ != 0) out.call(Op::glPolygonMode, static_cast<unsigned int>(GL_FRONT), front_);
      if (back_ != 0) out.call(Op::glPolygonMode, static_cast<unsigned int>(GL_BACK), back_);
    }
    for (int m = 0; m < kModes; ++m) {
      if (m == kTextureMode && !touched_[m]) continue;
      out.call(Op::glMatrixMode, static_cast<unsigned int>(GL_MODELVIEW + m));
      out.call(Op::glLoadIdentity);
      out.ops.insert(out.ops.end(), matrix_[m].ops.begin(), matrix_[m].ops.end());
      out.words.insert(out.words.end(), matrix_[m].words.begin(), matrix_[m].words.end());
    }
    out.call(Op::glMatrixMode, mode_);
    return out;
  }

  // Forgets everything: GL's initial state.
  void clear() { *this = StateShadow(); }

 private:
  static constexpr int kModes = 3;  // GL_MODELVIEW, GL_PROJECTION, GL_TEXTURE
  static constexpr int kTextureMode = 2;

  // One call kept as it was made.
  struct Held {
    Op op = Op::PassMark;
    uint32_t key = 0;  // the capability or fog parameter it sets
    std::vector<uint32_t> words;
  };
  // Pieces set by one call each, in the order condensed() replays them.
  enum Single { kClearColour, kViewport, kBlend, kLineWidth, kPointSize, kColour, kSingles };

  static void append(Section& out, const Held& h) {
    out.ops.push_back(static_cast<uint8_t>(h.op));
    out.words.insert(out.words.end(), h.words.begin(), h.words.end());
  }
  // Keeps the call as the last one for `key` in `list`.
  static void keep(std::vector<Held>& list, Op op, uint32_t key, const uint32_t* w) {
    for (Held& h : list)
      if (h.key == key) {
        h.op = op;
        h.words.assign(w, w + wordsOf(op));
        return;
      }
    list.push_back(Held{op, key, std::vector<uint32_t>(w, w + wordsOf(op))});
  }
  void keepSingle(Single which, Op op, const uint32_t* w) {
    single_[which].op = op;
    single_[which].words.assign(w, w + wordsOf(op));
  }
  int modeIndex() const { return static_cast<int>(mode_ - GL_MODELVIEW); }

  void takeCall(Op op, const uint32_t* w) {
    switch (op) {
      case Op::glEnable:
      case Op::glDisable: keep(caps_, op, w[0], w); break;
      case Op::glFogf:
      case Op::glFogfv: keep(fog_, op, w[0], w); break;
      case Op::glClearColor: keepSingle(kClearColour, op, w); break;
      case Op::glViewport: keepSingle(kViewport, op, w); break;
      case Op::glBlendFunc: keepSingle(kBlend, op, w); break;
      case Op::glLineWidth: keepSingle(kLineWidth, op, w); break;
      case Op::glPointSize: keepSingle(kPointSize, op, w); break;
      case Op::glColor3f:
      case Op::glColor4f: keepSingle(kColour, op, w); break;
      case Op::glPolygonMode:
        if (w[0] == GL_FRONT || w[0] == GL_FRONT_AND_BACK) front_ = w[1];
        if (w[0] == GL_BACK || w[0] == GL_FRONT_AND_BACK) back_ = w[1];
        break;
      case Op::glMatrixMode:
        if (w[0] >= GL_MODELVIEW && w[0] < GL_MODELVIEW + kModes) mode_ = w[0];
        break;
      case Op::glLoadIdentity:
        matrix_[modeIndex()].clear();
        touched_[modeIndex()] = true;
        break;
      case Op::glRotatef:
      case Op::glTranslatef:
      case Op::glFrustum: {
        Section& m = matrix_[modeIndex()];
        m.ops.push_back(static_cast<uint8_t>(op));
        m.words.insert(m.words.end(), w, w + wordsOf(op));
        touched_[modeIndex()] = true;
        break;
      }
      default: break;  // drawing: stateOnly leaves none
    }
  }

  std::vector<Held> caps_;  // glEnable/glDisable, the last per capability
  std::vector<Held> fog_;   // glFogf/glFogfv, the last per parameter
  std::array<Held, kSingles> single_;
  uint32_t front_ = 0, back_ = 0;  // polygon mode per face; 0: never set
  uint32_t mode_ = GL_MODELVIEW;   // the current matrix mode
  std::array<Section, kModes> matrix_;  // per mode: the calls since its last glLoadIdentity
  std::array<bool, kModes> touched_{};
};

}  // namespace glStream
