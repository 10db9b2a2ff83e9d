// frame.h: the per-frame sequence behind Render, free of any platform call.
#pragma once

#include <cstdint>

struct winampVisModule;

// Presents the finished back buffer (SwapBuffers on the window's device
// context under Win32; a stand-in in tests).
using PresentFrame = void (*)();

// Whether this frame draws the tunnel: tunnelOn, and the clouds off or the
// camera above the single-precision -0.8 (strictly).
bool tunnelThisFrame();

// One frame: history update, landscape, oscilloscope when on, tunnel under
// its condition, then one present. Always 0.
int32_t frameStep(const winampVisModule* module, PresentFrame present);
