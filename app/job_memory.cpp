// job_memory.cpp: the workers an offline render's memory allows.
#include "app/job_memory.h"

#include <algorithm>

namespace {
constexpr uint64_t kMiB = 1u << 20;
// What the run takes besides its workers: the sound, the encoder, the queues.
constexpr uint64_t kRunBytes = 256 * kMiB;
}  // namespace

int jobsWithinMemory(int jobs, uint64_t each, uint64_t total, uint64_t available, std::string* why) {
  if (each == 0 || jobs < 1) return jobs;
  const uint64_t usable = available > 0 ? available / 10 * 8 : UINT64_MAX;  // the system keeps a fifth
  if (each > usable) return 0;
  // A quarter of the machine, less the run's own share; one worker always,
  // when the free memory holds it (the size was asked for).
  const uint64_t quarter = total > 0 ? total / 4 : UINT64_MAX;
  const uint64_t budget = std::min(usable, quarter > kRunBytes ? quarter - kRunBytes : 0);
  const uint64_t fit = std::max<uint64_t>(1, budget / each);
  if (static_cast<uint64_t>(jobs) <= fit) return jobs;
  const int cut = static_cast<int>(fit);
  *why = "drawing " + std::to_string(cut) + (cut == 1 ? " frame" : " frames") + " at once, not " +
         std::to_string(jobs) + ": each takes about " + std::to_string(each / kMiB) + " MB, and a render keeps under " +
         (budget == usable && usable < quarter ? "the free memory (" + std::to_string(usable / kMiB) + " MB)"
                                               : "a quarter of this machine's memory (" + std::to_string(quarter / kMiB) + " MB)");
  return cut;
}
