// offline_plugin.h: the plug-in driver (engine/driver.h) as the native
// programs call it, without the DLL: Init with their window (already made,
// or none at all), the key table's answer in their words, Render and Quit.
// GL calls go wherever the program links them (the recorder in
// corvelle-render, libGL in corvelle-live).
#pragma once

#include <cstdint>

#include "engine/driver.h"
#include "engine/vis_module.h"
#include "engine/settings.h"

namespace offlinePlugin {

// The plug-in's module record as the player holds it, with the sound's rate
// and channels; no entry points (the programs call the code directly).
inline winampVisModule moduleRecord(int sampleRate, int channels) {
  return pluginDriver::moduleRecord(sampleRate, channels);
}

// Init as the host's offline run sees it, from `record` (the render record,
// in memory only: the current instance gets no settings file, so nothing is
// ever read or saved), for a client area of width x height.
void start(const Settings& record, int width, int height);

// Init from the record loadSettings() has already made (the live window,
// whose record is the user's settings file, saved as the DLL saves it: on
// size, move and destroy), on a window of width x height already open.
void startLoaded(int width, int height);

// What a key-down on the output window does (the key table); returns what
// the window does next with it.
enum class KeyResult { Handled, Quit, Forwarded };
KeyResult pressKey(uint32_t virtualKey);

// One Render call with this frame's vis data in `module`; `present` ends the
// frame as SwapBuffers does.
inline void render(const winampVisModule* module, void (*present)()) { pluginDriver::render(module, present); }

// Quit: the histories released.
inline void stop() { pluginDriver::quit(); }

}  // namespace offlinePlugin
