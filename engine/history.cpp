// history.cpp: the sample history and its per-frame update.
#include "engine/history.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/vis_module.h"
#include "engine/settings.h"

namespace {

// The current instance's four histories, in the order of the module's rows.
struct AllHistories {
  History* history[4];
  History* const* begin() const { return history; }
  History* const* end() const { return history + 4; }
  History* operator[](int h) const { return history[h]; }
};
AllHistories allHistories() {
  return {{&leftSpectrumHistory(), &rightSpectrumHistory(), &leftWaveHistory(), &rightWaveHistory()}};
}

#ifndef _WIN32
int rowAllocationsToFail = 0;  // set by failRowAllocationsForTests, counted down by newRow
#endif

// A zeroed row from the heap.
HistoryRow* newRow() {
#ifndef _WIN32
  if (rowAllocationsToFail > 0) {
    --rowAllocationsToFail;
    return nullptr;
  }
#endif
  return static_cast<HistoryRow*>(std::calloc(1, sizeof(HistoryRow)));
}

}  // namespace

// Fills one spectrum row: for every column x the average of the bytes within
// `blend` columns of x (the window clipped to 0..287), as a logarithm to
// base 255; 0 where nothing is counted or the average is below 1. The window
// sums come from running totals, so the cost does not grow with `blend`.
void spectrumRow(const unsigned char* bytes, int blend, float* out) {
  if (blend < 0) {
    for (int x = 0; x < kHistoryWidth; ++x) out[x] = 0.0f;
    return;
  }
  int running[kHistoryWidth + 1];  // running[k]: sum of bytes 0..k-1, exact
  running[0] = 0;
  for (int k = 0; k < kHistoryWidth; ++k) running[k + 1] = running[k] + bytes[k];
  const double logBase = std::log(255.0);
  for (int x = 0; x < kHistoryWidth; ++x) {
    // Clip before adding, so a huge blend cannot overflow x +- blend.
    int first = blend >= x ? 0 : x - blend;
    int last = blend >= kHistoryWidth - 1 - x ? kHistoryWidth - 1 : x + blend;
    int count = last - first + 1;
    double average = static_cast<double>(running[last + 1] - running[first]) / count;
    out[x] = average < 1.0 ? 0.0f : static_cast<float>(std::log(average) / logBase);
  }
}

// Silence at 128 after the top bit is flipped, halved per extra channel, times 1/256.
float waveValue(unsigned char byte, int channels) {
  int shift = channels - 1;  // 0 or 1 bit: other channel counts are clamped
  if (shift < 0) shift = 0;
  if (shift > 1) shift = 1;
  unsigned value = static_cast<unsigned char>(byte ^ 0x80u) >> shift;
  return static_cast<float>(value * 0.00390625);
}

// Makes the 40 zeroed rows of each history, position by position.
void createHistories() {
  const AllHistories histories = allHistories();
  for (int i = 0; i < kHistoryDepth; ++i)
    for (History* history : histories) history->row[i] = newRow();
}

// Moves every history on by one frame and fills the four new rows.
void updateHistory(const winampVisModule* module) {
  const AllHistories histories = allHistories();
  HistoryRow* fresh[4];
  for (int h = 0; h < 4; ++h) {
    History* history = histories[h];
    HistoryRow* oldest = history->row[kHistoryDepth - 1];
    HistoryRow* row = newRow();
    if (row == nullptr && oldest != nullptr) {
      // Out of memory: the oldest row is reused instead of released.
      std::memset(oldest, 0, sizeof(HistoryRow));
      row = oldest;
    } else {
      std::free(oldest);
    }
    fresh[h] = row;
  }
  for (int h = 0; h < 4; ++h) {
    History* history = histories[h];
    for (int i = kHistoryDepth - 1; i >= 1; --i) history->row[i] = history->row[i - 1];
    history->row[0] = fresh[h];
  }
  for (HistoryRow* row : fresh)
    if (row == nullptr) return;  // nothing to fill: out of memory at the very start

  int blend = readSetting(settings()->dataBlend);
  int channels = module->nCh;
  spectrumRow(module->spectrumData[0], blend, fresh[0]->value);
  spectrumRow(module->spectrumData[1], blend, fresh[1]->value);
  for (int x = 0; x < kHistoryWidth; ++x) {
    fresh[2]->value[x] = waveValue(module->waveformData[0][x], channels);
    fresh[3]->value[x] = waveValue(module->waveformData[1][x], channels);
  }
}

// Releases every row of the four histories and forgets them.
void releaseHistories() {
  for (History* history : allHistories())
    for (HistoryRow*& row : history->row) {
      std::free(row);
      row = nullptr;
    }
}

#ifndef _WIN32
// Makes the next `count` row allocations fail (tests only).
void failRowAllocationsForTests(int count) { rowAllocationsToFail = count < 0 ? 0 : count; }
#endif
