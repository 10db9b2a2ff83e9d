// heard_clock.h: the add-on's clock of the sound heard. Kodi hands the
// visualization its sound in blocks some time before the sink plays them;
// each block continues one stream whose time counts the frames fed since
// the song started. The clock keeps the stream's time against the steady
// clock at each block's arrival and gives the stream time being heard now
// (a fixed lead earlier than what arrived), never so late that a frame's
// analysis (the 576 sound frames from its time) would run past what was fed.
#pragma once

#include <algorithm>
#include <cstddef>

class HeardClock {
 public:
  // `lead`: seconds between a block's arrival and its sound being heard.
  explicit HeardClock(double lead) : lead_(lead) {}

  // A new song: the stream starts again at 0.
  void restart(int rate) {
    rate_ = rate > 0 ? rate : 44100;
    fed_ = 0;
    anchored_ = false;
  }
  // A block of `frames` frames arrived at the steady time `now`; returns the
  // stream time of its first frame.
  double arrived(size_t frames, double now) {
    const double first = static_cast<double>(fed_) / rate_;
    fed_ += frames;
    // The stream runs at the sound's rate: the arrival that is earliest for
    // its stream time (the least jittered) fixes where the stream stands.
    // A block later than that by more than kGap (a pause, a stall) anchors
    // the stream anew; between, the anchor drifts down slowly (kDrift) so a
    // sink slower than the steady clock does not leave the picture ahead.
    const double offset = first - now;
    if (anchored_) offset_ -= kDrift * std::max(0.0, now - lastArrival_);
    if (!anchored_ || offset > offset_ || offset < offset_ - kGap) offset_ = offset;
    anchored_ = true;
    lastArrival_ = now;
    return first;
  }
  // The stream time heard at the steady time `now` (0 before any block; at
  // most kBlock frames before the end of what was fed).
  double heardAt(double now) const {
    if (!anchored_) return 0.0;
    const double last = static_cast<double>(fed_ > kBlock ? fed_ - kBlock : 0) / rate_;
    return std::clamp(now + offset_ - lead_, 0.0, last);
  }

 private:
  static constexpr size_t kBlock = 576;    // sound frames a frame's analysis takes
  static constexpr double kGap = 0.25;     // seconds
  static constexpr double kDrift = 0.002;  // seconds a second
  double lead_;
  double lastArrival_ = 0.0;
  int rate_ = 44100;
  size_t fed_ = 0;        // frames fed since the song started
  bool anchored_ = false;
  double offset_ = 0.0;   // stream time minus steady time at arrival, the largest seen
};
