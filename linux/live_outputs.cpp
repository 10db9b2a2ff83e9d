// live_outputs.cpp: F12's screenshots and the stored window place.
#include "linux/live_outputs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <vector>

#include "app/png_file.h"
#include "app/report.h"
#include "app/screenshot.h"
#include "linux/live_window.h"
#include "engine/driver.h"
#include "engine/gl.h"
#include "engine/geometry.h"

namespace {

// A name in `dir` for this second's screenshot that no file has: -1, -2 ... added.
std::string reserveShotName(const std::string& dir) {
  const std::time_t now = std::time(nullptr);
  for (int n = 0;; ++n) {
    const std::string path = screenshotPath(dir, now, n);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd >= 0) {
      close(fd);
      return path;
    }
    if (errno != EEXIST) return std::string();
  }
}

}  // namespace

// The back buffer as it stands, top row first, into a new PNG in shotsDir; prints its path.
void saveScreenshot() {
  int width = 0, height = 0;
  SDL_GL_GetDrawableSize(window, &width, &height);
  std::vector<unsigned char> rgb(static_cast<size_t>(width) * height * 3);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
  const std::string path = reserveShotName(shotsDir);
  const int stride = width * 3;
  if (path.empty() ||
      !writePngFile(path.c_str(), width, height, rgb.data() + static_cast<size_t>(height - 1) * stride, -stride)) {
    report("cannot save a screenshot in '" + shotsDir + "': check the folder and its permissions");
    return;
  }
  std::printf("%s\n", path.c_str());
  std::fflush(stdout);
}

// The move message: the outer top-left corner, unless minimized. Not in
// full screen (the windowed place stays stored), nor where the compositor
// places windows (Wayland reports 0, 0 for any place: the stored one stays).
void windowMoved(int x, int y) {
  if ((SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED) != 0 || fullScreenRun || placedByCompositor) return;
  int top = 0, left = 0;
  SDL_GetWindowBordersSize(window, &top, &left, nullptr, nullptr);
  pluginDriver::windowMoved(x - left, y - top);
}

// The size message, unless minimized: the viewport takes the drawable's
// pixels. The size stored is the window's own (a scaled output's points,
// which the next start asks for), and in full screen the windowed size the
// run opened with, so that the next windowed start is not the screen's size.
void windowSized() {
  if ((SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED) != 0) return;
  const uint32_t drawable = clientSizeBits();
  pluginDriver::windowSized(drawable);
  int width = 0, height = 0;
  SDL_GetWindowSize(window, &width, &height);
  if (fullScreenRun) width = windowedPlace.width, height = windowedPlace.height;
  if (static_cast<uint32_t>(width & 0xFFFF) == (drawable & 0xFFFF) && static_cast<uint32_t>(height & 0xFFFF) == drawable >> 16)
    return;
  storeClientSize(width, height);
}

