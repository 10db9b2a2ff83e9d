// offline.cpp: the offline run's shared rules.
#include "app/offline.h"

#include <cmath>
#include <cstdio>

// The input of the run, checked against --start and the frame count.
bool loadRunInput(const HostOptions& options, FILE* pcm, Audio* audio, std::string* trackName, std::string* error) {
  char message[512];
  if (!options.input.empty()) {
    FILE* probe = std::fopen(options.input.c_str(), "rb");
    if (probe == nullptr) {
      *error = "input '" + options.input + "' not found: check the path";
      return false;
    }
    std::fclose(probe);
    if (!readWavFile(options.input.c_str(), audio, error)) return false;
    const std::string& name = options.input;
    *trackName = name.substr(name.find_last_of("\\/") + 1);
  } else if (options.pcmRate > 0) {
    if (!readRawPcm(pcm, options.pcmRate, options.pcmChannels, audio, error)) return false;
    *trackName = "standard input";
  } else {
    makeDemoSignal(audio);
    *trackName = "demo tune";
  }
  if (!options.trackName.empty()) *trackName = options.trackName;
  if (options.start > 0 && options.start >= audio->seconds()) {
    std::snprintf(message, sizeof(message),
                  "--start %.2f is past the end of the input (%.2f s): give a smaller --start", options.start,
                  audio->seconds());
    *error = message;
    return false;
  }
  if (options.offline && offlineFrameCount(options, *audio) == 0) {
    std::snprintf(message, sizeof(message),
                  "nothing to render: the input holds %.3f s; give a longer input or --seconds", audio->seconds());
    *error = message;
    return false;
  }
  return true;
}

// Duration times frame rate, never below 0.
long long offlineFrameCount(const HostOptions& options, const Audio& audio) {
  double seconds = options.seconds >= 0 ? options.seconds : audio.seconds() - options.start;
  long long frames = std::llround(seconds * options.fps);
  return frames < 0 ? 0 : frames;
}

// Presses due at this frame; earlier ones that were missed are passed over.
bool scriptedKeysAt(const std::vector<ScriptedKey>& keys, long long frame, size_t* next, std::vector<int>* pressed) {
  bool any = false;
  pressed->clear();
  while (*next < keys.size() && keys[*next].frame <= frame) {
    if (keys[*next].frame == frame) pressed->push_back(keys[*next].virtualKey);
    ++*next;
    any = true;
  }
  return any;
}
