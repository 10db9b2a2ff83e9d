// frames_win32.cpp: corvelle-host.exe's plug-in thread: Init, the frame
// loops and Quit. The offline run is the shared run loop (app/run_loop.h)
// with the host's keys (posted to the output window) and capture; the live
// loop runs at the plug-in's delay until the track ends or someone stops it.
//
//   state            what the plug-in thread writes
//   keys and queue   the output window, the scripted keys, the message queue,
//                    the main window's key sync and dialog
//   the run loop     the player's transport, CapturedRun, runOffline
//   the live loop    runLive, the host's window beside the output
//   Init and Quit    the settings file held, startPlugin, the thread mains
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <vector>

#include "engine/analysis.h"
#include "app/offline.h"
#include "app/progress.h"
#include "app/run_loop.h"
#include "win32/host/gl_tracer_win32.h"
#include "win32/host/host_win32.h"

// ---------------------------------------------------------------- state

PluginThreadState plugin;

namespace {

// ---------------------------------------------------------------- keys and queue

// Fills the module's two arrays for the track position.
void fillVisData(const PlaybackNow& now) {
  VisData vis;
  analyseAt(run.audio, now.seconds, now.state == PlayState::Stopped, &vis);
  copyToModule(vis, run.module);
}

// Collects the visible top-level windows of the plug-in thread.
BOOL CALLBACK collectWindow(HWND window, LPARAM found) {
  if (IsWindowVisible(window)) reinterpret_cast<std::vector<HWND>*>(found)->push_back(window);
  return TRUE;
}

// The plug-in's output window: its thread's visible window with the largest client area.
HWND findOutputWindow() {
  std::vector<HWND> windows;
  EnumThreadWindows(GetCurrentThreadId(), collectWindow, reinterpret_cast<LPARAM>(&windows));
  HWND best = nullptr;
  long bestArea = -1;
  for (HWND w : windows) {
    RECT client;
    GetClientRect(w, &client);
    long area = static_cast<long>(client.right) * client.bottom;
    if (area > bestArea) {
      best = w;
      bestArea = area;
    }
  }
  return best;
}

// Posts a scripted press (down and up) to the output window, as the keyboard would.
void pressKey(HWND window, int virtualKey) {
  LPARAM scan = static_cast<LPARAM>(MapVirtualKeyA(static_cast<UINT>(virtualKey), 0)) << 16;
  PostMessageA(window, WM_KEYDOWN, static_cast<WPARAM>(virtualKey), 1 | scan);
  PostMessageA(window, WM_KEYUP, static_cast<WPARAM>(virtualKey), 1 | scan | (1L << 30) | (1UL << 31));
}

// Empties the thread's message queue; false when WM_QUIT came.
bool pumpMessages() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) return false;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return true;
}

// Offline: waits until the main window has handled every key forwarded so far.
void syncWithMainWindow() {
  ResetEvent(run.syncEvent);
  PostMessageA(run.mainWindow, kMsgSync, 0, 0);
  WaitForSingleObject(run.syncEvent, 10000);
}

// Delivers this frame's scripted keys; true when there were any.
bool deliverScriptedKeys(HWND window, long long frame, KeyWalk* keys) {
  const bool any = keys->at(run.options.keys, frame);
  if (window)
    for (int key : keys->pressed()) pressKey(window, key);
  return any;
}

// Keeps the plug-in's windows answering while `flag` is set, up to 10 s.
void waitWhile(const std::atomic<bool>& flag) {
  for (int i = 0; i < 1000 && flag; ++i) {
    pumpMessages();
    Sleep(10);
  }
}

// Offline: asks the main thread to open the configuration dialog, and goes
// on rendering once the dialog is on screen.
void openConfigDuringRun() {
  PostMessageA(run.mainWindow, kMsgConfig, 0, 0);
  for (int i = 0; i < 1000 && !ui.configSeen; ++i) {
    pumpMessages();
    Sleep(10);
  }
}

// ---------------------------------------------------------------- the run loop

// Whether the run must end: a WM_QUIT for this thread, or with decoder
// threading one that reached the window's thread.
bool runEnded() { return !pumpMessages() || ui.windowThreadQuit; }

// The player's transport as the run loop moves it: playback_win32.cpp's,
// which the main window shares under its lock.
class PlaybackTransport : public RunTransport {
 public:
  TrackPoint now() override { return point(playbackNow()); }
  bool key(int virtualKey, TrackPoint* after) override {
    PlaybackNow left;
    const bool acted = playbackKey(virtualKey, &left);
    *after = point(left);
    return acted;
  }
  void advance() override { advanceOfflinePlayback(); }

