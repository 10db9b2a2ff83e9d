// live_clock.h: a live run's clock: the transport, and where a playing
// track's position comes from: the audio device that plays it, or, without
// one, real time since playing last began. The host's and the live
// window's clocks are this one. Portable.
#pragma once

#include "app/transport.h"

// The clock; one per live run, started by liveClockStart.
struct LiveClock {
  Transport transport;
  double (*devicePosition)() = nullptr;  // the track position the device has played to; nullptr: no device
  double stretchBegan = 0.0;             // the clock reading (seconds) when playing last began
};

// Starts playing from `seconds` at the clock reading `now`.
void liveClockStart(LiveClock* clock, double seconds, double now);

// The track position heard at the clock reading `now`.
double liveClockPosition(const LiveClock& clock, double now);

// A transport key at the clock reading `now`; true when it acted, and the
// device must then follow the transport.
bool liveClockKey(LiveClock* clock, int virtualKey, double now);
