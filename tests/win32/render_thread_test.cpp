// Hosts that call Init on their main thread, which pumps the messages, and
// Render and Quit from their decoder's threads: a new thread every few
// frames. The test thread is that main thread here.
#include <gtest/gtest.h>

#include <vector>

#include "tests/win32/output_fixture.h"

namespace {

constexpr DWORD kDeadlockMs = 30000;  // a job that has not ended by then never will

// Work for one decoder thread: `frames` Renders, each captured from that thread.
struct DecoderJob {
  winampVisModule* module = nullptr;
  HWND window = nullptr;
  int frames = 0;
  int firstSpectrum = 0;             // the spectrum level of the first frame; +40 each frame
  bool quitAfter = false;            // Quit from this thread after the frames
  std::vector<ClientPicture> pictures;
  std::vector<int32_t> results;
};


// The decoder thread: fills the data, Render, capture; then Quit when asked.
DWORD WINAPI decoderThread(void* argument) {
  auto* job = static_cast<DecoderJob*>(argument);
  for (int f = 0; f < job->frames; ++f) {
    const unsigned char level = static_cast<unsigned char>((job->firstSpectrum + 40 * f) % 256);
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < 576; ++i) {
        job->module->spectrumData[c][i] = level;
        job->module->waveformData[c][i] = static_cast<unsigned char>((i * 7 + f * 13) % 96);
      }
    job->results.push_back(job->module->Render(job->module));
    job->pictures.push_back(captureClient(job->window));
  }
  if (job->quitAfter) job->module->Quit(job->module);
  return 0;
}

// Runs a thread to its end while this thread pumps its messages, as the
// host's main thread does; false when it had not ended by the deadline.
bool runPumping(LPTHREAD_START_ROUTINE body, void* argument) {
  HANDLE thread = CreateThread(nullptr, 0, body, argument, 0, nullptr);
  if (thread == nullptr) return false;
  const DWORD start = GetTickCount();
  bool ended = false;
  while (GetTickCount() - start < kDeadlockMs) {
    if (MsgWaitForMultipleObjects(1, &thread, FALSE, 100, QS_ALLINPUT) == WAIT_OBJECT_0) {
      ended = true;
      break;
    }
    dispatchThreadMessages();
  }
  if (!ended) TerminateThread(thread, 1);
  CloseHandle(thread);
  return ended;
}

// Runs a decoder thread of `frames` frames (spectrum levels from
// `firstSpectrum`) to its end; then Quit from it when asked. False when it
// never ended.
bool runDecoderThread(DecoderJob* job, winampVisModule* module, HWND window, int frames, int firstSpectrum,
                      bool quitAfter = false) {
  job->module = module;
  job->window = window;
  job->frames = frames;
  job->firstSpectrum = firstSpectrum;
  job->quitAfter = quitAfter;
  return runPumping(decoderThread, job);
}

// The frames of decoder threads run one after the other.
struct DecoderFrames {
  std::vector<ClientPicture> pictures;
  std::vector<int32_t> results;  // Render's
  // One more thread of `frames` frames from spectrum level `firstSpectrum`; false when it never ended.
  bool add(winampVisModule* module, HWND window, int frames, int firstSpectrum) {
    DecoderJob job;
    const bool ended = runDecoderThread(&job, module, window, frames, firstSpectrum);
    pictures.insert(pictures.end(), job.pictures.begin(), job.pictures.end());
    results.insert(results.end(), job.results.begin(), job.results.end());
    return ended;
  }
};

// A repaint storm on the output window from a thread of its own until told to stop.
struct RepaintStorm {
  HWND window = nullptr;
  volatile LONG stop = 0;
  long rounds = 0;
};
DWORD WINAPI repaintStorm(void* argument) {
  auto* storm = static_cast<RepaintStorm*>(argument);
  while (!storm->stop) {
    InvalidateRect(storm->window, nullptr, FALSE);
    UpdateWindow(storm->window);
    RedrawWindow(storm->window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    ++storm->rounds;
  }
  return 0;
}

// Whether every pixel is the window class's white background.
bool allWhite(const ClientPicture& picture) {
  for (unsigned int pixel : picture.pixels)
    if ((pixel & 0xFFFFFF) != 0xFFFFFF) return false;
  return true;
}

}  // namespace

