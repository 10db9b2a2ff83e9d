// geometry.h: the output window's stored place and size, and the viewport
// that follows the client area. No platform calls; the window procedure
// decides when they apply (not while minimized, not before the GL context).
#pragma once

#include <cstdint>

// The size message: client width and height from the low and high 16 bits of
// `sizeBits`, both unsigned; the viewport covers them, the settings record
// stores them and the file is rewritten at once.
void applyClientSize(uint32_t sizeBits);

// The move message: the outer window's left and top are stored and the file
// is rewritten at once.
void storeWindowPosition(int32_t left, int32_t top);

// The client size stored in the record and saved, without the viewport (a
// front end whose drawable differs from its window's size: a scaled output).
void storeClientSize(int32_t width, int32_t height);

// Where the windowed output window opens: the stored outer top-left corner
// and client size.
struct WindowPlace {
  int32_t x, y;           // outer left and top, screen pixels
  int32_t width, height;  // client size, pixels
};

// The place and size the settings record holds.
WindowPlace storedWindowPlace();

// The stored place as it stands when it gives a window that can be seen;
// otherwise a damaged size (below 1 or above 16384) becomes the default
// 300 by 240, and a place that leaves no part of the window on the screen
// (left, top, width, height) becomes the default 50, 50.
WindowPlace visibleWindowPlace(WindowPlace stored, int32_t screenLeft, int32_t screenTop, int32_t screenWidth,
                               int32_t screenHeight);
