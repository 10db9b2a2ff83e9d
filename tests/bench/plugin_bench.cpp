// plugin_bench.cpp: the plug-in's own work per frame, natively, against the
// do-nothing GL of null_gl.cpp: the history update at several dataBlend
// values, each pass, the whole frame; and the floor, which makes the same GL
// calls with arguments recorded beforehand by corvelle_gltrace.
//
// Usage: corvelle_plugin_bench [--trace-dir=DIR] [Google Benchmark flags]
// DIR holds frames-skip4.cvgt and frames-skip1.cvgt; without them the floor
// benchmarks are not registered. CORVELLE_BENCH_VIS names the vis data.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/gl_replay.h"
#include "engine/history.h"
#include "engine/passes.h"
#include "engine/scene.h"
#include "tests/bench/bench_scene.h"
#include "tests/bench/floor_replay.h"

namespace {

std::vector<VisData> visFrames;
std::vector<winampVisModule> modules;

// The scene at this skip with the scope on, its histories full of data.
void warmScene(int32_t dataSkip, int32_t dataBlend = 4) {
  Settings s = benchScene::benchSettings(dataSkip);
  s.dataBlend = dataBlend;
  benchScene::start(s, true);
  for (int i = 0; i < kHistoryDepth; ++i) benchScene::frame(&modules[i % modules.size()]);
}

void HistoryUpdate(benchmark::State& state) {
  warmScene(4, static_cast<int32_t>(state.range(0)));
  size_t i = 0;
  for (auto _ : state) {
    updateHistory(&modules[i]);
    if (++i == modules.size()) i = 0;
  }
  benchScene::stop();
}
BENCHMARK(HistoryUpdate)->ArgName("dataBlend")->Arg(0)->Arg(4)->Arg(8)->Arg(1 << 30);

// One pass over a full history; the history stays as it is.
template <void (*pass)()>
void Pass(benchmark::State& state) {
  warmScene(static_cast<int32_t>(state.range(0)));
  for (auto _ : state) pass();
  benchScene::stop();
}
BENCHMARK_TEMPLATE(Pass, drawLandscape)->Name("Landscape")->ArgName("dataSkip")->Arg(4)->Arg(1);
BENCHMARK_TEMPLATE(Pass, drawScope)->Name("Scope")->ArgName("dataSkip")->Arg(4)->Arg(1);
BENCHMARK_TEMPLATE(Pass, drawTunnel)->Name("Tunnel")->ArgName("dataSkip")->Arg(4)->Arg(1);

// The whole frame, as Render runs it less the present.
void Frame(benchmark::State& state) {
  warmScene(static_cast<int32_t>(state.range(0)));
  size_t i = 0;
  for (auto _ : state) {
    benchScene::frame(&modules[i]);
    if (++i == modules.size()) i = 0;
  }
  benchScene::stop();
}
BENCHMARK(Frame)->ArgName("dataSkip")->Arg(4)->Arg(1);

// A recorded frame split at its pass marks: [0] whole, [1..3] the passes.
struct FloorFrames {
  std::vector<glStream::Section> whole, landscape, scope, tunnel;
};
FloorFrames floors[2];  // [0] dataSkip 4, [1] dataSkip 1

// Splits a frame section at its pass marks.
void splitFrame(const glStream::Section& s, FloorFrames* out) {
  glStream::Section parts[3];
  int pass = 0;
  size_t w = 0;
  for (uint8_t op : s.ops) {
    int words = glStream::wordsOf(static_cast<glStream::Op>(op));
    if (op == static_cast<uint8_t>(glStream::Op::PassMark)) {
      pass = static_cast<int>(s.words[w]);
    } else if (pass >= 0 && pass < 3) {
      parts[pass].ops.push_back(op);
      parts[pass].words.insert(parts[pass].words.end(), s.words.begin() + w, s.words.begin() + w + words);
    }
    w += static_cast<size_t>(words);
  }
  out->whole.push_back(s);
  out->landscape.push_back(parts[0]);
  out->scope.push_back(parts[1]);
  out->tunnel.push_back(parts[2]);
}

// Replays one recorded frame again and again: its arguments stay in the
// cache, as the plug-in's history does, so the floor pays for the calls and
// for reading their arguments, nothing else.
void Floor(benchmark::State& state, const std::vector<glStream::Section>* frames) {
  const floorReplay::Program program = floorReplay::compile(frames->front());
  for (auto _ : state) floorReplay::run(program);
  state.counters["gl_calls"] = benchmark::Counter(static_cast<double>(program.glCalls));
}

// The same frame through the generic replay, one dispatch per call (what
// the ceiling program does), to show what the dispatch costs.
void FloorDispatched(benchmark::State& state, const std::vector<glStream::Section>* frames) {
  const glStream::Section& frame = frames->front();
  for (auto _ : state) glReplay::replay(frame);
  state.counters["gl_calls"] = benchmark::Counter(static_cast<double>(frame.glCalls()));
}

// Registers the floor benchmarks for the traces found in `dir`.
void registerFloors(const std::string& dir) {
  const int skips[2] = {4, 1};
  for (int k = 0; k < 2; ++k) {
    glStream::Trace trace;
    std::string path = dir + "/frames-skip" + std::to_string(skips[k]) + ".cvgt";
    if (!glStream::readTrace(path.c_str(), &trace)) {
      std::fprintf(stderr, "bench: no trace %s; floor benchmarks left out\n", path.c_str());
      continue;
    }
    for (const glStream::Section& s : trace.frames) splitFrame(s, &floors[k]);
    const std::string suffix = "/dataSkip:" + std::to_string(skips[k]);
    benchmark::RegisterBenchmark(("Floor" + suffix).c_str(), Floor, &floors[k].whole);
    benchmark::RegisterBenchmark(("FloorLandscape" + suffix).c_str(), Floor, &floors[k].landscape);
    benchmark::RegisterBenchmark(("FloorScope" + suffix).c_str(), Floor, &floors[k].scope);
    benchmark::RegisterBenchmark(("FloorTunnel" + suffix).c_str(), Floor, &floors[k].tunnel);
    benchmark::RegisterBenchmark(("FloorDispatched" + suffix).c_str(), FloorDispatched, &floors[k].whole);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string traceDir;
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--trace-dir=", 12) == 0) traceDir = argv[i] + 12;
    else rest.push_back(argv[i]);
  }
  visFrames = benchScene::benchVisFrames(120);
  modules = benchScene::modulesFor(visFrames);
  if (!traceDir.empty()) registerFloors(traceDir);
  int count = static_cast<int>(rest.size());
  benchmark::Initialize(&count, rest.data());
  if (benchmark::ReportUnrecognizedArguments(count, rest.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
