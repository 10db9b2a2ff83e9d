// option_table.h: every option of the programs (corvelle-host.exe,
// corvelle-render, corvelle-live), defined once: its name, the value it
// takes, its meaning as the usage prints it, the range of a numeric value
// and the message a missing or bad value gets. The parsers read their
// ranges and messages here, and the usage texts are laid out from it: the
// programs' own, and the help of the launcher's commands (corvelle render
// --help ...), whose rows in the user's words are marked as the launcher's.
// Portable.
#pragma once

#include <string>

// The most worker contexts the native renderer draws with (--jobs).
constexpr int kMaxJobs = 64;
// Raw PCM's sample rates (--pcm): what a sound card plays and the decoders give.
constexpr int kMinPcmRate = 8000;
constexpr int kMaxPcmRate = 192000;

// How an option's numeric value is bounded.
enum class Bound { Closed, Open };  // Closed: the limit itself is allowed

// One option.
struct OptionRule {
  const char* name;     // "--fps"; a usage row that is not an option has no leading dash
  const char* alias;    // "-o" for --output; nullptr: none
  const char* value;    // the value's placeholder ("N", "WxH"); nullptr: a flag
  const char* help;     // the usage's text for it; lines after the first start with '\n'
  double min, max;      // a numeric value's range; min > max: not a number
  Bound lower, upper;   // whether min and max themselves are allowed
  std::string error;    // the one-line refusal of a missing or bad value, naming the fix
  const char* launcher = nullptr;  // the launcher command whose help shows this row ("render"), in
                                   // the user's words; nullptr: a program's option, which parsers see
};

// The program's rule of `name` (an option or a usage row); nullptr when there is none.
const OptionRule* findOption(const char* name);

// The rule of `name`, which must be in the table.
const OptionRule& optionRule(const char* name);

// A whole-string number within the rule's range.
bool optionNumber(const OptionRule& rule, const char* text, double* out);

// A whole-string integer within the rule's range.
bool optionInteger(const OptionRule& rule, const char* text, long long* out);

// The rule's message for the bad value `value`, which it names.
std::string badValueMessage(const OptionRule& rule, const char* value);

// --pcm RATE[:CHANNELS]: a rate of kMinPcmRate..kMaxPcmRate, 1 or 2 channels
// (default 2); false with the one-line refusal.
bool parsePcmSpec(const char* text, int* rate, int* channels, std::string* error);

// A usage text: `rows` lists option names (their rows from the table) and
// lines of its own, which start with '=' (the '=' is dropped); nullptr ends it.
// The option's column is `column` wide; with `launcher`, that command's own
// row of a name comes before the program's.
std::string optionUsage(const char* const* rows, size_t column = 22, const char* launcher = nullptr);
