// offline_plugin.cpp: Init, messages, Render and Quit of the offline run.
#include "linux/offline_plugin.h"

#include <cstring>

#include "history/history.h"
#include "plugin/frame.h"
#include "plugin/plugin.h"
#include "render/colours.h"
#include "render/passes.h"
#include "render/scene.h"
#include "window/geometry.h"
#include "window/keys.h"

namespace offlinePlugin {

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

// Init from the record in memory only: nothing is ever saved.
void start(const Settings& record, int width, int height) {
  setWindowsDirectory(nullptr);  // no settings file: the record lives in memory only
  loadSettings();
  std::memcpy(settings, &record, sizeof(Settings));
  startLoaded(width, height);
}

// Init from the settings record already loaded, on a width x height client area.
void startLoaded(int width, int height) {
  // Init: colours, histories, toggles (the start-up pages are off in a render record).
  initColourScheme();
  createHistories();
  applyStartToggles();
  // The window: creation (GL set-up), its size, its place; then its two
  // paints: Init's UpdateWindow, and the exposure when the window reaches the
  // screen, which the host's message loop hands on before the first frame.
  setupGlState();
  applyClientSize(static_cast<uint32_t>(width) | (static_cast<uint32_t>(height) << 16));
  storeWindowPosition(readSetting(settings->windowX), readSetting(settings->windowY));
  drawLandscape();
  drawLandscape();
}

// The key table's answer to one key-down.
KeyResult pressKey(uint32_t virtualKey) {
  switch (applyKeyDown(virtualKey)) {
    case KeyAction::RequestQuit: return KeyResult::Quit;
    case KeyAction::Forward: return KeyResult::Forwarded;
    case KeyAction::Handled: break;
  }
  return KeyResult::Handled;
}

// One Render call: the frame step.
void render(const winampVisModule* module, void (*present)()) { frameStep(module, present); }

// Quit: the histories released.
void stop() { releaseHistories(); }

}  // namespace offlinePlugin
