// lifecycle_win32.cpp: start-up and shut-down of the output, the frame entry
// point and the configuration entry point.
#include "win32/lifecycle_win32.h"

#include <cstring>

#include "engine/driver.h"
#include "engine/plugin.h"
#include "win32/dialogs.h"
#include "engine/settings.h"
#include "engine/geometry.h"
#include "win32/window_win32.h"

namespace {

// A display-mode record of the given size: all zero but the size fields.
DEVMODEA displayMode(int32_t width, int32_t height) {
  DEVMODEA mode;
  std::memset(&mode, 0, sizeof(mode));
  mode.dmSize = 148;
  mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT;  // 0x180000
  mode.dmPelsWidth = static_cast<DWORD>(width);
  mode.dmPelsHeight = static_cast<DWORD>(height);
  return mode;
}

// Switches the display back to the desktop size recorded by Init; before
// any Init has recorded one there is nothing to go back to.
void restoreDisplayMode() {
  if (outputState.desktopWidth <= 0 || outputState.desktopHeight <= 0) return;
  DEVMODEA mode = displayMode(outputState.desktopWidth, outputState.desktopHeight);
  ChangeDisplaySettingsA(&mode, 0);
}

// Shows the cursor again when Init hid it.
void showCursorAgain() {
  if (!outputState.cursorHidden) return;
  ShowCursor(TRUE);
  outputState.cursorHidden = false;
}

// The player's window owns the error boxes.
void errorBox(const winampVisModule* module, const char* text) {
  MessageBoxA(static_cast<HWND>(module->hwndParent), text, "Error", MB_OK);
}

// Registers the output window's class under the plug-in's instance.
bool registerWindowClass(HINSTANCE instance) {
  WNDCLASSEXA windowClass;
  std::memset(&windowClass, 0, sizeof(windowClass));
  windowClass.cbSize = sizeof(WNDCLASSEXA);
  static_assert(sizeof(WNDCLASSEXA) == 48, "window class record size");
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = windowProc;
  windowClass.cbClsExtra = 0;
  windowClass.cbWndExtra = 0;
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  windowClass.lpszMenuName = nullptr;
  windowClass.lpszClassName = kWindowClassName;
  windowClass.hIconSm = LoadIconA(nullptr, IDI_APPLICATION);
  return RegisterClassExA(&windowClass) != 0;
}

// Full screen: switch the display, cover it with a popup, hide the cursor.
HWND createFullScreenWindow(const winampVisModule* module) {
  DEVMODEA mode = displayMode(0, 0);
  if (readSetting(settings()->fullScreen640) != 0) {
    mode.dmPelsWidth = 640;
    mode.dmPelsHeight = 480;
  }
  if (readSetting(settings()->fullScreenDesktop) != 0) {
    mode.dmPelsWidth = static_cast<DWORD>(outputState.desktopWidth);
    mode.dmPelsHeight = static_cast<DWORD>(outputState.desktopHeight);
  }
  ChangeDisplaySettingsA(&mode, 0);
  HWND window = CreateWindowExA(0, kWindowClassName, module->description, kFullScreenStyle, 0, 0,
                                static_cast<int>(mode.dmPelsWidth), static_cast<int>(mode.dmPelsHeight),
                                static_cast<HWND>(module->hwndParent), nullptr,
                                static_cast<HINSTANCE>(module->hDllInstance), nullptr);
  ShowCursor(FALSE);
  outputState.cursorHidden = true;
  return window;
}

// Windowed: at the stored outer place, with the stored client size plus the
// frame that the styles add.
HWND createWindowedWindow(const winampVisModule* module) {
  const DWORD exStyle = readSetting(settings()->alwaysOnTop) != 0 ? kTopmostExStyle : kAppExStyle;
  // A damaged record must not open the window off every screen or at no size.
  const WindowPlace place =
      visibleWindowPlace(storedWindowPlace(), GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
                         GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN));
  RECT outer = {0, 0, place.width, place.height};
  AdjustWindowRectEx(&outer, kWindowedStyle, FALSE, exStyle);
  return CreateWindowExA(exStyle, kWindowClassName, module->description, kWindowedStyle, place.x, place.y,
                         outer.right - outer.left, outer.bottom - outer.top,
                         static_cast<HWND>(module->hwndParent), nullptr,
                         static_cast<HINSTANCE>(module->hDllInstance), nullptr);
}

