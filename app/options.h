// options.h: the host's command line, and its parser, which corvelle-render
// shares with options of its own. Portable.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/keys.h"
#include "app/run_description.h"

// Everything the command line sets: the run (RunDescription) and what only
// the host does with a plug-in DLL; the defaults are a live run of the demo tune.
struct HostOptions : RunDescription {
  std::string plugin;            // vis plug-in DLL; empty: vis_corvelle.dll beside the host
  int module = 0;                // module index passed to getModule
  std::string output;            // offline raw RGB: a file, or "-" for standard output
  std::string pngDir;            // offline PNG frames into this folder
  bool config = false;           // open the configuration dialog and end
  long long configAtFrame = -1;  // offline: open the configuration dialog at this frame
  std::string exportDemo;        // write the demo tune to this WAV file and end
  bool sound = true;             // live: play the sound where a device exists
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

// A program's own option at argv[*i] (its value after it, *i moved onto the
// last argument it took), seen before the host's: Taken, Not (the host's
// parse goes on with it), or Refused with the one-line reason in *error.
enum class OwnOption { Taken, Not, Refused };
using OwnOptions = std::function<OwnOption(int argc, const char* const* argv, int* i, std::string* error)>;

// Parses argv[1..] once; false with a one-line reason that names the fix,
// which points to `program`'s --help. `own` sees each argument first.
bool parseHostOptions(int argc, const char* const* argv, HostOptions* out, std::string* error,
                      const char* program = "corvelle-host.exe", const OwnOptions& own = nullptr);
