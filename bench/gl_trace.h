// gl_trace.h: a recorded OpenGL call stream, the one format shared by the
// native trace writer (tests/bench), the native floor benchmark and the
// Windows ceiling program (bench/ceiling_win32.cpp). Portable, header-only.
//
// A trace holds one set-up section (the GL state the output window gets at
// creation) and a number of frames. Each section is a stream of one-byte
// operation codes and a separate stream of 32-bit argument words (floats,
// or enums and integers stored as words), so a replay reads the arguments
// in order without decoding anything.
//
// File layout, little-endian: "CVGT" magic, version, width, height, then
// the section count; per section: op count, word count, ops, words.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace glTrace {

// Operation codes; the comment gives the argument words that follow.
enum Op : uint8_t {
  Begin,         // mode
  End,           //
  Vertex3f,      // x y z
  Color3f,       // r g b
  Color4f,       // r g b a
  MatrixMode,    // mode
  LoadIdentity,  //
  Rotatef,       // angle x y z
  Translatef,    // x y z
  Clear,         // mask
  ClearColor,    // r g b a
  PolygonMode,   // face mode
  Enable,        // capability
  Disable,       // capability
  Fogf,          // pname param
  FogColor,      // r g b a (glFogfv with GL_FOG_COLOR)
  Frustum,       // left right bottom top near far, each a float-exact double
  LineWidth,     // width
  PointSize,     // size
  BlendFunc,     // source destination
  Viewport,      // x y width height
  PassMark,      // pass number: 0 landscape, 1 scope, 2 tunnel (no GL call)
  OpCount
};

// Argument words each operation takes.
inline int wordsOf(uint8_t op) {
  static const int8_t words[OpCount] = {1, 0, 3, 3, 4, 1, 0, 4, 3, 1, 4, 2, 1, 1, 2, 4, 6, 1, 1, 2, 4, 1};
  return op < OpCount ? words[op] : -1;
}

// One section: a set-up or one frame.
struct Section {
  std::vector<uint8_t> ops;
  std::vector<uint32_t> words;

  void put(Op op) { ops.push_back(op); }
  void word(uint32_t w) { words.push_back(w); }
  void real(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    words.push_back(w);
  }
  size_t glCalls() const {
    size_t n = 0;
    for (uint8_t op : ops) n += op != PassMark;
    return n;
  }
};

// A whole trace: the set-up, then the frames in order.
struct Trace {
  int32_t width = 0, height = 0;  // client size the set-up's viewport uses
  Section setup;
  std::vector<Section> frames;
};

inline float asFloat(uint32_t w) {
  float f;
  std::memcpy(&f, &w, 4);
  return f;
}

constexpr uint32_t Magic = 0x54475643u;  // "CVGT"
constexpr uint32_t Version = 1;

// Writes the trace; false when the file cannot be written.
inline bool writeTrace(const char* path, const Trace& trace) {
  FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return false;
  auto u32 = [f](uint32_t v) { std::fwrite(&v, 4, 1, f); };
  u32(Magic);
  u32(Version);
  u32(static_cast<uint32_t>(trace.width));
  u32(static_cast<uint32_t>(trace.height));
  u32(static_cast<uint32_t>(trace.frames.size() + 1));
  auto section = [&](const Section& s) {
    u32(static_cast<uint32_t>(s.ops.size()));
    u32(static_cast<uint32_t>(s.words.size()));
    std::fwrite(s.ops.data(), 1, s.ops.size(), f);
    std::fwrite(s.words.data(), 4, s.words.size(), f);
  };
  section(trace.setup);
  for (const Section& s : trace.frames) section(s);
  bool ok = std::ferror(f) == 0;
  return std::fclose(f) == 0 && ok;
}

// Reads a trace and checks that every section's words match its ops;
// false on a missing, short or inconsistent file.
inline bool readTrace(const char* path, Trace* trace) {
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return false;
  bool ok = true;
  auto u32 = [f, &ok]() {
    uint32_t v = 0;
    if (std::fread(&v, 4, 1, f) != 1) ok = false;
    return v;
  };
  if (u32() != Magic || u32() != Version) ok = false;
  trace->width = static_cast<int32_t>(u32());
  trace->height = static_cast<int32_t>(u32());
  uint32_t sections = ok ? u32() : 0;
  trace->frames.clear();
  for (uint32_t i = 0; ok && i < sections; ++i) {
    Section s;
    uint32_t opCount = u32(), wordCount = u32();
    if (!ok || opCount > (1u << 28) || wordCount > (1u << 28)) { ok = false; break; }
    s.ops.resize(opCount);
    s.words.resize(wordCount);
    if (std::fread(s.ops.data(), 1, opCount, f) != opCount) ok = false;
    if (std::fread(s.words.data(), 4, wordCount, f) != wordCount) ok = false;
    size_t need = 0;
    for (uint8_t op : s.ops) {
      int w = wordsOf(op);
      if (w < 0) ok = false;
      need += static_cast<size_t>(w < 0 ? 0 : w);
    }
    if (need != wordCount) ok = false;
    if (i == 0) trace->setup = std::move(s);
    else trace->frames.push_back(std::move(s));
  }
  std::fclose(f);
  return ok && sections >= 2;
}

}  // namespace glTrace
