// replay_split.cpp: where one drawing worker's CPU goes. Replays a GL trace
// (corvelle-render --gl-trace) on one headless context, as a worker does
// (set-up state, then each frame drawn and read back), on the calling
// thread alone (run it with LP_NUM_THREADS=0), and times the CPU of the
// process per frame for variants of the same frames: whole; in a 1x1
// viewport (every vertex still transformed, clipped and set up, almost no
// pixel filled); with the drawing of each part of the frame left out (the
// frame cut at each glLoadIdentity, which begins every pass); with no
// drawing at all; the read-back alone. Variants run interleaved, `rounds`
// times each, after an untimed first pass, and each prints its least and
// median ms a frame. The whole frames' hash (64-bit FNV-1a of every frame's
// RGB, from the first pass) tells whether two builds or drivers draw the
// same frames. A bench tool, not a test.
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "library/egl/egl_surface.h"
#include "engine/gl_stream.h"

namespace {

const glStream::Table* real = nullptr;  // the context's own entry points

// glViewport squeezed to one pixel, for the viewport variant.
void GLAPIENTRY tinyViewport(GLint x, GLint y, GLsizei, GLsizei) { real->glViewport(x, y, 1, 1); }

double cpuMs() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec * 1e-6;
}

// Replays a frame leaving out the runs of vertices of part `skip` (-1: none,
// -2: every part); a skipped run's last colour is still set, as a worker
// does with another worker's frame.
void replayLeavingOut(const glStream::Table& gl, const glStream::Section& s, int skip) {
  const uint32_t* w = s.words.data();
  int part = -1;
  bool skipping = false;
  const uint32_t* lastColour = nullptr;
  glStream::Op colourOp = glStream::Op::glColor3f;
  for (uint8_t raw : s.ops) {
    const glStream::Op op = static_cast<glStream::Op>(raw);
    if (op == glStream::Op::glLoadIdentity) ++part;
    if (op == glStream::Op::glBegin) {
      skipping = skip == -2 || part == skip;
      lastColour = nullptr;
    }
    if (!skipping) {
      glStream::replayCall(gl, op, w);
    } else if (glStream::kindOf(op) == glStream::Kind::Colour) {
      lastColour = w;
      colourOp = op;
    } else if (op == glStream::Op::glEnd) {
      if (lastColour != nullptr) glStream::replayCall(gl, colourOp, lastColour);
      skipping = false;
    }
    w += glStream::wordsOf(op);
  }
}

struct Variant {
  std::string name;
  int skip;          // part left out, -1 none, -2 all
  bool tiny;         // 1x1 viewport
  bool readOnly;     // the read-back alone
  std::vector<double> msPerFrame;
};

// The parts of a frame: the runs after each glLoadIdentity.
int partsOf(const glStream::Section& s) {
  int parts = 0;
  for (uint8_t raw : s.ops) parts += static_cast<glStream::Op>(raw) == glStream::Op::glLoadIdentity;
  return parts;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: corvelle-replay-split TRACE.cvgt [ROUNDS]\n");
    return 2;
  }
  glStream::Trace trace;
  if (!glStream::readTrace(argv[1], &trace)) {
    std::fprintf(stderr, "corvelle-replay-split: %s is not a whole GL trace\n", argv[1]);
    return 1;
  }
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  std::string error;
  eglSurface::Context context;
  if (!eglSurface::openDisplay(&error) || !context.open(trace.width, trace.height, &error)) {
    std::fprintf(stderr, "corvelle-replay-split: %s\n", error.c_str());
    return 1;
  }
  real = &context.gl();
  glStream::Table tiny = context.gl();
  tiny.glViewport = tinyViewport;

  std::vector<Variant> variants = {{"whole frames", -1, false, false, {}}, {"1x1 viewport", -1, true, false, {}}};
  const int parts = partsOf(trace.frames.front());
  for (int p = 0; p < parts; ++p) variants.push_back({"part " + std::to_string(p) + " left out", p, false, false, {}});
  variants.push_back({"no drawing", -2, false, false, {}});
  variants.push_back({"read-back alone", -1, false, true, {}});

  std::vector<unsigned char> rgb(static_cast<size_t>(trace.width) * trace.height * 3);
  uint64_t hash = 1469598103934665603ull;
  const size_t frames = trace.frames.size();
  // A first pass, untimed: the hash, and llvmpipe's shaders compiled.
  glStream::replay(context.gl(), glStream::stateOnly(trace.setup));
  for (const glStream::Section& frame : trace.frames) {
    glStream::replay(context.gl(), frame);
    context.readRgb(rgb.data());
    for (unsigned char byte : rgb) hash = (hash ^ byte) * 1099511628211ull;
  }
  for (int round = 0; round < rounds; ++round) {
    for (Variant& v : variants) {
      const glStream::Table& gl = v.tiny ? tiny : context.gl();
      glStream::replay(gl, glStream::stateOnly(trace.setup));
      const double start = cpuMs();
      for (size_t f = 0; f < frames; ++f) {
        if (!v.readOnly) replayLeavingOut(gl, trace.frames[f], v.skip);
        context.readRgb(rgb.data());
      }
      v.msPerFrame.push_back((cpuMs() - start) / static_cast<double>(frames));
      glStream::replay(gl, glStream::stateOnly(trace.setup));  // the viewport back for the next variant
    }
  }
  std::printf("%dx%d, %zu frames, %d rounds; whole frames' hash %016llx\n", trace.width, trace.height, frames, rounds,
              static_cast<unsigned long long>(hash));
  std::printf("%-22s %10s %10s\n", "CPU ms a frame", "least", "median");
  for (Variant& v : variants) {
    std::sort(v.msPerFrame.begin(), v.msPerFrame.end());
    std::printf("%-22s %10.3f %10.3f\n", v.name.c_str(), v.msPerFrame.front(), v.msPerFrame[v.msPerFrame.size() / 2]);
  }
  context.close();
  eglSurface::closeDisplay();
  return 0;
}
