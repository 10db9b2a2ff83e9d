// job_memory_test.cpp: the workers an offline render's memory allows.
#include "app/job_memory.h"

#include <gtest/gtest.h>

namespace {

constexpr uint64_t kMiB = 1u << 20, kGiB = 1u << 30;

// What corvelle-render counts for a worker (linux/render_outputs.cpp).
uint64_t worker(uint64_t width, uint64_t height) { return width * height * 24 + 64 * kMiB; }

TEST(JobMemory, KeepsARenderUnderAQuarterOfTheMachine) {
  struct Case { int jobs; uint64_t each, total, available; int want; };
  const Case cases[] = {
      {15, worker(8192, 8192), 23 * kGiB, 20 * kGiB, 3},   // the largest size on a 23 GB machine
      {15, worker(640, 480), 23 * kGiB, 20 * kGiB, 15},    // the usual size: all of them
      {4, worker(3840, 2160), 8 * kGiB, 6 * kGiB, 4},      // 4K on 8 GB: four fit in 2 GB
      {15, worker(8192, 8192), 23 * kGiB, 3 * kGiB, 1},    // little free: what it holds
      {8, worker(16384, 16384), 23 * kGiB, 20 * kGiB, 1},  // one worker over the quarter: one, as asked
      {8, worker(16384, 16384), 23 * kGiB, 4 * kGiB, 0},   // not even one in the free memory
      {6, worker(8192, 8192), 0, 0, 6},                    // nothing known: no limit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.each / kMiB) + " MB each, " + std::to_string(c.total / kGiB) + " GB");
    std::string why;
    const int jobs = jobsWithinMemory(c.jobs, c.each, c.total, c.available, &why);
    EXPECT_EQ(jobs, c.want);
    if (jobs > 1 && c.total > 0) {
      EXPECT_LT(jobs * c.each, c.total / 4);
    }
    EXPECT_EQ(why.empty(), jobs == c.jobs || jobs == 0) << why;
    if (!why.empty()) {
      EXPECT_EQ(why.find('\n'), std::string::npos);
      EXPECT_NE(why.find("not " + std::to_string(c.jobs)), std::string::npos) << why;
    }
  }
}

}  // namespace
