// host_win32.cpp: corvelle-host.exe, the stand-in player. Loads a vis
// plug-in DLL as the player does, analyses the sound each frame, and runs the
// plug-in on a thread of its own: live (window on screen, sound on the audio
// device) or offline (every frame captured and written, as fast as it goes).
// The transport and the clock are in playback_win32.cpp, the capture of the
// frames in capture_win32.cpp.
//
//   state              the run, the main thread's, the plug-in thread's
//   the plug-in thread keys, decoder-threading workers, the offline and
//                      live frame loops, Init and Quit
//   the main window    the configuration dialog, the offline dialog watch,
//                      the status, the player's keys
//   start-up           the input, the render settings, the plug-in, main
#include <windows.h>
#include <commctrl.h>
#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/analysis.h"
#include "app/audio.h"
#include "host/gl_tracer_win32.h"
#include "host/host_win32.h"
#include "app/offline.h"
#include "app/options.h"
#include "app/progress.h"
#include "app/render_settings.h"
#include "app/run_loop.h"
#include "app/transport.h"
#include "app/version.h"
#include "plugin/vis_module.h"
#include "settings/settings.h"

namespace {

// Messages of the host's main window.
constexpr UINT kMsgDone = WM_APP + 1;    // the plug-in thread has called Quit (or Init failed)
constexpr UINT kMsgSync = WM_APP + 2;    // offline: every key posted before this one is handled
constexpr UINT kMsgConfig = WM_APP + 3;  // open the configuration dialog
constexpr UINT_PTR kTimerId = 1;         // status repaint (live) and dialog watch (offline)
constexpr int kConfigOpenFrames = 15;    // offline: frames a scripted configuration dialog stays open

const char kMainClass[] = "CorvelleHost";

// ---------------------------------------------------------------- state

// What main sets up before the plug-in thread starts; read-only after, by
// every thread. (The module record's data arrays are the plug-in thread's
// to fill each frame.)
struct HostRun {
  HostOptions options;                // the command line
  Audio audio;                        // the whole track in memory
  std::string trackName;              // the window's title and status line
  Settings renderRecord;              // with --render-settings: the record the plug-in starts from
  HMODULE library = nullptr;          // the plug-in DLL
  winampVisModule* module = nullptr;  // the chosen module record
  HWND mainWindow = nullptr;          // the player's window: hwndParent
  DWORD mainThreadId = 0;             // the UI thread
  HANDLE syncEvent = nullptr;         // offline key sync: reset by the plug-in thread, set by the main window
};
HostRun run;

// Written by the main (UI) thread: what the user and the dialog watch tell
// the plug-in thread (the atomics), and the main window's own bookkeeping.
struct MainThreadState {
  DWORD pluginThreadId = 0;                    // the thread whose dialogs the offline watch closes
  std::atomic<bool> stopRequested{false};      // live: the user closed the host window or pressed Esc
  std::atomic<bool> configOpen{false};         // a configuration dialog is open on the main thread
  std::atomic<bool> configSeen{false};         // offline: the dialog watch has seen the scripted dialog
  std::atomic<bool> windowThreadQuit{false};   // decoder threading: the window's thread saw WM_QUIT
  std::vector<HWND> closedDialogs;             // offline: the plug-in's dialogs already asked to close
  long long configSeenAtFrame = -1;            // offline: when the scripted configuration dialog appeared
};
MainThreadState ui;

// Decoder threading: Render and Quit on a worker thread replaced every few
// frames. The frame loop's thread writes a job's fields before setting `go`,
// the worker its results before setting `done`.
enum class WorkerJob { Render, Quit, End };
struct DecoderWorker {
  HANDLE thread = nullptr;
  HANDLE go = nullptr;         // auto-reset: a job is waiting
  HANDLE done = nullptr;       // auto-reset: the job is done
  WorkerJob job = WorkerJob::End;
  long long frame = 0;         // the frame a Render job renders
  bool capture = false;        // a Render job captures the frame after it
  int32_t result = 0;          // what Render returned
  bool captured = true;        // false once the capture writer has failed
  int framesLeft = 0;          // Render jobs left for this worker
};

// Written by the thread that runs the plug-in: Init, the frame loop and
// Quit on the plug-in thread (with decoder threading, Init on the main
// thread before the frame thread starts, then the frame thread). The main
// window reads the atomics.
struct PluginThreadState {
  std::atomic<long long> currentFrame{0};   // frames rendered so far
  std::atomic<int> result{0};               // the run's exit status, set before kMsgDone
  std::atomic<bool> renderingDone{false};   // offline: the last frame is written
  std::atomic<HWND> outputWindow{nullptr};  // the output window once the plug-in is up, for F12
  int frameWidth = 0, frameHeight = 0;      // offline: the frame size
  HANDLE settingsMutex = nullptr;           // renders: the prefix's settings file (holdSettingsFile)
  DecoderWorker* worker = nullptr;          // decoder threading: the current worker
};
PluginThreadState plugin;

}  // namespace

