// state_fuzz.cpp: libFuzzer target without the passes, so it runs thousands
// of inputs a second: any bytes become a settings file (loaded, then saved
// and loaded again), a channel count and a run of history updates, key
// presses and failed row allocations.
//
// Input layout: the settings file and nCh (fuzz_input.h), then
//   commands:  up to 16 updates and 256 keys; a byte c; c < 0xC0: a history
//              update whose data bytes follow (c + 1 bytes, spread as in
//              frame_fuzz); 0xC0 <= c < 0xF0: a key press, the virtual-key
//              code in the next byte; c >= 0xF0: the next c - 0xEF row
//              allocations fail.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "fuzz/fuzz_input.h"
#include "engine/history.h"
#include "engine/vis_module.h"
#include "engine/colours.h"
#include "engine/settings.h"
#include "support/recording_gl.h"
#include "engine/keys.h"

namespace {

std::string folder;  // stands for the Windows directory

History* const histories[4] = {&leftSpectrumHistory(), &rightSpectrumHistory(), &leftWaveHistory(), &rightWaveHistory()};

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  __builtin_trap();
}

// The record as the load must make it from a file of these bytes: the
// file's first 56 bytes over the defaults; no file (or an empty one) gives the defaults.
void checkLoadedRecord(const std::string& file) {
  Settings expected;
  setDefaultSettings(&expected);
  std::memcpy(&expected, file.data(), file.size() < sizeof(Settings) ? file.size() : sizeof(Settings));
  if (settings() == nullptr || std::memcmp(settings(), &expected, sizeof(Settings)) != 0)
    fault("the loaded record is not the file over the defaults");
}

// Row 0 of each history holds values in the ranges its row kind allows.
void checkNewestRows() {
  for (int h = 0; h < 4; ++h) {
    const HistoryRow* row = histories[h]->row[0];
    if (row == nullptr) continue;
    const float top = h < 2 ? 1.0f : 255.0f / 256.0f;
    for (float v : row->value)
      if (!(v >= 0.0f && v <= top)) fault("a history value out of its range");
  }
}

// Every row exists once: none lost to a failed allocation, none shared.
void checkRowsAreDistinct() {
  std::set<const HistoryRow*> rows;
  for (const History* history : histories)
    for (const HistoryRow* row : history->row)
      if (row == nullptr || !rows.insert(row).second) fault("a history row lost or shared");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  folder = fuzzInput::makeWindowsDirectory();
  recordingGl::setLogging(false);  // the preset keys' GL set-up: the state model is enough
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzInput::Reader in{data, size};
  const std::string file = fuzzInput::placeSettingsFile(in, folder);

  forgetSettingsForTests();
  failRowAllocationsForTests(0);
  recordingGl::reset();
  std::memset(&colourScheme(), 0, sizeof(colourScheme()));
  loadSettings();
  checkLoadedRecord(file);
  createHistories();

  winampVisModule module;
  fuzzInput::startModule(in, module);

  int updates = 0, keys = 0;
  while (!in.done() && updates < 16 && keys < 256) {
    const uint8_t command = in.next(0);
    if (command >= 0xF0) {
      failRowAllocationsForTests(command - 0xEF);
    } else if (command >= 0xC0) {
      applyKeyDown(in.next(0));
      ++keys;
    } else {
      ++updates;
      fuzzInput::spreadFrameBytes(in, static_cast<size_t>(command) + 1, module);
      updateHistory(&module);
      checkNewestRows();
    }
  }
  failRowAllocationsForTests(0);
  checkRowsAreDistinct();
  releaseHistories();

  // What the keys left in the record survives a save and a fresh load, byte for byte.
  Settings saved;
  std::memcpy(&saved, settings(), sizeof(Settings));
  saveSettings();
  forgetSettingsForTests();
  loadSettings();
  if (std::memcmp(settings(), &saved, sizeof(Settings)) != 0) fault("a saved record did not load back whole");
  return 0;
}
