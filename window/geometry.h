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
