// option_table.cpp: the programs' options, their rules and messages, and
// the usage texts laid out from them.
#include "app/option_table.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// As a pair these make an empty range. For a row with min 0 and max -1, optionNumber and
// optionInteger would need a value both at or above 0 and at or below -1, so they refuse whatever
// text they get. Rows whose value is text, or that take no value, carry the pair.
constexpr double kNone = 0, kNotNumber = -1;  // min > max: the value is not a number
// --start and --seconds use this as an open upper limit, so a value must stay below 10000000. An
// infinite value, which strtod accepts, fails against it too.
constexpr double kLongest = 1e7;               // seconds: above any track

// Every option, in no particular order; the usage texts pick their rows.
const OptionRule kOptions[] = {
    {"INPUT.wav", nullptr, nullptr, "a WAV file (PCM or float, any rate)", kNone, kNotNumber, Bound::Closed,
     Bound::Closed, ""},
    {"--pcm", nullptr, "RATE[:CH]", "raw 16-bit little-endian PCM on standard input (CH 1 or 2, default 2)",
     kMinPcmRate, kMaxPcmRate, Bound::Closed, Bound::Closed,
     "--pcm needs the sample rate, e.g. --pcm 44100 or --pcm 44100:2"},
    {"(none)", nullptr, nullptr, "the built-in demo tune, 20 seconds", kNone, kNotNumber, Bound::Closed,
     Bound::Closed, ""},
    {"--name", nullptr, "NAME",
     "the track's name on the host window (default: the WAV file's\n"
     "name; raw PCM has none, so \"standard input\")",
     kNone, kNotNumber, Bound::Closed, Bound::Closed, "--name needs the track's name, e.g. --name song.flac"},
    {"--plugin", nullptr, "DLL", "the vis plug-in (default: vis_corvelle.dll beside the host)", kNone, kNotNumber,
     Bound::Closed, Bound::Closed, "--plugin needs a DLL path"},
    {"--module", nullptr, "N", "which of its modules (default 0)", 0, 2147483647, Bound::Closed, Bound::Closed,
     "--module needs a number from 0, e.g. --module 0"},
    {"--list-modules", nullptr, nullptr, "list the plug-in's modules and end", kNone, kNotNumber, Bound::Closed,
     Bound::Closed, ""},
    {"--config", nullptr, nullptr, "open the plug-in's configuration dialog and end", kNone, kNotNumber,
     Bound::Closed, Bound::Closed, ""},
    {"--no-sound", nullptr, nullptr, "do not open the audio device (real-time pacing still)", kNone, kNotNumber,
     Bound::Closed, Bound::Closed, ""},
    {"--output", "-o", "FILE", "raw RGB frames (top row first) to FILE, or - for standard output", kNone,
     kNotNumber, Bound::Closed, Bound::Closed, "--output needs a file, or - for standard output"},
    {"--png-dir", nullptr, "DIR", "PNG frames frame_000000.png ... into DIR", kNone, kNotNumber, Bound::Closed,
     Bound::Closed, "--png-dir needs a folder"},
    {"--size", nullptr, "WxH", "frame size (default: the output window's size)", 16, 8192, Bound::Closed,
     Bound::Closed, "bad --size: give WIDTHxHEIGHT from 16x16 to 8192x8192, e.g. --size 640x480"},
    {"--fps", nullptr, "N", "frames per second, 1 to 240 (default 30)", 1, 240, Bound::Closed, Bound::Closed,
     "bad --fps: give a number from 1 to 240, e.g. --fps 30"},
    {"--render-settings", nullptr, "F",
     "before loading the plug-in, write its settings file from the\n"
     "record in F (- for the defaults) with the window at the frame\n"
     "size, on screen, windowed, start-up dialogs off",
     kNone, kNotNumber, Bound::Closed, Bound::Closed, "--render-settings needs a settings file, or - for the defaults"},
    {"--display-mode", nullptr, "N",
     "with --render-settings: landscape as points (0), time lines (1),\n"
     "wireframe (2) or solid polygons (3)",
     0, 3, Bound::Closed, Bound::Closed, "bad --display-mode: give 0 (points), 1 (time lines), 2 (wireframe) or 3 (solid)"},
    {"--config-at", nullptr, "FRAME", "open the configuration dialog at FRAME (closed 15 frames later)", 0,
     9.2e18, Bound::Closed, Bound::Closed, "bad --config-at: give a frame number, e.g. --config-at 30"},
    {"--start", nullptr, "S", "start S seconds into the input (default 0)", 0, kLongest, Bound::Closed, Bound::Open,
     "bad --start: give the seconds from 0, e.g. --start 12.5"},
    {"--seconds", nullptr, "S", "render S seconds (default: to the end of the input)", 0, kLongest, Bound::Open,
     Bound::Open, "bad --seconds: give a duration above 0, e.g. --seconds 10"},
    {"--keys", nullptr, "LIST",
     "scripted keys, FRAME:KEY,... e.g. 120:6,240:7,360:P\n"
     "(KEY: digit, letter, + or - (keypad), Esc, Space, arrows, 0xNN)",
     kNone, kNotNumber, Bound::Closed, Bound::Closed, "--keys needs a list, e.g. --keys 120:6,240:P"},
    {"--quiet", nullptr, nullptr, "no progress bar", kNone, kNotNumber, Bound::Closed, Bound::Closed, ""},
    {"--shots", nullptr, "DIR", "where F12 on the output window saves screenshots (default: here)", kNone,
     kNotNumber, Bound::Closed, Bound::Closed, "--shots needs a folder, e.g. --shots shots"},
    {"--gl-trace", nullptr, "FILE",
     "record every GL call the plug-in makes, with its arguments, into\n"
     "FILE: the set-up, then one section per frame (a pipe will do)",
     kNone, kNotNumber, Bound::Closed, Bound::Closed, "--gl-trace needs a file to write the GL calls into"},
    {"--render-thread", nullptr, "KIND",
     "plug-in (default): Init, Render and Quit on the host's plug-in\n"
     "thread, as the player; decoder: Init on the main thread, which\n"
     "pumps messages, Render and Quit from a worker thread replaced\n"
     "every --render-thread-frames N frames (default 60), no delay",
     kNone, kNotNumber, Bound::Closed, Bound::Closed, "bad --render-thread: give plugin or decoder"},
    {"--render-thread-frames", nullptr, "N", "", 1, 1000000, Bound::Closed, Bound::Closed,
     "bad --render-thread-frames: give a number of frames from 1, e.g. --render-thread-frames 60"},
    {"--export-demo", nullptr, "FILE", "write the demo tune as a WAV file and end", kNone, kNotNumber, Bound::Closed,
     Bound::Closed, "--export-demo needs a WAV file to write"},
    {"--help", "-h", nullptr, "this text", kNone, kNotNumber, Bound::Closed, Bound::Closed, ""},
    {"--version", nullptr, nullptr, "print the version and end", kNone, kNotNumber, Bound::Closed, Bound::Closed,
     ""},
    // The native renderer's own.
    {"--frames", nullptr, "DIR", "also (or only) PNG frames frame_000000.png ... into DIR", kNone, kNotNumber,
     Bound::Closed, Bound::Closed, "--frames needs a folder, e.g. --frames frames/"},
    {"--settings", nullptr, "F", "the same", kNone, kNotNumber, Bound::Closed, Bound::Closed,
     "--settings needs a 56-byte settings file"},
    {"--jobs", nullptr, "N", "worker contexts drawing in parallel (default: the CPUs available)", 1, kMaxJobs,
     Bound::Closed, Bound::Closed, "bad --jobs: give a number from 1 to " + std::to_string(kMaxJobs) + ", e.g. --jobs 4"},
    {"--dll", nullptr, "HOST.exe",
     "the frames of the real DLL: HOST.exe (corvelle-host.exe) run\n"
     "under wine, fed the sound through a pipe",
     kNone, kNotNumber, Bound::Closed, Bound::Closed, "--dll needs corvelle-host.exe, e.g. --dll build/win/corvelle-host.exe"},
    {"--demo", nullptr, "DIR",
     "the demo: DIR/demo.mp4 and its contact sheet DIR/demo.png\n"
     "(with --dll through the DLL)",
     kNone, kNotNumber, Bound::Closed, Bound::Closed, "--demo needs a folder, e.g. --demo ."},
    {"--demo-segments", nullptr, nullptr, "print the demo's segments, MODE|KEYS one a line, and end", kNone,
     kNotNumber, Bound::Closed, Bound::Closed, ""},
    {"--x264-preset", nullptr, "NAME", "a video's x264 preset (default superfast; the bench compares them)", kNone,
     kNotNumber, Bound::Closed, Bound::Closed, "--x264-preset needs a preset, e.g. --x264-preset veryfast"},
    {"--yuv420p", nullptr, nullptr,
     "raw frames as planar YUV 4:2:0 (BT.601, limited range), as an\n"
     "H.264 encoder takes them; the size must be even",
     kNone, kNotNumber, Bound::Closed, Bound::Closed, ""},
    {"--usage", nullptr, "COMMAND", "print the launcher's help of COMMAND (corvelle COMMAND --help) and end",
     kNone, kNotNumber, Bound::Closed, Bound::Closed, "--usage needs a command of the launcher, e.g. --usage render"},
    // The launcher's rows: the user's words for what its commands take,
    // passed on to a program or (--dll, --settings, --prefix) its own.
    {"-o", nullptr, "OUT.mp4",
     "the video to write: .mp4, .mov or .mkv (H.264) or .webm (VP9), any case\n"
     "(default: IN's name with .mp4, here; never over IN itself). It\n"
     "appears only once the render has succeeded.",
     kNone, kNotNumber, Bound::Closed, Bound::Closed, "", "render"},
    {"--size", nullptr, "WxH",
     "frame size, even, 16x16 to 8192x8192 (default 640x480; with --dll\n"
     "at most 3840x2160 pixels in all)",
     kNone, kNotNumber, Bound::Closed, Bound::Closed, "", "render"},
    {"--start", nullptr, "S", "start S seconds into IN (default 0)", kNone, kNotNumber, Bound::Closed,
     Bound::Closed, "", "render"},
    {"--seconds", nullptr, "S", "render S seconds (default: to the end)", kNone, kNotNumber, Bound::Closed,
     Bound::Closed, "", "render"},
    {"--keys", nullptr, "LIST",
     "keys pressed at given frames, FRAME:KEY,... e.g. 120:6,240:7,360:P\n"
     "(6 scope, 7 tunnel, 8 clouds, 1-5 colours, P/O colour cycling,\n"
     "arrows/A/Q/N/M camera, E/W/R spins, + and - amplitude, Space; Esc\n"
     "ends the run, and the render with it, as a failure; the player's\n"
     "transport keys Z X C V B are refused: a render has no playback)",
     kNone, kNotNumber, Bound::Closed, Bound::Closed, "", "render"},
    {"--jobs", nullptr, "N", "frames drawn at once (default: every CPU; native only)", kNone, kNotNumber,
     Bound::Closed, Bound::Closed, "", "render"},
    {"--frames", nullptr, "DIR", "also write every frame as DIR/frame_000000.png, ... (DIR must exist)", kNone,
     kNotNumber, Bound::Closed, Bound::Closed, "", "render"},
    {"--settings", nullptr, "F", "use the 56-byte settings record F instead of yours", kNone, kNotNumber,
     Bound::Closed, Bound::Closed, "", "render"},
    {"--dll", nullptr, nullptr, "render through vis_corvelle.dll under Wine (slower; needs Wine)", kNone,
     kNotNumber, Bound::Closed, Bound::Closed, "", "render"},
    {"--dll", nullptr, nullptr,
     "run the very DLL through corvelle-host.exe under Wine instead\n"
     "(the plug-in shows its welcome and key-help pages at every start\n"
     "until its configuration switches them off; K on the host window\n"
     "configures)",
     kNone, kNotNumber, Bound::Closed, Bound::Closed, "", "play"},
    {"--source", nullptr, "NAME", "record this source instead (a monitor or a microphone)", kNone, kNotNumber,
     Bound::Closed, Bound::Closed, "", "listen"},
    {"--list", nullptr, nullptr, "print the sound server's sources and end", kNone, kNotNumber, Bound::Closed,
     Bound::Closed, "", "listen"},
    {"--shots", nullptr, "DIR", "where F12 saves screenshots (default: the current folder)", kNone, kNotNumber,
     Bound::Closed, Bound::Closed, "", "listen"},
    {"--port", nullptr, "N", "serve on http://127.0.0.1:N/, N from 1 to 65535 (default 8024)", 1, 65535,
     Bound::Closed, Bound::Closed, "--port takes 1 to 65535, e.g. --port 8024", "web"},
};

