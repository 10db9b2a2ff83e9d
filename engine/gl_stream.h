// gl_stream.h: a recorded stream of the plug-in's GL calls, made from the
// list in engine/gl_calls.h. Portable and header-only: the native command
// recorder and replay, the host's call tracer (Windows), the benchmarks'
// trace tool, floor and ceiling, and the parity checks all use it.
//
// A section (the set-up before the first frame, or one frame) is a stream of
// one-byte operation codes and a separate stream of 32-bit argument words,
// so a replay reads the arguments in order without decoding anything. Each
// argument takes the words of its type: GLfloat one (its bits), GLdouble two
// (low word first), GLenum, GLbitfield, GLint and GLsizei one; the one
// pointer, glFogfv's, four floats (the plug-in passes GL_FOG_COLOR only, and
// the stand-ins refuse any other name).
//
// File: "CVGT", version, width, height, then sections until the end of the
// file, each: kind (0 set-up, 1 frame), op count, word count, ops, words.
// It is written and read one section at a time, so a trace can go through a
// pipe of any length.
//
// Index (the sections below, in order):
//   operations  the op codes made from the list; each one's kind and words
//   words       arguments to 32-bit words and back; a call decoded from words
//   sections    Section: the ops and words of one set-up or frame
//   replay      the table of entry points; a section replayed whole, or only
//               the state it leaves behind
//   files       the trace file: Writer, Reader, a whole Trace
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/gl_calls.h"

namespace glStream {

// ---------------------------------------------------------------- operations

enum class Op : uint8_t {
#define CORVELLE_GL_OP(ret, name, kind, params, args) name,
  CORVELLE_GL_CALLS(CORVELLE_GL_OP)
#undef CORVELLE_GL_OP
  PassMark,  // not a GL call: one word, the pass that begins (0 landscape, 1 scope, 2 tunnel)
  Count
};
constexpr int kOpCount = static_cast<int>(Op::Count);
constexpr int kGlCallCount = static_cast<int>(Op::PassMark);

enum class Kind : uint8_t { Begin, End, Vertex, Colour, Clear, State, Mark };

// Words an argument of type T takes.
template <typename T>
struct ArgWords;
template <> struct ArgWords<float> { static constexpr int kWords = 1; };
template <> struct ArgWords<double> { static constexpr int kWords = 2; };
template <> struct ArgWords<unsigned int> { static constexpr int kWords = 1; };
template <> struct ArgWords<int> { static constexpr int kWords = 1; };
template <> struct ArgWords<const float*> { static constexpr int kWords = 4; };

// Words of all arguments of the plain function type F.
template <typename F>
struct CallWords;
template <typename R, typename... A>
struct CallWords<R(A...)> {
  static constexpr int kWords = (0 + ... + ArgWords<A>::kWords);
};

// The plain (calling-convention-free) function type of each entry point.
namespace signature {
#define CORVELLE_GL_SIG(ret, name, kind, params, args) using name = ret params;
CORVELLE_GL_CALLS(CORVELLE_GL_SIG)
#undef CORVELLE_GL_SIG
}  // namespace signature

struct OpInfo {
  const char* name;
  Kind kind;
  int8_t words;
};

inline const OpInfo& info(Op op) {
  static const OpInfo table[kOpCount] = {
#define CORVELLE_GL_INFO(ret, name, kind, params, args) {#name, Kind::kind, CallWords<signature::name>::kWords},
      CORVELLE_GL_CALLS(CORVELLE_GL_INFO)
#undef CORVELLE_GL_INFO
      {"PassMark", Kind::Mark, 1},
  };
  return table[static_cast<int>(op)];
}
inline bool validOp(uint8_t op) { return op < kOpCount; }
inline int wordsOf(Op op) { return info(op).words; }
inline Kind kindOf(Op op) { return info(op).kind; }
// Whether the stream is outside every run after the call `op` that GL
// takes: glEnd, a state call or a clear (the calls a run cannot hold).
inline bool leavesRun(Op op) {
  const Kind kind = kindOf(op);
  return kind == Kind::End || kind == Kind::State || kind == Kind::Clear;
}
inline const char* nameOf(Op op) { return info(op).name; }

// ---------------------------------------------------------------- words

inline uint32_t floatWord(float f) {
  uint32_t w;
  std::memcpy(&w, &f, 4);
  return w;
}
inline float asFloat(uint32_t w) {
  float f;
  std::memcpy(&f, &w, 4);
  return f;
}

// Appends one argument's words.
inline void putArg(std::vector<uint32_t>& out, float v) { out.push_back(floatWord(v)); }
inline void putArg(std::vector<uint32_t>& out, unsigned int v) { out.push_back(v); }
inline void putArg(std::vector<uint32_t>& out, int v) { out.push_back(static_cast<uint32_t>(v)); }
inline void putArg(std::vector<uint32_t>& out, double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  out.push_back(static_cast<uint32_t>(bits));
  out.push_back(static_cast<uint32_t>(bits >> 32));
}
inline void putArg(std::vector<uint32_t>& out, const float* v) {
  for (int i = 0; i < 4; ++i) out.push_back(floatWord(v[i]));
}

// One decoded argument of type T, read from w.
template <typename T>
struct ArgReader;
template <> struct ArgReader<float> {
  float v;
  explicit ArgReader(const uint32_t* w) : v(asFloat(w[0])) {}
  float get() const { return v; }
};
template <> struct ArgReader<unsigned int> {
  unsigned int v;
  explicit ArgReader(const uint32_t* w) : v(w[0]) {}
  unsigned int get() const { return v; }
};
template <> struct ArgReader<int> {
  int v;
  explicit ArgReader(const uint32_t* w) : v(static_cast<int>(w[0])) {}
  int get() const { return v; }
};
template <> struct ArgReader<double> {
  double v;
  explicit ArgReader(const uint32_t* w) {
    const uint64_t bits = static_cast<uint64_t>(w[0]) | (static_cast<uint64_t>(w[1]) << 32);
    std::memcpy(&v, &bits, 8);
  }
  double get() const { return v; }
};
template <> struct ArgReader<const float*> {
  float v[4];
  explicit ArgReader(const uint32_t* w) {
    for (int i = 0; i < 4; ++i) v[i] = asFloat(w[i]);
  }
  const float* get() const { return v; }
};

// Calls fn with the arguments of signature F decoded from w.
template <typename F>
struct Decoder;
template <typename R, typename... A>
struct Decoder<R(A...)> {
  template <typename Fn>
  static void call(Fn fn, const uint32_t* w) {
    callAt(fn, w, std::index_sequence_for<A...>{});
  }

