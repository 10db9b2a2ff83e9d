// offline.h: the rules of an offline run that the Wine host and the native
// renderer share: which input to load, how many frames, and which scripted
// keys a frame gets (a frame's vis data: analyseAt in analysis.h). Portable.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/analysis.h"
#include "engine/audio.h"
#include "app/keys.h"
#include "app/run_description.h"
#include "app/transport.h"

// Loads the sound the options name: the WAV file, raw PCM from `pcm` (the
// caller's standard input), or the demo tune; `trackName` gets its name
// (--name, else the file's name, "standard input" or "demo tune").
// Checks that --start lies inside it and that an offline run has frames.
// False with a one-line reason.
bool loadRunInput(const RunDescription& options, FILE* pcm, Audio* audio, std::string* trackName, std::string* error);

// The refusal of an input file that is not there ("input 'X' not found").
bool inputFound(const std::string& path, std::string* error);

// Checks an input of `inputSeconds` against --start and, for an offline
// run, against the frame count, with the refusals below.
bool checkRunLength(const RunDescription& options, double inputSeconds, std::string* error);

// The track's name: --name, else the input file's name, else `otherwise`.
std::string runTrackName(const RunDescription& options, const char* otherwise);

// The one-line refusals of an input: a --start at or past its end
// (`inputSeconds` below 0 when its length is unknown), and an offline run
// with no frames. Every input (in memory or streamed) says them alike.
std::string startPastEndMessage(double start, double inputSeconds);
std::string nothingToRenderMessage(const RunDescription& options, double inputSeconds);

// The frames of an offline run: the seconds asked for (or the rest of the
// input after --start) times the frame rate, rounded.
long long offlineFrameCount(const RunDescription& options, const Audio& audio);
long long offlineFrameCount(const RunDescription& options, double inputSeconds);

// The one walk through a key script, frame by frame (the run loop's, the
// element's, the host's): each frame's presses in order; presses of frames
// already gone are passed over.
class KeyWalk {
 public:
  // The presses of frame `frame` of the sorted `keys` into pressed(); true
  // when any press was due at or before this frame (the host then waits for
  // its main window).
  bool at(const std::vector<ScriptedKey>& keys, long long frame);
  const std::vector<int>& pressed() const { return pressed_; }
  // From the script's start again (a new script, a new run).
  void restart() { next_ = 0; }

 private:
  size_t next_ = 0;
  std::vector<int> pressed_;
};
