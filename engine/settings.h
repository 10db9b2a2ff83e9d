// settings.h: the 56-byte settings record and its file.
//
// The record is the file format: the same bytes live in memory and in
// "Corvelle.ini" in the Windows directory. Each instance (engine/instance.h)
// has one, in its SettingsStore: made by the instance's first
// loadSettings() and released only with the instance (the DLL's, never);
// every subsystem reads and writes its fields in place, through
// readSetting() and writeSetting() (below).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

enum DisplayMode : int32_t { Points = 0, TimeLines = 1, Wireframe = 2, SolidPolygons = 3 };

struct Settings {
  uint32_t recordTag;              // carried through; 1 in the defaults
  uint8_t spinX;                   // flag: pitch grows 1 degree per frame
  uint8_t spinY;                   // flag: yaw grows 1 degree per frame
  uint8_t spinZ;                   // flag: roll grows 1 degree per frame
  uint8_t showKeyHelp;             // flag: welcome and key-help dialogs at start
  uint8_t tunnel;                  // flag: tunnel on at start
  uint8_t clouds;                  // flag: clouds on at start
  uint8_t alwaysOnTop;             // flag: windowed output stays on top
  uint8_t fullScreen640;           // flag: switch to 640x480 and cover it
  uint8_t fullScreenDesktop;       // flag: cover the desktop at its size
  uint8_t padding1[3];             // never read; written as zero
  int32_t displayMode;             // DisplayMode of the landscape
  uint8_t antiAlias;               // flag: point and line smoothing
  uint8_t padding2[3];             // never read; written as zero
  int32_t amplitude;               // height multiplier
  int32_t dataSkip;                // step between the columns drawn
  int32_t spareWord;               // carried through; 20 in the defaults
  int32_t dataBlend;               // half-width of the spectrum smoothing
  int32_t windowX;                 // windowed output: outer left, screen pixels
  int32_t windowY;                 // windowed output: outer top, screen pixels
  int32_t windowWidth;             // windowed output: client width, pixels
  int32_t windowHeight;            // windowed output: client height, pixels
};

static_assert(sizeof(Settings) == 56, "settings record is 56 bytes");
static_assert(offsetof(Settings, recordTag) == 0, "settings layout");
static_assert(offsetof(Settings, spinX) == 4, "settings layout");
static_assert(offsetof(Settings, spinY) == 5, "settings layout");
static_assert(offsetof(Settings, spinZ) == 6, "settings layout");
static_assert(offsetof(Settings, showKeyHelp) == 7, "settings layout");
static_assert(offsetof(Settings, tunnel) == 8, "settings layout");
static_assert(offsetof(Settings, clouds) == 9, "settings layout");
static_assert(offsetof(Settings, alwaysOnTop) == 10, "settings layout");
static_assert(offsetof(Settings, fullScreen640) == 11, "settings layout");
static_assert(offsetof(Settings, fullScreenDesktop) == 12, "settings layout");
static_assert(offsetof(Settings, displayMode) == 16, "settings layout");
static_assert(offsetof(Settings, antiAlias) == 20, "settings layout");
static_assert(offsetof(Settings, amplitude) == 24, "settings layout");
static_assert(offsetof(Settings, dataSkip) == 28, "settings layout");
static_assert(offsetof(Settings, spareWord) == 32, "settings layout");
static_assert(offsetof(Settings, dataBlend) == 36, "settings layout");
static_assert(offsetof(Settings, windowX) == 40, "settings layout");
static_assert(offsetof(Settings, windowY) == 44, "settings layout");
static_assert(offsetof(Settings, windowWidth) == 48, "settings layout");
static_assert(offsetof(Settings, windowHeight) == 52, "settings layout");

// Path buffer size: the directory lookup gets 255 of these, the name and NUL follow.
constexpr size_t kSettingsPathSize = 256;

// Where an instance keeps its settings file.
struct SettingsFolder {
  enum Kind : int32_t {
    None,              // no file: the record lives in memory only
    Directory,         // in `directory`
    WindowsDirectory,  // in the platform's Windows directory (the DLL's place)
  };
  Kind kind = WindowsDirectory;
  size_t length = 0;                        // Directory: the folder's length, even when it does not fit
  char directory[kSettingsPathSize] = {};   // Directory: the folder, NUL-ended when it fits
};

