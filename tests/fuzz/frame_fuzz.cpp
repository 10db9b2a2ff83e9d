// frame_fuzz.cpp: libFuzzer target. Any bytes become a settings file, a
// channel count and then a run of frames (any spectrum and waveform bytes)
// and key presses, driven through the history update, the key table and the
// three passes against the recording GL.
//
// Input layout:
//   byte 0          length L of the settings file (0..255; more than 56 is a long file)
//   bytes 1..L      the settings file
//   next byte       nCh, as a signed byte
//   then commands:  up to 8 frames and 64 keys; a byte c; c < 0xC0: a frame whose data bytes follow
//                   (c + 1 bytes, spread over the 2 x 2 x 576 data bytes, the
//                   rest kept from the frame before); c >= 0xC0: a key press,
//                   the virtual-key code in the next byte.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

#include "history/history.h"
#include "plugin/frame.h"
#include "plugin/vis_module.h"
#include "render/colours.h"
#include "render/passes.h"
#include "render/scene.h"
#include "settings/settings.h"
#include "support/recording_gl.h"
#include "window/keys.h"

namespace {

std::string folder;  // stands for the Windows directory

void presentNothing() {}

// A call that real GL would refuse (a state change inside glBegin, an
// unbalanced glEnd) is a fault like a crash.
void checkGlUse() {
  const recordingGl::State& state = recordingGl::state();
  if (!state.misuse.empty() || state.insideBegin) {
    std::fprintf(stderr, "GL misuse: %s\n", state.misuse.empty() ? "glBegin left open" : state.misuse[0].c_str());
    __builtin_trap();
  }
}

// Puts every piece of scene state back to its load-time value, so one input
// does not depend on the inputs before it.
void loadTimeState() {
  resetScene();
  std::memset(&colourScheme, 0, sizeof(colourScheme));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/corvelle-fuzz-XXXXXX";
  folder = mkdtemp(pattern);
  setWindowsDirectory(folder.c_str());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t at = 0;
  auto next = [&](uint8_t fallback) -> uint8_t { return at < size ? data[at++] : fallback; };

  // The settings file, as it may lie on a damaged disk.
  size_t fileLength = next(0);
  if (fileLength > size - at) fileLength = size - at;
  std::string path = folder + "/Corvelle.ini";
  if (fileLength > 0) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file) {
      std::fwrite(data + at, 1, fileLength, file);
      std::fclose(file);
    }
  } else {
    std::remove(path.c_str());
  }
  at += fileLength;

  forgetSettingsForTests();
  loadTimeState();
  recordingGl::reset();
  recordingGl::setLogging(false);  // the state model and its misuse checks are enough here
  loadSettings();
  initColourScheme();
  createHistories();
  setupGlState();

  winampVisModule module;
  std::memset(&module, 0, sizeof(module));
  module.nCh = static_cast<int8_t>(next(2));

  unsigned char* frameBytes = &module.spectrumData[0][0];
  const size_t frameSize = sizeof(module.spectrumData) + sizeof(module.waveformData);
  // A few frames per input keep the run fast; the keys between them are cheap.
  int frames = 0, keys = 0;
  while (at < size && frames < 8 && keys < 64) {
    uint8_t command = next(0);
    if (command >= 0xC0) {
      applyKeyDown(next(0));
      ++keys;
      continue;
    }
    ++frames;
    size_t count = static_cast<size_t>(command) + 1;
    if (count > size - at) count = size - at;
    // Spread the given bytes over the whole frame so every row and column is reached.
    for (size_t i = 0; i < count; ++i) {
      size_t target = (i * 2654435761u + data[at + i]) % frameSize;
      frameBytes[target] = data[at + i];
    }
    at += count;
    frameStep(&module, presentNothing);
    checkGlUse();
  }
  drawLandscape();  // a paint between frames
  checkGlUse();
  releaseHistories();
  return 0;
}
