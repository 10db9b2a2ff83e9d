// offline_plugin.cpp: Init's window steps for a native program.
#include "engine/offline_plugin.h"

#include <cstring>

namespace offlinePlugin {

namespace {

// The native window at Init: already open (or none), so its creation, size
// and place reach the plug-in at once, then the two paints the DLL's window
// gets before the first frame (Init's UpdateWindow, and the exposure the
// host's message loop hands on). No start-up pages: a render record has them
// off, and the live window has no dialogs.
class NativeWindowSteps : public pluginDriver::InitSteps {
 public:
  NativeWindowSteps(int width, int height) : width_(width), height_(height) {}
  void showStartPages() override {}
  bool createWindow() override {
    pluginDriver::windowCreated();
    pluginDriver::windowSized(static_cast<uint32_t>(width_) | (static_cast<uint32_t>(height_) << 16));
    pluginDriver::windowMoved(readSetting(settings()->windowX), readSetting(settings()->windowY));
    return true;
  }
  void showWindow() override {
    pluginDriver::windowPainted();
    pluginDriver::windowPainted();
  }

 private:
  int width_, height_;  // client area
};

}  // namespace

// Init from the record in memory only: nothing is ever saved.
void start(const Settings& record, int width, int height) {
  setSettingsFolder(nullptr);  // this instance has no settings file: its record lives in memory only
  pluginDriver::loadRecord();
  std::memcpy(settings(), &record, sizeof(Settings));
  startLoaded(width, height);
}

// Init on the record already loaded.
void startLoaded(int width, int height) {
  NativeWindowSteps steps(width, height);
  pluginDriver::startFromRecord(&steps);
}

// The key table's answer in the programs' words.
KeyResult pressKey(uint32_t virtualKey) {
  switch (pluginDriver::windowKey(virtualKey)) {
    case KeyAction::RequestQuit: return KeyResult::Quit;
    case KeyAction::Forward: return KeyResult::Forwarded;
    case KeyAction::Handled: break;
  }
  return KeyResult::Handled;
}

}  // namespace offlinePlugin
