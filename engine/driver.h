// driver.h: the plug-in's life as calls, written once for every front end:
// the DLL's Init and window procedure, and the native programs that run the
// same code without a DLL (corvelle-render, corvelle-live). Init's order is
// here; what only a platform can do (dialogs, a window class, the window
// itself) it hands to InitSteps. The window's messages are calls a front
// end makes when its window gets them. No platform calls.
#pragma once

#include <cstdint>

#include "engine/frame.h"
#include "engine/vis_module.h"
#include "engine/keys.h"

namespace pluginDriver {

// What Init leaves to the platform, in the order Init asks for it.
class InitSteps {
 public:
  virtual ~InitSteps() = default;
  // The start-up information pages (only when the record asks for them).
  virtual void showStartPages() {}
  // What the window needs before it is made (the DLL: its class and the
  // desktop's size); false, with the error shown, when that failed.
  virtual bool prepareWindow() { return true; }
  // Makes the output window: its creation, size and move reach the plug-in
  // as windowCreated, windowSized and windowMoved. False, with the error
  // shown, when there is no window.
  virtual bool createWindow() = 0;
  // After a failed createWindow, once the histories are gone: undoes what
  // prepareWindow and createWindow did.
  virtual void undoWindow() {}
  // Puts the window on the screen; its paints reach the plug-in as windowPainted.
  virtual void showWindow() = 0;
};

// Init's first step: the settings record read from the settings file (the
// window opens at the place and size it holds).
void loadRecord();

// The rest of Init, on the record loaded: the start-up pages, the starting
// colours, the histories, the window's preparation, the start toggles, the
// window, shown. 0; 1 when there is no window, with everything undone.
int32_t startFromRecord(InitSteps* steps);

// Init whole: loadRecord, then startFromRecord.
int32_t init(InitSteps* steps);

// The window's creation: the GL set-up on its new context.
void windowCreated();

// The window's size message: client width and height in the low and high
// 16 bits; viewport and stored size (not while minimized: the caller's test).
void windowSized(uint32_t sizeBits);

// The window's move message: the outer left and top stored (not while minimized).
void windowMoved(int32_t left, int32_t top);

// The window's paint message: the landscape pass alone, no history, no swap.
void windowPainted();

// A key-down on the window: the key table's effect, and what the window does next.
KeyAction windowKey(uint32_t virtualKey);

// The window's destroy message: the settings record saved.
void windowDestroyed();

// One Render: the frame step with the module's vis data, ended by `present`.
int32_t render(const winampVisModule* module, PresentFrame present);

// Quit's own step: the histories released (the platform destroys the window).
void quit();

// The one module's record as the player holds it (plugin_win32.cpp's fields),
// with the sound's rate and channels and no entry points: for the programs
// that call the plug-in's code directly.
winampVisModule moduleRecord(int sampleRate, int channels);

}  // namespace pluginDriver