// Init's Win32 steps: the information dialogs, the window class, the
// full-screen or windowed output window, and their undoing.
class DllInitSteps : public pluginDriver::InitSteps {
 public:
  explicit DllInitSteps(winampVisModule* module) : module_(module) {}

  void showStartPages() override { showInfoDialogs(module_); }

  // The class, then the desktop's size before the display changes.
  bool prepareWindow() override {
    if (!registerWindowClass(instance())) {
      errorBox(module_, "Error registering window class");
      return false;
    }
    outputState.desktopWidth = GetSystemMetrics(SM_CXSCREEN);
    outputState.desktopHeight = GetSystemMetrics(SM_CYSCREEN);
    return true;
  }

  // Full screen or windowed, as the record says; the module in its user data.
  bool createWindow() override {
    fullScreen_ = readSetting(settings()->fullScreen640) != 0 || readSetting(settings()->fullScreenDesktop) != 0;
    outputState.window = fullScreen_ ? createFullScreenWindow(module_) : createWindowedWindow(module_);
    if (outputState.window == nullptr) {
      errorBox(module_, "Error creating window");
      return false;
    }
    SetWindowLongA(outputState.window, GWL_USERDATA, static_cast<LONG>(reinterpret_cast<LONG_PTR>(module_)));
    return true;
  }

  // The display mode, the cursor and the class back as they were.
  void undoWindow() override {
    if (fullScreen_) restoreDisplayMode();
    showCursorAgain();
    UnregisterClassA(kWindowClassName, instance());
  }

  // Shown, and painted at once.
  void showWindow() override {
    ShowWindow(outputState.window, SW_SHOWNORMAL);
    UpdateWindow(outputState.window);
  }

 private:
  HINSTANCE instance() const { return static_cast<HINSTANCE>(module_->hDllInstance); }

  winampVisModule* module_;
  bool fullScreen_ = false;  // createWindow switched the display
};

constexpr UINT kReleaseTimeoutMs = 1000;  // how long a frame waits for the window's thread

// Presents the finished frame on the output window.
void swapWindowBuffers() { SwapBuffers(outputState.dc); }

}  // namespace

// Shows the configuration dialog; needs no Init.
void Config(winampVisModule* module) { showConfigDialog(module); }

// Settings, information dialogs, colours, histories, class, window; a
// failure is reported in a box, undone, and answered with 1.
int32_t Init(winampVisModule* module) {
  DllInitSteps steps(module);
  return pluginDriver::init(&steps);
}

// One frame, presented with SwapBuffers on the window's device context. On
// the window's thread the context is already current there. From another
// thread, a context still current on the window's thread is released there
// first (a frame is skipped when that thread does not answer); the frame then
// makes it current here and releases it after, for the next caller.
int32_t Render(winampVisModule* module) {
  if (outputState.window != nullptr && contextHeldByWindowThread(outputState.window)) {
    DWORD_PTR answer = 0;
    if (SendMessageTimeoutA(outputState.window, kMsgReleaseContext, 0, 0, SMTO_NORMAL | SMTO_ABORTIFHUNG,
                            kReleaseTimeoutMs, &answer) == 0)
      return 0;
  }
  const bool madeCurrent = beginSurfaceWork();
  const int32_t result = pluginDriver::render(module, swapWindowBuffers);
  endSurfaceWork(madeCurrent);
  return result;
}

// Histories, window (which saves the settings), display mode, cursor, class;
// the window is destroyed on its own thread.
void Quit(winampVisModule* module) {
  if (outputState.window != nullptr && GetWindowThreadProcessId(outputState.window, nullptr) != GetCurrentThreadId()) {
    // The window's thread may paint from the histories until its window is gone.
    SendMessageA(outputState.window, kMsgDestroyOutput, 0, 0);
    pluginDriver::quit();
  } else {
    pluginDriver::quit();
    DestroyWindow(outputState.window);
  }
  outputState.window = nullptr;
  restoreDisplayMode();
  showCursorAgain();
  UnregisterClassA(kWindowClassName, static_cast<HINSTANCE>(module->hDllInstance));
}
