// live_window.h: corvelle-live's window: opening it where the settings
// record puts it, its client size, and the frame step's end (the F12
// screenshot, then the swap). The window's state is defined here.
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>
#include <string>

#include "engine/geometry.h"

// The window's X11 class and Wayland app id: the desktop entry's StartupWMClass.
constexpr const char* kLiveWindowClass = "corvelle-live";

extern SDL_Window* window;   // the output window, for the whole run
extern bool shotRequested;   // F12 seen: the next frame is saved before its swap
extern std::string shotsDir;  // where screenshots go
extern bool fullScreenRun;    // the run is full screen: the stored place stays the windowed one
extern WindowPlace windowedPlace;  // the windowed place and size the run opened with
extern bool placedByCompositor;    // Wayland: the compositor places windows and tells no position

// Whether a desktop is there to open a window on; false with a reason.
bool haveDesktop(std::string* error);

// Opens the window where the settings put it, with a GL context current;
// false with a reason. SDL's video start-up is tried in a child process
// first: where it would crash (a compositor without a seat), the reason
// says so and nothing crashes.
bool openWindow(std::string* error);

// The size message's bits from the drawable size.
uint32_t clientSizeBits();

// The frame step's end: the screenshot when asked for, then the swap.
void presentFrame();
