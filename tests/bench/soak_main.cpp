// soak_main.cpp: a long run of the native frame step against the do-nothing
// GL of null_gl.cpp: a million frames by default, with a key from the key
// table every 997 frames (colours, cycling, toggles, the camera), and the
// process's resident memory at the start, along the way and at the end.
// `./corvelle bench soak [frames]` builds and runs it.
//
// Usage: corvelle_soak [frames]   (exit 1 when memory grew by more than 4 MiB)
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include <unistd.h>

#include "engine/history.h"
#include "engine/frame.h"
#include "tests/bench/bench_scene.h"
#include "engine/keys.h"

namespace {

void presentNothing() {}

// Resident set size in KiB, from /proc/self/statm; 0 when unreadable.
long residentKiB() {
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return 0;
  long pages = 0, resident = 0;
  const int read = std::fscanf(statm, "%ld %ld", &pages, &resident);
  std::fclose(statm);
  return read == 2 ? resident * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

double seconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each reading as it comes, also into a pipe
  const long frames = argc > 1 ? std::atol(argv[1]) : 1000000;
  if (frames < 1) {
    std::fprintf(stderr, "usage: corvelle_soak [frames]\n");
    return 2;
  }
  // Keys pressed in turn: every colour key, cycling on and off, the three
  // toggles, the camera's speeds and Space.
  const uint32_t keys[] = {KeyDigit5, KeyP, KeyDigit6, KeyLeft, KeyUp,     KeyDigit2, KeyA, KeyO,
                           KeyDigit7, KeyN, KeyDigit3, KeyQ,    KeyDigit8, KeyDigit4, KeyE, KeySpace,
                           KeyDigit1, KeyW, KeyR,      KeyM,    KeyRight,  KeyDown,   KeyAdd, KeySubtract};
  const std::vector<winampVisModule> modules = benchScene::modulesFor(benchScene::benchVisFrames(900));
  benchScene::start(benchScene::benchSettings(4), true);
  frameStep(&modules[0], presentNothing);  // everything made once before the first reading
  const long startKiB = residentKiB();
  std::printf("soak: %ld frames, resident memory at the start %ld KiB\n", frames, startKiB);
  const double began = seconds();
  size_t key = 0;
  for (long n = 1; n <= frames; ++n) {
    if (n % 997 == 0) applyKeyDown(keys[key++ % (sizeof(keys) / sizeof(keys[0]))]);
    frameStep(&modules[static_cast<size_t>(n) % modules.size()], presentNothing);
    if (n == 1000 || n == 10000 || n % 100000 == 0) std::printf("soak: frame %7ld, resident %ld KiB\n", n, residentKiB());
  }
  const double took = seconds() - began;
  const long endKiB = residentKiB();
  benchScene::stop();
  const long grown = endKiB - startKiB;
  std::printf("soak: %ld frames in %.1f s (%.1f us a frame), resident memory at the start %ld KiB, at the end %ld KiB (%+ld KiB)\n",
              frames, took, took * 1e6 / frames, startKiB, endKiB, grown);
  return grown > 4096 ? 1 : 0;
}