// The usage's first column: the option, its alias and its value.
std::string optionColumn(const OptionRule& rule) {
  // The alias comes first, so --output with its alias gives "-o, --output" and --fps, which has
  // none, gives just "--fps".
  std::string column = rule.alias != nullptr ? std::string(rule.alias) + ", " + rule.name : rule.name;
  // A flag has no placeholder and stays bare; otherwise a space and the placeholder follow, as in
  // "-o, --output FILE".
  if (rule.value != nullptr) column += std::string(" ") + rule.value;
  return column;
}

// The row of `name` that `launcher`'s help shows (nullptr: the programs' row).
const OptionRule* findRow(const char* name, const char* launcher) {
  // The first match wins, so a name or alias must not appear twice among the rows of one owner.
  // The same name under different owners is fine: --dll has a program's row, one for "render" and
  // one for "play". The table's messages are std::string, so it is filled in at start-up; look
  // rows up only once main runs, not from another file's static initialiser.
  for (const OptionRule& rule : kOptions) {
    // With no launcher given, only rows without one qualify, which keeps the launcher's rows away
    // from the parsers. With one given, the row must name exactly that command. The null test has
    // to come before strcmp, which cannot take a null pointer.
    const bool owner = launcher == nullptr ? rule.launcher == nullptr
                                           : rule.launcher != nullptr && std::strcmp(rule.launcher, launcher) == 0;
    // An alias finds its row as well, so "-o" among the programs' rows leads to --output. For
    // "render" the same text finds the separate row whose own name is "-o".
    if (owner && (std::strcmp(rule.name, name) == 0 || (rule.alias != nullptr && std::strcmp(rule.alias, name) == 0)))
      return &rule;
  }
  // Null is an ordinary answer here: a parser turns it into an unknown option, and optionUsage
  // falls back to the program's row.
  return nullptr;
}

}  // namespace

