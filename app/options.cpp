// options.cpp: the host's command-line parser.
#include "app/options.h"

#include "app/option_table.h"

#include <cstdio>
#include <cstring>

// The usage text, laid out from the option table.
const char* hostUsage() {
  // The array is passed without a count, so the closing nullptr marks its end and has to stay
  // last.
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
  // Built once, on the first call, and kept for the life of the program, which is what keeps the
  // pointer returned below valid for callers.
  static const std::string text = optionUsage(kRows);
  return text.c_str();
}

namespace {

// One option's value as the parsers take it: the next argument, read with
// the option's rule; the refusals are the rule's.
class OptionValue {
 public:
  // `i` points at the parse loop's own index, so taking a value here also moves the loop past it.
  OptionValue(int argc, const char* const* argv, int* i, const OptionRule& rule, std::string* error)
      : argc_(argc), argv_(argv), i_(i), rule_(rule), error_(error) {}
  // The value: false when there is none (or, with `nonEmpty`, an empty one).
  bool take(bool nonEmpty = false) {
    // The bound is tested before the index moves, so an option at the end of the line leaves both
    // `*i_` and `v` as they were; bad() relies on `v` still being null then.
    if (*i_ + 1 >= argc_) return false;
    // The index stops on the value, not after it, because the loop's own ++i does the last step:
    // with "--fps" at 1 and "25" at 2, i becomes 2 here and 3 at the next turn. A value that
    // starts with '-' is taken like any other.
    v = argv_[++*i_];
    return !nonEmpty || *v != '\0';
  }
  // The && keeps optionNumber from seeing a null `v`. A false result covers both a missing and a
  // malformed value; bad() tells them apart.
  bool number(double* out) { return take() && optionNumber(rule_, v, out); }
  bool whole(long long* out) { return take() && optionInteger(rule_, v, out); }
  // False with `message`, or with the rule's refusal (naming the bad value where there is one).
  bool fail(const std::string& message) { return (*error_ = message), false; }
  bool missing() { return fail(rule_.error); }
  bool bad() { return fail(v != nullptr ? badValueMessage(rule_, v) : rule_.error); }

  // Null until take() finds an argument; points into argv, so nothing is copied or freed here.
  const char* v = nullptr;
  std::string* error() { return error_; }

