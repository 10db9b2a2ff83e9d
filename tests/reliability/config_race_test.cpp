// The configuration dialog's Apply on the player's UI thread racing Render on
// the plug-in's thread: thousands of Applies, none of whose set-up requests
// or saves may be lost, and no crash.
#include <gtest/gtest.h>

#include <windows.h>
#include <GL/gl.h>

#include <atomic>
#include <thread>

#include "tests/win32/dialog_driver.h"
#include "tests/win32/player.h"

TEST(ConfigRace, ThousandsOfAppliesWhileRenderingLoseNoSetUpRequest) {
  removeSettingsFile();
  writeSettingsRecord(awayFromTheDialog());
  LoadedPlugin plugin;
  OwnerWindow owner;
  ASSERT_TRUE(plugin.loadAsPlayer(owner.hwnd));

  // The plug-in's thread: Init, frames as fast as it can, Quit. After every
  // frame it reports the frame's number and its line smoothing.
  std::atomic<bool> stop{false};
  std::atomic<bool> started{false};
  std::atomic<long> framesDone{0};
  std::atomic<int> smoothingOfLastFrame{-1};
  std::atomic<bool> initFailed{false};
  std::thread output([&] {
    if (plugin.module->Init(plugin.module) != 0) {
      initFailed = true;
      started = true;
      return;
    }
    started = true;
    int n = 0;
    while (!stop.load()) {
      dispatchThreadMessages();
      for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 576; ++i) {
          plugin.module->spectrumData[c][i] = static_cast<unsigned char>((i + n) % 200);
          plugin.module->waveformData[c][i] = static_cast<unsigned char>(i * 7 + n);
        }
      plugin.module->Render(plugin.module);
      smoothingOfLastFrame = glIsEnabled(GL_LINE_SMOOTH) == GL_TRUE ? 1 : 0;
      framesDone.fetch_add(1);
      ++n;
    }
    plugin.module->Quit(plugin.module);
    dispatchThreadMessages();
  });
  while (!started.load()) Sleep(1);
  ASSERT_FALSE(initFailed.load());

  // An odd burst: every round ends with the box the other way than the round before.
  const int rounds = 200, appliesPerRound = 11;
  int applies = 0, mismatches = 0, unsaved = 0;
  bool ended = runWithDialog(
      [&] { plugin.module->Config(plugin.module); }, kConfigCaption,
      [&](HWND dialog) {
        for (int round = 0; round < rounds; ++round) {
          // A burst of Applies racing the frames...
          for (int k = 0; k < appliesPerRound; ++k) {
            click(dialog, kConfigAntiAlias);
            click(dialog, kConfigApply);
            ++applies;
          }
          // ...then the last one must show two frames later.
          int expected = isChecked(dialog, kConfigAntiAlias) ? 1 : 0;
          // The Apply stored it in the file at once, frames or not.
          if (settingsFromFile().antiAlias != expected) ++unsaved;
          long after = framesDone.load() + 2;
          DWORD waitStart = GetTickCount();
          while (framesDone.load() < after && GetTickCount() - waitStart < 10000) Sleep(1);
          ASSERT_GE(framesDone.load(), after) << "the output stopped drawing";
          if (smoothingOfLastFrame.load() != expected) ++mismatches;
        }
        click(dialog, IDOK);
      },
      60000);
  stop = true;
  output.join();
  std::printf("%d Applies in %d rounds, %ld frames\n", applies, rounds, framesDone.load());
  EXPECT_TRUE(ended) << "the dialog stayed open";
  EXPECT_EQ(mismatches, 0) << "rounds whose last set-up request was lost";
  EXPECT_EQ(unsaved, 0) << "rounds whose last Apply did not reach the settings file";
  plugin.unload();
  removeSettingsFile();
}