 private:
  static TrackPoint point(const PlaybackNow& now) {
    TrackPoint p;
    p.seconds = now.seconds;
    p.state = now.state;
    return p;
  }
};
PlaybackTransport hostTransport;  // stateless: playback_win32.cpp holds the transport

// The host's side of the offline run loop: scripted keys posted to the
// output window as the keyboard would send them, the frames rendered on
// this thread (or the decoder workers) and captured from the window.
class CapturedRun : public RunFrontEnd {
 public:
  explicit CapturedRun(HWND window) : window_(window) {}

  // The presses posted; the dialog the script opens; the queue emptied (a
  // WM_QUIT ends the run); the main window's transport caught up.
  bool deliverKeys(long long frame, const std::vector<int>& keys, bool due) override {
    if (window_)
      for (int key : keys) pressKey(window_, key);
    if (run.options.configAtFrame == frame) openConfigDuringRun();
    if (runEnded()) return false;
    if (due) syncWithMainWindow();
    return true;
  }

  // Render and the capture of its picture.
  bool renderFrame(long long frame, const VisData& vis) override {
    copyToModule(vis, run.module);
    bool captured = true;
    if (::renderFrame(frame, true, &captured) != 0) {
      report("the plug-in's Render asked to stop at frame %lld", frame);
      return false;
    }
    if (!captured) status = kExitOutput;
    return captured;
  }

  // The count the main window reads, and the progress bar.
  void frameDone(long long frame, long long expected) override {
    plugin.currentFrame = frame + 1;
    showProgress(frame + 1, expected, clock.seconds(), frame + 1 == expected, run.options.quiet);
  }

  int status = 0;  // kExitOutput once a frame could not be written
  RunClock clock;  // since the run began

 private:
  HWND window_;
};

// Offline: every frame of the run loop captured and written.
int runOffline(HWND window) {
  const HostOptions& options = run.options;
  MemorySound sound(run.audio, options);
  if (!openOutput(options.output, options.pngDir)) return kExitOutput;
  openCapture(window, plugin.frameWidth, plugin.frameHeight);
  CapturedRun frames(window);
  const RunResult result = runOffline(options, &sound, &hostTransport, &frames);
  int status = frames.status;
  if (!closeCapture() && status == 0) status = kExitOutput;
  plugin.renderingDone = true;
  waitWhile(ui.configOpen);
  if (!closeOutput() && status == 0) status = kExitOutput;
  if (!options.quiet) reportRunSummary(result.frames, plugin.frameWidth, plugin.frameHeight, frames.clock.seconds());
  return status;
}

// ---------------------------------------------------------------- the live loop

// Live: real-time frames at the plug-in's delay until the track ends or someone stops it.
int runLive(HWND window) {
  const HostOptions& options = run.options;
  double endSeconds = options.seconds >= 0 ? options.start + options.seconds : run.audio.seconds();
  KeyWalk keyWalk;
  long long frame = 0;
  while (!ui.stopRequested) {
    bool keys = deliverScriptedKeys(window, frame, &keyWalk);
    if (runEnded()) break;
    if (keys) syncWithMainWindow();
    const PlaybackNow now = playbackNow();
    if (now.state == PlayState::Playing && (now.seconds >= endSeconds || now.deviceDone)) {
      report("end of the track");
      break;
    }
    fillVisData(now);
    bool captured = true;
    if (renderFrame(frame, false, &captured) != 0) break;
    plugin.currentFrame = ++frame;
    // Hosts that render from their decoder's thread do not wait for delayMs.
    if (!options.decoderThread) Sleep(static_cast<DWORD>(run.module->delayMs > 0 ? run.module->delayMs : 0));
  }
  return 0;
}