 private:
  int argc_;
  const char* const* argv_;
  int* i_;
  const OptionRule& rule_;
  std::string* error_;
};

// No means the name belongs to someone else and nothing was consumed; Failed means the reason is
// already in *error and parsing must end.
enum class Took { Yes, No, Failed };
Took took(bool ok) { return ok ? Took::Yes : Took::Failed; }

// An option of the run (RunDescription).
Took takeRunOption(const std::string& name, OptionValue& a, const OptionRule& rule, RunDescription* o) {
  double number = 0;
  long long whole = 0;
  if (name == "--pcm") {
    if (!a.take()) return took(a.missing());
    return took(parsePcmSpec(a.v, &o->pcmRate, &o->pcmChannels, a.error()));
  } else if (name == "--name") {
    if (!a.take(true)) return took(a.missing());
    o->trackName = a.v;
  } else if (name == "--size") {
    int w = 0, h = 0;
    char tail = 0;
    // The extra %c catches trailing text: "640x480" converts 2 items and passes, "640x480p"
    // converts 3 and "640" only 1, so both are refused. The range tests come after the count, and
    // one min and max from the rule bound both sides.
    if (!a.take() || std::sscanf(a.v, "%dx%d%c", &w, &h, &tail) != 2 || w < rule.min || h < rule.min ||
        w > rule.max || h > rule.max)
      return took(a.bad());
    o->width = w;
    o->height = h;
  } else if (name == "--fps" || name == "--start" || name == "--seconds") {
    // Three options share one local, and the target field is picked only after the number has
    // passed its rule.
    if (!a.number(&number)) return took(a.bad());
    (name == "--fps" ? o->fps : name == "--start" ? o->start : o->seconds) = number;
  } else if (name == "--keys") {
    if (!a.take()) return took(a.missing());
    return took(parseKeyScript(a.v, &o->keys, a.error()));
  } else if (name == "--render-settings") {
    if (!a.take()) return took(a.missing());
    o->renderSettings = a.v;
  } else if (name == "--display-mode") {
    if (!a.whole(&whole)) return took(a.missing());
    o->displayMode = static_cast<int>(whole);
  } else if (name == "--quiet") {
    o->quiet = true;
  } else {
    // Reached before any take(), so takeHostOption gets the value reader untouched.
    return Took::No;
  }
  return Took::Yes;
}

// An option of the host's alone.
Took takeHostOption(const std::string& name, OptionValue& a, HostOptions* o) {
  long long whole = 0;
  if (name == "--help" || name == "--version" || name == "--config" || name == "--no-sound" ||
      name == "--list-modules") {
    // Binds to the one field the name selects; --no-sound is what remains at the end of the chain.
    bool& flag = name == "--help" ? o->help : name == "--version" ? o->version : name == "--config" ? o->config
                 : name == "--list-modules" ? o->listModules : o->sound;
    // --no-sound is the only switch here that clears its field; the others set theirs.
    flag = name != "--no-sound";
  } else if (name == "--plugin" || name == "--output" || name == "--png-dir" || name == "--export-demo") {
    if (!a.take()) return took(a.missing());
    (name == "--plugin" ? o->plugin : name == "--output" ? o->output : name == "--png-dir" ? o->pngDir
                                                                                           : o->exportDemo) = a.v;
    // Either output makes the run offline, and checkHostOptions tests this flag for the options
    // that need an offline run.
    if (name == "--output" || name == "--png-dir") o->offline = true;
  } else if (name == "--module" || name == "--config-at" || name == "--render-thread-frames") {
    if (!a.whole(&whole)) return took(a.missing());
    if (name == "--module") o->module = static_cast<int>(whole);
    if (name == "--config-at") o->configAtFrame = whole;
    if (name == "--render-thread-frames") o->renderThreadFrames = static_cast<int>(whole);
  } else if (name == "--shots" || name == "--gl-trace") {
    if (!a.take(true)) return took(a.missing());
    (name == "--shots" ? o->shotsDir : o->glTrace) = a.v;
  } else if (name == "--render-thread") {
    if (!a.take() || (std::strcmp(a.v, "plugin") != 0 && std::strcmp(a.v, "decoder") != 0)) return took(a.missing());
    // Assigned both ways, so a later "plugin" undoes an earlier "decoder".
    o->decoderThread = std::strcmp(a.v, "decoder") == 0;
  } else {
    return Took::No;
  }
  return Took::Yes;
}

// The options that only go with others; false with the one-line refusal.
bool checkHostOptions(const HostOptions* o, std::string* error) {
  // The first matching rule wins, so at most one refusal is reported. Options count as given when
  // they differ from their defaults: --render-thread-frames 60 therefore passes without a decoder
  // thread, while 30 is refused.
  const char* refusal = nullptr;
  if (!o->input.empty() && o->pcmRate > 0) refusal = "give either a WAV file or --pcm, not both";
  else if (!o->output.empty() && !o->pngDir.empty()) refusal = "give either --output or --png-dir, not both";
  else if (o->configAtFrame >= 0 && !o->offline) refusal = "--config-at is for offline runs: add --output or --png-dir";
  else if (!o->renderSettings.empty() && !o->offline)
    refusal = "--render-settings is for offline runs: add --output or --png-dir";
  else if (o->displayMode >= 0 && o->renderSettings.empty()) refusal = "--display-mode needs --render-settings";
  else if (o->output == "-" && !o->offline) refusal = "--output - needs an offline run";
  else if (o->renderThreadFrames != 60 && !o->decoderThread)
    refusal = "--render-thread-frames needs --render-thread decoder";
  else if (!o->glTrace.empty() && (o->config || o->listModules || !o->exportDemo.empty()))
    refusal = "--gl-trace is for live and offline runs, not --config, --list-modules or --export-demo";
  if (refusal != nullptr) *error = refusal;
  return refusal == nullptr;
}

}  // namespace

// Parses the command line: each option's rule and message from the table.
bool parseHostOptions(int argc, const char* const* argv, HostOptions* o, std::string* error, const char* program,
                      const OwnOptions& own) {
  const std::string unknown = std::string("': see ") + program + " --help";
  for (int i = 1; i < argc; ++i) {
    // An empty std::function tests false; calling it would throw, so a program without options of
    // its own skips this step.
    if (own) {
      const OwnOption taken = own(argc, argv, &i, error);
      if (taken == OwnOption::Refused) return false;
      if (taken == OwnOption::Taken) continue;
    }
    const std::string arg = argv[i];
    // A lone "-" and an empty argument are not looked up; they go on as input names.
    const OptionRule* rule = arg.size() > 1 && arg[0] == '-' ? findOption(argv[i]) : nullptr;
    if (rule == nullptr) {
      if (!arg.empty() && arg[0] == '-' && arg != "-") return (*error = "unknown option '" + arg + unknown), false;
      if (!o->input.empty())
        return (*error = "more than one input ('" + o->input + "', '" + arg + "'): give one WAV file"), false;
      o->input = arg;
      continue;
    }
    OptionValue value(argc, argv, &i, *rule, error);
    Took result = takeRunOption(rule->name, value, *rule, o);
    // Tried only on No, so a Failed from the first function keeps its message.
    if (result == Took::No) result = takeHostOption(rule->name, value, o);
    if (result == Took::Failed) return false;
    // Catches a table entry that neither function handles, so it is refused instead of silently
    // ignored.
    if (result == Took::No) return (*error = "unknown option '" + arg + unknown), false;
  }
  // Combinations are checked after the whole line is read, so the order of the options does not
  // matter.
  return checkHostOptions(o, error);
}
