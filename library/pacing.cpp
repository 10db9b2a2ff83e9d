// pacing.cpp: the steps each draw makes.
#include "library/pacing.h"

#include <cmath>

namespace pacing {

namespace {
// A time within this many steps of a step's time counts as reaching it
// (a host's clock of 1/60 s lands on 1/40 s multiples only within rounding).
constexpr double kSlack = 1e-6;

// The time of the schedule's step k: k / 40 s after its origin, formed as
// corvelle-render forms frame k's time at 40 frames a second.
double stepTime(const Clock& clock, long long k) { return clock.origin + static_cast<double>(k) / kStepsPerSecond; }

int startAt(Clock* clock, double seconds, double* times) {
  clock->running = true;
  clock->origin = seconds;
  clock->made = 1;
  times[0] = seconds;
  return 1;
}
}  // namespace

int stepsFor(Clock* clock, double seconds, double* times) {
  if (!clock->player) {
    times[0] = seconds;
    return 1;
  }
  if (!clock->running) return startAt(clock, seconds, times);
  const double last = stepTime(*clock, clock->made - 1);
  if (seconds < last - kSlack / kStepsPerSecond) return startAt(clock, seconds, times);  // back in time
  const double due = std::floor((seconds - clock->origin) * kStepsPerSecond + kSlack) + 1.0;
  const double count = due - static_cast<double>(clock->made);
  if (!(count <= kMostSteps)) return startAt(clock, seconds, times);  // far ahead (or no number)
  const int steps = count > 0 ? static_cast<int>(count) : 0;
  for (int i = 0; i < steps; ++i) times[i] = stepTime(*clock, clock->made + i);
  clock->made += steps;
  return steps;
}

}  // namespace pacing
