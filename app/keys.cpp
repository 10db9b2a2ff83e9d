// keys.cpp: the key-script parser.
#include "app/keys.h"

#include "app/transport.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace {

// The text in lower case.
std::string lower(std::string s) {
  // tolower is defined only for values an unsigned char can hold and EOF, so a negative char from
  // a non-ASCII byte has to be cast first.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// The virtual-key code of a key name; 0 when unknown.
int virtualKeyFromName(const std::string& name) {
  // One-character names are settled here and never reach the table. A digit or letter is its own
  // code in upper case, so "p" and "P" both give 0x50.
  if (name.size() == 1) {
    unsigned char c = static_cast<unsigned char>(name[0]);
    if (std::isdigit(c)) return c;
    if (std::isalpha(c)) return std::toupper(c);
    if (c == '+') return 0x6B;  // keypad +
    if (c == '-') return 0x6D;  // keypad -
    if (c == ' ') return 0x20;
    return 0;
  }
  std::string n = lower(name);
  struct Named { const char* name; int code; };
  static const Named kNames[] = {
      {"esc", 0x1B},   {"escape", 0x1B}, {"space", 0x20}, {"left", 0x25},     {"up", 0x26},
      {"right", 0x27}, {"down", 0x28},   {"enter", 0x0D}, {"return", 0x0D},   {"add", 0x6B},
      {"plus", 0x6B},  {"subtract", 0x6D}, {"minus", 0x6D}, {"tab", 0x09},
  };
  for (const Named& k : kNames)
    if (n == k.name) return k.code;
  // The name is already in lower case, so "0X1B" works like "0x1b". The whole rest must be hex and
  // give 1 to 255: "0x100" gives 0, and a bare "0x" is too short to get here.
  if (n.size() > 2 && n[0] == '0' && n[1] == 'x') {
    char* end = nullptr;
    long code = std::strtol(n.c_str() + 2, &end, 16);
    if (*end == '\0' && code > 0 && code < 256) return static_cast<int>(code);
  }
  return 0;
}

bool isTransportKey(int virtualKey) {
  for (int key : {kKeyPrevious, kKeyPlay, kKeyPause, kKeyStop, kKeyNext})
    if (virtualKey == key) return true;
  return false;
}

// Parses the key script.
bool parseKeyScript(const std::string& text, std::vector<ScriptedKey>* out, std::string* error) {
  out->clear();
  size_t at = 0;
  // The <= allows one more pass at the very end of the text, where the entry is empty. That pass
  // refuses an empty script, yet accepts "120:6," because a press is already stored;
  // "120:6,,240:P" fails at its middle entry.
  while (at <= text.size()) {
    size_t comma = text.find(',', at);
    if (comma == std::string::npos) comma = text.size();
    std::string entry = text.substr(at, comma - at);
    at = comma + 1;
    if (entry.empty()) {
      if (comma == text.size() && !out->empty()) break;  // a trailing comma
      *error = "empty --keys entry: use FRAME:KEY,FRAME:KEY, e.g. 120:6,240:P";
      return false;
    }
    size_t colon = entry.find(':');
    char* end = nullptr;
    long long frame = colon == std::string::npos ? -1 : std::strtoll(entry.c_str(), &end, 10);
    // The number must end exactly at the colon, so "12x:6" is refused. The test for a colon at 0
    // is needed because strtoll converts nothing in ":6" and leaves end on the colon, which would
    // pass as frame 0. With no colon, end stays null and is not compared.
    if (colon == std::string::npos || colon == 0 || end != entry.c_str() + colon || frame < 0) {
      *error = "bad --keys entry '" + entry + "': use FRAME:KEY, e.g. 120:6,240:P";
      return false;
    }
    // An entry with nothing after its colon, such as "120:", looks up an empty name, gets 0 and is
    // refused below.
    int code = virtualKeyFromName(entry.substr(colon + 1));
    if (code == 0) {
      *error = "unknown key in --keys entry '" + entry +
               "': use a digit, a letter, + or -, Esc, Space, Left, Up, Right, Down, or 0xNN";
      return false;
    }
    out->push_back({frame, code});
    if (comma == text.size()) break;
  }
  // "240:7,120:6,240:P" becomes 6, 7, P. A script refused earlier leaves its accepted entries in
  // `out`, still in the order written.
  std::stable_sort(out->begin(), out->end(),
                   [](const ScriptedKey& a, const ScriptedKey& b) { return a.frame < b.frame; });
  return true;
}
