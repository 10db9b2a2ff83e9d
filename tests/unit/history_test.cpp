// The sample history: values, smoothing windows and row order.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>

#include "engine/history.h"
#include "engine/vis_module.h"
#include "engine/settings.h"

namespace {

class HistoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setSettingsFolder(nullptr);  // no file: the record in memory only
    forgetSettingsForTests();
    loadSettings();
    std::memset(&module, 0, sizeof(module));
    module.nCh = 2;
    createHistories();
  }
  void TearDown() override {
    releaseHistories();
    forgetSettingsForTests();
    setSettingsFolder("/tmp");
  }
  float expectedLog(double average) { return static_cast<float>(std::log(average) / std::log(255.0)); }
  winampVisModule module;
};

}  // namespace

TEST_F(HistoryTest, CreatedRowsAreZeroAndSeparate) {
  std::set<void*> rows;
  for (History* h : {&leftSpectrumHistory(), &rightSpectrumHistory(), &leftWaveHistory(), &rightWaveHistory()})
    for (int k = 0; k < kHistoryDepth; ++k) {
      ASSERT_NE(h->row[k], nullptr);
      rows.insert(h->row[k]);
      for (int x = 0; x < kHistoryWidth; ++x) ASSERT_EQ(h->row[k]->value[x], 0.0f);
    }
  EXPECT_EQ(rows.size(), 160u);
}

TEST_F(HistoryTest, SilenceAndFullScaleSpectrum) {
  settings()->dataBlend = 4;
  std::memset(module.spectrumData[1], 255, 576);
  updateHistory(&module);
  for (int x = 0; x < kHistoryWidth; ++x) {
    ASSERT_EQ(leftSpectrumHistory().row[0]->value[x], 0.0f);
    ASSERT_EQ(rightSpectrumHistory().row[0]->value[x], 1.0f);
  }
}

TEST_F(HistoryTest, LogarithmOfSingleBytesWithoutBlend) {
  settings()->dataBlend = 0;
  const unsigned char bytes[] = {0, 1, 2, 16, 128, 255};
  for (int i = 0; i < 6; ++i) module.spectrumData[0][i] = bytes[i];
  updateHistory(&module);
  const float* row = leftSpectrumHistory().row[0]->value;
  EXPECT_EQ(row[0], 0.0f);
  EXPECT_EQ(row[1], 0.0f) << "ln 1 is 0";
  EXPECT_EQ(row[2], expectedLog(2));
  EXPECT_NEAR(row[2], 0.125, 0.001);
  EXPECT_EQ(row[3], expectedLog(16));
  EXPECT_GT(row[3], 0.5f);
  EXPECT_EQ(row[4], expectedLog(128));
  EXPECT_EQ(row[5], 1.0f);
}

TEST_F(HistoryTest, BlendWindowIsClippedAtBothEnds) {
  settings()->dataBlend = 4;
  // Distinct bytes so each window's average is unique.
  for (int i = 0; i < 576; ++i) module.spectrumData[0][i] = static_cast<unsigned char>(i < 288 ? 1 + i % 200 : 255);
  updateHistory(&module);
  const float* row = leftSpectrumHistory().row[0]->value;
  auto average = [&](int first, int last) {
    double sum = 0;
    for (int k = first; k <= last; ++k) sum += module.spectrumData[0][k];
    return sum / (last - first + 1);
  };
  EXPECT_EQ(row[0], expectedLog(average(0, 4))) << "column 0 averages 5 bytes";
  EXPECT_EQ(row[10], expectedLog(average(6, 14))) << "column 10 averages 9 bytes";
  EXPECT_EQ(row[287], expectedLog(average(283, 287))) << "byte 288 is never used";
}

TEST_F(HistoryTest, AverageBelowOneGivesZero) {
  settings()->dataBlend = 4;
  module.spectrumData[0][100] = 1;  // 1/9 in each window that holds it
  updateHistory(&module);
  for (int x = 90; x < 110; ++x) EXPECT_EQ(leftSpectrumHistory().row[0]->value[x], 0.0f) << x;
}

