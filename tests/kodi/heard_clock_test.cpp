// The add-on's clock of the sound heard: steady blocks, blocks that come
// late, a pause, the end of what was fed.
#include <gtest/gtest.h>

#include "kodi/heard_clock.h"

namespace {

constexpr int kRate = 44100;
constexpr size_t kBlock = 4410;  // Kodi's blocks here: 0.1 s

TEST(KodiHeardClock, FollowsTheEarliestArrivalNeverPastWhatWasFedAndAnchorsAnewAfterAPause) {
  HeardClock clock(0.0);
  clock.restart(kRate);
  EXPECT_EQ(clock.heardAt(100.0), 0.0) << "nothing fed: the song's start";
  // Blocks every 0.1 s from t = 100, the third and fourth 30 ms late.
  const double late[] = {0, 0, 0.03, 0.03, 0, 0};
  for (int k = 0; k < 6; ++k) EXPECT_DOUBLE_EQ(clock.arrived(kBlock, 100.0 + 0.1 * k + late[k]), 0.1 * k);
  // The earliest arrivals fix it: at 100.52 the sound of 0.52 s.
  EXPECT_NEAR(clock.heardAt(100.52), 0.52, 1e-3);
  // Never past the last 576 frames fed (0.6 s fed): the analysis has its block.
  EXPECT_NEAR(clock.heardAt(101.5), (6 * kBlock - 576) / static_cast<double>(kRate), 1e-9);
  // A pause of 2 s: the next block anchors the stream anew.
  clock.arrived(kBlock, 102.6);
  EXPECT_NEAR(clock.heardAt(102.65), 0.65, 1e-3);
  // A lead: the sound arrives that long before it is heard.
  HeardClock early(0.3);
  early.restart(kRate);
  for (int k = 0; k < 10; ++k) early.arrived(kBlock, 10.0 + 0.1 * k);
  EXPECT_NEAR(early.heardAt(10.95), 0.65, 1e-3);
  // A new song starts the stream again.
  early.restart(kRate);
  EXPECT_EQ(early.heardAt(11.0), 0.0);
}

}  // namespace
