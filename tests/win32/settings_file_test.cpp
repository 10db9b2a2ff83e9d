// The settings file in the Windows directory, through the DLL's entry points.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/win32/player.h"

namespace {

// "<Windows directory>\<name>".
std::string besideSettings(const char* name) {
  const std::string path = settingsFilePathForTests();
  return path.substr(0, path.find_last_of('\\') + 1) + name;
}

// A small file last written `seconds` ago.
void placeFile(const char* name, int seconds) {
  HANDLE file = CreateFileA(besideSettings(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << name;
  DWORD written = 0;
  WriteFile(file, "abc", 3, &written, nullptr);
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  ULARGE_INTEGER when;
  when.LowPart = now.dwLowDateTime;
  when.HighPart = now.dwHighDateTime;
  when.QuadPart -= static_cast<unsigned long long>(seconds) * 10000000ull;
  FILETIME then = {when.LowPart, when.HighPart};
  EXPECT_TRUE(SetFileTime(file, nullptr, nullptr, &then)) << name;
  CloseHandle(file);
}

bool exists(const char* name) { return GetFileAttributesA(besideSettings(name).c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override { removeSettingsFile(); }
  void TearDown() override {
    plugin.unload();
    removeSettingsFile();
  }
  LoadedPlugin plugin;
};

TEST_F(SettingsFile, FirstInitWritesTheDefaultRecord) {
  ASSERT_TRUE(plugin.load());
  {
    // The defaults greet the user with the two information dialogs; a second
    // thread closes them so that Init goes on.
    DialogWatcher watcher({"Welcome", "Oh yeah :)"});
    // With no file, Init makes the defaults and saves them.
    ASSERT_EQ(plugin.module->Init(plugin.module), 0);
  }
  // The defaults' window: at 50, 50 with a 300 by 240 client area, topmost.
  HWND window = findOutputWindow();
  ASSERT_NE(window, nullptr);
  RECT outer, client;
  GetWindowRect(window, &outer);
  GetClientRect(window, &client);
  EXPECT_EQ(outer.left, 50);
  EXPECT_EQ(outer.top, 50);
  EXPECT_EQ(client.right, 300);
  EXPECT_EQ(client.bottom, 240);
  EXPECT_TRUE(GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_TOPMOST);
  plugin.module->Quit(plugin.module);
  std::vector<unsigned char> bytes = readSettingsFile();
  ASSERT_EQ(bytes.size(), 56u);
  Settings defaults = defaultSettingsRecord();
  EXPECT_EQ(std::memcmp(bytes.data(), &defaults, 56), 0);
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
}

TEST_F(SettingsFile, InitAndQuitRemoveOnlyOurStaleTemporaryFiles) {
  // Temporary files of saves that were killed long ago, beside a fresh one
  // of a save in progress and names that are not ours.
  struct Entry {
    const char* name;
    int ageSeconds;
    bool removed;
  };
  const Entry entries[] = {
      {"Corvelle.ini.1234-0.tmp", 120, true},    {"Corvelle.ini.77-12.tmp", 86400, true},
      {"Corvelle.ini.4321-3.tmp", 0, false},     {"Corvelle.ini.4321-4.tmp", 30, false},
      {"Corvelle.ini.12.tmp", 120, false},       {"Corvelle.ini.1-2.tmp.old", 120, false},
      {"Other.ini.1-2.tmp", 120, false},
  };
  writeSettingsRecord(quietSettingsRecord());
  ASSERT_TRUE(plugin.load());
  // Init loads the file; the window's destroy in Quit saves it.
  for (const char* step : {"Init", "Quit"}) {
    SCOPED_TRACE(step);
    for (const Entry& e : entries) placeFile(e.name, e.ageSeconds);
    if (std::string(step) == "Init")
      ASSERT_EQ(plugin.module->Init(plugin.module), 0);
    else
      plugin.module->Quit(plugin.module);
    for (const Entry& e : entries) EXPECT_EQ(exists(e.name), !e.removed) << e.name;
  }
  EXPECT_EQ(readSettingsFile().size(), 56u);
  for (const Entry& e : entries) DeleteFileA(besideSettings(e.name).c_str());
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
}
