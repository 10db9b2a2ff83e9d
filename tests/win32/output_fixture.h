// output_fixture.h: a test fixture that acts as the player around one
// output run: the player's window as hwndParent, a settings file written
// before Init, and Render, Quit and message pumping on the test thread.
#pragma once

#include <gtest/gtest.h>

#include "tests/win32/player.h"

class OutputRun : public ::testing::Test {
 protected:
  void SetUp() override {
    removeSettingsFile();
    ASSERT_TRUE(plugin.loadAsPlayer(player.handle()));
  }
  void TearDown() override {
    if (running) quit();
    player.pump();
    plugin.unload();
    removeSettingsFile();
  }

  winampVisModule* module() { return plugin.module; }

  // Unloads and loads the DLL again: everything back to its load-time state.
  void reload() {
    if (running) quit();
    plugin.unload();
    ASSERT_TRUE(plugin.loadAsPlayer(player.handle()));
  }

  // Writes the record as the settings file, then Init; pumps what it queued.
  int32_t init(const Settings& record) {
    writeSettingsRecord(record);
    return initAgain();
  }
  // Init on whatever file (or record in memory) there is.
  int32_t initAgain() {
    int32_t result = module()->Init(module());
    running = result == 0;
    player.pump();
    return result;
  }
  void quit() {
    module()->Quit(module());
    running = false;
  }
  // One frame with every spectrum byte at `spectrum` and a flat waveform.
  void render(unsigned char spectrum = 0) {
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < 576; ++i) {
        module()->spectrumData[c][i] = spectrum;
        module()->waveformData[c][i] = 0;
      }
    EXPECT_EQ(module()->Render(module()), 0);
    player.pump();
  }
  // A key message delivered to the output window as the system would.
  void key(UINT message, WPARAM code, LPARAM bits) { SendMessageA(findOutputWindow(), message, code, bits); }
  void press(WPARAM code) { key(WM_KEYDOWN, code, 0x00000001); }
  // Moves a window's outer corner to x, y; its size kept.
  static void moveWindow(HWND window, int x, int y) {
    SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // Gives a window this outer size; its place kept.
  static void resizeWindow(HWND window, int width, int height) {
    SetWindowPos(window, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

 public:
  // press() for helpers outside the fixture.
  void pressKey(WPARAM code) { press(code); }

 protected:

  PlayerWindow player;
  LoadedPlugin plugin;
  bool running = false;
};