// Live: moves the host's window beside the output window when they overlap.
void keepMainWindowBeside(HWND output) {
  RECT out, main, overlap;
  if (!output || !GetWindowRect(output, &out) || !GetWindowRect(run.mainWindow, &main)) return;
  if (!IntersectRect(&overlap, &out, &main)) return;
  SetWindowPos(run.mainWindow, nullptr, out.right + 8, out.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// ---------------------------------------------------------------- Init and Quit

// Renders that run at once in one prefix share its settings file: each
// writes its record there and the plug-in reads it at Init, and saves its
// own on every size, move and Quit. A mutex of the prefix, held by the
// plug-in thread from the writing until the frames begin, and again around
// Quit, keeps every render's record its own. A host that dies holding it
// leaves it abandoned, and the next one takes it.
void holdSettingsFile() {
  if (run.options.renderSettings.empty()) return;
  if (plugin.settingsMutex == nullptr) plugin.settingsMutex = CreateMutexA(nullptr, FALSE, "CorvelleRenderSettingsFile");
  if (plugin.settingsMutex != nullptr) WaitForSingleObject(plugin.settingsMutex, INFINITE);
}
void releaseSettingsFile() {
  if (plugin.settingsMutex != nullptr) ReleaseMutex(plugin.settingsMutex);
}

}  // namespace

// The player's transport, for the main window's keys.
RunTransport* playerTransport() { return &hostTransport; }

// Init, and the output window made ready for the frames, on the calling
// thread; false when the run is over before it started (the result set,
// the main window told). *status is not 0 when no frames can be rendered.
bool startPlugin(HWND* window, int* status) {
  const HostOptions& options = run.options;
  holdSettingsFile();
  if (!options.renderSettings.empty() && !writeRenderSettings()) {
    releaseSettingsFile();
    plugin.result = kExitOutput;
    PostMessageA(run.mainWindow, kMsgDone, 0, 0);
    return false;
  }
  int32_t initResult = run.module->Init(run.module);
  if (initResult != 0) {
    releaseSettingsFile();
    report("the plug-in's Init failed (it returned %d); see the message above, or run it live to see its box",
           static_cast<int>(initResult));
    plugin.result = kExitCannotDraw;
    PostMessageA(run.mainWindow, kMsgDone, 0, 0);
    return false;
  }
  // The track starts once the plug-in is up (after any start-up dialogs it shows).
  startPlayback(options.start);
  *window = findOutputWindow();
  plugin.outputWindow = *window;
  *status = 0;
  if (options.offline) {
    if (!*window) {
      report("the plug-in opened no output window to capture");
      *status = kExitCannotDraw;
    } else {
      plugin.frameWidth = options.width;
      plugin.frameHeight = options.height;
      if (options.width == 0) {
        RECT client;
        GetClientRect(*window, &client);
        plugin.frameWidth = client.right > 0 ? client.right : 16;
        plugin.frameHeight = client.bottom > 0 ? client.bottom : 16;
      }
      fitOutputWindow(*window, plugin.frameWidth, plugin.frameHeight);
      pumpMessages();
      RECT client;
      GetClientRect(*window, &client);
      // A window the screen cuts down would pad the frames with black: a
      // failure. One wider than asked (a window's least width) is cut.
      if (client.right < plugin.frameWidth || client.bottom < plugin.frameHeight) {
        report("the output window is %ldx%ld, not %dx%d: the screen is too small for the frames (give a smaller --size)",
               client.right, client.bottom, plugin.frameWidth, plugin.frameHeight);
        *status = kExitCannotDraw;
      } else if (client.right != plugin.frameWidth || client.bottom != plugin.frameHeight) {
        report("the output window is %ldx%ld, not %dx%d: frames are cut or padded with black", client.right,
               client.bottom, plugin.frameWidth, plugin.frameHeight);
      }
      endGlTraceSetup();
    }
    releaseSettingsFile();
  } else {
    keepMainWindowBeside(*window);
    endGlTraceSetup();
  }
  return true;
}

namespace {

// The frame loop, then Quit (the settings file held around it offline), and
// the main window told that the run is over.
void runFramesAndQuit(HWND window, int status) {
  if (status == 0) status = run.options.offline ? runOffline(window) : runLive(window);
  if (run.options.offline) holdSettingsFile();
  quitPlugin();
  releaseSettingsFile();
  plugin.result = status;
  PostMessageA(run.mainWindow, kMsgDone, 0, 0);
}

}  // namespace

// The plug-in thread: Init, the frame loop, Quit, all on this thread.
DWORD WINAPI pluginThreadMain(void*) {
  MSG message;
  PeekMessageA(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);  // make the queue
  HWND window = nullptr;
  int status = 0;
  if (startPlugin(&window, &status)) runFramesAndQuit(window, status);
  return 0;
}

// Decoder threading: the frame loop, once Init has run on the main thread.
DWORD WINAPI decoderThreadMain(void* argument) {
  const DecoderRun* started = static_cast<const DecoderRun*>(argument);
  runFramesAndQuit(started->window, started->status);
  return 0;
}

