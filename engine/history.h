// history.h: the last 40 frames of the first 288 values of each channel.
//
// Four histories per instance, valid between createHistories() (Init) and
// releaseHistories() (Quit); updateHistory() (Render) moves them on by one
// frame. Row 0 is the newest frame; rows are moved by pointer, never copied.
#pragma once

struct winampVisModule;

constexpr int kHistoryWidth = 288;  // columns per row
constexpr int kHistoryDepth = 40;   // rows per history

struct HistoryRow {
  float value[kHistoryWidth];  // one frame of one channel
};

struct History {
  HistoryRow* row[kHistoryDepth];  // row 0 newest; null outside Init..Quit
};

// The current instance's histories (engine/instance.h).
History& leftSpectrumHistory();   // spectrum row 0: smoothed, log-scaled, 0..1
History& rightSpectrumHistory();  // spectrum row 1
History& leftWaveHistory();       // waveform row 0: re-centred, 0..255/256
History& rightWaveHistory();      // waveform row 1

// Makes the 40 zeroed rows of each of the four histories.
void createHistories();

// Moves every history on by one frame and fills the new rows from the module.
void updateHistory(const winampVisModule* module);

// Releases every row of the four histories.
void releaseHistories();

// Fills one row of smoothed, log-scaled spectrum values (0..1) from the
// first 288 bytes of one spectrum channel.
void spectrumRow(const unsigned char* bytes, int blend, float* out);

// The re-centred, scaled value of one waveform byte for nCh channels.
float waveValue(unsigned char byte, int channels);

#ifndef _WIN32
// Makes the next `count` row allocations fail, as on an exhausted heap
// (tests and the fuzz targets only; the DLL has no such hook).
void failRowAllocationsForTests(int count);
#endif
