// live_audio.h: the live window's sound out: the track queued on the default
// SDL audio device, and the track position being heard now.
#pragma once

#include <cstdint>

#include "app/audio.h"

namespace liveAudio {

// Opens the default output device for `audio`'s rate and channels. False
// (with SDL's reason) when there is none: the caller keeps its own clock.
bool open(const Audio& audio, const char** reason);

// Queues the track from `seconds` on and plays it.
void playFrom(double seconds);

// Pauses or resumes the device where it stands.
void pause(bool paused);

// Drops everything queued: silence until the next playFrom.
void stop();

// Track position heard now: frames handed to the device minus those still
// queued and the device's own buffer.
double heardSeconds();

// Closes the device.
void close();

}  // namespace liveAudio
