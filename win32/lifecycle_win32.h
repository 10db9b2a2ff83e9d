// lifecycle_win32.h: the output window's class and styles, shared by Init and
// by the benchmark's stand-in for the output window. What Init makes and Quit
// undoes is kept in outputState (win32/window_win32.h).
#pragma once

#include <windows.h>

// Name of the output window's class.
constexpr const char kWindowClassName[] = "Corvelle";

// The output window's styles: full screen, windowed, and the extended styles
// with and without alwaysOnTop.
constexpr DWORD kFullScreenStyle = WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;          // 0x86000000
constexpr DWORD kWindowedStyle = WS_OVERLAPPEDWINDOW | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;  // 0x06CF0000
constexpr DWORD kTopmostExStyle = WS_EX_TOOLWINDOW | WS_EX_TOPMOST;                       // 0x88
constexpr DWORD kAppExStyle = WS_EX_APPWINDOW | WS_EX_TOOLWINDOW;                         // 0x40080
static_assert(kFullScreenStyle == 0x86000000u && kWindowedStyle == 0x06CF0000u, "window styles");
static_assert(kTopmostExStyle == 0x88u && kAppExStyle == 0x40080u, "extended styles");
