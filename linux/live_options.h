// live_options.h: corvelle-live's command line, its usage and the user's
// settings folder.
#pragma once

#include <string>

// The command line.
struct LiveOptions {
  std::string command;        // play or listen, as given (its --help is the launcher's)
  bool listen = false;        // listen mode; else play
  bool listSources = false;   // listen --list
  std::string source;         // listen --source; empty: the default output's monitor
  std::string input;          // play: WAV file
  int pcmRate = 0;            // play --pcm: raw PCM on standard input at this rate
  int pcmChannels = 2;        // and with these channels
  std::string settingsDir;    // folder of Corvelle.ini
  std::string shotsDir = ".";  // F12's folder
  std::string dumpVis;        // diagnostic per-frame vis data
};

// The usage text.
extern const char kLiveUsage[];

// The command the user typed for this program: the launcher's name
// (CORVELLE_CALLED_AS, set by the launcher), else "corvelle-live".
std::string calledAs();

// The user's settings folder: the prefix's Windows directory.
std::string userSettingsDir();

// Reads the command line; false with a one-line reason.
bool parseOptions(int argc, char** argv, LiveOptions* o, bool* help, bool* version, std::string* error);

// Makes the folder and its parents (the user's prefix may not exist yet).
void makeFolders(const std::string& path);