TEST_F(HistoryTest, NegativeAndHugeBlend) {
  std::memset(module.spectrumData[0], 200, 576);
  for (int x = 0; x < 288; ++x) module.spectrumData[1][x] = static_cast<unsigned char>(x % 256);
  settings()->dataBlend = -3;
  updateHistory(&module);
  for (int x = 0; x < kHistoryWidth; ++x) ASSERT_EQ(leftSpectrumHistory().row[0]->value[x], 0.0f);

  for (int blend : {287, 100000, 2147483647}) {
    settings()->dataBlend = blend;
    updateHistory(&module);
    double sum = 0;
    for (int k = 0; k < 288; ++k) sum += module.spectrumData[1][k];
    float all = expectedLog(sum / 288);
    for (int x = 0; x < kHistoryWidth; ++x) ASSERT_EQ(rightSpectrumHistory().row[0]->value[x], all) << blend;
  }
}

TEST_F(HistoryTest, WaveformBytesByChannelCount) {
  struct Case { int nCh; unsigned char byte; float value; } cases[] = {
      {1, 0x00, 0.5f}, {1, 0x7F, 255.0f / 256}, {1, 0x80, 0.0f}, {1, 0xFF, 127.0f / 256},
      {2, 0x00, 0.25f}, {2, 0x7F, 127.0f / 256}, {2, 0x80, 0.0f},
      // other channel counts: the shift stays within 0..1 bit
      {0, 0x00, 0.5f}, {-5, 0x7F, 255.0f / 256}, {3, 0x00, 0.25f}, {1000, 0x7F, 127.0f / 256}};
  for (const Case& c : cases) {
    module.nCh = c.nCh;
    module.waveformData[0][7] = c.byte;
    module.waveformData[1][287] = c.byte;
    module.waveformData[1][288] = 0x11;  // beyond the history: never read
    updateHistory(&module);
    EXPECT_EQ(leftWaveHistory().row[0]->value[7], c.value) << "nCh " << c.nCh << " byte " << int(c.byte);
    EXPECT_EQ(rightWaveHistory().row[0]->value[287], c.value);
  }
}

TEST_F(HistoryTest, RowsMoveByOnePerFrame) {
  settings()->dataBlend = 0;
  HistoryRow* initialRow1 = leftWaveHistory().row[1];
  module.nCh = 1;
  module.waveformData[0][0] = 1;  // frame 1
  updateHistory(&module);
  EXPECT_EQ(leftWaveHistory().row[2], initialRow1) << "pointers move, rows are not copied";
  for (History* h : {&leftSpectrumHistory(), &rightSpectrumHistory(), &leftWaveHistory(), &rightWaveHistory()})
    for (int k = 1; k < kHistoryDepth; ++k)
      for (int x = 0; x < kHistoryWidth; ++x) ASSERT_EQ(h->row[k]->value[x], 0.0f);
  HistoryRow* frame1 = leftWaveHistory().row[0];
  module.waveformData[0][0] = 2;  // frame 2
  updateHistory(&module);
  EXPECT_EQ(leftWaveHistory().row[1], frame1);
  EXPECT_EQ(leftWaveHistory().row[1]->value[0], waveValue(1, 1));
  EXPECT_EQ(leftWaveHistory().row[0]->value[0], waveValue(2, 1));
  for (int frame = 3; frame <= 41; ++frame) {
    module.waveformData[0][0] = static_cast<unsigned char>(frame);
    updateHistory(&module);
  }
  // 41 frames: row k holds frame 41 - k, no zero row from the start is left.
  for (int k = 0; k < kHistoryDepth; ++k)
    EXPECT_EQ(leftWaveHistory().row[k]->value[0], waveValue(static_cast<unsigned char>(41 - k), 1)) << k;
}

