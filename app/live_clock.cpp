// live_clock.cpp: the live track position and the transport keys.
#include "app/live_clock.h"

// Starts playing from `seconds`.
void liveClockStart(LiveClock* clock, double seconds, double now) {
  transportStart(&clock->transport, seconds);
  clock->stretchBegan = now;
}

// The transport's position while not playing; else the device's, or real time.
double liveClockPosition(const LiveClock& clock, double now) {
  const Transport& t = clock.transport;
  if (t.state != PlayState::Playing) return t.baseSeconds;
  if (clock.devicePosition != nullptr) return clock.devicePosition();
  return t.baseSeconds + (now - clock.stretchBegan);
}

// The key at the position now; a new stretch begins when it acted.
bool liveClockKey(LiveClock* clock, int virtualKey, double now) {
  if (!transportKey(&clock->transport, virtualKey, liveClockPosition(*clock, now))) return false;
  clock->stretchBegan = now;
  return true;
}