namespace {

// ---------------------------------------------------------------- the plug-in thread

// Fills the module's two arrays for the track position.
void fillVisData(const PlaybackNow& now) {
  VisData vis;
  analyseAt(run.audio, now.seconds, now.state, &vis);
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
bool deliverScriptedKeys(HWND window, long long frame, size_t* next) {
  std::vector<int> pressed;
  const bool any = scriptedKeysAt(run.options.keys, frame, next, &pressed);
  if (window)
    for (int key : pressed) pressKey(window, key);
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

// A worker thread: Render (and the capture of its frame) or Quit, one job at a time.
DWORD WINAPI decoderWorkerMain(void* argument) {
  auto* self = static_cast<DecoderWorker*>(argument);
  for (;;) {
    WaitForSingleObject(self->go, INFINITE);
    const WorkerJob job = self->job;
    if (job == WorkerJob::Render) {
      self->result = run.module->Render(run.module);
      self->captured = self->result != 0 || !self->capture || captureFrame(self->frame);
    } else if (job == WorkerJob::Quit) {
      run.module->Quit(run.module);
    }
    SetEvent(self->done);
    if (job != WorkerJob::Render) return 0;
  }
}

// Runs one job on a worker and waits until it is done.
void runJob(DecoderWorker* on, WorkerJob job) {
  on->job = job;
  SetEvent(on->go);
  WaitForSingleObject(on->done, INFINITE);
}

// A new worker thread, waiting for its first job.
DecoderWorker* startWorker() {
  auto* made = new DecoderWorker;
  made->go = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  made->done = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  made->framesLeft = run.options.renderThreadFrames;
  made->thread = CreateThread(nullptr, 0, decoderWorkerMain, made, 0, nullptr);
  return made;
}

// Ends a worker with its last job (End or Quit) and lets its thread go.
void endWorker(DecoderWorker* old, WorkerJob last) {
  runJob(old, last);
  WaitForSingleObject(old->thread, INFINITE);
  CloseHandle(old->thread);
  CloseHandle(old->go);
  CloseHandle(old->done);
  delete old;
}

// The worker for the next frame: a worker that has had its frames hands
// over to a new one, started before the old one ends.
DecoderWorker* workerForFrame() {
  if (plugin.worker != nullptr && plugin.worker->framesLeft > 0) return plugin.worker;
  DecoderWorker* old = plugin.worker;
  plugin.worker = startWorker();
  if (old != nullptr) endWorker(old, WorkerJob::End);
  return plugin.worker;
}

// One frame: Render, then (offline) its capture; on this thread, or with
// decoder threading on the current worker. Render's result; *captured false
// once the capture writer has failed.
int32_t renderFrame(long long frame, bool capture, bool* captured) {
  if (!run.options.decoderThread) {
    const int32_t result = run.module->Render(run.module);
    *captured = result != 0 || !capture || captureFrame(frame);
    return result;
  }
  DecoderWorker* on = workerForFrame();
  on->frame = frame;
  on->capture = capture;
  runJob(on, WorkerJob::Render);
  --on->framesLeft;
  *captured = on->captured;
  return on->result;
}

// Quit on this thread, or with decoder threading from the current worker
// (a new one when it has had its frames).
void quitPlugin() {
  if (!run.options.decoderThread) {
    run.module->Quit(run.module);
    return;
  }
  DecoderWorker* last = workerForFrame();
  plugin.worker = nullptr;
  endWorker(last, WorkerJob::Quit);
}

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

// Live: real-time frames at the plug-in's delay until the track ends or someone stops it.
int runLive(HWND window) {
  const HostOptions& options = run.options;
  double endSeconds = options.seconds >= 0 ? options.start + options.seconds : run.audio.seconds();
  size_t nextKey = 0;
  long long frame = 0;
  while (!ui.stopRequested) {
    bool keys = deliverScriptedKeys(window, frame, &nextKey);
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

bool writeRenderSettings();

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
      if (client.right != plugin.frameWidth || client.bottom != plugin.frameHeight)
        report("the output window is %ldx%ld, not %dx%d: frames are cut or padded with black", client.right,
               client.bottom, plugin.frameWidth, plugin.frameHeight);
      endGlTraceSetup();
    }
    releaseSettingsFile();
  } else {
    keepMainWindowBeside(*window);
    endGlTraceSetup();
  }
  return true;
}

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

// The plug-in thread: Init, the frame loop, Quit, all on this thread.
DWORD WINAPI pluginThreadMain(void*) {
  MSG message;
  PeekMessageA(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);  // make the queue
  HWND window = nullptr;
  int status = 0;
  if (startPlugin(&window, &status)) runFramesAndQuit(window, status);
  return 0;
}

// Decoder threading: the frame loop, started once Init has run on the main
// thread (which hands it the output window and the status); Render and
// Quit go to its workers.
struct DecoderRun {
  HWND window = nullptr;
  int status = 0;
};
DWORD WINAPI decoderThreadMain(void* argument) {
  const DecoderRun* started = static_cast<const DecoderRun*>(argument);
  runFramesAndQuit(started->window, started->status);
  return 0;
}

// ---------------------------------------------------------------- the main window

// Opens the plug-in's configuration dialog on this (the UI) thread.
void openConfig() {
  if (ui.configOpen.exchange(true)) return;
  run.module->Config(run.module);
  ui.configOpen = false;
}

// Reads a dialog's caption and its static texts.
std::string dialogText(HWND dialog) {
  char text[512];
  GetWindowTextA(dialog, text, sizeof(text));
  std::string all = std::string("\"") + text + "\"";
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    char className[32];
    GetClassNameA(child, className, sizeof(className));
    if (lstrcmpiA(className, "Static") != 0) continue;
    GetWindowTextA(child, text, sizeof(text));
    if (text[0]) all += std::string(" ") + text;
  }
  return all;
}

// Collects the visible dialogs (class #32770) of a thread.
BOOL CALLBACK collectDialog(HWND window, LPARAM found) {
  char className[16];
  GetClassNameA(window, className, sizeof(className));
  if (std::strcmp(className, "#32770") == 0 && IsWindowVisible(window))
    reinterpret_cast<std::vector<HWND>*>(found)->push_back(window);
  return TRUE;
}

// Offline nobody can answer a dialog: the plug-in thread's dialogs are
// reported and closed; a scripted configuration dialog is closed after
// kConfigOpenFrames frames rendered while it was open.
void watchDialogs() {
  std::vector<HWND> dialogs;
  EnumThreadWindows(ui.pluginThreadId, collectDialog, reinterpret_cast<LPARAM>(&dialogs));
  for (HWND dialog : dialogs) {
    bool asked = false;
    for (HWND d : ui.closedDialogs) asked = asked || d == dialog;
    if (!asked) {
      report("the plug-in showed the dialog %s; closing it (offline run)", dialogText(dialog).c_str());
      ui.closedDialogs.push_back(dialog);
      PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    } else {
      PostMessageA(dialog, WM_CLOSE, 0, 0);
    }
  }
  dialogs.clear();
  EnumThreadWindows(run.mainThreadId, collectDialog, reinterpret_cast<LPARAM>(&dialogs));
  if (dialogs.empty()) return;
  long long frame = plugin.currentFrame;
  if (ui.configSeenAtFrame < 0) {
    ui.configSeenAtFrame = frame;
    ui.configSeen = true;
    report("configuration dialog open at frame %lld", frame);
  } else if (frame >= ui.configSeenAtFrame + kConfigOpenFrames || plugin.renderingDone) {
    report("configuration dialog closed at frame %lld", frame);
    for (HWND dialog : dialogs) PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    ui.configSeenAtFrame = -1;
  }
}

// Acts on one of the player's transport keys, and says what it did.
void transportKeyPressed(int virtualKey) {
  forwardTransportKey(&hostTransport, plugin.currentFrame.load(), virtualKey);
  if (run.mainWindow) InvalidateRect(run.mainWindow, nullptr, TRUE);
}

// Paints what is playing and the keys.
void paintStatus(HWND window) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  const PlaybackNow now = playbackNow();
  char line[512];
  int total = static_cast<int>(run.audio.seconds());
  int at = static_cast<int>(now.seconds);
  std::snprintf(line, sizeof(line), "%s: %s  %d:%02d / %d:%02d", playStateName(now.state), run.trackName.c_str(),
                at / 60, at % 60, total / 60, total % 60);
  SetBkMode(dc, TRANSPARENT);
  TextOutA(dc, 8, 8, line, lstrlenA(line));
  const char* keys = "Z restart  X play  C pause  V stop  B next  K configure";
  TextOutA(dc, 8, 30, keys, lstrlenA(keys));
  EndPaint(window, &paint);
}