// One instance's record and its file. The record pointer is never null:
// before the first loadSettings() it is the store's own record of zeros;
// loadSettings() puts the record on the heap, or keeps the store's own when
// the heap has no room for it.
struct SettingsStore {
  Settings* record = &ownRecord;
  Settings ownRecord{};  // the record before the first load, and for good when the heap has no room
  // Init (plug-in thread) and the configuration dialog (UI thread) may load
  // at the same time: the first load happens once, under this lock.
  std::atomic_flag loadLock{};
  bool loaded = false;   // the first load is done; under loadLock
  SettingsFolder folder;
};

// The current instance's record, never null.
Settings* settings();
// The current instance's store (settings.cpp's state).
SettingsStore& settingsStore();

// The record is shared between threads: the configuration dialog reads and
// writes it on the player's UI thread while frames, keys and window messages
// read and write it on the plug-in's thread (and a frame may come from a
// third thread). So every access to a field of the loaded record is one
// relaxed atomic load or store of that field in place: no access is a data
// race, no value is ever torn, the record keeps the file's 56-byte layout,
// and a reader sees a change at its next access.
#ifdef __EMSCRIPTEN__
// The web build's libc++ has no std::atomic_ref: the same relaxed accesses
// through the compiler's atomic builtins.
template <typename T>
T readSetting(const T& field) {
  return __atomic_load_n(&field, __ATOMIC_RELAXED);
}
template <typename T>
void writeSetting(T& field, std::type_identity_t<T> value) {
  __atomic_store_n(&field, value, __ATOMIC_RELAXED);
}
static_assert(__atomic_always_lock_free(sizeof(int32_t), 0) && __atomic_always_lock_free(sizeof(uint8_t), 0),
              "the settings fields are read and written without a lock");
#else
template <typename T>
T readSetting(const T& field) {
  return std::atomic_ref<T>(const_cast<T&>(field)).load(std::memory_order_relaxed);
}
template <typename T>
void writeSetting(T& field, std::type_identity_t<T> value) {
  std::atomic_ref<T>(field).store(value, std::memory_order_relaxed);
}
static_assert(std::atomic_ref<uint8_t>::is_always_lock_free && std::atomic_ref<int32_t>::is_always_lock_free &&
                  std::atomic_ref<uint32_t>::is_always_lock_free,
              "the settings fields are read and written without a lock");
static_assert(alignof(Settings) >= std::atomic_ref<int32_t>::required_alignment, "settings alignment");
#endif

// Name of the settings file inside the Windows directory.
constexpr const char kSettingsFileName[] = "\\Corvelle.ini";

// Makes sure the record exists: reads the file once per load, else makes
// and saves the defaults.
void loadSettings();

// Writes the whole record to the settings file, atomically; silent on failure.
// A load that reads the file and every save also remove the temporary files
// that saves killed mid-way left there over a minute ago, and nothing else.
void saveSettings();

// Fills `record` with the defaults, padding zeroed.
void setDefaultSettings(Settings* record);

// Builds the settings file path into buf (size bytes). False when there is
// no Windows directory or the path would not fit: then there is no file.
bool settingsFilePath(char* buf, size_t size);

// --- platform bodies (settings_platform_win32.cpp / settings_platform_posix.cpp) ---

// Writes the Windows directory into buf, at most size - 1 characters plus
// NUL; returns its length, 0 on failure, or a value >= size when it does not fit.
unsigned windowsDirectory(char* buf, unsigned size);

// Replaces `target` by `source` in one step (the old or the new file stays).
bool replaceFile(const char* source, const char* target);

// A number that differs between processes, for temporary file names.
unsigned long processNumber();

// Calls found(name, context) for each regular file in `directory` (with its
// trailing separator) whose name starts with `prefix` and that was last
// written more than `age` seconds ago; names without the directory.
void forEachOldFile(const char* directory, const char* prefix, unsigned age,
                    void (*found)(const char* name, void* context), void* context);

// Converts the Windows-style path (backslashes) to what the platform opens.
void platformPath(char* path);

#ifndef _WIN32
// Keeps the current instance's settings file in `directory`; with null
// there is no file and the record lives in memory only (the native
// renderer, which never writes the user's settings). No other instance's
// place changes.
void setSettingsFolder(const char* directory);
// Forgets the current instance's record, as if the library were loaded
// afresh; with `noMemory`, the next loadSettings() finds no room on the heap
// for the record (tests only).
void forgetSettingsForTests(bool noMemory = false);
#endif
// Releases a store's heap record, if it has one (the instance's end).
void releaseSettingsRecord(SettingsStore& store);
