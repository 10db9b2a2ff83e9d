// settings.cpp: the settings record, its defaults, and the raw 56-byte file.
#include "settings/settings.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// Path buffer size: the directory lookup gets 255 of these, the name and NUL follow.
constexpr size_t kPathSize = 256;

// Numbers the temporary files of this process, so concurrent saves never share one.
std::atomic<unsigned> saveCounter{0};

// The record before the first load, and for good when the heap has no room.
Settings staticRecord;

// Init (plug-in thread) and the configuration dialog (UI thread) may load at
// the same time: the first load happens once, under this lock.
std::mutex loadLock;
bool loaded = false;  // the first load is done; under loadLock

#ifndef _WIN32
bool noMemoryForTests = false;  // the next record allocation fails (tests)
#endif

// The record's memory: the heap, else the static record.
Settings* newRecord() {
#ifndef _WIN32
  if (noMemoryForTests) return &staticRecord;
#endif
  void* memory = std::malloc(sizeof(Settings));
  return memory != nullptr ? static_cast<Settings*>(memory) : &staticRecord;
}

// Every field as readSetting() reads it; the padding as it lies (nothing
// writes it after the load).
Settings settingsSnapshot() {
  const Settings& record = *settings;
  Settings copy;
  std::memcpy(copy.padding1, record.padding1, sizeof(copy.padding1));
  std::memcpy(copy.padding2, record.padding2, sizeof(copy.padding2));
  copy.recordTag = readSetting(record.recordTag);
  copy.spinX = readSetting(record.spinX);
  copy.spinY = readSetting(record.spinY);
  copy.spinZ = readSetting(record.spinZ);
  copy.showKeyHelp = readSetting(record.showKeyHelp);
  copy.tunnel = readSetting(record.tunnel);
  copy.clouds = readSetting(record.clouds);
  copy.alwaysOnTop = readSetting(record.alwaysOnTop);
  copy.fullScreen640 = readSetting(record.fullScreen640);
  copy.fullScreenDesktop = readSetting(record.fullScreenDesktop);
  copy.displayMode = readSetting(record.displayMode);
  copy.antiAlias = readSetting(record.antiAlias);
  copy.amplitude = readSetting(record.amplitude);
  copy.dataSkip = readSetting(record.dataSkip);
  copy.spareWord = readSetting(record.spareWord);
  copy.dataBlend = readSetting(record.dataBlend);
  copy.windowX = readSetting(record.windowX);
  copy.windowY = readSetting(record.windowY);
  copy.windowWidth = readSetting(record.windowWidth);
  copy.windowHeight = readSetting(record.windowHeight);
  return copy;
}

}  // namespace

Settings* settings = &staticRecord;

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
  std::lock_guard<std::mutex> hold(loadLock);
  if (loaded) return;
  loaded = true;
  Settings* record = newRecord();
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
  char path[kPathSize];
  if (!settingsFilePath(path, sizeof(path))) return;
  platformPath(path);
  char temporary[kPathSize + 48];
  std::snprintf(temporary, sizeof(temporary), "%s.%lu-%u.tmp", path, processNumber(),
                saveCounter.fetch_add(1));
  FILE* file = std::fopen(temporary, "wb");
  if (file == nullptr) return;
  const Settings snapshot = settingsSnapshot();
  bool written = std::fwrite(&snapshot, sizeof(Settings), 1, file) == 1;
  written = (std::fclose(file) == 0) && written;
  if (!written || !replaceFile(temporary, path)) std::remove(temporary);
}

#ifndef _WIN32
// Forgets the record, as if the library were loaded afresh (tests only).
void forgetSettingsForTests(bool noMemory) {
  std::lock_guard<std::mutex> hold(loadLock);
  if (settings != &staticRecord) std::free(settings);
  std::memset(&staticRecord, 0, sizeof(staticRecord));
  settings = &staticRecord;
  loaded = false;
  noMemoryForTests = noMemory;
}
#endif
