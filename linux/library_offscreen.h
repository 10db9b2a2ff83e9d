// library_offscreen.h: an instance's own GL context for offscreen draws:
// EGL on Mesa's surfaceless platform with a framebuffer of the draw's size,
// made current for one draw and the caller's context put back after.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "linux/egl_surface.h"
#include "linux/library_gl.h"

namespace libraryPlatform {

struct Offscreen {
  eglSurface::Context context;  // its framebuffer is the draw's size
  void* eglContext = nullptr;   // the context's EGLContext, to make it current again
  void* eglDisplay = nullptr;   // and its EGLDisplay
  int width = 0, height = 0;
};

// Makes `offscreen` current at width x height (a new framebuffer when the
// size changed), remembering the calling thread's current context; false
// with a one-line reason.
class OffscreenBinding {
 public:
  ~OffscreenBinding();
  bool bind(Offscreen* offscreen, int width, int height, std::string* error);
  // Reads the frame into `rgba` (top row first, rows `stride` apart, alpha 255).
  bool read(const libraryGl::Functions& gl, uint8_t* rgba, size_t stride, std::string* error);

 private:
  Offscreen* offscreen_ = nullptr;
  void *display_ = nullptr, *context_ = nullptr, *draw_ = nullptr, *read_ = nullptr;  // the caller's
  bool saved_ = false;
};

}  // namespace libraryPlatform