TEST_F(HistoryTest, ARowThatCannotBeAllocatedReusesTheOldestRow) {
  // The four histories allocate in this order; the first `failing` of them
  // find the heap exhausted.
  History* const order[4] = {&leftSpectrumHistory(), &rightSpectrumHistory(), &leftWaveHistory(), &rightWaveHistory()};
  for (int failing : {1, 2, 4}) {
    SCOPED_TRACE(failing);
    settings()->dataBlend = 0;
    std::memset(module.spectrumData, 200, sizeof(module.spectrumData));
    std::memset(module.waveformData, 0x10, sizeof(module.waveformData));
    updateHistory(&module);  // old content in every row 0
    HistoryRow* before[4][kHistoryDepth];
    for (int h = 0; h < 4; ++h) std::memcpy(before[h], order[h]->row, sizeof(before[h]));
    // The oldest rows hold data too, which a reuse must not show.
    for (int h = 0; h < 4; ++h)
      for (int x = 0; x < kHistoryWidth; ++x) before[h][kHistoryDepth - 1]->value[x] = 0.75f;

    std::memset(module.spectrumData, 255, sizeof(module.spectrumData));
    std::memset(module.waveformData, 0x40, sizeof(module.waveformData));
    failRowAllocationsForTests(failing);
    updateHistory(&module);
    failRowAllocationsForTests(0);

    for (int h = 0; h < 4; ++h) {
      const History& history = *order[h];
      if (h < failing)
        EXPECT_EQ(history.row[0], before[h][kHistoryDepth - 1]) << "history " << h << ": the oldest row, reused";
      else
        for (int k = 0; k < kHistoryDepth; ++k) EXPECT_NE(history.row[0], before[h][k]) << "history " << h;
      for (int k = 1; k < kHistoryDepth; ++k) ASSERT_EQ(history.row[k], before[h][k - 1]) << "history " << h;
      const float newest = h < 2 ? 1.0f : waveValue(0x40, 2);
      for (int x = 0; x < kHistoryWidth; ++x) ASSERT_EQ(history.row[0]->value[x], newest) << "history " << h;
    }
    // With memory again, the next frame allocates as before.
    updateHistory(&module);
    for (int h = 0; h < 4; ++h) EXPECT_EQ(order[h]->row[1]->value[0], h < 2 ? 1.0f : waveValue(0x40, 2));
  }
  // (The sanitizer build's leak check sees whether a reused or a replaced row was lost.)
}

TEST_F(HistoryTest, NoRowsAndNoMemoryLeaveTheHistoriesEmpty) {
  // Out of memory from the very start: no history was ever made and no
  // frame's row can be allocated; the update neither fails nor fills.
  releaseHistories();
  std::memset(module.spectrumData, 255, sizeof(module.spectrumData));
  failRowAllocationsForTests(4);
  updateHistory(&module);
  for (History* h : {&leftSpectrumHistory(), &rightSpectrumHistory(), &leftWaveHistory(), &rightWaveHistory()})
    for (int k = 0; k < kHistoryDepth; ++k) EXPECT_EQ(h->row[k], nullptr);
  // Two of the four rows come: they enter as row 0, zeroed, unfilled, since
  // the frame cannot be kept whole.
  failRowAllocationsForTests(2);
  updateHistory(&module);
  failRowAllocationsForTests(0);
  EXPECT_EQ(leftSpectrumHistory().row[0], nullptr);
  EXPECT_EQ(rightSpectrumHistory().row[0], nullptr);
  for (History* h : {&leftWaveHistory(), &rightWaveHistory()}) {
    ASSERT_NE(h->row[0], nullptr);
    for (int x = 0; x < kHistoryWidth; ++x) ASSERT_EQ(h->row[0]->value[x], 0.0f);
    EXPECT_EQ(h->row[1], nullptr);
  }
}
