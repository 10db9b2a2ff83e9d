// driver.cpp: Init's order, the window's messages, Render and Quit.
#include "engine/driver.h"

#include <cstring>

#include "engine/history.h"
#include "engine/plugin.h"
#include "engine/colours.h"
#include "engine/passes.h"
#include "engine/scene.h"
#include "engine/settings.h"
#include "engine/geometry.h"

namespace pluginDriver {

// The record from the file, or the defaults.
void loadRecord() { loadSettings(); }

// Pages, colours, histories, window class, toggles, window; a failure undone.
int32_t startFromRecord(InitSteps* steps) {
  if (readSetting(settings()->showKeyHelp) != 0) steps->showStartPages();
  initColourScheme();
  createHistories();
  if (!steps->prepareWindow()) {
    releaseHistories();
    return 1;
  }
  applyStartToggles();
  if (!steps->createWindow()) {
    releaseHistories();
    steps->undoWindow();
    return 1;
  }
  steps->showWindow();
  return 0;
}

// The record, then the rest.
int32_t init(InitSteps* steps) {
  loadRecord();
  return startFromRecord(steps);
}

// GL set-up for the new context.
void windowCreated() { setupGlState(); }

// Viewport and stored client size.
void windowSized(uint32_t sizeBits) { applyClientSize(sizeBits); }

// Stored outer place.
void windowMoved(int32_t left, int32_t top) { storeWindowPosition(left, top); }

// The landscape into the back buffer.
void windowPainted() { drawLandscape(); }

// The key table.
KeyAction windowKey(uint32_t virtualKey) { return applyKeyDown(virtualKey); }

// The record to the file.
void windowDestroyed() { saveSettings(); }

// The frame step.
int32_t render(const winampVisModule* module, PresentFrame present) { return frameStep(module, present); }

// The histories released.
void quit() { releaseHistories(); }

// The record of plugin_win32.cpp, with this run's sound.
winampVisModule moduleRecord(int sampleRate, int channels) {
  winampVisModule module;
  std::memset(&module, 0, sizeof(module));
  module.description = kModuleDescription;
  module.sRate = sampleRate;
  module.nCh = channels;
  module.latencyMs = kModuleLatencyMs;
  module.delayMs = kModuleDelayMs;
  module.spectrumNch = kModuleChannels;
  module.waveformNch = kModuleChannels;
  return module;
}

}  // namespace pluginDriver