TEST_F(OutputRun, FramesFromDecoderThreadsArePresentedAndKeysSteerThem) {
  ASSERT_EQ(init(landscapeOnly()), 0);
  HWND window = findOutputWindow();
  ASSERT_NE(window, nullptr);
  // Three decoder threads of four frames each; the preset key between the
  // second and the third, on this (the window's) thread.
  DecoderFrames frames;
  for (int t = 0; t < 3; ++t) {
    if (t == 2) press('2');
    ASSERT_TRUE(frames.add(module(), window, 4, 30 * t)) << "decoder thread " << t << " never ended";
  }
  for (int32_t result : frames.results) EXPECT_EQ(result, 0);
  const std::vector<ClientPicture>& pictures = frames.pictures;
  ASSERT_EQ(pictures.size(), 12u);
  for (size_t f = 0; f < pictures.size(); ++f) {
    ASSERT_EQ(pictures[f].width, 300);
    EXPECT_FALSE(allWhite(pictures[f])) << "frame " << f << " is the class background";
    if (f > 0) {
      EXPECT_TRUE(pictures[f].pixels != pictures[f - 1].pixels) << "frame " << f << " stands still";
    }
  }
  // Earth's sky before the key, Hell's red after it.
  EXPECT_LE(colourDistance(pictures[7].at(150, 2), 178, 255, 255), kColourTolerance)
      << std::hex << pictures[7].at(150, 2);
  for (size_t f = 8; f < 12; ++f) {
    EXPECT_LE(colourDistance(pictures[f].at(150, 2), 255, 0, 0), kColourTolerance) << f << ": " << std::hex
                                                                              << pictures[f].at(150, 2);
  }
}

TEST_F(OutputRun, RepaintStormWhileDecoderThreadsRenderNeitherCrashesNorStalls) {
  ASSERT_EQ(init(landscapeOnly()), 0);
  HWND window = findOutputWindow();
  ASSERT_NE(window, nullptr);
  RepaintStorm storm;
  storm.window = window;
  HANDLE stormThread = CreateThread(nullptr, 0, repaintStorm, &storm, 0, nullptr);
  ASSERT_NE(stormThread, nullptr);
  DecoderFrames frames;
  for (int t = 0; t < 4; ++t)
    EXPECT_TRUE(frames.add(module(), window, 6, 10 * t)) << "decoder thread " << t << " never ended";
  const std::vector<ClientPicture>& pictures = frames.pictures;
  InterlockedExchange(&storm.stop, 1);
  // The storm's last UpdateWindow waits for this thread to paint.
  const DWORD start = GetTickCount();
  while (MsgWaitForMultipleObjects(1, &stormThread, FALSE, 100, QS_ALLINPUT) != WAIT_OBJECT_0 &&
         GetTickCount() - start < kDeadlockMs)
    dispatchThreadMessages();
  EXPECT_EQ(WaitForSingleObject(stormThread, 0), WAIT_OBJECT_0) << "the repaint storm never ended";
  CloseHandle(stormThread);
  EXPECT_GT(storm.rounds, 0);
  ASSERT_EQ(pictures.size(), 24u);
  EXPECT_FALSE(allWhite(pictures.back()));
  EXPECT_TRUE(pictures.front().pixels != pictures.back().pixels) << "the picture stands still";
  // The window still answers, and a frame from this thread still draws.
  DWORD_PTR answer = 0;
  EXPECT_NE(SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &answer), 0);
  render(200);
  EXPECT_FALSE(allWhite(captureClient(window)));
}

TEST_F(OutputRun, QuitFromADecoderThreadCleansUpAndASecondInitWorks) {
  ASSERT_EQ(init(landscapeOnly()), 0);
  HWND window = findOutputWindow();
  ASSERT_NE(window, nullptr);
  // Three frames on a decoder thread, then Quit from it.
  DecoderJob job;
  ASSERT_TRUE(runDecoderThread(&job, module(), window, 3, 0, true)) << "Quit from the decoder thread never ended";
  running = false;
  player.pump();
  EXPECT_FALSE(IsWindow(window)) << "the output window outlived Quit";
  EXPECT_EQ(findOutputWindow(), nullptr);
  EXPECT_FALSE(outputClassRegistered(plugin.library)) << "the class is still registered";
  EXPECT_EQ(settingsFromFile().windowWidth, 300) << "the window saved the settings as it went";

  // A second run on the same threading draws again.
  ASSERT_EQ(initAgain(), 0);
  HWND second = findOutputWindow();
  ASSERT_NE(second, nullptr);
  DecoderJob again;
  ASSERT_TRUE(runDecoderThread(&again, module(), second, 3, 0, true));
  running = false;
  ASSERT_EQ(again.pictures.size(), 3u);
  EXPECT_FALSE(allWhite(again.pictures.back()));
  EXPECT_FALSE(IsWindow(second));
}
