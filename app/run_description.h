// run_description.h: the run a program makes, as the shared rules of a run
// read it (offline.h, run_loop.h, wav_sound.h, media_sound.h,
// render_settings.h): where the sound comes from, the frames' size and
// rate, where the run starts and how long it lasts, the scripted keys and
// where the plug-in's settings come from. Each program fills it from its own
// command line (corvelle-host.exe's and corvelle-render's through the one
// option table, parseHostOptions), the element from its properties and caps.
// Portable.
#pragma once

#include <string>
#include <vector>

#include "app/keys.h"

struct RunDescription {
  std::string input;              // the sound's file; empty: raw PCM (pcmRate > 0) or the demo tune
  int pcmRate = 0;                // raw 16-bit PCM on standard input at this rate
  int pcmChannels = 2;            // its channels, 1 or 2
  std::string trackName;          // the track's name; empty: the input's own
  bool offline = false;           // frames written as fast as they are made, not shown in time
  int width = 0, height = 0;      // the frame size; 0: the program's default
  double fps = 30.0;              // offline frames per second
  double start = 0.0;             // seconds into the input where the run starts
  double seconds = -1.0;          // seconds to run; below 0: to the end of the input
  std::vector<ScriptedKey> keys;  // scripted presses
  std::string renderSettings;     // offline: the settings record to start from ("" none; "-" defaults)
  int displayMode = -1;           // with renderSettings: 0..3 replaces the display mode
  bool quiet = false;             // no progress bar
};
