// offline_plugin.h: the plug-in as the offline host drives it, without the
// DLL: the same portable code (settings record, colours, histories, scene,
// passes, frame step, key table, geometry) called in the order the DLL's
// Init, window messages, Render and Quit call it when corvelle-host.exe
// renders offline. GL calls go wherever the program links them (the
// recorder, in corvelle-render).
#pragma once

#include <cstdint>

#include "plugin/vis_module.h"
#include "settings/settings.h"

namespace offlinePlugin {

// The plug-in's module record as the player holds it, with the sound's rate
// and channels; no entry points (the programs call the code directly).
winampVisModule moduleRecord(int sampleRate, int channels);

// Init as the host's offline run sees it: the settings record (the render
// record, in memory only: nothing is ever saved), the starting colours, the
// histories, the toggles, then the output window's creation (GL set-up),
// size (viewport) and its two paints before the first frame (the landscape
// pass each), for a client area of width x height.
void start(const Settings& record, int width, int height);

// The same start from the record loadSettings() has already made (the live
// window, whose record is the user's settings file and is saved as the DLL
// saves it: on size, move and destroy).
void startLoaded(int width, int height);

// What a key-down on the output window does (the key table); returns what
// the window does next with it.
enum class KeyResult { Handled, Quit, Forwarded };
KeyResult pressKey(uint32_t virtualKey);

// One Render call with this frame's vis data in `module`; `present` ends the
// frame as SwapBuffers does.
void render(const winampVisModule* module, void (*present)());

// Quit: the histories released.
void stop();

}  // namespace offlinePlugin
