// gl_replay.h: makes the GL calls of a recorded section, in order, with the
// recorded arguments, through the GL this program links: no logic beyond
// reading the next operation and its words. The native floor benchmark runs
// it against the do-nothing GL, the Windows ceiling program against the real
// opengl32.
#pragma once

#include "engine/gl_stream.h"

namespace glReplay {

// The linked entry points, looked up once.
inline const glStream::Table& linked() {
  static const glStream::Table table = glStream::linkedTable();
  return table;
}

// Makes the calls of the operations from `op` to `end`, reading their
// words from `w` on; leaves `w` after the last word read.
inline void replayOps(const uint8_t* op, const uint8_t* end, const uint32_t*& w) {
  glStream::replayOps(linked(), op, end, w);
}

// Replays one section's GL calls.
inline void replay(const glStream::Section& s) { glStream::replay(linked(), s); }

}  // namespace glReplay
