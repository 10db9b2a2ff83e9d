// The settings file in the Windows directory, through the DLL's entry points.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/win32/player.h"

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
  // With no file, Init makes the defaults and saves them.
  ASSERT_EQ(plugin.module->Init(plugin.module), 0);
  plugin.module->Quit(plugin.module);
  std::vector<unsigned char> bytes = readSettingsFile();
  ASSERT_EQ(bytes.size(), 56u);
  Settings defaults = defaultSettingsRecord();
  EXPECT_EQ(std::memcmp(bytes.data(), &defaults, 56), 0);
}