// The player's window: the owner of the output window and of its dialogs,
// and the target of the keys it forwards.
LRESULT CALLBACK mainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_KEYDOWN:
      if (wParam == 'K') {
        openConfig();
      } else if (wParam == VK_F12) {
        // F12, forwarded by the plug-in: the output window as it is on the screen.
        saveScreenshot(plugin.outputWindow.load(), run.options.shotsDir);
      } else if (wParam == VK_ESCAPE && !run.options.offline) {
        ui.stopRequested = true;
      } else {
        transportKeyPressed(static_cast<int>(wParam));
      }
      return 0;
    case kMsgSync:
      // With decoder threading the keys' own forwards come after this
      // message on this thread's queue: once more round the queue for them.
      if (run.options.decoderThread && wParam == 0) {
        PostMessageA(window, kMsgSync, 1, 0);
        return 0;
      }
      SetEvent(run.syncEvent);
      return 0;
    case kMsgConfig:
      openConfig();
      return 0;
    case kMsgDone:
      PostQuitMessage(0);
      return 0;
    case WM_TIMER:
      if (run.options.offline) watchDialogs();
      else InvalidateRect(window, nullptr, TRUE);
      return 0;
    case WM_PAINT:
      paintStatus(window);
      return 0;
    case WM_CLOSE:
      ui.stopRequested = true;  // the plug-in thread calls Quit, then the host ends
      return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

