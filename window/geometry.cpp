// geometry.cpp: viewport, stored client size and stored window position.
#include "window/geometry.h"

#include "render/gl.h"
#include "settings/settings.h"

// Viewport to the whole client area, then store and save the client size.
void applyClientSize(uint32_t sizeBits) {
  const uint32_t width = sizeBits & 0xFFFFu;
  const uint32_t height = (sizeBits >> 16) & 0xFFFFu;
  glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
  if (settings == nullptr) return;
  settings->windowWidth = static_cast<int32_t>(width);
  settings->windowHeight = static_cast<int32_t>(height);
  saveSettings();
}

// Store the outer window's top-left corner and save.
void storeWindowPosition(int32_t left, int32_t top) {
  if (settings == nullptr) return;
  settings->windowX = left;
  settings->windowY = top;
  saveSettings();
}
