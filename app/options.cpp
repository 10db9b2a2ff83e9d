// options.cpp: the host's command-line parser.
#include "app/options.h"

#include "app/option_table.h"

#include <cstdio>
#include <cstring>

// The usage text, laid out from the option table.
const char* hostUsage() {
  static const char* const kRows[] = {
      "=usage: corvelle-host.exe [options] [INPUT.wav]",
      "=Runs a vis plug-in as the player does, on a WAV file, on raw PCM from",
      "=standard input, or on the built-in demo tune when no input is given.",
      "=",
      "=input:",
      "INPUT.wav", "--pcm", "(none)", "--name",
      "=plug-in:",
      "--plugin", "--module", "--list-modules", "--config",
      "=live (the default): the output window on screen, the sound on the audio device",
      "--no-sound",
      "=offline (when an output is given): every frame as fast as the machine allows",
      "--output", "--png-dir", "--size", "--fps", "--render-settings", "--display-mode", "--config-at",
      "=both:",
      "--start", "--seconds", "--keys", "--quiet", "--shots", "--gl-trace", "--render-thread", "--export-demo",
      "--help", "--version",
      "=player keys on the host window: Z restart, X play, C pause, V stop, B next, K configure",
      nullptr};
  static const std::string text = optionUsage(kRows);
  return text.c_str();
}

// Parses the command line: each option's rule and message from the table.
bool parseHostOptions(int argc, const char* const* argv, HostOptions* o, std::string* error, const char* program,
                      const OwnOptions& own) {
  const std::string seeHelp = std::string(": see ") + program + " --help";
  auto fail = [&](const std::string& message) {
    *error = message;
    return false;
  };
  for (int i = 1; i < argc; ++i) {
    if (own) {
      const OwnOption taken = own(argc, argv, &i, error);
      if (taken == OwnOption::Refused) return false;
      if (taken == OwnOption::Taken) continue;
    }
    const std::string arg = argv[i];
    const OptionRule* rule = arg.size() > 1 && arg[0] == '-' ? findOption(argv[i]) : nullptr;
    const char* v = nullptr;
    // The option's value: false when there is none (or, with `nonEmpty`, an empty one).
    auto value = [&](bool nonEmpty = false) {
      if (i + 1 >= argc) return false;
      v = argv[++i];
      return !nonEmpty || *v != '\0';
    };
    double number = 0;
    long long whole = 0;
    auto numberValue = [&]() { return value() && optionNumber(*rule, v, &number); };
    auto wholeValue = [&]() { return value() && optionInteger(*rule, v, &whole); };
    // The rule's refusal, naming the bad value where there is one.
    auto bad = [&]() { return fail(v != nullptr ? badValueMessage(*rule, v) : rule->error); };
    const std::string name = rule != nullptr ? rule->name : "";
    if (rule == nullptr) {
      if (!arg.empty() && arg[0] == '-' && arg != "-") return fail("unknown option '" + arg + "'" + seeHelp);
      if (!o->input.empty()) return fail("more than one input ('" + o->input + "', '" + arg + "'): give one WAV file");
      o->input = arg;
    } else if (name == "--help") {
      o->help = true;
    } else if (name == "--version") {
      o->version = true;
    } else if (name == "--plugin") {
      if (!value()) return fail(rule->error);
      o->plugin = v;
    } else if (name == "--module") {
      if (!wholeValue()) return fail(rule->error);
      o->module = static_cast<int>(whole);
    } else if (name == "--pcm") {
      if (!value()) return fail(rule->error);
      if (!parsePcmSpec(v, &o->pcmRate, &o->pcmChannels, error)) return false;
    } else if (name == "--name") {
      if (!value(true)) return fail(rule->error);
      o->trackName = v;
    } else if (name == "--output") {
      if (!value()) return fail(rule->error);
      o->output = v;
      o->offline = true;
    } else if (name == "--png-dir") {
      if (!value()) return fail(rule->error);
      o->pngDir = v;
      o->offline = true;
    } else if (name == "--size") {
      int w = 0, h = 0;
      char tail = 0;
      if (!value() || std::sscanf(v, "%dx%d%c", &w, &h, &tail) != 2 || w < rule->min || h < rule->min ||
          w > rule->max || h > rule->max)
        return bad();
      o->width = w;
      o->height = h;
    } else if (name == "--fps") {
      if (!numberValue()) return bad();
      o->fps = number;
    } else if (name == "--start") {
      if (!numberValue()) return bad();
      o->start = number;
    } else if (name == "--seconds") {
      if (!numberValue()) return bad();
      o->seconds = number;
    } else if (name == "--keys") {
      if (!value()) return fail(rule->error);
      if (!parseKeyScript(v, &o->keys, error)) return false;
    } else if (name == "--render-settings") {
      if (!value()) return fail(rule->error);
      o->renderSettings = v;
    } else if (name == "--display-mode") {
      if (!wholeValue()) return fail(rule->error);
      o->displayMode = static_cast<int>(whole);
    } else if (name == "--config") {
      o->config = true;
    } else if (name == "--config-at") {
      if (!wholeValue()) return fail(rule->error);
      o->configAtFrame = whole;
    } else if (name == "--export-demo") {
      if (!value()) return fail(rule->error);
      o->exportDemo = v;
    } else if (name == "--no-sound") {
      o->sound = false;
    } else if (name == "--shots") {
      if (!value(true)) return fail(rule->error);
      o->shotsDir = v;
    } else if (name == "--gl-trace") {
      if (!value(true)) return fail(rule->error);
      o->glTrace = v;
    } else if (name == "--render-thread") {
      if (!value() || (std::strcmp(v, "plugin") != 0 && std::strcmp(v, "decoder") != 0)) return fail(rule->error);
      o->decoderThread = std::strcmp(v, "decoder") == 0;
    } else if (name == "--render-thread-frames") {
      if (!wholeValue()) return fail(rule->error);
      o->renderThreadFrames = static_cast<int>(whole);
    } else if (name == "--quiet") {
      o->quiet = true;
    } else if (name == "--list-modules") {
      o->listModules = true;
    } else {
      return fail("unknown option '" + arg + "'" + seeHelp);
    }
  }
  if (!o->input.empty() && o->pcmRate > 0) return fail("give either a WAV file or --pcm, not both");
  if (!o->output.empty() && !o->pngDir.empty()) return fail("give either --output or --png-dir, not both");
  if (o->configAtFrame >= 0 && !o->offline) return fail("--config-at is for offline runs: add --output or --png-dir");
  if (!o->renderSettings.empty() && !o->offline) return fail("--render-settings is for offline runs: add --output or --png-dir");
  if (o->displayMode >= 0 && o->renderSettings.empty()) return fail("--display-mode needs --render-settings");
  if (o->output == "-" && !o->offline) return fail("--output - needs an offline run");
  if (o->renderThreadFrames != 60 && !o->decoderThread)
    return fail("--render-thread-frames needs --render-thread decoder");
  if (!o->glTrace.empty() && (o->config || o->listModules || !o->exportDemo.empty()))
    return fail("--gl-trace is for live and offline runs, not --config, --list-modules or --export-demo");
  return true;
}
