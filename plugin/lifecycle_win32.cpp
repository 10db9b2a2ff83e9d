// lifecycle_win32.cpp: start-up and shut-down of the output, and the
// configuration entry point.
#include <windows.h>

#include "history/history.h"
#include "plugin/frame.h"
#include "plugin/plugin.h"
#include "settings/dialogs.h"
#include "settings/settings.h"

// Shows the configuration dialog; needs no Init.
void Config(winampVisModule* module) { showConfigDialog(module); }

// Loads the settings and makes the histories.
int32_t Init(winampVisModule*) {
  loadSettings();
  createHistories();
  return 0;
}

// One frame: the history update.
int32_t Render(winampVisModule* module) { return frameStep(module); }

// Releases the histories.
void Quit(winampVisModule*) { releaseHistories(); }
