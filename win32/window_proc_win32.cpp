// window_proc_win32.cpp: the output window's procedure: destroy, move, paint,
// the key table and the keys handed on to the player's window.
#include <windows.h>

#include "engine/driver.h"
#include "engine/vis_module.h"
#include "win32/window_win32.h"

namespace {

// Posts the key message unchanged to the player's window, found through the
// module record in the window's user data; never waits for the player.
void forwardKey(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* module = reinterpret_cast<winampVisModule*>(GetWindowLongA(window, GWL_USERDATA));
  if (module == nullptr) return;  // before Init has stored the module
  PostMessageA(static_cast<HWND>(module->hwndParent), message, wParam, lParam);
}

// Saves the settings and asks the thread's loop to end; releases the surface.
LRESULT onDestroy(HWND window) {
  if (!outputState.creationFailed) {
    pluginDriver::windowDestroyed();
    PostQuitMessage(0);
  }
  releaseSurface(window);
  return 0;
}

// Stores the outer window's place; a minimized window's place is not stored.
LRESULT onMove(HWND window) {
  if (IsIconic(window)) return 0;
  RECT outer;
  GetWindowRect(window, &outer);
  pluginDriver::windowMoved(outer.left, outer.top);
  return 0;
}

// The landscape pass alone into the back buffer: no history, no swap.
LRESULT onPaint(HWND window) {
  const bool madeCurrent = beginSurfaceWork();
  pluginDriver::windowPainted();
  endSurfaceWork(madeCurrent);
  ValidateRect(window, nullptr);
  return 0;
}

// The key table; Esc posts the quit request, unknown keys go to the player.
LRESULT onKeyDown(HWND window, WPARAM wParam, LPARAM lParam) {
  const bool madeCurrent = beginSurfaceWork();  // the colour keys set the GL state up again
  const KeyAction action = pluginDriver::windowKey(static_cast<uint32_t>(wParam));
  endSurfaceWork(madeCurrent);
  switch (action) {
    case KeyAction::RequestQuit: PostQuitMessage(0); break;
    case KeyAction::Forward: forwardKey(window, WM_KEYDOWN, wParam, lParam); break;
    case KeyAction::Handled: break;
  }
  return 0;
}

}  // namespace

// Dispatch of the output window's messages; the rest to DefWindowProcA.
LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE: return surfaceCreate(window);
    case WM_DESTROY: return onDestroy(window);
    case WM_MOVE: return onMove(window);
    case WM_SIZE: surfaceSize(wParam, lParam); return 0;
    case WM_PAINT: return onPaint(window);
    case WM_KEYDOWN: return onKeyDown(window, wParam, lParam);
    case WM_KEYUP: forwardKey(window, WM_KEYUP, wParam, lParam); return 0;
    case WM_QUERYNEWPALETTE: return surfaceQueryNewPalette(window, wParam, lParam);
    case WM_PALETTECHANGED: return surfacePaletteChanged(window, wParam, lParam);
    case kMsgReleaseContext: return surfaceReleaseContext();
    case kMsgDestroyOutput: DestroyWindow(window); return 0;
    default: return DefWindowProcA(window, message, wParam, lParam);
  }
}
