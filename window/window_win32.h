// window_win32.h: the output window's rendering surface and window procedure.
//
// windowDC, glContext and logicalPalette are made by the creation message of
// each output window and released by its destroy message; between windows
// they are null.
#pragma once

#include <windows.h>

extern HDC windowDC;            // the output window's device context
extern HGLRC glContext;         // its rendering context, current on the window's thread
extern HPALETTE logicalPalette; // made only when the pixel format needs a palette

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
