// options.h: the host's command line. Portable.
#pragma once

#include <string>
#include <vector>

#include "app/keys.h"

// Everything the command line sets; the defaults are a live run of the demo tune.
struct HostOptions {
  std::string plugin;            // vis plug-in DLL; empty: vis_corvelle.dll beside the host
  int module = 0;                // module index passed to getModule
  std::string input;             // WAV file; empty: raw PCM (pcmRate > 0) or the demo tune
  int pcmRate = 0;               // raw 16-bit PCM on standard input at this rate
  int pcmChannels = 2;           // its channels, 1 or 2
  std::string trackName;         // the track's name on the host window; empty: the input's own
  bool offline = false;          // true when an output is given
  std::string output;            // offline raw RGB: a file, or "-" for standard output
  std::string pngDir;            // offline PNG frames into this folder
  int width = 0, height = 0;     // offline frame size; 0: the output window's size
  double fps = 30.0;             // offline frames per second
  double start = 0.0;            // seconds into the input where rendering starts
  double seconds = -1.0;         // seconds to render; below 0: to the end of the input
  std::vector<ScriptedKey> keys; // scripted presses
  std::string renderSettings;    // offline: settings record to copy ("" none; "-" defaults)
  int displayMode = -1;          // with renderSettings: 0..3 replaces the display mode
  bool config = false;           // open the configuration dialog and end
  long long configAtFrame = -1;  // offline: open the configuration dialog at this frame
  std::string exportDemo;        // write the demo tune to this WAV file and end
  bool sound = true;             // live: play the sound where a device exists
  bool quiet = false;            // no progress bar
  std::string glTrace;           // record the plug-in's GL calls into this file ("" none)
  std::string shotsDir = ".";    // where F12 saves screenshots of the output window
  bool decoderThread = false;    // Init on the main thread, Render from workers, no Sleep(delayMs)
  int renderThreadFrames = 60;   // with decoderThread: frames each worker renders before the next one
  bool listModules = false;      // list the plug-in's modules and end
  bool help = false;             // print the usage and end
  bool version = false;          // print the version and end
};

// The usage text.
const char* hostUsage();

// Parses argv[1..]; false with a one-line reason that names the fix.
bool parseHostOptions(int argc, const char* const* argv, HostOptions* out, std::string* error);
