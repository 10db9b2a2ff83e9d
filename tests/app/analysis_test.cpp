// analysis_test.cpp: the player's audio analysis against synthetic signals.
#include "engine/analysis.h"
#include "app/transport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Interleaved frames of a sine exactly on FFT bin `bin`, `amplitude` in top-byte units.
std::vector<int16_t> sineOnBin(int bin, double amplitude, int channels, size_t frames = 576) {
  std::vector<int16_t> samples(frames * channels);
  for (size_t n = 0; n < frames; ++n)
    for (int c = 0; c < channels; ++c)
      samples[n * channels + c] = static_cast<int16_t>(std::lround(amplitude * 256.0 * std::sin(2.0 * kPi * bin * n / 512.0)));
  return samples;
}

VisData analyse(const std::vector<int16_t>& samples, int channels) {
  VisData vis;
  std::memset(&vis, 0xAB, sizeof(vis));  // every byte must be written
  analyseBlock(samples.data(), samples.size() / channels, channels, &vis);
  return vis;
}

int argmax(const unsigned char* row, int count) {
  return static_cast<int>(std::max_element(row, row + count) - row);
}

}  // namespace

TEST(Analysis, SineOnBinPeaksAtItsTwoPositions) {
  for (int bin : {3, 10, 57, 128, 200, 250}) {
    SCOPED_TRACE(bin);
    VisData vis = analyse(sineOnBin(bin, 6.0, 2), 2);
    const unsigned char* row = vis.spectrum[0];
    EXPECT_EQ(argmax(row, 512), 2 * bin + 1);
    // Hann: about 6 * 128 / 16 = 48 at the bin, half of it on each neighbour bin.
    EXPECT_NEAR(row[2 * bin + 1], 48, 4);
    EXPECT_GE(row[2 * bin], row[2 * bin + 1] / 2);
    for (int p = 0; p < 512; ++p) {
      if (p < 2 * bin - 2 || p > 2 * bin + 4) {
        EXPECT_LE(row[p], 4) << "position " << p;
      }
    }
    EXPECT_EQ(0, std::memcmp(vis.spectrum[0], vis.spectrum[1], 576));
  }
}

TEST(Analysis, InterleaveRuleHoldsForAnySignal) {
  std::vector<int16_t> samples(576 * 2);
  uint32_t state = 7;
  for (auto& s : samples) {
    state = state * 1664525u + 1013904223u;
    s = static_cast<int16_t>(state >> 16);
  }
  VisData vis = analyse(samples, 2);
  for (int c = 0; c < 2; ++c) {
    const unsigned char* row = vis.spectrum[c];
    EXPECT_EQ(row[0], row[1] / 2);  // m_-1 is 0
    for (int k = 1; k < 256; ++k) EXPECT_EQ(row[2 * k], (row[2 * k + 1] + row[2 * k - 1]) / 2) << "k " << k;
  }
}

TEST(Analysis, SilenceGivesZeros) {
  for (int channels : {1, 2}) {
    VisData vis = analyse(std::vector<int16_t>(576 * channels, 0), channels);
    for (int c = 0; c < 2; ++c)
      for (int p = 0; p < 576; ++p) {
        EXPECT_EQ(vis.spectrum[c][p], 0);
        EXPECT_EQ(vis.waveform[c][p], 0);
      }
  }
}

TEST(Analysis, DcIsBlocked) {
  for (int level : {-128, -40, 1, 100, 127}) {
    SCOPED_TRACE(level);
    VisData vis = analyse(std::vector<int16_t>(576 * 2, static_cast<int16_t>(level * 256)), 2);
    for (int p = 0; p < 576; ++p) EXPECT_EQ(vis.spectrum[0][p], 0) << "position " << p;
    EXPECT_EQ(static_cast<signed char>(vis.waveform[0][0]), level);
  }
  // A tone on a DC offset keeps its peak and gets nothing at DC.
  std::vector<int16_t> tone = sineOnBin(40, 4.0, 1);
  for (auto& s : tone) s = static_cast<int16_t>(s + 60 * 256);
  VisData vis = analyse(tone, 1);
  EXPECT_EQ(argmax(vis.spectrum[0], 512), 81);
  EXPECT_LE(vis.spectrum[0][0], 2);
  EXPECT_LE(vis.spectrum[0][1], 2);
}

TEST(Analysis, LoudToneClipsAt255AndTheTailDecaysByHalves) {
  VisData vis = analyse(sineOnBin(255, 120.0, 2), 2);
  const unsigned char* row = vis.spectrum[0];
  EXPECT_EQ(row[511], 255);
  unsigned expected = 255;
  for (int p = 512; p < 576; ++p) {
    expected /= 2;
    EXPECT_EQ(row[p], expected) << "position " << p;
  }
  VisData mid = analyse(sineOnBin(100, 120.0, 2), 2);
  EXPECT_EQ(mid.spectrum[0][201], 255);
  EXPECT_EQ(mid.spectrum[0][200], 255);  // (255 + clipped neighbour) / 2
}

TEST(Analysis, MonoFillsBothRows) {
  VisData vis = analyse(sineOnBin(30, 10.0, 1), 1);
  EXPECT_EQ(0, std::memcmp(vis.spectrum[0], vis.spectrum[1], 576));
  EXPECT_EQ(0, std::memcmp(vis.waveform[0], vis.waveform[1], 576));
  EXPECT_GT(vis.spectrum[1][61], 50);
}

