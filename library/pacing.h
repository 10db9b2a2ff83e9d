// pacing.h: how an instance's draws step the engine: one step per draw, or
// the player's pace, one step per module delay of the draws' times (a
// schedule that starts at the first paced draw). Portable.
#pragma once

#include <cstddef>

#include "engine/plugin.h"

namespace pacing {

// The player's steps a second: 1000 ms over the module's delay.
constexpr double kStepsPerSecond = 1000.0 / kModuleDelayMs;
// The most steps one draw makes; a time further ahead starts a new schedule.
constexpr int kMostSteps = 8;

struct Clock {
  bool player = false;   // the player's pace, else a step per draw
  bool running = false;  // a schedule started (player only)
  double origin = 0.0;   // the time of the schedule's step 0
  long long made = 0;    // steps of the schedule made so far
};

// The times of the steps a draw at `seconds` makes, in order, into `times`
// (room for kMostSteps); their number, 0 when no step is due. The clock
// moves on past them.
int stepsFor(Clock* clock, double seconds, double* times);

}  // namespace pacing
