// The configuration dialog while the output runs, the way the player has it:
// the plug-in renders on its own thread, the dialog runs on another. What
// OK and Apply store reaches the GL state at the output's next landscape pass.
#include <gtest/gtest.h>

#include <windows.h>
#include <GL/gl.h>

#include <atomic>
#include <thread>

#include "tests/win32/dialog_driver.h"
#include "tests/win32/player.h"

namespace {

// The smoothing state of the GL context current on this thread.
struct Smoothing {
  bool points;
  bool lines;
};
Smoothing currentSmoothing() {
  return {glIsEnabled(GL_POINT_SMOOTH) == GL_TRUE, glIsEnabled(GL_LINE_SMOOTH) == GL_TRUE};
}

class ConfigWhileRunning : public ::testing::Test {
 protected:
  void SetUp() override {
    removeSettingsFile();
    writeSettingsRecord(awayFromTheDialog());
    ASSERT_TRUE(plugin.loadAsPlayer(owner.hwnd));
    ASSERT_EQ(plugin.module->Init(plugin.module), 0);
    running = true;
  }
  void TearDown() override {
    if (running) plugin.module->Quit(plugin.module);
    plugin.unload();
    removeSettingsFile();
  }

  void render() {
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < 576; ++i) {
        plugin.module->spectrumData[c][i] = static_cast<unsigned char>(i % 200);
        plugin.module->waveformData[c][i] = static_cast<unsigned char>(i * 7);
      }
    EXPECT_EQ(plugin.module->Render(plugin.module), 0);
  }

  // Runs Config on a thread of its own, with `drive` working the dialog,
  // while this thread keeps the output running; returns when it closed.
  void configWhileRendering(const std::function<void(HWND)>& drive) {
    std::atomic<bool> closed{false};
    bool ended = false;
    std::thread ui([&] {
      OwnerWindow uiOwner;  // the player's window lives on its UI thread
      plugin.module->hwndParent = uiOwner.hwnd;
      ended = runWithDialog([&] { plugin.module->Config(plugin.module); }, kConfigCaption, drive);
      plugin.module->hwndParent = owner.hwnd;
      closed = true;
    });
    while (!closed.load()) {
      dispatchThreadMessages();
      render();
      Sleep(10);
    }
    ui.join();
    EXPECT_TRUE(ended) << "the dialog stayed open";
  }

  OwnerWindow owner;
  LoadedPlugin plugin;
  bool running = false;
};

TEST_F(ConfigWhileRunning, AntiAliasReachesTheGlStateAtTheNextLandscapePass) {
  render();
  Smoothing atStart = currentSmoothing();
  EXPECT_TRUE(atStart.points);
  EXPECT_TRUE(atStart.lines);

  // OK with Anti-Alias off.
  configWhileRendering([](HWND dialog) {
    click(dialog, kConfigAntiAlias);
    click(dialog, IDOK);
  });
  render();
  Smoothing afterOk = currentSmoothing();
  EXPECT_FALSE(afterOk.points);
  EXPECT_FALSE(afterOk.lines);
  EXPECT_EQ(readSettingsFile().at(20), 0) << "antiAlias stored off";

  // Apply with it on again, then Cancel: Apply's request is carried out.
  configWhileRendering([](HWND dialog) {
    click(dialog, kConfigAntiAlias);
    click(dialog, kConfigApply);
    click(dialog, IDCANCEL);
  });
  render();
  Smoothing afterApply = currentSmoothing();
  EXPECT_TRUE(afterApply.points);
  EXPECT_TRUE(afterApply.lines);
}

}  // namespace
