// frame.cpp: the per-frame sequence behind Render.
#include "plugin/frame.h"

#include "history/history.h"

// One frame from the module's data; always 0.
int32_t frameStep(const winampVisModule* module) {
  updateHistory(module);
  return 0;
}
