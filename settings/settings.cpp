// settings.cpp: the settings record, its defaults, and the raw 56-byte file.
#include "settings/settings.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

Settings* settings = nullptr;

namespace {

// Path buffer size: the directory lookup gets 255 of these, the name and NUL follow.
constexpr size_t kPathSize = 256;

// Numbers the temporary files of this process, so concurrent saves never share one.
std::atomic<unsigned> saveCounter{0};

}  // namespace

// Fills `record` with the defaults, padding zeroed.
void setDefaultSettings(Settings* record) {
  std::memset(record, 0, sizeof(Settings));
  record->recordTag = 1;
  record->spinX = 0;
  record->spinY = 0;
  record->spinZ = 0;
  record->showKeyHelp = 1;
  record->tunnel = 1;
  record->clouds = 1;
  record->alwaysOnTop = 1;
  record->fullScreen640 = 0;
  record->fullScreenDesktop = 0;
  record->displayMode = SolidPolygons;
  record->antiAlias = 1;
  record->amplitude = 4;
  record->dataSkip = 4;
  record->spareWord = 20;
  record->dataBlend = 4;
  record->windowX = 50;
  record->windowY = 50;
  record->windowWidth = 300;
  record->windowHeight = 240;
}

// Builds "<Windows directory>\Corvelle.ini" into buf; false when it cannot.
bool settingsFilePath(char* buf, size_t size) {
  if (size < kPathSize) return false;
  unsigned length = windowsDirectory(buf, kPathSize - 1);
  if (length == 0 || length >= kPathSize - 1) return false;
  if (length + sizeof(kSettingsFileName) > kPathSize) return false;
  std::memcpy(buf + length, kSettingsFileName, sizeof(kSettingsFileName));
  return true;
}

// Makes sure the record exists: reads the file once per load, else makes the defaults.
void loadSettings() {
  if (settings != nullptr) return;
  Settings* record = static_cast<Settings*>(std::malloc(sizeof(Settings)));
  if (record == nullptr) return;
  // A short file overwrites only the bytes it holds; the rest stay the defaults.
  setDefaultSettings(record);
  char path[kPathSize];
  bool havePath = settingsFilePath(path, sizeof(path));
  if (havePath) platformPath(path);
  FILE* file = havePath ? std::fopen(path, "rb") : nullptr;
  if (file != nullptr) {
    std::fread(record, 1, sizeof(Settings), file);  // a short read fills the front only
    std::fclose(file);
    settings = record;
    return;
  }
  settings = record;
  saveSettings();
}

// Writes the whole record: a temporary file of its own beside the settings
// file, then one replace, so a crash leaves the old or the new record.
void saveSettings() {
  if (settings == nullptr) return;
  char path[kPathSize];
  if (!settingsFilePath(path, sizeof(path))) return;
  platformPath(path);
  char temporary[kPathSize + 48];
  std::snprintf(temporary, sizeof(temporary), "%s.%lu-%u.tmp", path, processNumber(),
                saveCounter.fetch_add(1));
  FILE* file = std::fopen(temporary, "wb");
  if (file == nullptr) return;
  Settings snapshot;
  std::memcpy(&snapshot, settings, sizeof(Settings));
  bool written = std::fwrite(&snapshot, sizeof(Settings), 1, file) == 1;
  written = (std::fclose(file) == 0) && written;
  if (!written || !replaceFile(temporary, path)) std::remove(temporary);
}

#ifndef _WIN32
// Forgets the record, as if the library were loaded afresh (tests only).
void forgetSettingsForTests() {
  std::free(settings);
  settings = nullptr;
}
#endif
