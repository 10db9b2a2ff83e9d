// window_win32.h: the output window's rendering surface and window procedure.
//
// windowDC, glContext and logicalPalette are made by the creation message of
// each output window and released by its destroy message; between windows
// they are null.
//
// The context is current on one thread at a time. The creation message makes
// it current on the window's thread, where it stays while the frames come
// from that thread. A frame from another thread has it released there first
// (kMsgReleaseContext), then makes it current for the frame and releases it
// after. The surface lock is held by the frame and by the window's own GL
// and scene work (paint, size, keys), so they take turns.
#pragma once

#include <windows.h>

extern HDC windowDC;            // the output window's device context
extern HGLRC glContext;         // its rendering context
extern HPALETTE logicalPalette; // made only when the pixel format needs a palette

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

// Sets the double-buffered 16-bit RGBA format with a 16-bit depth buffer on
// `dc`. On failure shows the error box and returns false.
bool choosePixelFormat(HDC dc);

// Makes, selects and realizes logicalPalette when the format on `dc` needs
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

// Whether the last creation message failed; the destroy message that follows
// a failed creation neither saves nor posts the quit request.
bool surfaceCreationFailed();

// Releases the rendering context, the device context and the palette.
void releaseSurface(HWND window);

// The output window's procedure.
LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