 private:
  // Word offset of argument I.
  template <size_t I>
  static constexpr int offset() {
    constexpr int kSizes[] = {ArgWords<A>::kWords..., 0};
    int at = 0;
    for (size_t k = 0; k < I; ++k) at += kSizes[k];
    return at;
  }
  template <typename Fn, size_t... I>
  static void callAt(Fn fn, const uint32_t* w, std::index_sequence<I...>) {
    const std::tuple<ArgReader<A>...> readers(ArgReader<A>(w + offset<I>())...);
    (void)readers;
    (void)w;
    fn(std::get<I>(readers).get()...);
  }
};

// ---------------------------------------------------------------- sections

// One section: the set-up or one frame.
struct Section {
  std::vector<uint8_t> ops;
  std::vector<uint32_t> words;

  void clear() {
    ops.clear();
    words.clear();
  }
  // Appends a call with its arguments (their C types pick their words).
  template <typename... A>
  void call(Op op, A... args) {
    ops.push_back(static_cast<uint8_t>(op));
    (putArg(words, args), ...);
  }
  void mark(uint32_t pass) {
    ops.push_back(static_cast<uint8_t>(Op::PassMark));
    words.push_back(pass);
  }
  size_t glCalls() const {
    size_t n = 0;
    for (uint8_t op : ops) n += op != static_cast<uint8_t>(Op::PassMark);
    return n;
  }
  // Whether every op is known and the words are exactly what the ops take.
  bool consistent() const {
    size_t need = 0;
    for (uint8_t op : ops) {
      if (!validOp(op)) return false;
      need += static_cast<size_t>(wordsOf(static_cast<Op>(op)));
    }
    return need == words.size();
  }
};

// ---------------------------------------------------------------- replay

// The entry points a replay calls, one pointer per call of the list.
struct Table {
#define CORVELLE_GL_PTR(ret, name, kind, params, args) ret(GLAPIENTRY* name) params = nullptr;
  CORVELLE_GL_CALLS(CORVELLE_GL_PTR)
#undef CORVELLE_GL_PTR
};

// A table of the entry points this program links (a real GL, or a stand-in).
inline Table linkedTable() {
  Table t;
#define CORVELLE_GL_LINKED(ret, name, kind, params, args) t.name = &::name;
  CORVELLE_GL_CALLS(CORVELLE_GL_LINKED)
#undef CORVELLE_GL_LINKED
  return t;
}

// Makes one call through the table with its words; pass marks do nothing.
inline void replayCall(const Table& gl, Op op, const uint32_t* w) {
  switch (op) {
#define CORVELLE_GL_REPLAY(ret, name, kind, params, args) \
  case Op::name:                                          \
    Decoder<signature::name>::call(gl.name, w);           \
    break;
    CORVELLE_GL_CALLS(CORVELLE_GL_REPLAY)
#undef CORVELLE_GL_REPLAY
    default: break;
  }
}

// Makes the calls of ops [op, end), reading their words from w on; leaves w
// after the last word read.
inline void replayOps(const Table& gl, const uint8_t* op, const uint8_t* end, const uint32_t*& w) {
  for (; op != end; ++op) {
    const Op code = static_cast<Op>(*op);
    replayCall(gl, code, w);
    w += wordsOf(code);
  }
}

// Replays a whole section.
inline void replay(const Table& gl, const Section& s) {
  const uint32_t* w = s.words.data();
  replayOps(gl, s.ops.data(), s.ops.data() + s.ops.size(), w);
}

// A frame's replay that hands GL what it has so far (glFlush) every so many
// calls, at the first call after them that leaves no run open: a software
// GL such as llvmpipe then rasterizes the start of the frame on its threads
// while the rest is still being given to it. The pixels are the same.
class FlushingReplay {
 public:
  FlushingReplay(const Table& gl, size_t callsPerFlush, void(GLAPIENTRY* flush)())
      : gl_(gl), every_(flush != nullptr ? callsPerFlush : 0), flush_(flush) {}
  // The next calls of the frame, ops [op, end) with their words from w on.
  void ops(const uint8_t* op, const uint8_t* end, const uint32_t*& w) {
    for (; op != end; ++op) {
      const Op code = static_cast<Op>(*op);
      replayCall(gl_, code, w);
      w += wordsOf(code);
      if (every_ != 0 && ++since_ >= every_ && leavesRun(code)) {
        flush_();
        since_ = 0;
      }
    }
  }
  void section(const Section& s) {
    const uint32_t* w = s.words.data();
    ops(s.ops.data(), s.ops.data() + s.ops.size(), w);
  }

