// player.cpp: helpers for acting as the player in the Wine tests.
#include "tests/win32/player.h"

#include <cstdio>
#include <cstring>

// Loads the DLL from beside the test executable and looks up the export.
bool LoadedPlugin::load() {
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string dir(path, length);
  dir = dir.substr(0, dir.find_last_of("\\/") + 1);
  library = LoadLibraryA((dir + CORVELLE_DLL_NAME).c_str());
  if (!library) return false;
  auto get = reinterpret_cast<winampVisHeader* (*)()>(GetProcAddress(library, "winampVisGetHeader"));
  if (!get) return false;
  header = get();
  module = header ? header->getModule(0) : nullptr;
  if (module) module->hDllInstance = library;
  return module != nullptr;
}

// Unloads the DLL, so the next load starts from its load-time state.
void LoadedPlugin::unload() {
  if (library) FreeLibrary(library);
  library = nullptr;
  header = nullptr;
  module = nullptr;
}

std::string settingsFilePathForTests() {
  char dir[MAX_PATH];
  GetWindowsDirectoryA(dir, MAX_PATH);
  return std::string(dir) + "\\Corvelle.ini";
}

std::vector<unsigned char> readSettingsFile() {
  std::vector<unsigned char> bytes;
  FILE* file = std::fopen(settingsFilePathForTests().c_str(), "rb");
  if (!file) return bytes;
  unsigned char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof(buffer), file)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
  std::fclose(file);
  return bytes;
}

void writeSettingsFile(const std::vector<unsigned char>& bytes) {
  FILE* file = std::fopen(settingsFilePathForTests().c_str(), "wb");
  if (!file) return;
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

void writeSettingsRecord(const Settings& record) {
  std::vector<unsigned char> bytes(sizeof(Settings));
  std::memcpy(bytes.data(), &record, sizeof(Settings));
  writeSettingsFile(bytes);
}

void removeSettingsFile() {
  std::string path = settingsFilePathForTests();
  DeleteFileA(path.c_str());
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((path + ".*.tmp").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  std::string dir = path.substr(0, path.find_last_of('\\') + 1);
  do DeleteFileA((dir + found.cFileName).c_str());
  while (FindNextFileA(search, &found));
  FindClose(search);
}

Settings defaultSettingsRecord() {
  Settings record;
  std::memset(&record, 0, sizeof(record));
  record.recordTag = 1;
  record.showKeyHelp = 1;
  record.tunnel = 1;
  record.clouds = 1;
  record.alwaysOnTop = 1;
  record.displayMode = 3;
  record.antiAlias = 1;
  record.amplitude = 4;
  record.dataSkip = 4;
  record.spareWord = 20;
  record.dataBlend = 4;
  record.windowX = 50;
  record.windowY = 50;
  record.windowWidth = 300;
  record.windowHeight = 240;
  return record;
}
