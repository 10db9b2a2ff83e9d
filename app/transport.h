// transport.h: the player's transport as the host models it: playing,
// paused or stopped, and where in the one-track playlist it is. The host's
// main window turns the player's keys into these operations. Portable.
#pragma once

#include <cstdint>

enum class PlayState { Playing, Paused, Stopped };

// The transport; one per host run, reset by transportStart.
struct Transport {
  PlayState state = PlayState::Stopped;
  double baseSeconds = 0.0;  // track position when the current stretch of playing began
  int64_t playedFrames = 0;  // offline: frames rendered since then (live: unused)
  int64_t restarts = 0;      // times the track was started from its beginning
};

// The player's transport keys, as virtual-key codes.
constexpr int kKeyPrevious = 'Z';  // previous track: with one track, restart it
constexpr int kKeyPlay = 'X';      // play: restarts when already playing
constexpr int kKeyPause = 'C';     // pause, or resume when paused
constexpr int kKeyStop = 'V';      // stop: back to the beginning, no data
constexpr int kKeyNext = 'B';      // next track: with one track, restart it

// Starts playing from `seconds`.
void transportStart(Transport* t, double seconds);

// Acts on a transport key; `nowSeconds` is the current track position.
// Returns false for a key that is not a transport key.
bool transportKey(Transport* t, int virtualKey, double nowSeconds);

// Offline: the track position of the frame about to render at `fps`.
double transportOfflinePosition(const Transport& t, double fps);

// Offline: one frame rendered; moves the position on while playing.
void transportOfflineAdvance(Transport* t);

// A short word for the state: "playing", "paused", "stopped".
const char* playStateName(PlayState state);
