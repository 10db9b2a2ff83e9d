// live_window.cpp: corvelle-live's window, where it opens and how its
// frames end.
#include "linux/live_window.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "linux/live_outputs.h"
#include "engine/plugin.h"
#include "engine/vis_module.h"
#include "engine/settings.h"
#include "engine/geometry.h"

SDL_Window* window = nullptr;
bool shotRequested = false;
std::string shotsDir;
bool fullScreenRun = false;
WindowPlace windowedPlace{};
bool placedByCompositor = false;

namespace {

constexpr double kProbeSeconds = 10.0;  // a video start-up that takes longer than this is stuck

// The desktop named for messages: the Wayland display SDL would use, else X's.
std::string desktopName() {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* x11 = std::getenv("DISPLAY");
  if (wayland != nullptr && *wayland != '\0') return std::string("the Wayland display '") + wayland + "'";
  return std::string("the X display '") + (x11 ? x11 : "") + "'";
}

// SDL's video start-up, and a hidden GL window, in a child process: a
// compositor SDL cannot use (one without a seat) crashes SDL inside its
// start-up, and the crash is the child's alone. True when the child came
// through (SDL's own refusal included: the caller then gets SDL's reason);
// false with the line to show when it crashed or hung.
bool videoStartSurvives(std::string* error) {
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) return true;  // no probe: the start-up runs unguarded
  if (child == 0) {
    signal(SIGINT, SIG_DFL);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) _exit(1);
    SDL_Window* probe = SDL_CreateWindow("probe", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    _exit(probe != nullptr ? 0 : 1);
  }
  const auto began = std::chrono::steady_clock::now();
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) break;
    if (done < 0) return true;
    if (std::chrono::steady_clock::now() - began > std::chrono::duration<double>(kProbeSeconds)) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      *error = "cannot open a window: " + desktopName() + " does not answer";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!WIFSIGNALED(status)) return true;
  *error = "cannot open a window: SDL's video start-up crashed on " + desktopName() +
           " (a compositor without a seat: no keyboard or pointer?); run it in a desktop session, or choose "
           "the driver with SDL_VIDEODRIVER=x11 or wayland";
  return false;
}

}  // namespace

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

// Opens the window where the settings put it, with a GL context current;
// false with a reason. The window's class (X11) and app id (Wayland) are
// the desktop entry's StartupWMClass; its picture is drawn at the drawable's
// full size (a scaled output's pixels, not its points).
bool openWindow(std::string* error) {
  setenv("SDL_VIDEO_X11_WMCLASS", kLiveWindowClass, 0);
  setenv("SDL_VIDEO_WAYLAND_WMCLASS", kLiveWindowClass, 0);
  // With no Wayland display named, X alone: where no X server answers, SDL
  // would try Wayland's default socket (libwayland's own lines) and then a
  // driver that shows nothing (offscreen), with the sound playing.
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((asked == nullptr || *asked == '\0') && (wayland == nullptr || *wayland == '\0'))
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  if (!videoStartSurvives(error)) return false;
  const std::string noDisplay = "cannot open " + desktopName() + ": no display server answers there (run it in a desktop session)";
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    *error = noDisplay;
    return false;
  }
  const std::string driver = SDL_GetCurrentVideoDriver();
  if ((asked == nullptr || *asked == '\0') && driver != "x11" && driver != "wayland") {
    *error = noDisplay;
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
  windowedPlace = visibleWindowPlace(storedWindowPlace(), screen.x, screen.y, screen.w, screen.h);
  fullScreenRun = fullScreen;
  placedByCompositor = std::string(SDL_GetCurrentVideoDriver()) == "wayland";
  const WindowPlace place = fullScreen ? WindowPlace{screen.x, screen.y, screen.w, screen.h} : windowedPlace;
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_SHOWN | SDL_WINDOW_ALLOW_HIGHDPI;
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

