// bench_scene.cpp: the benchmark scene and its vis data.
#include "tests/bench/bench_scene.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/history.h"
#include "engine/frame.h"
#include "engine/colours.h"
#include "engine/passes.h"
#include "engine/scene.h"

namespace benchScene {

namespace {
bool started = false; // histories exist
}  // namespace

// Reads whole VisData records until the end of the file.
std::vector<VisData> readVisFrames(const std::string& path) {
  std::vector<VisData> frames;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return frames;
  VisData one;
  while (std::fread(&one, sizeof one, 1, f) == 1) frames.push_back(one);
  std::fclose(f);
  return frames;
}

// Peaks that wander with time, a beat every 15 frames, sines for the wave.
std::vector<VisData> syntheticVisFrames(int count) {
  std::vector<VisData> frames(static_cast<size_t>(count < 1 ? 1 : count));
  for (size_t t = 0; t < frames.size(); ++t) {
    const double beat = (t % 15) < 3 ? 1.0 : 0.35;
    for (int c = 0; c < 2; ++c) {
      for (int k = 0; k < kVisPositions; ++k) {
        const double floor = 180.0 * std::exp(-k / 90.0);
        const double peakA = 120.0 * std::exp(-std::pow((k - (40 + 30 * std::sin(t * 0.07 + c))) / 6.0, 2.0));
        const double peakB = 90.0 * std::exp(-std::pow((k - (150 + 60 * std::sin(t * 0.031))) / 10.0, 2.0));
        const double v = (floor + peakA + peakB) * beat * (0.8 + 0.2 * std::sin(k * 1.3 + t));
        frames[t].spectrum[c][k] = static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v);
        const double s = 90.0 * std::sin(k * (0.05 + 0.01 * c) + t * 0.9) + 30.0 * std::sin(k * 0.31 + t);
        frames[t].waveform[c][k] = static_cast<unsigned char>(static_cast<signed char>(std::lround(s)));
      }
    }
  }
  return frames;
}

// The file in CORVELLE_BENCH_VIS when it holds frames, else synthetic frames.
std::vector<VisData> benchVisFrames(int count) {
  if (const char* path = std::getenv("CORVELLE_BENCH_VIS")) {
    std::vector<VisData> frames = readVisFrames(path);
    if (!frames.empty()) return frames;
    std::fprintf(stderr, "bench: %s holds no vis frames; using synthetic data\n", path);
  }
  return syntheticVisFrames(count);
}

// The defaults, no start-up dialogs, at the given data skip.
Settings benchSettings(int32_t dataSkip) {
  Settings s;
  setDefaultSettings(&s);
  s.showKeyHelp = 0;
  s.dataSkip = dataSkip;
  return s;
}

// As Init leaves the scene, before the window's GL set-up.
void start(const Settings& wanted, bool scope) {
  stop();
  *settings() = wanted;  // the current instance's record, in memory (never loaded: no file)
  initColourScheme();
  resetScene();
  applyStartToggles();
  scopeOn() = scope ? 1 : 0;
  createHistories();
  started = true;
}

// One module per frame, as the player fills it.
std::vector<winampVisModule> modulesFor(const std::vector<VisData>& frames) {
  std::vector<winampVisModule> modules(frames.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    std::memset(&modules[i], 0, sizeof(winampVisModule));
    modules[i].nCh = 2;
    modules[i].sRate = 44100;
    copyToModule(frames[i], &modules[i]);
  }
  return modules;
}

// The frame step, presenting nothing.
void frame(const winampVisModule* module) {
  frameStep(module, [] {});
}

// Releases the histories of the last start.
void stop() {
  if (started) releaseHistories();
  started = false;
}

}  // namespace benchScene
