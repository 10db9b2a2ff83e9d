// geometry.cpp: viewport, stored client size and stored window position.
#include "engine/geometry.h"

#include "engine/gl.h"
#include "engine/settings.h"

// Viewport to the whole client area, then store and save the client size.
void applyClientSize(uint32_t sizeBits) {
  const uint32_t width = sizeBits & 0xFFFFu;
  const uint32_t height = (sizeBits >> 16) & 0xFFFFu;
  glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
  storeClientSize(static_cast<int32_t>(width), static_cast<int32_t>(height));
}

// Store the client size and save.
void storeClientSize(int32_t width, int32_t height) {
  writeSetting(settings()->windowWidth, width);
  writeSetting(settings()->windowHeight, height);
  saveSettings();
}

// Store the outer window's top-left corner and save.
void storeWindowPosition(int32_t left, int32_t top) {
  writeSetting(settings()->windowX, left);
  writeSetting(settings()->windowY, top);
  saveSettings();
}

// The record's windowX, windowY, windowWidth and windowHeight.
WindowPlace storedWindowPlace() {
  return {readSetting(settings()->windowX), readSetting(settings()->windowY), readSetting(settings()->windowWidth),
          readSetting(settings()->windowHeight)};
}

// Keeps what the record holds unless it would open a window nobody can see.
WindowPlace visibleWindowPlace(WindowPlace stored, int32_t screenLeft, int32_t screenTop, int32_t screenWidth,
                               int32_t screenHeight) {
  constexpr int32_t kLargest = 16384;
  WindowPlace place = stored;
  if (place.width < 1 || place.height < 1 || place.width > kLargest || place.height > kLargest) {
    place.width = 300;
    place.height = 240;
  }
  // In 64 bits, so a corner near the integer limits cannot overflow.
  const int64_t left = place.x, top = place.y;
  const int64_t right = left + place.width, bottom = top + place.height;
  const int64_t screenRight = static_cast<int64_t>(screenLeft) + screenWidth;
  const int64_t screenBottom = static_cast<int64_t>(screenTop) + screenHeight;
  const bool onScreen = left < screenRight && right > screenLeft && top < screenBottom && bottom > screenTop;
  if (!onScreen) {
    place.x = 50;
    place.y = 50;
  }
  return place;
}
