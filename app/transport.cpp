// transport.cpp: the transport model.
#include "app/transport.h"

// Starts playing from `seconds`.
void transportStart(Transport* t, double seconds) {
  t->state = PlayState::Playing;
  t->baseSeconds = seconds;
  t->playedFrames = 0;
}

// Acts on a transport key at track position `nowSeconds`.
bool transportKey(Transport* t, int virtualKey, double nowSeconds) {
  switch (virtualKey) {
    case kKeyPrevious:
    case kKeyNext:
      transportStart(t, 0.0);
      ++t->restarts;
      return true;
    case kKeyPlay:
      if (t->state == PlayState::Paused) {
        transportStart(t, nowSeconds);
      } else {
        transportStart(t, 0.0);
        ++t->restarts;
      }
      return true;
    case kKeyPause:
      if (t->state == PlayState::Playing) {
        t->state = PlayState::Paused;
        t->baseSeconds = nowSeconds;
        t->playedFrames = 0;
      } else if (t->state == PlayState::Paused) {
        transportStart(t, nowSeconds);
      }
      return true;
    case kKeyStop:
      t->state = PlayState::Stopped;
      t->baseSeconds = 0.0;
      t->playedFrames = 0;
      return true;
    default:
      return false;
  }
}

// Offline: the track position of the next frame.
double transportOfflinePosition(const Transport& t, double fps) {
  if (t.state != PlayState::Playing) return t.baseSeconds;
  return t.baseSeconds + static_cast<double>(t.playedFrames) / fps;
}

// Offline: one frame rendered.
void transportOfflineAdvance(Transport* t) {
  if (t->state == PlayState::Playing) ++t->playedFrames;
}

// A short word for the state.
const char* playStateName(PlayState state) {
  switch (state) {
    case PlayState::Playing: return "playing";
    case PlayState::Paused: return "paused";
    default: return "stopped";
  }
}
