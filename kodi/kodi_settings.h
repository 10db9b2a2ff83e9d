// kodi_settings.h: the library's settings the add-on shows in Kodi's
// settings dialog: every one of the table but those of the plug-in's own
// window (the add-on draws into Kodi's window). Used by the add-on and by
// the program that writes its settings.xml.
#pragma once

#include <vector>

#include "corvelle/corvelle.h"

namespace kodiSettings {

// The settings shown, in the table's order.
inline std::vector<corvelle_setting_info> shown() {
  std::vector<corvelle_setting_info> settings;
  for (int s = 0; s < CORVELLE_SETTING_COUNT; ++s) {
    corvelle_setting_info info;
    if (corvelle_setting_describe(static_cast<corvelle_setting>(s), &info) != CORVELLE_OK) continue;
    if (!corvelle_setting_is_window(info.setting)) settings.push_back(info);
  }
  return settings;
}

// The colour schemes offered as Kodi's presets, in the order of keys 1 to 5.
inline const char* const* presetNames() {
  static const char* const names[] = {"Earth", "Hell", "Asteroid", "Plutonium", "Random colours", nullptr};
  return names;
}

}  // namespace kodiSettings
