// window_win32.h: the output's Win32 state, the output window's rendering
// surface and its window procedure.
//
// The context is current on one thread at a time. The creation message makes
// it current on the window's thread, where it stays while the frames come
// from that thread. A frame from another thread has it released there first
// (kMsgReleaseContext), then makes it current for the frame and releases it
// after. The surface lock is held by the frame and by the window's own GL
// and scene work (paint, size, keys), so they take turns.
#pragma once

#include <windows.h>

#include <cstdint>

// Everything the plug-in holds of Windows for its output, in one record. It
// is empty (all null, zero and false) when the library is loaded, and is
// never reset as a whole: each field is set by one step and goes back to
// empty with the step that undoes it.
//   window                  set by Init (null when creation fails); Quit
//                           destroys the window and clears it.
//   dc, context, palette    made by the window's creation message, released
//                           and cleared by its destroy message; null between
//                           windows (palette also when the format needs none).
//   contextThread           set wherever the context is made current, cleared
//                           wherever it is released; read and written under
//                           the surface lock only.
//   desktopWidth, -Height   recorded by every Init before it changes the
//                           display; Quit (and a failed Init) switch back to it.
//   cursorHidden            set by a full-screen Init when it hides the
//                           cursor; cleared when Quit (or a failed Init) shows
//                           it again.
//   creationFailed          set by every creation message; read by the destroy
//                           message that follows it.
struct OutputState {
  HWND window;             // the output window; null outside Init..Quit
  HDC dc;                  // the output window's device context
  HGLRC context;           // its rendering context
  HPALETTE palette;        // the logical palette, made only when the pixel format needs one
  DWORD contextThread;     // the thread `context` is current on, 0 for none
  int32_t desktopWidth;    // screen width in pixels at the latest Init
  int32_t desktopHeight;   // screen height in pixels at the latest Init
  bool cursorHidden;       // Init hid the cursor for full screen; Quit shows it again
  bool creationFailed;     // the last creation message returned -1
};

extern OutputState outputState;

// The output window's pixel format request: double-buffered 16-bit RGBA with
// a 16-bit depth buffer.
inline PIXELFORMATDESCRIPTOR pixelFormatRequest() {
  PIXELFORMATDESCRIPTOR request = {};
  request.nSize = sizeof(PIXELFORMATDESCRIPTOR);
  request.nVersion = 1;
  request.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  request.iPixelType = PFD_TYPE_RGBA;
  request.cColorBits = 16;
  request.cDepthBits = 16;
  static_assert(sizeof(PIXELFORMATDESCRIPTOR) == 40, "pixel format request size");
  return request;
}

// Private messages of the output window, sent from the frame's or Quit's
// thread and handled on the window's thread.
constexpr UINT kMsgReleaseContext = WM_APP + 0x40;  // make no context current here
constexpr UINT kMsgDestroyOutput = WM_APP + 0x41;   // DestroyWindow on the window's thread

// Makes the surface lock; once, when the library is loaded.
void createSurfaceLock();
// Deletes the surface lock when the library is unloaded.
void deleteSurfaceLock();

// Takes and leaves the surface lock alone, for work without GL.
void lockSurface();
void unlockSurface();

// Takes the surface lock and makes the context current on this thread when
// it exists and is current nowhere; true when it did (endSurfaceWork then
// releases it again).
bool beginSurfaceWork();
// Releases the context when beginSurfaceWork made it current, then the lock.
void endSurfaceWork(bool madeCurrent);

// Whether the context is current on the output window's thread while the
// caller is another thread: the frame must have it released there first.
bool contextHeldByWindowThread(HWND window);

// kMsgReleaseContext: releases the context when it is current on this thread.
LRESULT surfaceReleaseContext();

// Sets the pixelFormatRequest() format on `dc`. On failure shows the error
// box and returns false.
bool choosePixelFormat(HDC dc);

// Makes, selects and realizes outputState.palette when the format on `dc` needs
// one; otherwise does nothing. Without memory or a palette it goes on without.
void setupPalette(HDC dc);

// The creation message: device context, pixel format, palette, rendering
// context made current, GL set-up. 0, or -1 when the format cannot be set
// (the window is then not created).
LRESULT surfaceCreate(HWND window);

// The size message: viewport and stored client size; nothing before the
// rendering context exists or while the window is minimized.
void surfaceSize(WPARAM kind, LPARAM size);

// The two palette messages; 0, or the default procedure's result.
LRESULT surfaceQueryNewPalette(HWND window, WPARAM wParam, LPARAM lParam);
LRESULT surfacePaletteChanged(HWND window, WPARAM wParam, LPARAM lParam);

// Releases the rendering context, the device context and the palette.
void releaseSurface(HWND window);

// The output window's procedure.
LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
