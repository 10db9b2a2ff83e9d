// floor_replay.h: the floor's way of making a recorded frame's GL calls.
//
// A frame is mostly long runs of one repeated group of calls (glColor3f +
// glVertex3f along a landscape strip, glColor4f + glVertex3f around the
// tunnel, glColor4f + two glVertex3f along a scope trace). Dispatching every
// call on its recorded operation code costs an unpredictable indirect jump
// per call, which the plug-in does not pay, so the floor is cut into runs
// beforehand: a run of a known group is straight-line calls in a counted
// loop, anything else goes through the generic replay one call at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "bench/gl_replay.h"

namespace floorReplay {

enum Kind : uint8_t {
  Single,       // `count` operations through replayOps
  ColourVertex, // count x (glColor3f, glVertex3f)
  Colour4Vertex,  // count x (glColor4f, glVertex3f)
  Colour4Vertex2, // count x (glColor4f, glVertex3f, glVertex3f)
};

struct Run {
  Kind kind;
  uint32_t count;  // repetitions of the group, or operations for Single
  uint32_t firstOp;  // index of its first operation (Single only)
};

// A section cut into runs; the words stay in one stream, in call order.
struct Program {
  std::vector<Run> runs;
  std::vector<uint8_t> ops;     // the section's operations
  std::vector<uint32_t> words;  // the section's words
  size_t glCalls = 0;
};

// How many times the group `group` (n ops) repeats from ops[i] on.
inline uint32_t repeats(const std::vector<uint8_t>& ops, size_t i, const uint8_t* group, size_t n) {
  uint32_t count = 0;
  while (i + n <= ops.size()) {
    for (size_t k = 0; k < n; ++k)
      if (ops[i + k] != group[k]) return count;
    ++count;
    i += n;
  }
  return count;
}

// Cuts a section into runs, longest known group first at each place.
inline Program compile(const glStream::Section& s) {
  constexpr auto kColour3f = static_cast<uint8_t>(glStream::Op::glColor3f);
  constexpr auto kColour4f = static_cast<uint8_t>(glStream::Op::glColor4f);
  constexpr auto kVertex3f = static_cast<uint8_t>(glStream::Op::glVertex3f);
  static const uint8_t kColour4Vertex2Group[] = {kColour4f, kVertex3f, kVertex3f};
  static const uint8_t kColour4VertexGroup[] = {kColour4f, kVertex3f};
  static const uint8_t kColourVertexGroup[] = {kColour3f, kVertex3f};
  Program p;
  p.ops = s.ops;
  p.words = s.words;
  p.glCalls = s.glCalls();
  size_t i = 0;
  while (i < s.ops.size()) {
    uint32_t n;
    if ((n = repeats(s.ops, i, kColour4Vertex2Group, 3)) >= 2) {
      p.runs.push_back({Colour4Vertex2, n, 0});
      i += 3 * n;
    } else if ((n = repeats(s.ops, i, kColour4VertexGroup, 2)) >= 2) {
      p.runs.push_back({Colour4Vertex, n, 0});
      i += 2 * n;
    } else if ((n = repeats(s.ops, i, kColourVertexGroup, 2)) >= 2) {
      p.runs.push_back({ColourVertex, n, 0});
      i += 2 * n;
    } else {
      if (!p.runs.empty() && p.runs.back().kind == Single) ++p.runs.back().count;
      else p.runs.push_back({Single, 1, static_cast<uint32_t>(i)});
      ++i;
    }
  }
  return p;
}

// Makes the program's GL calls.
inline void run(const Program& p) {
  const uint32_t* w = p.words.data();
  auto f = [&w](int i) { return glStream::asFloat(w[i]); };
  for (const Run& r : p.runs) {
    switch (r.kind) {
      case ColourVertex:
        for (uint32_t k = 0; k < r.count; ++k, w += 6) {
          glColor3f(f(0), f(1), f(2));
          glVertex3f(f(3), f(4), f(5));
        }
        break;
      case Colour4Vertex:
        for (uint32_t k = 0; k < r.count; ++k, w += 7) {
          glColor4f(f(0), f(1), f(2), f(3));
          glVertex3f(f(4), f(5), f(6));
        }
        break;
      case Colour4Vertex2:
        for (uint32_t k = 0; k < r.count; ++k, w += 10) {
          glColor4f(f(0), f(1), f(2), f(3));
          glVertex3f(f(4), f(5), f(6));
          glVertex3f(f(7), f(8), f(9));
        }
        break;
      case Single:
        glReplay::replayOps(p.ops.data() + r.firstOp, p.ops.data() + r.firstOp + r.count, w);
        break;
    }
  }
}

}  // namespace floorReplay
