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
