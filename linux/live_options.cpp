// live_options.cpp: corvelle-live's command line and the user's settings folder.
#include "linux/live_options.h"

#include <sys/stat.h>

#include <cstdlib>

#include "app/option_table.h"

// Turns the command line into a LiveOptions and works out where the settings are kept.
// parseOptions takes the command first, then the options in one pass, then checks the
// combinations; the first error ends it with its reason in *error. A settingsDir left empty makes
// main fall back on userSettingsDir, and makeFolders then creates whichever folder was chosen.
// Nothing is remembered between calls: the environment is read afresh each time.
extern const char kLiveUsage[];
const char kLiveUsage[] =
    "usage: corvelle-live play [options] [INPUT]\n"
    "       corvelle-live listen [options] [--source NAME] [--list]\n"
    "The plug-in live in a window of its own, natively (SDL2 and OpenGL, no Wine).\n"
    "\n"
    "  play INPUT            plays the file (any sound, or a video's sound) on the default\n"
    "                        audio device and shows it, decoded in process as it plays; with\n"
    "                        --pcm RATE[:CH] raw 16-bit PCM from standard input; with neither,\n"
    "                        the built-in demo tune. No audio device: it runs in silence.\n"
    "  listen                shows what the system is playing: the default output's monitor\n"
    "                        (PulseAudio's or PipeWire's), following the default output, or\n"
    "                        --source NAME (@DEFAULT_MONITOR@: the default); --list prints the\n"
    "                        sources and ends\n"
    "  --settings PATH       the settings file Corvelle.ini, or the folder to keep it in; default\n"
    "                        the user's, in ~/.local/share/corvelle/wineprefix/drive_c/windows\n"
    "  --shots DIR           where F12 saves screenshots (default: the current folder)\n"
    "  --dump-vis FILE       diagnostic, one line per frame: its track position, the transport's\n"
    "                        state, the monotonic clock's seconds when it was shown, and its\n"
    "                        left spectrum row\n"
    "  -h, --help            this text\n"
    "  --version             print the version and end\n"
    "\n"
    "Keys: the plug-in's own (1-8, letters, arrows, keypad + and -, Space); Z restart, X play,\n"
    "C pause, V stop, B next; F12 screenshot; Esc or closing the window ends it.\n";


// The launcher's name when it started this program, else this program's.
std::string calledAs() {
  const char* launcher = std::getenv("CORVELLE_CALLED_AS");
  // A variable set to nothing counts as unset, so messages that quote a command always have a name
  // to begin with.
  return launcher != nullptr && *launcher != '\0' ? launcher : "corvelle-live";
}

// The user's settings folder: the prefix's Windows directory.
std::string userSettingsDir() {
  // This prefix wins over XDG_DATA_HOME and HOME, and is used as it stands, without the
  // corvelle/wineprefix part added below.
  if (const char* prefix = std::getenv("CORVELLE_USER_PREFIX")) return std::string(prefix) + "/drive_c/windows";
  std::string data;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg != '\0')
    data = xdg;
  else
    data = std::string(std::getenv("HOME") ? std::getenv("HOME") : ".") + "/.local/share";
  return data + "/corvelle/wineprefix/drive_c/windows";
}

namespace {

// --settings: a file named Corvelle.ini, or else the folder to keep it in.
void settingsFolder(const std::string& path, std::string* folder) {
  const size_t slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // "/a/Corvelle.ini" gives "/a", and a bare "Corvelle.ini" gives ".". "/Corvelle.ini" has its
  // slash at 0, where substr would give an empty string, which main reads as no --settings at all;
  // hence "/".
  if (name != "Corvelle.ini")
    *folder = path;
  else
    *folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

}  // namespace

// Reads the command line; false with a one-line reason.
bool parseOptions(int argc, char** argv, LiveOptions* o, bool* help, bool* version, std::string* error) {
  *help = false;
  *version = argc == 2 && std::string(argv[1]) == "--version";
  // Only as the sole argument: after a command, --version is refused as an unknown option.
  if (*version) return true;
  if (argc < 2) return (*error = "give a command: play or listen (see corvelle-live --help)"), false;
  const std::string command = argv[1];
  // o->command stays empty here, which is how main picks kLiveUsage over the launcher's help for
  // one command.
  if (command == "-h" || command == "--help") return (*help = true);
  if (command != "play" && command != "listen")
    return (*error = "unknown command '" + command + "': play or listen (see corvelle-live --help)"), false;
  o->command = command;
  o->listen = command == "listen";
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    // The loop goes on after --help, so a bad argument later in the line still ends in an error
    // rather than the help.
    if (arg == "-h" || arg == "--help") {
      *help = true;
    } else if (arg == "--settings" || arg == "--shots" || arg == "--dump-vis" || arg == "--source" || arg == "--pcm") {
      if (!hasValue) return (*error = arg + " needs a value (see corvelle-live --help)"), false;
      // The next argument is taken whatever it looks like: "--shots --list" makes "--list" the
      // folder. Advancing i keeps it from being read again as an option.
      const std::string value = argv[++i];
      if (arg == "--settings") settingsFolder(value, &o->settingsDir);
      if (arg == "--shots") o->shotsDir = value;
      if (arg == "--dump-vis") o->dumpVis = value;
      if (arg == "--source") o->source = value;
      if (arg == "--pcm" && !parsePcmSpec(value.c_str(), &o->pcmRate, &o->pcmChannels, error)) return false;
    } else if (arg == "--list" && o->listen) {
      // With play, --list fails this test and falls to the next branch as an unknown option.
      o->listSources = true;
    } else if (!arg.empty() && arg[0] == '-') {
      return (*error = "unknown option '" + arg + "' (see corvelle-live --help)"), false;
    } else if (!o->listen && o->input.empty()) {
      // One input at most, and none for listen: anything further is reported as unexpected.
      o->input = arg;
    } else {
      return (*error = "unexpected argument '" + arg + "' (see corvelle-live --help)"), false;
    }
  }
  // Checked after the loop so that the order of the arguments does not matter; a rate above 0 is
  // the sign that --pcm was given.
  if (o->listen && o->pcmRate > 0) return (*error = "--pcm is for play: listen records the system's sound"), false;
  if (!o->input.empty() && o->pcmRate > 0) return (*error = "give a WAV file or --pcm, not both"), false;
  return true;
}

// Makes the folder and its parents (the user's prefix may not exist yet).
void makeFolders(const std::string& path) {
  for (size_t at = 1; at != std::string::npos; at = path.find('/', at + 1)) mkdir(path.substr(0, at).c_str(), 0755);
  // The loop stops at the last slash, so the full path is made here. Results go unchecked, as a
  // folder that already exists makes mkdir fail too.
  mkdir(path.c_str(), 0755);
}

