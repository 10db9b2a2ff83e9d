// pacing.cpp: the steps each draw makes.
#include "library/pacing.h"

#include <cmath>

namespace pacing {

namespace {
// A time within this many steps of a step's time counts as reaching it
// (a host's clock of 1/60 s lands on 1/40 s multiples only within rounding).
constexpr double kSlack = 1e-6;

// The time of the grid's step n: n / 40 s, formed as corvelle-render forms
// frame n's time at 40 frames a second.
double gridTime(double n) { return n / kStepsPerSecond; }

// The grid's step at or before `seconds`.
double gridStep(double seconds) { return std::floor(seconds * kStepsPerSecond + kSlack); }

// A schedule from the grid's step at or before `seconds`, that step made now.
int startAt(Clock* clock, double seconds, double* times) {
  clock->running = true;
  clock->first = gridStep(seconds);
  clock->made = 1;
  times[0] = gridTime(clock->first);
  return 1;
}
}  // namespace

int stepsFor(Clock* clock, double seconds, double* times) {
  if (!clock->player) {
    times[0] = seconds;
    return 1;
  }
  if (!clock->running) return startAt(clock, seconds, times);
  const double last = clock->first + static_cast<double>(clock->made - 1);  // the last step made, on the grid
  const double now = gridStep(seconds);
  if (!(now >= last)) return startAt(clock, seconds, times);  // back in time (or no number)
  const double count = now - last;
  if (count > kMostSteps) return startAt(clock, seconds, times);  // far ahead
  const int steps = static_cast<int>(count);
  for (int i = 0; i < steps; ++i) times[i] = gridTime(last + 1 + i);
  clock->made += steps;
  return steps;
}

}  // namespace pacing
