// passes.h: the three drawing passes of a frame.
//
// The passes keep no state of their own: they read the histories, the
// settings record, the colour scheme and the camera, and write only through
// the camera (advanceCamera, swayOffset) and the colour scheme's operations.
// They allocate nothing; every vertex is an immediate-mode call.
#pragma once

#include <cstdint>

// Pending set-up, colour cycling, clear, camera, landscape and clouds.
void drawLandscape();
// The 20 newest waveform rows as stacked traces, then the scope colour drift.
void drawScope();
// The waveform history as a swaying ring tunnel, then the drift.
void drawTunnel();

// The sideways offset of tunnel ring n: 0.2 sin(4n x 0.0634...), in double.
double tunnelSway(int64_t n);

// The column step a pass walks with: a dataSkip below 1 (only a damaged
// settings file holds one) counts as 1, so every walk advances and ends.
inline int64_t walkStep(int32_t dataSkip) { return dataSkip < 1 ? 1 : dataSkip; }