TEST(Analysis, StereoRowsAreTheirOwnChannels) {
  std::vector<int16_t> samples = sineOnBin(20, 8.0, 2);
  for (size_t n = 0; n < 576; ++n) samples[2 * n + 1] = 0;
  VisData vis = analyse(samples, 2);
  EXPECT_EQ(argmax(vis.spectrum[0], 512), 41);
  for (int p = 0; p < 576; ++p) {
    EXPECT_EQ(vis.spectrum[1][p], 0);
    EXPECT_EQ(vis.waveform[1][p], 0);
  }
}

TEST(Analysis, WaveformIsTheSignedTopByteUnwindowed) {
  struct Case { int16_t sample; int top; };
  const Case cases[] = {{-32768, -128}, {32767, 127}, {-1, -1}, {255, 0}, {256, 1}, {-256, -1}, {-257, -2}, {12345, 48}};
  std::vector<int16_t> samples(576 * 2, 0);
  for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
    samples[2 * i] = cases[i].sample;       // left, near the start where a window would be 0
    samples[2 * (575 - i) + 1] = cases[i].sample;  // right, at the end
  }
  VisData vis = analyse(samples, 2);
  for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
    EXPECT_EQ(static_cast<signed char>(vis.waveform[0][i]), cases[i].top) << cases[i].sample;
    EXPECT_EQ(static_cast<signed char>(vis.waveform[1][575 - i]), cases[i].top) << cases[i].sample;
  }
}

TEST(Analysis, ShortBlockCountsAsSilenceAfterItsEnd) {
  std::vector<int16_t> samples(100 * 2, static_cast<int16_t>(50 * 256));
  VisData vis = analyse(samples, 2);
  EXPECT_EQ(static_cast<signed char>(vis.waveform[0][99]), 50);
  for (int p = 100; p < 576; ++p) EXPECT_EQ(vis.waveform[0][p], 0);
  EXPECT_GT(*std::max_element(vis.spectrum[0], vis.spectrum[0] + 512), 0);  // the step has a spectrum
}

TEST(Analysis, ClearZeroesEverything) {
  VisData vis;
  std::memset(&vis, 0x55, sizeof(vis));
  clearVisData(&vis);
  for (int c = 0; c < 2; ++c)
    for (int p = 0; p < 576; ++p) EXPECT_EQ(vis.spectrum[c][p] | vis.waveform[c][p], 0);
}

namespace {

// A mono track whose frame k has the top byte k % 100: a block's first
// waveform byte tells which frame it starts at.
Audio numberedTrack(int rate, size_t frames) {
  Audio audio;
  audio.rate = rate;
  audio.channels = 1;
  audio.samples.resize(frames);
  for (size_t k = 0; k < frames; ++k) audio.samples[k] = static_cast<int16_t>((k % 100) * 256);
  return audio;
}

// Which frame the vis data of `seconds` starts at, or -1 for no data.
int startFrameTag(const Audio& audio, double seconds, PlayState state) {
  VisData vis;
  std::memset(&vis, 0xAB, sizeof(vis));
  analyseAt(audio, seconds, state == PlayState::Stopped, &vis);
  if (std::all_of(&vis.spectrum[0][0], &vis.spectrum[0][0] + sizeof(vis), [](unsigned char b) { return b == 0; }))
    return -1;
  EXPECT_EQ(std::memcmp(vis.waveform[0], vis.waveform[1], kVisPositions), 0) << "mono fills both rows";
  return static_cast<signed char>(vis.waveform[0][0]);
}

}  // namespace

// A frame's timestamp, made as frame / fps, lands a hair below a whole
// sound frame about as often as above it: the data starts at the nearest
// frame, never one early, and half-way takes the later one.
TEST(AnalyseAt, StartsAtTheSoundFrameNearestTheTime) {
  const Audio audio = numberedTrack(44100, 2 * 44100);
  struct Case {
    const char* what;
    double seconds;
    long long frame;
  };
  const Case cases[] = {
      {"video frame 11 at 30 fps: 16169.999... sound frames", 11.0 / 30, 16170},
      {"video frame 35 at 25 fps: 61739.999...", 35.0 / 25, 61740},
      {"half-way", 1000.5 / 44100, 1001},
      {"just before half-way", 1000.4 / 44100, 1000},
      {"just after a frame", 1000.3 / 44100, 1000},
      {"the start", 0.0, 0},
      {"the last frame", 88199.0 / 44100, 88199},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(frameAt(c.seconds, audio.rate), c.frame);
    EXPECT_EQ(startFrameTag(audio, c.seconds, PlayState::Playing), c.frame % 100);
  }
}

// Stopped, and outside the track, there is no data; paused shows the block where it stands.
TEST(AnalyseAt, NoDataWhenStoppedOrOutsideTheTrack) {
  const Audio audio = numberedTrack(44100, 44100);
  EXPECT_EQ(startFrameTag(audio, 0.5, PlayState::Stopped), -1);
  EXPECT_EQ(startFrameTag(audio, 0.5, PlayState::Paused), 22050 % 100);
  EXPECT_EQ(startFrameTag(audio, 1.0, PlayState::Playing), -1) << "one past the last frame";
  EXPECT_EQ(startFrameTag(audio, -1.0 / 44100, PlayState::Playing), -1) << "before the start";
  EXPECT_EQ(startFrameTag(audio, -0.4 / 44100, PlayState::Playing), 0) << "nearest is the first frame";
}
