// passes.h: the three drawing passes of a frame.
#pragma once

// Pending set-up, colour cycling, clear, camera, landscape and clouds.
void drawLandscape();
// The 20 newest waveform rows as stacked traces, then the scope colour drift.
void drawScope();
// The waveform history as a swaying ring tunnel, then the drift.
void drawTunnel();
