// frame_fuzz.cpp: libFuzzer target. Any bytes become a settings file, a
// channel count and then a run of frames (any spectrum and waveform bytes)
// and key presses, driven through the history update, the key table and the
// three passes against the recording GL.
//
// Input layout: the settings file and nCh (fuzz_input.h), then
//   commands:  up to 8 frames and 64 keys; a byte c; c < 0xC0: a frame whose data bytes follow
//              (c + 1 bytes, spread over the 2 x 2 x 576 data bytes, the
//              rest kept from the frame before); c >= 0xC0: a key press,
//              the virtual-key code in the next byte.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz/fuzz_input.h"
#include "engine/history.h"
#include "engine/frame.h"
#include "engine/vis_module.h"
#include "engine/colours.h"
#include "engine/passes.h"
#include "engine/scene.h"
#include "engine/settings.h"
#include "support/recording_gl.h"
#include "engine/keys.h"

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
  std::memset(&colourScheme(), 0, sizeof(colourScheme()));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  folder = fuzzInput::makeWindowsDirectory();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzInput::Reader in{data, size};
  fuzzInput::placeSettingsFile(in, folder);

  forgetSettingsForTests();
  loadTimeState();
  recordingGl::reset();
  recordingGl::setLogging(false);  // the state model and its misuse checks are enough here
  loadSettings();
  initColourScheme();
  createHistories();
  setupGlState();

  winampVisModule module;
  fuzzInput::startModule(in, module);

  // A few frames per input keep the run fast; the keys between them are cheap.
  int frames = 0, keys = 0;
  while (!in.done() && frames < 8 && keys < 64) {
    uint8_t command = in.next(0);
    if (command >= 0xC0) {
      applyKeyDown(in.next(0));
      ++keys;
      continue;
    }
    ++frames;
    fuzzInput::spreadFrameBytes(in, static_cast<size_t>(command) + 1, module);
    frameStep(&module, presentNothing);
    checkGlUse();
  }
  drawLandscape();  // a paint between frames
  checkGlUse();
  releaseHistories();
  return 0;
}
