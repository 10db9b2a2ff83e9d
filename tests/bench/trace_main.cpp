// trace_main.cpp: corvelle_gltrace, which runs the plug-in's portable frame
// against trace_gl.cpp and writes the GL calls of each frame to a trace
// file: the precomputed arguments of the floor benchmark and of the Windows
// ceiling program.
//
// Usage: corvelle_gltrace -o FILE [--skip N] [--frames N] [--size WxH] [--no-scope] [--from-start]
// The vis data comes from CORVELLE_BENCH_VIS (else synthetic, as in the
// benchmarks). The histories are filled by 40 unrecorded frames first, or,
// with --from-start, the frames are recorded from the first one on, as an
// offline render of the same vis data draws them.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/history.h"
#include "engine/frame.h"
#include "engine/passes.h"
#include "engine/scene.h"
#include "tests/bench/bench_scene.h"
#include "tests/bench/trace_gl.h"

namespace {

// A pass mark: no GL call, tells the floor where a pass begins.
void mark(glStream::Section* s, uint32_t pass) { s->mark(pass); }

int usage() {
  std::fprintf(stderr,
               "usage: corvelle_gltrace -o FILE [--skip N] [--frames N] [--size WxH] [--no-scope] [--from-start]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string out;
  int skip = 4, frames = 90, width = 640, height = 480;
  bool scope = true;
  int warm = kHistoryDepth;  // frames run before the recording starts
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "-o" && i + 1 < argc) out = argv[++i];
    else if (a == "--skip" && i + 1 < argc) skip = std::atoi(argv[++i]);
    else if (a == "--frames" && i + 1 < argc) frames = std::atoi(argv[++i]);
    else if (a == "--size" && i + 1 < argc) {
      if (std::sscanf(argv[++i], "%dx%d", &width, &height) != 2) return usage();
    } else if (a == "--no-scope") scope = false;
    else if (a == "--from-start") warm = 0;
    else return usage();
  }
  if (out.empty() || frames < 1 || width < 1 || height < 1) return usage();

  std::vector<VisData> vis = benchScene::benchVisFrames(frames + warm);
  std::vector<winampVisModule> modules = benchScene::modulesFor(vis);
  benchScene::start(benchScene::benchSettings(skip), scope);

  glStream::Trace trace;
  trace.width = width;
  trace.height = height;
  // The output window's set-up: its viewport, then the fixed GL state.
  traceGl::target = &trace.setup;
  glViewport(0, 0, width, height);
  setupGlState();
  traceGl::target = nullptr;

  size_t next = 0;
  for (int i = 0; i < warm + frames; ++i) {
    const winampVisModule* module = &modules[next];
    if (++next == modules.size()) next = 0;
    glStream::Section* section = nullptr;
    if (i >= warm) {
      trace.frames.emplace_back();
      section = &trace.frames.back();
    }
    traceGl::target = section;
    updateHistory(module);
    if (section) mark(section, 0);
    drawLandscape();
    if (scopeOn() != 0) {
      if (section) mark(section, 1);
      drawScope();
    }
    if (tunnelThisFrame()) {
      if (section) mark(section, 2);
      drawTunnel();
    }
    traceGl::target = nullptr;
  }
  benchScene::stop();

  if (!glStream::writeTrace(out.c_str(), trace)) {
    std::fprintf(stderr, "corvelle_gltrace: cannot write %s\n", out.c_str());
    return 1;
  }
  size_t calls = 0;
  for (const glStream::Section& s : trace.frames) calls += s.glCalls();
  std::printf("%s: %d frames, %zu GL calls per frame on average\n", out.c_str(), frames, calls / trace.frames.size());
  return 0;
}
