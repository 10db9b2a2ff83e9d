// The sound an instance keeps: pieces that continue each other make one
// stream, anything else starts afresh; the last 10 s are kept; float
// samples become 16 bits by the WAV reader's rule, NaN as silence; the
// player's own vis data is used until PCM comes again.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/analysis.h"
#include "library/sound_feed.h"

namespace {

// A recognisable signal: frame f of channel c.
int16_t sample(long long f, int c) { return static_cast<int16_t>(((f * 37 + c * 11) % 251 - 125) * 200); }

std::vector<int16_t> signal(long long first, size_t frames, int channels) {
  std::vector<int16_t> out;
  for (size_t i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c) out.push_back(sample(first + static_cast<long long>(i), c));
  return out;
}

// The analysis of the stream's frames [first, end) at `first`, as corvelle-render makes it.
VisData expectedAt(long long first, long long end, int channels) {
  const std::vector<int16_t> block = signal(first, static_cast<size_t>(end - first), channels);
  VisData vis;
  analyseBlock(block.data(), static_cast<size_t>(end - first), channels, &vis);
  return vis;
}

bool same(const VisData& a, const VisData& b) { return std::memcmp(&a, &b, sizeof(VisData)) == 0; }
bool silent(const VisData& v) {
  VisData zero;
  clearVisData(&zero);
  return same(v, zero);
}

constexpr int kRate = 8000;

TEST(SoundFeed, APieceThatContinuesJoinsTheStreamAnyOtherStartsAfresh) {
  struct Case {
    const char* what;
    double secondStart;  // the second piece's time (the first: 0 s, 1000 frames)
    int secondRate, secondChannels;
    bool joins;
  };
  const Case cases[] = {
      {"right at the end", 1000.0 / kRate, kRate, 2, true},
      {"within half a frame", 1000.4 / kRate, kRate, 2, true},
      {"a gap of a frame", 1001.0 / kRate, kRate, 2, false},
      {"an overlap", 500.0 / kRate, kRate, 2, false},
      {"another rate", 1000.0 / kRate, 16000, 2, false},
      {"another channel count", 1000.0 / kRate, kRate, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SoundFeed feed;
    const std::vector<int16_t> first = signal(0, 1000, 2);
    ASSERT_TRUE(feed.feed(first.data(), 1000, 2, kRate, false, 0.0));
    const long long from = c.joins ? 1000 : 0;  // the second piece's frames in the signal
    const std::vector<int16_t> second = signal(from, 1000, c.secondChannels);
    ASSERT_TRUE(feed.feed(second.data(), 1000, c.secondChannels, c.secondRate, false, c.secondStart));
    VisData got;
    if (c.joins) {
      feed.visAt(900.0 / kRate, &got);  // a block across the join
      EXPECT_TRUE(same(got, expectedAt(900, 2000, 2)));
    } else {
      feed.visAt(c.secondStart - 100.0 / kRate, &got);  // inside the first piece, before the second
      EXPECT_TRUE(silent(got)) << "the first piece is gone";
      feed.visAt(c.secondStart, &got);
      EXPECT_TRUE(same(got, expectedAt(0, 1000, std::min(c.secondChannels, 2))));
    }
  }
}

TEST(SoundFeed, KeepsTheLastTenSeconds) {
  SoundFeed feed;
  for (int second = 0; second < 25; ++second) {
    const std::vector<int16_t> piece = signal(second * kRate, kRate, 1);
    ASSERT_TRUE(feed.feed(piece.data(), kRate, 1, kRate, false, second));
  }
  VisData got;
  feed.visAt(14.5, &got);
  EXPECT_TRUE(silent(got)) << "older than 10 s before the end";
  feed.visAt(15.5, &got);
  EXPECT_TRUE(same(got, expectedAt(15 * kRate + kRate / 2, 25 * kRate, 1)));
  feed.visAt(25.0, &got);
  EXPECT_TRUE(silent(got)) << "after the end";
  feed.visAt(-0.5, &got);
  EXPECT_TRUE(silent(got));
  feed.visAt(1e300, &got);
  EXPECT_TRUE(silent(got));
}

TEST(SoundFeed, FloatSamplesByTheWavRuleNanAsSilenceInfinitiesClamped) {
  const float samples[] = {0.5f, NAN, INFINITY, -INFINITY, -1.0f, 2.0f, 0.25f, -0.5f};
  const int16_t expected[] = {16384, 0, 32767, -32768, -32767, 32767, 8192, -16384};  // round(x * 32767), clamped
  SoundFeed feed;
  ASSERT_TRUE(feed.feed(samples, 8, 1, kRate, true, 0.0));
  VisData got, want;
  feed.visAt(0.0, &got);
  analyseBlock(expected, 8, 1, &want);
  EXPECT_TRUE(same(got, want));
  EXPECT_EQ(static_cast<signed char>(got.waveform[0][1]), 0);
  EXPECT_EQ(static_cast<signed char>(got.waveform[0][2]), 127);
  EXPECT_EQ(static_cast<signed char>(got.waveform[0][3]), -128);
}

TEST(SoundFeed, PlayersVisDataUntilPcmAgain) {
  SoundFeed feed;
  const std::vector<int16_t> pcm = signal(0, 2000, 2);
  ASSERT_TRUE(feed.feed(pcm.data(), 2000, 2, kRate, false, 0.0));
  VisData own;
  for (size_t i = 0; i < sizeof(own); ++i) reinterpret_cast<unsigned char*>(&own)[i] = static_cast<unsigned char>(i);
  feed.feedVisData(own, 1);
  VisData got;
  feed.visAt(123.0, &got);
  EXPECT_TRUE(same(got, own));
  EXPECT_EQ(feed.channels(), 1);
  ASSERT_TRUE(feed.feed(pcm.data(), 1000, 2, kRate, false, 2000.0 / kRate));  // would continue, but starts afresh
  feed.visAt(2000.0 / kRate, &got);
  EXPECT_TRUE(same(got, expectedAt(0, 1000, 2)));
  EXPECT_EQ(feed.channels(), 2);
}

}  // namespace
