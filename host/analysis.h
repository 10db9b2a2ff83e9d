// analysis.h: turns a block of 16-bit PCM into the player's per-frame vis
// data: 576 spectrum and 576 waveform bytes per channel.
//
// Portable: the host calls it once per frame, the native tests against
// synthetic signals. It keeps no state between calls.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int kVisPositions = 576;  // bytes per row of each array
constexpr int kFftSize = 512;       // frames that feed the spectrum

// One frame of vis data, laid out as the module record's two arrays.
struct VisData {
  unsigned char spectrum[2][kVisPositions];  // row 0 left, row 1 right; 0..255
  unsigned char waveform[2][kVisPositions];  // row 0 left, row 1 right; signed 8-bit
};

// Fills `out` from `frameCount` interleaved frames of `channels` channels
// (1 or 2) starting at `frames`; frames past `frameCount` count as silence.
// Mono fills both rows with the same data.
void analyseBlock(const int16_t* frames, size_t frameCount, int channels, VisData* out);

// Zeroes both rows of both arrays: no data (stopped, between tracks).
void clearVisData(VisData* out);

// The spectrum of one channel: `samples` holds kFftSize signed top bytes.
void spectrumRow(const int* samples, unsigned char row[kVisPositions]);
