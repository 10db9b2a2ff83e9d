// settings_saver.cpp: saves the settings record in an endless loop, each time
// with a new record whose fourteen 32-bit words all hold the save's number.
// The crash-safety test kills it at random moments.
#include <windows.h>

#include <cstdint>
#include <cstdio>

#include "settings/settings.h"

int main() {
  loadSettings();
  if (settings == nullptr) return 1;
  uint32_t* words = reinterpret_cast<uint32_t*>(settings);
  uint32_t number = GetTickCount() * 2654435761u;  // differs from run to run
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) {
    ++number;
    for (int i = 0; i < 14; ++i) words[i] = number;
    saveSettings();
  }
}
