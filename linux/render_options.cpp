// render_options.cpp: corvelle-render's own options (see render_options.h).
#include "linux/render_options.h"

#include <sched.h>
#include <unistd.h>

#include <cstdio>

#include "app/keys.h"
#include "app/launcher_usage.h"
#include "app/media_encode.h"
#include "app/option_table.h"
#include "app/report.h"

// The usage text, laid out from the option table.
const char* nativeUsage() {
  // Rows starting with = carry their own text, while the others are bare option names whose
  // wording comes from the option table, so the order here is the order on screen. The null entry
  // closes the list.
  static const char* const kRows[] = {
      "=usage: corvelle-render [options] [INPUT]",
      "=Renders the plug-in natively (headless EGL, no Wine), exactly as corvelle-host.exe renders",
      "=the DLL offline: same inputs, settings, keys and frames.",
      "=",
      "=  INPUT                 a sound or video file with sound (FLAC, MP3, Ogg, Opus, MP4, ...),",
      "=                        decoded as the frames need it; a WAV file, read as",
      "=                        corvelle-host.exe reads it; --pcm RATE[:CH] raw 16-bit PCM on",
      "=                        standard input; none: the built-in demo tune",
      "--output",
      "=                        a name ending in .mp4 or .mov (H.264, AAC), .mkv (H.264, FLAC)",
      "=                        or .webm (VP9, Opus), any case: a video with the sound, written",
      "=                        whole or not at all",
      "--frames",
      "=  --size WxH            frame size (default 640x480)",
      "--fps",
      "=  --start S, --seconds S, --keys LIST, --display-mode N   as for corvelle-host.exe",
      "=  --render-settings F   the settings record to start from (- for the defaults); the",
      "=                        window is set to the frame size and the start-up pages off",
      "--settings", "--jobs", "--yuv420p", "--x264-preset", "--dll", "--demo", "--demo-segments",
      "=  --gl-trace FILE       write every recorded GL call to FILE (the host's trace format)",
      "--quiet", "--export-demo", "--usage", "--help", "--version",
      nullptr};
  // Built once, on the first call. It has to be static because the caller gets a pointer into it,
  // which would dangle if the string died with this call.
  static const std::string text = optionUsage(kRows);
  return text.c_str();
}

// --usage COMMAND: the launcher command's help on standard output; the exit status.
int printLauncherUsage(const std::string& command) {
  const std::string text = launcherUsage(command);
  // An empty text stands for a command the launcher does not know. Nothing goes to standard output
  // then, so a script reading the help sees only the failing status.
  if (text.empty()) {
    report("no help for '%s': give a command of the launcher, e.g. --usage render", command.c_str());
    return kExitUsage;
  }
  std::fputs(text.c_str(), stdout);
  return 0;
}

// CPUs this process may run on (taskset and cgroups included).
int availableCpus() {
  cpu_set_t set;
  // The affinity mask counts the CPUs allowed, not those installed: under taskset -c 0-3 on a
  // 16-CPU machine this gives 4. The call fails if the kernel's mask does not fit cpu_set_t, and
  // the online count below takes over.
  if (sched_getaffinity(0, sizeof(set), &set) == 0) return CPU_COUNT(&set);
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  // sysconf gives -1 on failure, so the result is held to at least 1 and callers can divide by it
  // or start that many workers.
  return n > 0 ? static_cast<int>(n) : 1;
}

namespace {

// One of corvelle-render's own options at argv[*i], with the option table's
// rules and messages; the host's options that the DLL's host gets as they
// are also noted in native->hostArgs.
OwnOption takeNativeOption(int argc, const char* const* argv, int* i, HostOptions* options, NativeOptions* native,
                           std::string* error) {
  const std::string arg = argv[*i];
  const bool hasValue = *i + 1 < argc;
  if (arg == "--jobs") {
    const OptionRule& rule = optionRule("--jobs");
    long long n = 0;
    if (!hasValue) return (*error = rule.error), OwnOption::Refused;
    if (!optionInteger(rule, argv[*i + 1], &n)) return (*error = badValueMessage(rule, argv[*i + 1])), OwnOption::Refused;
    native->jobs = static_cast<int>(n);
    ++*i;
  } else if (arg == "--demo-segments") {
    native->demoSegments = true;
  } else if (arg == "--yuv420p") {
    native->yuv = true;
  } else if (arg == "--frames" || arg == "--gl-trace" || arg == "--settings" || arg == "--dll" ||
             arg == "--demo" || arg == "--x264-preset" || arg == "--usage") {
    if (!hasValue) return (*error = optionRule(argv[*i]).error), OwnOption::Refused;
    const char* value = argv[++*i];
    if (arg == "--frames") native->framesDir = value;
    if (arg == "--dll") native->dllHost = value;
    if (arg == "--demo") native->demoDir = value;
    if (arg == "--x264-preset") native->x264Preset = value;
    if (arg == "--gl-trace") native->glTrace = value;
    if (arg == "--usage") native->usage = value;
    if (arg == "--settings") options->renderSettings = value;
    // PNG frames or a call stream alone make an offline run too.
    if (arg == "--frames" || arg == "--gl-trace") options->offline = true;
  } else {
    if (hasValue && (arg == "--size" || arg == "--fps" || arg == "--keys" || arg == "--display-mode")) {
      native->hostArgs.push_back(arg);
      native->hostArgs.push_back(argv[*i + 1]);
    }
    return OwnOption::Not;
  }
  return OwnOption::Taken;
}

}  // namespace

bool parseRenderOptions(int argc, char** argv, HostOptions* options, NativeOptions* native, std::string* error) {
  return parseHostOptions(argc, argv, options, error, "corvelle-render",
                          [options, native](int count, const char* const* args, int* i, std::string* why) {
                            return takeNativeOption(count, args, i, options, native, why);
                          });
}

// The options the Wine host has and the native renderer does not.
bool checkNativeRun(const HostOptions& o, const NativeOptions& n, std::string* error) {
  if (!o.plugin.empty() || o.module != 0 || o.listModules || o.config || o.configAtFrame >= 0) {
    *error = "that option drives a plug-in DLL: the native renderer has none (use corvelle-host.exe)";
    return false;
  }
  // A video's sound goes on whatever the picture does: a transport key would
  // restart, freeze or blank the picture alone.
  if (media::isVideoName(o.output))
    for (const ScriptedKey& key : o.keys)
      if (isTransportKey(key.virtualKey)) {
        *error = "--keys: " + std::string(1, static_cast<char>(key.virtualKey)) + " at frame " +
                 std::to_string(key.frame) +
                 " is a player's transport key (Z X C V B), and a render has no playback to control: leave it out";
        return false;
      }
  if (!o.offline && n.framesDir.empty() && n.glTrace.empty()) {
    *error = "nothing to write: give -o FILE (or -o - for standard output), --frames DIR or --gl-trace FILE";
    return false;
  }
  return true;
}