 private:
  const Table& gl_;
  size_t every_;
  void(GLAPIENTRY* flush_)();
  size_t since_ = 0;
};

// The calls of a section that leave GL state behind, for a replay that does
// not draw this section: every State call, and after each run of vertices
// the last colour given in it (the current colour outlives glEnd). Runs,
// vertices and clears are left out. Colour calls outside runs are kept.
inline Section stateOnly(const Section& s) {
  Section out;
  const uint32_t* w = s.words.data();
  bool inRun = false;
  int lastColour = -1;            // op of the last colour in the run
  const uint32_t* lastWords = nullptr;
  for (uint8_t raw : s.ops) {
    const Op op = static_cast<Op>(raw);
    const int n = wordsOf(op);
    switch (kindOf(op)) {
      case Kind::Begin:
        inRun = true;
        lastColour = -1;
        break;
      case Kind::End:
        if (lastColour >= 0) {
          out.ops.push_back(static_cast<uint8_t>(lastColour));
          out.words.insert(out.words.end(), lastWords, lastWords + wordsOf(static_cast<Op>(lastColour)));
        }
        inRun = false;
        break;
      case Kind::Colour:
        if (inRun) {
          lastColour = raw;
          lastWords = w;
          break;
        }
        [[fallthrough]];
      case Kind::State:
        out.ops.push_back(raw);
        out.words.insert(out.words.end(), w, w + n);
        break;
      case Kind::Vertex:
      case Kind::Clear:
      case Kind::Mark:
        break;
    }
    w += n;
  }
  return out;
}

// ---------------------------------------------------------------- files

constexpr uint32_t kMagic = 0x54475643u;  // "CVGT"
constexpr uint32_t kVersion = 2;
enum SectionKind : uint32_t { SetupSection = 0, FrameSection = 1 };

// Writes a trace one section at a time.
class Writer {
 public:
  // Takes an open file (a pipe will do); writes the header.
  Writer(FILE* file, int32_t width, int32_t height) : file_(file) {
    put(kMagic);
    put(kVersion);
    put(static_cast<uint32_t>(width));
    put(static_cast<uint32_t>(height));
  }
  void section(SectionKind kind, const Section& s) {
    put(kind);
    put(static_cast<uint32_t>(s.ops.size()));
    put(static_cast<uint32_t>(s.words.size()));
    if (!s.ops.empty()) std::fwrite(s.ops.data(), 1, s.ops.size(), file_);
    if (!s.words.empty()) std::fwrite(s.words.data(), 4, s.words.size(), file_);
  }
  bool ok() const { return std::ferror(file_) == 0; }

