// live_audio.h: the live window's sound out: the track played through SDL
// on a sound thread of its own, and the track position being heard now.
// The window's thread never waits on the sound server: opening, reopening
// and closing the output happen on the sound thread; what the window calls
// only touches SDL's queue. A lost output (the server restarted or gone) is
// reopened at the position heard by then, with one line; meanwhile the
// position goes on in real time.
#pragma once

#include <cstdint>
#include <string>

#include "linux/live_track.h"

namespace liveAudio {

// Starts the sound thread on `track` (it must outlive the run) and waits a
// little for its first output. False (with the reason) when there is none:
// the caller keeps its own clock. The output tried: SDL_AUDIODRIVER's when
// set, else PulseAudio (PipeWire's pulse server too), PipeWire's own, ALSA.
bool open(LiveTrack* track, std::string* reason);

// Plays the track from `seconds` on.
void playFrom(double seconds);

// Pauses or resumes the output where it stands.
void pause(bool paused);

// Drops everything queued: silence until the next playFrom.
void stop();

// Track position heard now: frames handed to the output minus those still
// queued and the output's own buffer; while the output is lost, the
// position it was lost at plus the time since.
double heardSeconds();

// Ends the sound thread, waiting at most `seconds` for it (the output's
// close can wait on a stalled server); false when it has not ended, and the
// process must then end without waiting for it.
bool close(double seconds);

}  // namespace liveAudio
