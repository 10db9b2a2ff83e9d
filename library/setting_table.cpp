// setting_table.cpp: the settings' names, ranges and defaults, and their fields.
#include "library/setting_table.h"

#include <cstring>

namespace settingTable {

namespace {

// Listed in value order for the display-mode row, whose range is 0 to 3, so value 2 is
// "wireframe". A mode added here needs that row's maximum raised with it.
const char* const kDisplayModes[] = {"points", "time-lines", "wireframe", "solid-polygons"};

// The field of one setting in the record: a flag byte or a 32-bit word.
struct Field {
  // Exactly one of the two pointers is set, by flag() or word() below; read() and write() test
  // only `flag` and take a null there to mean that `word` is valid.
  uint8_t Settings::*flag;
  int32_t Settings::*word;
};

struct Entry {
  // The 0 written as the default in the rows of kTable is only a placeholder: the real default
  // exists in the copy that describe() hands out.
  corvelle_setting_info info;  // default_value filled from the default record
  Field field;
  // The plug-in's own window's setting (its start pages, its place, size and
  // full-screen modes): kept in the record, of no use to a host that draws
  // into a surface of its own.
  bool window = false;
};

// Names the last value of a window setting's row; a row that leaves it out gets false from the
// member's initializer.
constexpr bool kWindow = true;

constexpr Field flag(uint8_t Settings::*f) { return {f, nullptr}; }
constexpr Field word(int32_t Settings::*w) { return {nullptr, w}; }

constexpr int32_t kPlace = 16384;  // window places and sizes: CORVELLE_MAX_SIZE either way

// One row per setting, in the order of corvelle_setting.
const Entry kTable[CORVELLE_SETTING_COUNT] = {
    {{CORVELLE_SETTING_DISPLAY_MODE, "display-mode", "Landscape drawing mode", CORVELLE_KIND_CHOICE, 0, 3, 0,
      kDisplayModes},
     word(&Settings::displayMode)},
    {{CORVELLE_SETTING_AMPLITUDE, "amplitude", "Height of the landscape and the oscilloscope", CORVELLE_KIND_INTEGER,
      1, 16, 0, nullptr},
     word(&Settings::amplitude)},
    {{CORVELLE_SETTING_DATA_SKIP, "data-skip", "Step between the spectrum columns drawn", CORVELLE_KIND_INTEGER, 1,
      16, 0, nullptr},
     word(&Settings::dataSkip)},
    {{CORVELLE_SETTING_DATA_BLEND, "data-blend", "Half-width of the spectrum smoothing", CORVELLE_KIND_INTEGER, 0, 8,
      0, nullptr},
     word(&Settings::dataBlend)},
    {{CORVELLE_SETTING_TUNNEL, "tunnel", "Tunnel on at the start", CORVELLE_KIND_FLAG, 0, 1, 0, nullptr},
     flag(&Settings::tunnel)},
    {{CORVELLE_SETTING_CLOUDS, "clouds", "Clouds on at the start", CORVELLE_KIND_FLAG, 0, 1, 0, nullptr},
     flag(&Settings::clouds)},
    {{CORVELLE_SETTING_SPIN_X, "spin-x", "Spin about the X axis (pitch)", CORVELLE_KIND_FLAG, 0, 1, 0, nullptr},
     flag(&Settings::spinX)},
    {{CORVELLE_SETTING_SPIN_Y, "spin-y", "Spin about the Y axis (yaw)", CORVELLE_KIND_FLAG, 0, 1, 0, nullptr},
     flag(&Settings::spinY)},
    {{CORVELLE_SETTING_SPIN_Z, "spin-z", "Spin about the Z axis (roll)", CORVELLE_KIND_FLAG, 0, 1, 0, nullptr},
     flag(&Settings::spinZ)},
    {{CORVELLE_SETTING_ANTI_ALIAS, "anti-alias", "Smooth points and lines", CORVELLE_KIND_FLAG, 0, 1, 0, nullptr},
     flag(&Settings::antiAlias)},
    {{CORVELLE_SETTING_SHOW_KEY_HELP, "show-key-help", "Show the key controls before starting (the plug-in)",
      CORVELLE_KIND_FLAG, 0, 1, 0, nullptr},
     flag(&Settings::showKeyHelp), kWindow},
    {{CORVELLE_SETTING_ALWAYS_ON_TOP, "always-on-top", "Window stays on top (the plug-in)", CORVELLE_KIND_FLAG, 0, 1,
      0, nullptr},
     flag(&Settings::alwaysOnTop), kWindow},
    {{CORVELLE_SETTING_FULL_SCREEN_640, "full-screen-640", "Full screen at 640x480 (the plug-in)", CORVELLE_KIND_FLAG,
      0, 1, 0, nullptr},
     flag(&Settings::fullScreen640), kWindow},
    {{CORVELLE_SETTING_FULL_SCREEN_DESKTOP, "full-screen-desktop", "Full screen at the desktop's size (the plug-in)",
      CORVELLE_KIND_FLAG, 0, 1, 0, nullptr},
     flag(&Settings::fullScreenDesktop), kWindow},
    {{CORVELLE_SETTING_WINDOW_X, "window-x", "Window left, screen pixels (the plug-in)", CORVELLE_KIND_INTEGER,
      -kPlace, kPlace, 0, nullptr},
     word(&Settings::windowX), kWindow},
    {{CORVELLE_SETTING_WINDOW_Y, "window-y", "Window top, screen pixels (the plug-in)", CORVELLE_KIND_INTEGER,
      -kPlace, kPlace, 0, nullptr},
     word(&Settings::windowY), kWindow},
    {{CORVELLE_SETTING_WINDOW_WIDTH, "window-width", "Window client width, pixels", CORVELLE_KIND_INTEGER, 1, kPlace,
      0, nullptr},
     word(&Settings::windowWidth), kWindow},
    {{CORVELLE_SETTING_WINDOW_HEIGHT, "window-height", "Window client height, pixels", CORVELLE_KIND_INTEGER, 1,
      kPlace, 0, nullptr},
     word(&Settings::windowHeight), kWindow},
};

// The table with each default taken from the default record, made once.
struct Filled {
  corvelle_setting_info info[CORVELLE_SETTING_COUNT];
  Filled() {
    Settings defaults;
    setDefaultSettings(&defaults);
    // The index serves as the setting's number here and in each lookup below, so a row out of the
    // enum's order would be described, read and written under another setting's number.
    for (int s = 0; s < CORVELLE_SETTING_COUNT; ++s) {
      info[s] = kTable[s].info;
      info[s].default_value = read(defaults, s);
    }
  }
};

const Filled& filled() {
  // Built on the first call, which the language makes safe between threads, and never changed
  // afterwards, so the pointers describe() returns stay valid while the program runs.
  static const Filled table;
  return table;
}

bool known(int setting) { return setting >= 0 && setting < CORVELLE_SETTING_COUNT; }

}  // namespace

const corvelle_setting_info* describe(int setting) { return known(setting) ? &filled().info[setting] : nullptr; }

// Compares case and all, and `name` must not be null. The -1 for an unknown name is refused by
// known(), so describe(), isWindow() and inRange() can take the result unchecked; read() and
// write() can't.
int find(const char* name) {
  for (int s = 0; s < CORVELLE_SETTING_COUNT; ++s)
    if (std::strcmp(kTable[s].info.name, name) == 0) return s;
  return -1;
}

// Indexes the table unchecked, so `setting` must be a known one. It uses kTable and not filled(),
// because the constructor of Filled calls it: going through filled() there would re-enter the
// static's own initialization.
int32_t read(const Settings& record, int setting) {
  const Field& f = kTable[setting].field;
  return f.flag != nullptr ? static_cast<int32_t>(readSetting(record.*f.flag)) : readSetting(record.*f.word);
}

// A flag keeps only the low byte of `value`: 256 would be stored as 0. Calling inRange() first
// rules this out, and also an unknown `setting`, which isn't checked here.
void write(Settings& record, int setting, int32_t value) {
  const Field& f = kTable[setting].field;
  if (f.flag != nullptr)
    writeSetting(record.*f.flag, static_cast<uint8_t>(value));
  else
    writeSetting(record.*f.word, value);
}

bool isWindow(int setting) { return known(setting) && kTable[setting].window; }

// Both ends belong to the range: amplitude takes 1 and 16 but not 17. An unknown setting gives
// false before the table is indexed.
bool inRange(int setting, int32_t value) {
  return known(setting) && value >= kTable[setting].info.minimum && value <= kTable[setting].info.maximum;
}

}  // namespace settingTable
