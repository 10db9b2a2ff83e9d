// live_window.cpp: corvelle-live's window, where it opens and how its
// frames end.
#include "linux/live_window.h"

#include "linux/live_outputs.h"
#include "plugin/plugin.h"
#include "plugin/vis_module.h"
#include "settings/settings.h"
#include "window/geometry.h"

SDL_Window* window = nullptr;
bool shotRequested = false;
std::string shotsDir;

// The frame step's end: the screenshot when asked for, then the swap.
void presentFrame() {
  if (shotRequested) saveScreenshot();
  shotRequested = false;
  SDL_GL_SwapWindow(window);
}

// The size message's bits from the drawable size.
uint32_t clientSizeBits() {
  int width = 0, height = 0;
  SDL_GL_GetDrawableSize(window, &width, &height);
  return static_cast<uint32_t>(width & 0xFFFF) | (static_cast<uint32_t>(height & 0xFFFF) << 16);
}

// Whether a desktop is there to open a window on; false with a reason.
bool haveDesktop(std::string* error) {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0')) return true;
  *error = "no desktop: neither DISPLAY nor WAYLAND_DISPLAY is set (run it in a desktop session)";
  return false;
}

// Opens the window where the settings put it, with a GL context current; false with a reason.
bool openWindow(std::string* error) {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    *error = std::string("cannot open a window (") + SDL_GetError() + "): run it in a desktop session";
    return false;
  }
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
  SDL_Rect screen{0, 0, 640, 480};
  SDL_GetDisplayBounds(0, &screen);
  // Full screen, as the plug-in makes it: a borderless window over the whole
  // display (never a mode switch here), then marked full screen for the
  // window manager. Where there is none, the window covers the display all the same.
  const bool fullScreen = readSetting(settings()->fullScreen640) != 0 || readSetting(settings()->fullScreenDesktop) != 0;
  const WindowPlace place = fullScreen ? WindowPlace{screen.x, screen.y, screen.w, screen.h}
                                       : visibleWindowPlace(storedWindowPlace(), screen.x, screen.y, screen.w, screen.h);
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_SHOWN;
  if (fullScreen) flags |= SDL_WINDOW_BORDERLESS;
  if (readSetting(settings()->alwaysOnTop) != 0) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
  window = SDL_CreateWindow(kModuleDescription, place.x, place.y, place.width, place.height, flags);
  if (window == nullptr || SDL_GL_CreateContext(window) == nullptr) {
    *error = std::string("cannot open an OpenGL window (") + SDL_GetError() + ")";
    return false;
  }
  if (fullScreen) SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
  SDL_GL_SetSwapInterval(0);
  return true;
}

