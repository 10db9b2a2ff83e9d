// offline.cpp: the offline run's shared rules.
#include "app/offline.h"

#include <cmath>
#include <cstdio>

// The input of the run, checked against --start and the frame count.
bool loadRunInput(const RunDescription& options, FILE* pcm, Audio* audio, std::string* trackName, std::string* error) {
  if (!options.input.empty()) {
    if (!inputFound(options.input, error)) return false;
    if (!readWavFile(options.input.c_str(), audio, error)) return false;
    *trackName = runTrackName(options, "");
  } else if (options.pcmRate > 0) {
    if (!readRawPcm(pcm, options.pcmRate, options.pcmChannels, audio, error)) return false;
    *trackName = runTrackName(options, "standard input");
  } else {
    makeDemoSignal(audio);
    *trackName = runTrackName(options, "demo tune");
  }
  return checkRunLength(options, audio->seconds(), error);
}

// The file opens for reading.
bool inputFound(const std::string& path, std::string* error) {
  FILE* probe = std::fopen(path.c_str(), "rb");
  if (probe == nullptr) {
    *error = "input '" + path + "' not found: check the path";
    return false;
  }
  std::fclose(probe);
  return true;
}

// --start inside the input, and an offline run with frames.
bool checkRunLength(const RunDescription& options, double inputSeconds, std::string* error) {
  if (options.start > 0 && options.start >= inputSeconds) {
    *error = startPastEndMessage(options.start, inputSeconds);
    return false;
  }
  if (options.offline && offlineFrameCount(options, inputSeconds) == 0) {
    *error = nothingToRenderMessage(options, inputSeconds);
    return false;
  }
  return true;
}

// The name the track shows: --name, else the file's name.
std::string runTrackName(const RunDescription& options, const char* otherwise) {
  if (!options.trackName.empty()) return options.trackName;
  const std::string& name = options.input;
  return name.empty() ? otherwise : name.substr(name.find_last_of("\\/") + 1);
}

// The refusal of a --start at or past the end; `inputSeconds` below 0: unknown.
std::string startPastEndMessage(double start, double inputSeconds) {
  char message[160];
  if (inputSeconds >= 0)
    std::snprintf(message, sizeof(message), "--start %.2f is past the end of the input (%.2f s): give a smaller --start",
                  start, inputSeconds);
  else
    std::snprintf(message, sizeof(message), "--start %.2f is past the end of the input: give a smaller --start", start);
  return message;
}

// The refusal of an offline run with no frames: the length it has is shorter than one frame.
std::string nothingToRenderMessage(const RunDescription& options, double inputSeconds) {
  char message[200];
  if (options.seconds >= 0 && std::llround(options.seconds * options.fps) == 0)
    std::snprintf(message, sizeof(message), "--seconds %g is shorter than one frame (%.3f s at %g fps): give a longer --seconds",
                  options.seconds, 1.0 / options.fps, options.fps);
  else if (options.start > 0)
    std::snprintf(message, sizeof(message),
                  "nothing to render: the input after --start %g is shorter than one frame (%.3f s at %g fps): give a "
                  "smaller --start", options.start, 1.0 / options.fps, options.fps);
  else
    std::snprintf(message, sizeof(message),
                  "nothing to render: the input holds %.3f s, shorter than one frame (%.3f s at %g fps): give a longer input",
                  inputSeconds, 1.0 / options.fps, options.fps);
  return message;
}

// Duration times frame rate, never below 0.
long long offlineFrameCount(const RunDescription& options, const Audio& audio) {
  return offlineFrameCount(options, audio.seconds());
}

// The same over an input's length.
long long offlineFrameCount(const RunDescription& options, double inputSeconds) {
  double seconds = options.seconds >= 0 ? options.seconds : inputSeconds - options.start;
  long long frames = std::llround(seconds * options.fps);
  return frames < 0 ? 0 : frames;
}

// Presses due at this frame; earlier ones that were missed are passed over.
bool KeyWalk::at(const std::vector<ScriptedKey>& keys, long long frame) {
  bool any = false;
  pressed_.clear();
  while (next_ < keys.size() && keys[next_].frame <= frame) {
    if (keys[next_].frame == frame) pressed_.push_back(keys[next_].virtualKey);
    ++next_;
    any = true;
  }
  return any;
}
