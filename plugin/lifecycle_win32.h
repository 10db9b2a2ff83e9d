// lifecycle_win32.h: what Init makes and Quit undoes.
//
// outputWindow is set by Init and destroyed (and cleared) by Quit; the
// desktop size is recorded by every Init and used by the next Quit.
#pragma once

#include <windows.h>

#include <cstdint>

extern HWND outputWindow;      // the output window; null outside Init..Quit
extern int32_t desktopWidth;   // screen width in pixels at the latest Init
extern int32_t desktopHeight;  // screen height in pixels at the latest Init

// Name of the output window's class.
constexpr const char kWindowClassName[] = "Corvelle";