 private:
  void put(uint32_t v) { std::fwrite(&v, 4, 1, file_); }
  FILE* file_;
};

// Reads a trace one section at a time.
class Reader {
 public:
  // Takes an open file; reads and checks the header.
  explicit Reader(FILE* file) : file_(file) {
    uint32_t magic = 0, version = 0, w = 0, h = 0;
    ok_ = get(&magic) && get(&version) && get(&w) && get(&h) && magic == kMagic && version == kVersion;
    width = static_cast<int32_t>(w);
    height = static_cast<int32_t>(h);
  }
  int32_t width = 0, height = 0;
  bool headerOk() const { return ok_; }
  // The next section; false at the end of the file or on a damaged section
  // (damaged() tells which).
  bool next(SectionKind* kind, Section* s) {
    if (!ok_) return false;
    uint32_t k = 0, opCount = 0, wordCount = 0;
    if (!get(&k)) return false;  // a clean end
    if (!get(&opCount) || !get(&wordCount) || k > FrameSection || opCount > (1u << 28) || wordCount > (1u << 28)) {
      damaged_ = true;
      return false;
    }
    s->ops.resize(opCount);
    s->words.resize(wordCount);
    if (std::fread(s->ops.data(), 1, opCount, file_) != opCount ||
        std::fread(s->words.data(), 4, wordCount, file_) != wordCount || !s->consistent()) {
      damaged_ = true;
      return false;
    }
    *kind = static_cast<SectionKind>(k);
    return true;
  }
  bool damaged() const { return damaged_ || !ok_; }

 private:
  bool get(uint32_t* v) { return std::fread(v, 4, 1, file_) == 1; }
  FILE* file_;
  bool ok_ = false;
  bool damaged_ = false;
};

// A whole trace in memory: the set-up, then the frames in order.
struct Trace {
  int32_t width = 0, height = 0;  // client size the set-up's viewport uses
  Section setup;
  std::vector<Section> frames;
};

// Writes a whole trace; false when the file cannot be written.
inline bool writeTrace(const char* path, const Trace& trace) {
  FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return false;
  Writer writer(f, trace.width, trace.height);
  writer.section(SetupSection, trace.setup);
  for (const Section& s : trace.frames) writer.section(FrameSection, s);
  bool ok = writer.ok();
  return std::fclose(f) == 0 && ok;
}

// Reads a whole trace; false on a missing, short or damaged file, or one
// without a set-up and at least one frame.
inline bool readTrace(const char* path, Trace* trace) {
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return false;
  Reader reader(f);
  trace->width = reader.width;
  trace->height = reader.height;
  trace->setup.clear();
  trace->frames.clear();
  SectionKind kind;
  Section s;
  bool haveSetup = false;
  while (reader.next(&kind, &s)) {
    if (kind == SetupSection) {
      trace->setup = std::move(s);
      haveSetup = true;
    } else {
      trace->frames.push_back(std::move(s));
    }
    s = Section();
  }
  const bool ok = !reader.damaged();
  std::fclose(f);
  return ok && haveSetup && !trace->frames.empty();
}

}  // namespace glStream