// The rule of a program's option or usage row by name.
const OptionRule* findOption(const char* name) { return findRow(name, nullptr); }

// The rule of a name the table holds.
const OptionRule& optionRule(const char* name) {
  // For names fixed in the code, not for text the user typed: a missing row ends the program. User
  // input goes through findOption, which can answer null.
  const OptionRule* rule = findOption(name);
  if (rule == nullptr) std::abort();  // a program asked for an option the table lacks
  // The reference points into the static table, so it stays valid for as long as the program runs.
  return *rule;
}

// A whole-string number within the range.
bool optionNumber(const OptionRule& rule, const char* text, double* out) {
  // strtod sets this to the first character it did not use, which is how the next test tells a
  // whole number from a partial one.
  char* end = nullptr;
  *out = std::strtod(text, &end);
  // Three refusals: no number at all (an empty text, or "x"), something left over ("30fps" stops
  // at the 'f'), and "nan", which strtod reads as a number. The parsed value is already in *out by
  // then, so callers must use it only when the result is true.
  if (end == text || *end != '\0' || std::isnan(*out)) return false;
  // Each limit follows its own bound. --seconds has an open minimum of 0, so 0 is refused and 0.01
  // passes; --start has a closed one, so 0 passes.
  const bool aboveMin = rule.lower == Bound::Closed ? *out >= rule.min : *out > rule.min;
  // For --fps, whose maximum of 240 is closed, 240 passes and 240.5 does not. Overflowing text
  // becomes infinity in strtod and fails here against a finite maximum.
  const bool belowMax = rule.upper == Bound::Closed ? *out <= rule.max : *out < rule.max;
  return aboveMin && belowMax;
}

