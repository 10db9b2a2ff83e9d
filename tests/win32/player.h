// player.h: what the Wine tests use to act as the player: load the DLL the
// way the player does, and reach the settings file in the Windows directory.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "plugin/vis_module.h"
#include "settings/settings.h"

// The plug-in DLL loaded with LoadLibrary, its header and its module.
struct LoadedPlugin {
  HMODULE library = nullptr;
  winampVisHeader* header = nullptr;
  winampVisModule* module = nullptr;

  // Loads the DLL from beside the test executable and looks up the export.
  bool load();
  // Unloads the DLL, so the next load starts from its load-time state.
  void unload();
  ~LoadedPlugin() { unload(); }
};

// "<Windows directory>\Corvelle.ini".
std::string settingsFilePathForTests();
// The settings file's bytes; empty when it does not exist.
std::vector<unsigned char> readSettingsFile();
// Replaces the settings file by these bytes.
void writeSettingsFile(const std::vector<unsigned char>& bytes);
// Writes a whole record.
void writeSettingsRecord(const Settings& record);
// Removes the settings file and any temporary file left beside it.
void removeSettingsFile();
// The default record, as the plug-in makes it.
Settings defaultSettingsRecord();