// Makes the host's main window; shown only in a live run.
HWND createMainWindow(HINSTANCE instance) {
  WNDCLASSEXA windowClass;
  std::memset(&windowClass, 0, sizeof(windowClass));
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = mainWindowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = kMainClass;
  RegisterClassExA(&windowClass);
  std::string title = "Corvelle host - " + run.trackName;
  return CreateWindowExA(0, kMainClass, title.c_str(), WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                         360, 50, 440, 100, nullptr, nullptr, instance, nullptr);
}

// ---------------------------------------------------------------- start-up

// Loads the sound the options name; false with a report.
bool loadInput() {
  std::string error;
  if (run.options.input.empty() && run.options.pcmRate > 0) _setmode(_fileno(stdin), _O_BINARY);
  if (!loadRunInput(run.options, stdin, &run.audio, &run.trackName, &error)) {
    report("%s", error.c_str());
    return false;
  }
  return true;
}

// Writes the offline render's settings record into this prefix's settings
// file (before Init, the settings file held).
bool writeRenderSettings() {
  const Settings& record = run.renderRecord;
  char path[MAX_PATH];
  if (!settingsFilePath(path, sizeof(path))) {
    report("no Windows directory to put the render settings in");
    return false;
  }
  FILE* file = std::fopen(path, "wb");
  bool ok = file && std::fwrite(&record, sizeof(record), 1, file) == 1;
  if (file) ok = (std::fclose(file) == 0) && ok;
  if (!ok) report("cannot write the render settings '%s'", path);
  return ok;
}

// Loads the plug-in DLL and picks its module; false with a report.
bool loadPlugin() {
  const HostOptions& options = run.options;
  std::string path = options.plugin;
  if (path.empty()) {
    char self[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string dir(self, length);
    path = dir.substr(0, dir.find_last_of("\\/") + 1) + "vis_corvelle.dll";
  }
  if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    report("plug-in '%s' not found: build it (./corvelle build) or give --plugin DLL", path.c_str());
    return false;
  }
  UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  run.library = LoadLibraryA(path.c_str());
  SetErrorMode(oldMode);
  if (!run.library) {
    report("'%s' is not a vis plug-in: it does not load as a 32-bit Windows DLL (error %lu)", path.c_str(),
           static_cast<unsigned long>(GetLastError()));
    return false;
  }
  std::string traceError;
  if (!installGlTracer(run.library, &traceError)) {
    report("%s", traceError.c_str());
    return false;
  }
  using GetHeader = winampVisHeader* (*)();
  auto getHeader =
      reinterpret_cast<GetHeader>(reinterpret_cast<void*>(GetProcAddress(run.library, "winampVisGetHeader")));
  if (!getHeader) {
    report("'%s' is not a vis plug-in: it has no winampVisGetHeader export", path.c_str());
    return false;
  }
  winampVisHeader* header = getHeader();
  if (!header || !header->getModule) {
    report("'%s' is not a vis plug-in: its header is empty", path.c_str());
    return false;
  }
  if (header->version != 0x101) {
    report("'%s' is written for vis interface version 0x%x; this host speaks 0x101", path.c_str(),
           static_cast<unsigned>(header->version));
    return false;
  }
  int count = 0;
  while (count < 64 && header->getModule(count)) ++count;
  if (options.listModules) {
    std::printf("%s\n", header->description ? header->description : "");
    for (int i = 0; i < count; ++i) {
      winampVisModule* m = header->getModule(i);
      std::printf("  %d: %s\n", i, m->description ? m->description : "");
    }
    return true;
  }
  if (options.module >= count) {
    report("'%s' has no module %d (it has %d): give --module 0 to %d", path.c_str(), options.module, count,
           count - 1);
    return false;
  }
  run.module = header->getModule(options.module);
  run.module->hDllInstance = run.library;
  return true;
}

}  // namespace