// A whole-string integer within the range.
bool optionInteger(const OptionRule& rule, const char* text, long long* out) {
  // As in optionNumber, this marks where the digits ended, so "12.5" stops at the '.' and is
  // refused rather than cut to 12.
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success. Without this reset, an ERANGE
  // left by an earlier call would make a good number look too large.
  errno = 0;
  *out = std::strtoll(text, &end, 10);
  // On overflow strtoll returns the nearest limit of long long, which looks like a real value;
  // only ERANGE tells that the text held something bigger.
  if (end == text || *end != '\0' || errno == ERANGE) return false;
  // The table keeps its ranges as double, so the integer is converted for the comparison only.
  // *out keeps the exact integer. Above 2^53 the converted value may be rounded, which matters
  // only for a range as wide as that of --config-at.
  const double value = static_cast<double>(*out);
  // The same bound rules as in optionNumber: --module has a closed minimum of 0, so 0 passes and
  // -1 does not.
  const bool aboveMin = rule.lower == Bound::Closed ? value >= rule.min : value > rule.min;
  const bool belowMax = rule.upper == Bound::Closed ? value <= rule.max : value < rule.max;
  // *out is written even when this is false, so the result must be checked before the number is
  // used.
  return aboveMin && belowMax;
}

// The rule's message with the bad value named: "bad --fps: ..." as "bad --fps 'x': ...".
std::string badValueMessage(const OptionRule& rule, const char* value) {
  // The value can be inserted only into a message that opens with these words, so a row's text
  // must start with "bad ", its exact name and a colon for the value to show.
  const std::string head = std::string("bad ") + rule.name + ":";
  // Other messages, such as "--plugin needs a DLL path", come back unchanged and without the
  // value. An empty or shorter message simply compares unequal and takes this path too.
  if (rule.error.compare(0, head.size(), head) != 0) return rule.error;
  // The opening is rebuilt with the value in quotes and the rest of the message is kept. For --fps
  // with "x", "bad --fps: give a number" becomes "bad --fps 'x': give a number".
  return std::string("bad ") + rule.name + " '" + value + "':" + rule.error.substr(head.size());
}

