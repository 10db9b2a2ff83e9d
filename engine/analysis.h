// analysis.h: turns a block of 16-bit PCM into the player's per-frame vis
// data: 576 spectrum and 576 waveform bytes per channel.
//
// Portable: the host calls it once per frame, the native tests against
// synthetic signals. It keeps no state between calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "engine/audio.h"
#include "engine/vis_module.h"

// One frame of vis data: the module record's two arrays, in its layout.
struct VisData {
  decltype(winampVisModule::spectrumData) spectrum;  // row 0 left, row 1 right; 0..255
  decltype(winampVisModule::waveformData) waveform;  // row 0 left, row 1 right; signed 8-bit
};

// Bytes per row of each array, as the module record has them.
constexpr int kVisPositions = static_cast<int>(std::extent<decltype(VisData::spectrum), 1>::value);
constexpr int kFftSize = 512;  // frames that feed the spectrum

// The vis data of the track position `seconds`: the analysis of the block
// that starts at its frame (frameAt), or no data when `stopped` or outside
// the track. The one mapping from a time to the sound, for every program
// that feeds the plug-in from a track.
void analyseAt(const Audio& audio, double seconds, bool stopped, VisData* out);

// Copies one frame of vis data into the module record's two arrays.
void copyToModule(const VisData& vis, winampVisModule* module);

// Fills `out` from `frameCount` interleaved frames of `channels` channels
// (1 or 2) starting at `frames`; frames past `frameCount` count as silence.
// Mono fills both rows with the same data.
void analyseBlock(const int16_t* frames, size_t frameCount, int channels, VisData* out);

// Zeroes both rows of both arrays: no data (stopped, between tracks).
void clearVisData(VisData* out);

// The spectrum of one channel: `samples` holds kFftSize signed top bytes.
void spectrumRow(const int* samples, unsigned char row[kVisPositions]);
