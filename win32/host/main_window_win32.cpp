// main_window_win32.cpp: corvelle-host.exe's main window, on the main (UI)
// thread: the player's window that owns the output window and its dialogs,
// receives the keys the plug-in forwards (the transport keys, K for the
// configuration dialog, F12 for a screenshot), shows the status live, and
// offline watches the dialogs nobody can answer.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/run_loop.h"
#include "win32/host/host_win32.h"

MainThreadState ui;

namespace {

constexpr int kConfigOpenFrames = 15;  // offline: frames a scripted configuration dialog stays open
const char kMainClass[] = "CorvelleHost";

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
  forwardTransportKey(playerTransport(), plugin.currentFrame.load(), virtualKey);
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

}  // namespace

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

