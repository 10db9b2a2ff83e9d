// settings_saver.cpp: saves the settings record in an endless loop, each time
// with a new record whose fourteen 32-bit words all hold the save's number.
// The crash-safety test kills it at random moments.
#include <windows.h>

#include <cstdint>

#include "engine/settings.h"

int main() {
  loadSettings();
  uint32_t* words = reinterpret_cast<uint32_t*>(settings());
  uint32_t number = words[0];  // the last run's number: every save of this run is newer
  // Tells the test once the first save is done, so its kill lands while saving goes on.
  HANDLE saving = OpenEventA(EVENT_MODIFY_STATE, FALSE, "CorvelleSaverSaving");
  for (;;) {
    ++number;
    for (int i = 0; i < 14; ++i) words[i] = number;
    saveSettings();
    if (saving) {
      SetEvent(saving);
      CloseHandle(saving);
      saving = nullptr;
    }
  }
}
