// surface_win32.cpp: pixel format, logical palette and rendering context of
// the output window, and the size and palette messages.
#include "win32/window_win32.h"

#include <cstddef>
#include <cstdlib>

#include "engine/driver.h"
#include "engine/palette.h"

OutputState outputState;

namespace {

CRITICAL_SECTION surfaceLock;  // the frame and the window's GL work take turns; made at load

static_assert(sizeof(PaletteColour) == sizeof(PALETTEENTRY), "palette entry layout");

// The error box of the surface: owned by the window being created.
void surfaceError(HDC dc, const char* text) {
  MessageBoxA(WindowFromDC(dc), text, "Error", MB_ICONERROR);
}

// UnrealizeObject, select, realize: the palette back into the system palette.
void realizeAgain() {
  UnrealizeObject(outputState.palette);
  SelectPalette(outputState.dc, outputState.palette, FALSE);
  RealizePalette(outputState.dc);
}

}  // namespace

// Asks for the format, then sets it; either step failing shows its box.
bool choosePixelFormat(HDC dc) {
  PIXELFORMATDESCRIPTOR request = pixelFormatRequest();
  const int format = ChoosePixelFormat(dc, &request);
  if (format == 0) {
    surfaceError(dc, "ChoosePixelFormat failed.");
    return false;
  }
  if (SetPixelFormat(dc, format, &request) != TRUE) {
    surfaceError(dc, "SetPixelFormat failed.");
    return false;
  }
  return true;
}

// Reads back the format really set; only a palette format gets a palette.
void setupPalette(HDC dc) {
  PIXELFORMATDESCRIPTOR set = {};
  DescribePixelFormat(dc, GetPixelFormat(dc), sizeof(set), &set);
  if ((set.dwFlags & PFD_NEED_PALETTE) == 0) return;
  const PaletteFormat format = {set.cColorBits, set.cRedBits,  set.cRedShift, set.cGreenBits,
                                set.cGreenShift, set.cBlueBits, set.cBlueShift};
  const uint32_t count = paletteEntryCount(format);
  outputState.palette = nullptr;
  if (count == 0) return;
  const size_t bytes = offsetof(LOGPALETTE, palPalEntry) + count * sizeof(PALETTEENTRY);
  LOGPALETTE* description = static_cast<LOGPALETTE*>(std::malloc(bytes));
  if (description == nullptr) return;
  description->palVersion = 0x300;
  description->palNumEntries = static_cast<WORD>(count);
  fillPalette(format, reinterpret_cast<PaletteColour*>(description->palPalEntry), count);
  outputState.palette = CreatePalette(description);
  std::free(description);
  if (outputState.palette != nullptr) {
    SelectPalette(dc, outputState.palette, FALSE);
    RealizePalette(dc);
  }
}

// Device context, format, palette, context made current once, GL set-up.
LRESULT surfaceCreate(HWND window) {
  outputState.creationFailed = false;
  outputState.dc = GetDC(window);
  if (!choosePixelFormat(outputState.dc)) {
    ReleaseDC(window, outputState.dc);
    outputState.dc = nullptr;
    outputState.creationFailed = true;
    return -1;
  }
  setupPalette(outputState.dc);
  EnterCriticalSection(&surfaceLock);
  outputState.context = wglCreateContext(outputState.dc);
  wglMakeCurrent(outputState.dc, outputState.context);
  outputState.contextThread = GetCurrentThreadId();
  pluginDriver::windowCreated();
  LeaveCriticalSection(&surfaceLock);
  return 0;
}

// The client size becomes the viewport and the stored size; a minimized
// window's 0 by 0 is not stored.
void surfaceSize(WPARAM kind, LPARAM size) {
  if (outputState.context == nullptr || kind == SIZE_MINIMIZED) return;
  const bool madeCurrent = beginSurfaceWork();
  pluginDriver::windowSized(static_cast<uint32_t>(size));
  endSurfaceWork(madeCurrent);
}

// Realizes the palette again when the window is about to get the focus.
LRESULT surfaceQueryNewPalette(HWND window, WPARAM wParam, LPARAM lParam) {
  if (outputState.context == nullptr || outputState.palette == nullptr)
    return DefWindowProcA(window, WM_QUERYNEWPALETTE, wParam, lParam);
  realizeAgain();
  return 0;
}

// Realizes the palette again when another window changed the system palette.
LRESULT surfacePaletteChanged(HWND window, WPARAM wParam, LPARAM lParam) {
  if (outputState.context == nullptr || outputState.palette == nullptr || reinterpret_cast<HWND>(wParam) == window)
    return DefWindowProcA(window, WM_PALETTECHANGED, wParam, lParam);
  realizeAgain();
  return 0;
}

// The context first (no longer current; under the lock no other thread
// holds it), then the device context, then the palette selected into it.
void releaseSurface(HWND window) {
  EnterCriticalSection(&surfaceLock);
  if (outputState.context != nullptr) {
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(outputState.context);
    outputState.context = nullptr;
    outputState.contextThread = 0;
  }
  LeaveCriticalSection(&surfaceLock);
  if (outputState.dc != nullptr) {
    ReleaseDC(window, outputState.dc);
    outputState.dc = nullptr;
  }
  if (outputState.palette != nullptr) {
    DeleteObject(outputState.palette);
    outputState.palette = nullptr;
  }
}

// Made once at load, before any window.
void createSurfaceLock() { InitializeCriticalSection(&surfaceLock); }

// Gone with the library.
void deleteSurfaceLock() { DeleteCriticalSection(&surfaceLock); }

// The lock alone, for work that makes no GL call.
void lockSurface() { EnterCriticalSection(&surfaceLock); }

// Leaves the lock taken by lockSurface.
void unlockSurface() { LeaveCriticalSection(&surfaceLock); }

// The lock, then the context made current here when it is current nowhere.
bool beginSurfaceWork() {
  EnterCriticalSection(&surfaceLock);
  if (outputState.context == nullptr || outputState.contextThread != 0) return false;
  wglMakeCurrent(outputState.dc, outputState.context);
  outputState.contextThread = GetCurrentThreadId();
  return true;
}

// The context released when beginSurfaceWork made it current, then the lock.
void endSurfaceWork(bool madeCurrent) {
  if (madeCurrent) {
    wglMakeCurrent(nullptr, nullptr);
    outputState.contextThread = 0;
  }
  LeaveCriticalSection(&surfaceLock);
}

// Whether another thread than the caller, the window's, has the context current.
bool contextHeldByWindowThread(HWND window) {
  const DWORD self = GetCurrentThreadId();
  EnterCriticalSection(&surfaceLock);
  const DWORD holder = outputState.contextThread;
  LeaveCriticalSection(&surfaceLock);
  return holder != 0 && holder != self && holder == GetWindowThreadProcessId(window, nullptr);
}

// On the window's thread: no context current here any more.
LRESULT surfaceReleaseContext() {
  EnterCriticalSection(&surfaceLock);
  if (outputState.contextThread == GetCurrentThreadId()) {
    wglMakeCurrent(nullptr, nullptr);
    outputState.contextThread = 0;
  }
  LeaveCriticalSection(&surfaceLock);
  return 1;
}
