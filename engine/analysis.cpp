// analysis.cpp: the player's audio analysis. From each 16-bit sample only the
// top byte counts, as a signed value. Spectrum: DC-blocking filter, Hann
// window, 512-point real FFT, magnitudes scaled by 1/16 and clipped to 255,
// interleaved to 512 positions, the last 64 decaying by halves. Waveform:
// the block's top bytes, unwindowed.
#include "engine/analysis.h"

#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

#include "engine/sound_window.h"
#include "kissfft.hh"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDcPole = 0.99;  // DC-blocking filter's feedback

// The signed top byte of a 16-bit sample.
int topByte(int16_t sample) { return static_cast<int>(sample) >> 8; }

// The Hann window, made once.
const std::vector<double>& hannWindow() {
  static const std::vector<double> window = [] {
    std::vector<double> w(kFftSize);
    for (int n = 0; n < kFftSize; ++n) w[n] = 0.5 - 0.5 * std::cos(2.0 * kPi * n / (kFftSize - 1));
    return w;
  }();
  return window;
}

// The real FFT of kFftSize points: a complex FFT of half the size, made once.
const kissfft<double>& realFft() {
  static const kissfft<double> fft(kFftSize / 2, false);
  return fft;
}

}  // namespace

// The spectrum of one channel from kFftSize signed top bytes.
void spectrumRow(const int* samples, unsigned char row[kVisPositions]) {
  // The filter starts settled on the first sample, so a constant input
  // gives zeros from the start instead of a decaying step.
  double input[kFftSize];
  double xPrev = samples[0], yPrev = 0.0;
  const std::vector<double>& window = hannWindow();
  for (int n = 0; n < kFftSize; ++n) {
    double x = samples[n];
    double y = x - xPrev + kDcPole * yPrev;
    xPrev = x;
    yPrev = y;
    input[n] = y * window[n];
  }
  std::complex<double> bins[kFftSize / 2];
  realFft().transform_real(input, bins);
  // bins[0] packs the DC term (real) with the Nyquist term (imaginary).
  int magnitude[kFftSize / 2];
  for (int k = 0; k < kFftSize / 2; ++k) {
    double size = k == 0 ? std::fabs(bins[0].real()) : std::abs(bins[k]);
    double scaled = std::round(size / 16.0);
    magnitude[k] = scaled >= 255.0 ? 255 : static_cast<int>(scaled);
  }
  for (int k = 0; k < kFftSize / 2; ++k) {
    int before = k == 0 ? 0 : magnitude[k - 1];
    row[2 * k] = static_cast<unsigned char>((magnitude[k] + before) / 2);
    row[2 * k + 1] = static_cast<unsigned char>(magnitude[k]);
  }
  for (int i = kFftSize; i < kVisPositions; ++i) row[i] = static_cast<unsigned char>(row[i - 1] / 2);
}

// Zeroes both rows of both arrays.
void clearVisData(VisData* out) { std::memset(out, 0, sizeof(VisData)); }

// The track in memory as the one sound window reads it.
void analyseAt(const Audio& audio, double seconds, bool stopped, VisData* out) {
  AudioWindow(audio).visAt(seconds, stopped, out);
}

// Both arrays, row for row.
void copyToModule(const VisData& vis, winampVisModule* module) {
  std::memcpy(module->spectrumData, vis.spectrum, sizeof(vis.spectrum));
  std::memcpy(module->waveformData, vis.waveform, sizeof(vis.waveform));
}

// Fills both arrays from one block of interleaved frames.
void analyseBlock(const int16_t* frames, size_t frameCount, int channels, VisData* out) {
  if (channels < 1) channels = 1;
  int rows = channels >= 2 ? 2 : 1;
  for (int c = 0; c < rows; ++c) {
    int samples[kVisPositions];
    for (int n = 0; n < kVisPositions; ++n) {
      samples[n] = static_cast<size_t>(n) < frameCount ? topByte(frames[static_cast<size_t>(n) * channels + c]) : 0;
      out->waveform[c][n] = static_cast<unsigned char>(static_cast<signed char>(samples[n]));
    }
    spectrumRow(samples, out->spectrum[c]);
  }
  if (rows == 1) {
    std::memcpy(out->spectrum[1], out->spectrum[0], kVisPositions);
    std::memcpy(out->waveform[1], out->waveform[0], kVisPositions);
  }
}
