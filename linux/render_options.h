// render_options.h: corvelle-render's own options beside the host's: taken out of argv, checked, and its usage.
#pragma once

#include <string>
#include <vector>

#include "app/options.h"

// The options only the native renderer has, taken out of argv.
struct NativeOptions {
  int jobs = 0;           // 0: the CPUs this process may run on
  bool yuv = false;       // raw frames as planar YUV 4:2:0 instead of RGB
  std::string framesDir;  // PNG frames
  std::string glTrace;    // the call stream
  std::string x264Preset; // a video's x264 preset; empty: the default
  std::string dllHost;    // corvelle-host.exe: its frames instead of native ones
  std::vector<std::string> hostArgs;  // the options the host takes as they are
  std::string demoDir;    // the demo's video and contact sheet into this folder
  bool demoSegments = false;  // print the demo's segments and end
  std::string usage;      // print the help of this launcher command and end
};

// The usage text, laid out from the option table.
const char* nativeUsage();

// --usage COMMAND: the launcher command's help on standard output; the exit status.
int printLauncherUsage(const std::string& command);

// CPUs this process may run on (taskset and cgroups included).
int availableCpus();

// corvelle-render's command line, parsed once: the host's options (the run
// and what the native renderer refuses of them, checkNativeRun) and its own.
// The rules and messages are the option table's.
bool parseRenderOptions(int argc, char** argv, HostOptions* options, NativeOptions* native, std::string* error);

// The options the Wine host has and the native renderer does not.
bool checkNativeRun(const HostOptions& o, const NativeOptions& n, std::string* error);
