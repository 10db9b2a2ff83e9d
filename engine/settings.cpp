// settings.cpp: the settings record, its defaults, and the raw 56-byte file.
#include "engine/settings.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kPathSize = kSettingsPathSize;

// Numbers the temporary files of this process, so concurrent saves never share one.
std::atomic<unsigned> saveCounter{0};

// Seconds: a save's temporary file older than this was left by a save that never ended.
constexpr unsigned kStaleTemporaryAge = 60;

// Skips one or more decimal digits; null when there is none.
const char* skipDigits(const char* text) {
  if (*text < '0' || *text > '9') return nullptr;
  while (*text >= '0' && *text <= '9') ++text;
  return text;
}

// Whether `tail` (the name after "Corvelle.ini.") is "<digits>-<digits>.tmp",
// as saveSettings names its temporary files.
bool isTemporaryTail(const char* tail) {
  const char* at = skipDigits(tail);
  if (at == nullptr || *at != '-') return false;
  at = skipDigits(at + 1);
  return at != nullptr && std::strcmp(at, ".tmp") == 0;
}

// Where the stale temporary files are looked for: the settings file's folder.
struct TemporarySearch {
  char directory[kPathSize];  // with its trailing separator
  size_t prefixLength;        // of "Corvelle.ini.", which every name found starts with
};

// One old file of the settings file's name: removed when it is one of ours.
void removeIfTemporary(const char* name, void* context) {
  const TemporarySearch& search = *static_cast<const TemporarySearch*>(context);
  if (!isTemporaryTail(name + search.prefixLength)) return;
  char path[2 * kPathSize];
  std::snprintf(path, sizeof(path), "%s%s", search.directory, name);
  std::remove(path);
}

// Removes the temporary files that saves cut short (a killed process) left
// beside the settings file: "<name>.<digits>-<digits>.tmp" last written over
// a minute ago. A concurrent saver's file is younger; other names stay.
// `settingsPath` is in the platform's form.
void removeStaleTemporaryFiles(const char* settingsPath) {
  const char* last = nullptr;  // the last separator, either kind
  for (const char* c = settingsPath; *c; ++c)
    if (*c == '/' || *c == '\\') last = c;
  TemporarySearch search;
  if (last == nullptr || static_cast<size_t>(last + 1 - settingsPath) >= sizeof(search.directory)) return;
  const size_t directoryLength = static_cast<size_t>(last + 1 - settingsPath);
  std::memcpy(search.directory, settingsPath, directoryLength);
  search.directory[directoryLength] = '\0';
  char prefix[kPathSize];
  std::snprintf(prefix, sizeof(prefix), "%s.", last + 1);
  search.prefixLength = std::strlen(prefix);
  forEachOldFile(search.directory, prefix, kStaleTemporaryAge, removeIfTemporary, &search);
}

// Takes and gives back the store's loadLock. A spin lock, so that the DLL
// links no threading library: a second thread that comes while the first
// loads waits one file read, and that is rare. Plain calls, not a guard
// object: a destructor would make the DLL carry the C++ runtime's exception
// machinery (and the threading library under it) for a function that never
// throws.
void lockLoad(SettingsStore& store) {
  while (store.loadLock.test_and_set(std::memory_order_acquire)) {
  }
}
void unlockLoad(SettingsStore& store) { store.loadLock.clear(std::memory_order_release); }

#ifndef _WIN32
bool noMemoryForTests = false;  // the next record allocation fails (tests)
#endif

// The record's memory: the heap, else the store's own record.
Settings* newRecord(SettingsStore& store) {
#ifndef _WIN32
  if (noMemoryForTests) return &store.ownRecord;
#endif
  void* memory = std::malloc(sizeof(Settings));
  return memory != nullptr ? static_cast<Settings*>(memory) : &store.ownRecord;
}

// Every field as readSetting() reads it; the padding as it lies (nothing
// writes it after the load).
Settings settingsSnapshot() {
  const Settings& record = *settings();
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

// The folder's name into buf, as GetWindowsDirectoryA gives the Windows
// directory: its length, 0 when there is none, or a value >= size when it
// does not fit.
unsigned folderName(const SettingsFolder& folder, char* buf, unsigned size) {
  switch (folder.kind) {
    case SettingsFolder::None: return 0;
    case SettingsFolder::Directory:
      if (folder.length + 1 > size || folder.length + 1 > sizeof(folder.directory))
        return static_cast<unsigned>(folder.length + 1);
      std::memcpy(buf, folder.directory, folder.length + 1);
      return static_cast<unsigned>(folder.length);
    case SettingsFolder::WindowsDirectory: break;
  }
  return windowsDirectory(buf, size);
}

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
  unsigned length = folderName(settingsStore().folder, buf, kPathSize - 1);
  if (length == 0 || length >= kPathSize - 1) return false;
  if (length + sizeof(kSettingsFileName) > kPathSize) return false;
  std::memcpy(buf + length, kSettingsFileName, sizeof(kSettingsFileName));
  return true;
}

namespace {

// The first load: the file's record, else the defaults (saved). Under loadLock.
void loadRecord(SettingsStore& store) {
  Settings* record = newRecord(store);
  // A short file overwrites only the bytes it holds; the rest stay the defaults.
  setDefaultSettings(record);
  char path[kPathSize];
  bool havePath = settingsFilePath(path, sizeof(path));
  if (havePath) platformPath(path);
  FILE* file = havePath ? std::fopen(path, "rb") : nullptr;
  if (file != nullptr) {
    std::fread(record, 1, sizeof(Settings), file);  // a short read fills the front only
    std::fclose(file);
    removeStaleTemporaryFiles(path);  // (without a file, the save below does it)
    store.record = record;
    return;
  }
  store.record = record;
  saveSettings();
}

}  // namespace

// Makes sure the record exists: reads the file once per load, else makes the defaults.
void loadSettings() {
  SettingsStore& store = settingsStore();
  lockLoad(store);
  if (!store.loaded) {
    store.loaded = true;
    loadRecord(store);
  }
  unlockLoad(store);
}

// Writes the whole record: a temporary file of its own beside the settings
// file, then one replace, so a crash leaves the old or the new record; then
// removes what saves killed long ago left.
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
  removeStaleTemporaryFiles(path);
}

// The heap record freed; the store's own record stays where it is.
void releaseSettingsRecord(SettingsStore& store) {
  if (store.record != &store.ownRecord) std::free(store.record);
  store.record = &store.ownRecord;
}

#ifndef _WIN32
// Forgets the current instance's record, as if the library were loaded afresh (tests only).
void forgetSettingsForTests(bool noMemory) {
  SettingsStore& store = settingsStore();
  lockLoad(store);
  releaseSettingsRecord(store);
  std::memset(&store.ownRecord, 0, sizeof(store.ownRecord));
  store.loaded = false;
  noMemoryForTests = noMemory;
  unlockLoad(store);
}

// The folder's name copied as given (a name too long is kept as too long).
void setSettingsFolder(const char* directory) {
  SettingsFolder& folder = settingsStore().folder;
  if (directory == nullptr) {
    folder = SettingsFolder{SettingsFolder::None};
    return;
  }
  folder.kind = SettingsFolder::Directory;
  folder.length = std::strlen(directory);
  const size_t kept = folder.length < sizeof(folder.directory) ? folder.length : sizeof(folder.directory) - 1;
  std::memcpy(folder.directory, directory, kept);
  folder.directory[kept] = '\0';
}
#endif
