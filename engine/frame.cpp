// frame.cpp: the per-frame sequence behind Render.
#include "engine/frame.h"

#include "engine/history.h"
#include "engine/passes.h"
#include "engine/scene.h"

// The tunnel is hidden only while the clouds are on and the camera is at or
// below -0.8f; the comparison is strict and in single precision.
bool tunnelThisFrame() {
  if (tunnelOn() == 0) return false;
  return cloudsOn() == 0 || camera().altitude > -0.8f;
}

// Histories, landscape, scope, tunnel, present, in this order.
int32_t frameStep(const winampVisModule* module, PresentFrame present) {
  updateHistory(module);
  drawLandscape();
  if (scopeOn() != 0) drawScope();
  if (tunnelThisFrame()) drawTunnel();
  present();
  return 0;
}