// Parses the command line, loads the input and the plug-in, and runs it.
int main(int argc, char** argv) {
  setReportProgram("corvelle-host");
  // The player registers the common controls (the trackbar) before anything else.
  INITCOMMONCONTROLSEX controls = {sizeof(INITCOMMONCONTROLSEX), ICC_BAR_CLASSES};
  InitCommonControlsEx(&controls);

  HostOptions& options = run.options;
  std::string error;
  if (!parseHostOptions(argc, argv, &options, &error)) {
    report("%s", error.c_str());
    return kExitUsage;
  }
  if (options.help) {
    std::fputs(hostUsage(), stdout);
    return 0;
  }
  if (options.version) {
    printVersion("corvelle-host.exe");
    return 0;
  }
  if (!options.exportDemo.empty()) {
    makeDemoSignal(&run.audio);
    if (!writeWavFile(options.exportDemo.c_str(), run.audio)) {
      report("cannot write '%s': check the path and its permissions", options.exportDemo.c_str());
      return kExitOutput;
    }
    return 0;
  }
  if (!options.config && !options.listModules && !loadInput()) return kExitInput;
  if (!options.renderSettings.empty() &&
      !readRenderRecord(options, options.width > 0 ? options.width : 640, options.height > 0 ? options.height : 480,
                        &run.renderRecord, &error)) {
    report("%s", error.c_str());
    return kExitInput;
  }
  if (!options.glTrace.empty() && !openGlTrace(options.glTrace, options.width, options.height, &error)) {
    report("%s", error.c_str());
    return kExitOutput;
  }
  if (!loadPlugin()) return kExitCannotDraw;
  if (options.listModules) return 0;

  initPlayback(&run.audio, options.offline, options.fps);
  run.syncEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  run.mainThreadId = GetCurrentThreadId();
  HINSTANCE instance = GetModuleHandleA(nullptr);
  if (run.trackName.empty()) run.trackName = "configuration";
  run.mainWindow = createMainWindow(instance);
  run.module->hwndParent = run.mainWindow;
  run.module->sRate = run.audio.rate;
  run.module->nCh = run.audio.channels;

  if (options.config) {
    run.module->Config(run.module);
    return 0;
  }

  if (!options.offline) {
    const bool sounding = options.sound && openAudioDevice();
    if (!sounding && options.sound) report("no audio device: running silently at real time");
    ShowWindow(run.mainWindow, SW_SHOWNOACTIVATE);
    UpdateWindow(run.mainWindow);
  }
  SetTimer(run.mainWindow, kTimerId, options.offline ? 100 : 250, nullptr);

  HANDLE thread = nullptr;
  MSG message;
  DecoderRun decoderRun;
  if (!options.decoderThread) {
    thread = CreateThread(nullptr, 0, pluginThreadMain, nullptr, 0, &ui.pluginThreadId);
    if (!thread) {
      report("cannot start the plug-in thread");
      return kExitCannotDraw;
    }
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
    WaitForSingleObject(thread, INFINITE);
  } else if (startPlugin(&decoderRun.window, &decoderRun.status)) {
    // Init has run here; this thread pumps the output window's messages
    // while the frames come from the workers, until the frame loop has quit.
    thread = CreateThread(nullptr, 0, decoderThreadMain, &decoderRun, 0, &ui.pluginThreadId);
    if (!thread) {
      report("cannot start the frame thread");
      return kExitCannotDraw;
    }
    while (MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0) {
      while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
          ui.windowThreadQuit = true;
          continue;
        }
        TranslateMessage(&message);
        DispatchMessageA(&message);
      }
    }
  }
  if (thread) CloseHandle(thread);
  // Every thread that runs the plug-in has ended: its result is final.
  int status = plugin.result;
  if (!finishGlTrace(&error)) {
    report("%s", error.c_str());
    if (status == 0) status = kExitOutput;
  }
  closePlayback();
  std::fflush(stdout);
  return status;
}