// RATE or RATE:CHANNELS; false with the message that names the fix.
bool parsePcmSpec(const char* text, int* rate, int* channels, std::string* error) {
  // A copy, so that the two parts can be cut out as strings that end where the number should; the
  // parsing below insists on reading to the end.
  const std::string spec = text;
  // Only the first colon splits the text. In "44100:2:1" the channel part is "2:1", which fails
  // below because the number ends before the text does.
  const size_t colon = spec.find(':');
  // The 2 is the channel count used when there is no colon, so "44100" means stereo.
  long long r = 0, c = 2;
  // Without a colon, substr gets npos as its length and takes the whole text. The range comes from
  // the table row, so the rate here and the usage share the limits kMinPcmRate to kMaxPcmRate.
  bool ok = optionInteger(optionRule("--pcm"), spec.substr(0, colon).c_str(), &r);
  // The channels are read only after a good rate, and only when a colon is present.
  if (ok && colon != std::string::npos) {
    // "44100:" leaves an empty text here, which is refused rather than read as the default of 2.
    const std::string count = spec.substr(colon + 1);
    char* end = nullptr;
    // No errno check is needed: an overflowing count is clamped to a limit of long long, far
    // outside 1 to 2.
    c = std::strtoll(count.c_str(), &end, 10);
    // The whole part must be the number 1 or 2, so "0", "3" and "2x" all fail.
    ok = !count.empty() && *end == '\0' && c >= 1 && c <= 2;
  }
  // One message serves a bad rate and a bad channel count, and quotes the full text given.
  if (!ok) {
    *error = "bad --pcm '" + spec + "': give RATE or RATE:CHANNELS, e.g. --pcm 44100:2";
    // *rate and *channels are still untouched here. They are written only below, once both parts
    // are good, and the ranges already checked make the casts to int lossless.
    return false;
  }
  *rate = static_cast<int>(r);
  *channels = static_cast<int>(c);
  return true;
}

// Rows "  COLUMN                text", the text's further lines under its first.
std::string optionUsage(const char* const* rows, size_t width, const char* launcher) {
  std::string out;
  // The list has no length; the null pointer at its end stops the walk, so every list must finish
  // with one.
  for (; *rows != nullptr; ++rows) {
    // '=' marks a literal line. Anything else is looked up as a name, so a heading that lacks the
    // '=' would abort in optionRule.
    if (**rows == '=') {
      // A lone "=" leaves nothing after the mark and prints a blank line.
      out += std::string(*rows + 1) + "\n";
      continue;
    }
    // Null also when the command has no row of its own for this name.
    const OptionRule* own = launcher != nullptr ? findRow(*rows, launcher) : nullptr;
    // The command's own wording wins. The program's row is the fallback and must then exist, as
    // optionRule aborts otherwise.
    const OptionRule& rule = own != nullptr ? *own : optionRule(*rows);
    std::string column = optionColumn(rule);
    // Pads to the width but leaves at least one space before the help. At width 22, "--fps N" has
    // 7 characters and grows to 22; a column that already has 22 grows to 23, so the two texts
    // never run together.
    column.resize(std::max(column.size() + 1, width), ' ');
    // A copy, because the table's text is constant and the loop inserts into it.
    std::string help = rule.help;
    // Each further line is indented by the width plus 2, for the two spaces put before the column:
    // 24 at the default of 22. The search resumes just after the newline, where the new spaces
    // hold no newline, so it moves on to the next one.
    for (size_t at = help.find('\n'); at != std::string::npos; at = help.find('\n', at + 1))
      help.insert(at + 1, std::string(width + 2, ' '));
    out += "  " + column + help + "\n";
  }
  return out;
}
