// Crash safety of the settings file: a process that saves in a loop is killed
// at random moments; after every kill the file must be one whole record.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/win32/player.h"

namespace {

// A whole record from the saver: 56 bytes, fourteen equal words.
bool wholeRecord(const std::vector<unsigned char>& bytes, uint32_t* number) {
  if (bytes.size() != 56) return false;
  uint32_t words[14];
  std::memcpy(words, bytes.data(), 56);
  for (uint32_t w : words)
    if (w != words[0]) return false;
  *number = words[0];
  return true;
}

std::string besideMe(const char* name) {
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string dir(path, length);
  return dir.substr(0, dir.find_last_of("\\/") + 1) + name;
}

}  // namespace

TEST(SettingsCrashSafety, KilledWhileSavingLeavesAWholeRecord) {
  removeSettingsFile();
  std::string saver = besideMe("settings_saver.exe");
  std::mt19937 random(12345);
  const int kills = 300;
  int changed = 0;
  uint32_t previous = 0;
  HANDLE saving = CreateEventA(nullptr, TRUE, FALSE, "CorvelleSaverSaving");
  ASSERT_NE(saving, nullptr);
  for (int k = 0; k < kills; ++k) {
    ResetEvent(saving);
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    std::string command = "\"" + saver + "\"";
    ASSERT_TRUE(CreateProcessA(saver.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &process))
        << GetLastError();
    // Once it saves, let it go on for a random while, then kill it mid-flight.
    ASSERT_EQ(WaitForSingleObject(saving, 20000), WAIT_OBJECT_0) << "the saver did not start saving";
    Sleep(std::uniform_int_distribution<int>(0, 20)(random));
    TerminateProcess(process.hProcess, 9);
    WaitForSingleObject(process.hProcess, 10000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);

    std::vector<unsigned char> bytes = readSettingsFile();
    uint32_t number = 0;
    ASSERT_TRUE(wholeRecord(bytes, &number)) << "kill " << k << ": " << bytes.size() << " bytes";
    if (number != previous) ++changed;
    previous = number;
  }
  CloseHandle(saving);
  // Each run saved at least once before its kill, so every kill left a newer record.
  EXPECT_EQ(changed, kills);
  removeSettingsFile();  // and the temporary files the kills left behind
}
